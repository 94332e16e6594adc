#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with.
# Idempotent and non-interactive; safe to run on every build.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qttools5-dev-tools qttools5-dev qttranslations5-l10n libqt5sql5-sqlite libqt5webkit5-dev libqt5svg5-dev
  libcurl4-openssl-dev libsqlite3-dev libjsoncpp-dev libqrencode-dev libcpp-httplib-dev libssl-dev
  libarchive-dev zlib1g-dev libqt5x11extras5-dev libxcb1-dev
  7zip aapt curl
  xvfb xauth x11-utils xdotool xcompmgr
  openbox xfwm4 xfconf dbus-daemon
  valgrind
  fonts-wqy-microhei fontconfig
  imagemagick
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
# Windows font names used by the forms resolve to the CJK font. fontconfig reads every file of
# the user's conf.d: the aliases go into a file of our own there, so the user's own fonts.conf
# (or any other file of theirs) is never touched, and a second run changes nothing.
conf_dir="${XDG_CONFIG_HOME:-$HOME/.config}/fontconfig/conf.d"
aliases="$conf_dir/60-kestrix-font-aliases.conf"
wanted='<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<!-- Written by the Kestrix set-up (tools/install-deps.sh): the Windows font names of its forms. -->
<fontconfig>
  <alias><family>Microsoft YaHei</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias><family>微软雅黑</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias><family>宋体</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias><family>SimSun</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
</fontconfig>'
if [ ! -f "$aliases" ] || [ "$(cat "$aliases")" != "$wanted" ]; then
  mkdir -p "$conf_dir"
  staged=$(mktemp "$conf_dir/.kestrix-font-aliases.XXXXXX")
  printf '%s\n' "$wanted" > "$staged"
  chmod 644 "$staged"
  mv -f "$staged" "$aliases"
fi

#!/usr/bin/env bash
# Installs every Debian package the project builds, runs and tests with.
# Idempotent and non-interactive; safe to run on every build.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qttools5-dev-tools qttools5-dev libqt5sql5-sqlite libqt5webkit5-dev libqt5svg5-dev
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
# Windows font names used by the forms resolve to the CJK font.
conf_dir="${XDG_CONFIG_HOME:-$HOME/.config}/fontconfig"
mkdir -p "$conf_dir"
if [ ! -f "$conf_dir/fonts.conf" ] || ! grep -q 'Microsoft YaHei' "$conf_dir/fonts.conf"; then
  cat > "$conf_dir/fonts.conf.tmp" <<'XML'
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "fonts.dtd">
<fontconfig>
  <alias><family>Microsoft YaHei</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias><family>微软雅黑</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias><family>宋体</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
  <alias><family>SimSun</family><prefer><family>WenQuanYi Micro Hei</family></prefer></alias>
</fontconfig>
XML
  mv "$conf_dir/fonts.conf.tmp" "$conf_dir/fonts.conf"
fi

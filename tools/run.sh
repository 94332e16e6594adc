#!/usr/bin/env bash
# Installs what the project needs, builds everything, starts the local service on loopback
# and opens the game hall against it and the emulator stand-in.
# --offer-update: the local service offers the hall a newer version, so the updater shows.
set -euo pipefail
cd "$(dirname "$0")/.."
service_options=()
for arg in "$@"; do
  case "$arg" in
    --offer-update) service_options+=(--offer-update) ;;
    *) echo "usage: $0 [--offer-update]" >&2; exit 2 ;;
  esac
done
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
export LC_ALL=C.UTF-8
export KX_SYSTEM_ROOT="${KX_SYSTEM_ROOT:-$HOME/.local/share/kestrix}"
mkdir -p "$KX_SYSTEM_ROOT"
bin=build/bin
"$bin/kx-service" --port 18080 --root "$bin/service-data" --log "$KX_SYSTEM_ROOT/service-requests.jsonl" \
  "${service_options[@]}" &
service=$!
trap 'kill $service 2>/dev/null || true' EXIT
if [ -x "$bin/KX.exe" ]; then
  if [ -n "${DISPLAY:-}" ]; then "$bin/KX.exe"; else xvfb-run -a -s "-screen 0 1920x1080x24" "$bin/KX.exe"; fi
else
  echo "The local service runs on 127.0.0.1:18080 (Ctrl+C stops it)."
  wait $service
fi

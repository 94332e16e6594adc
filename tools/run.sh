#!/usr/bin/env bash
# Installs what the project needs, builds everything, and runs the game hall against the local
# service on loopback and the emulator stand-in (tools/run-hall.sh, whose options it takes:
# --offer-update, --port N).
set -euo pipefail
cd "$(dirname "$0")/.."
for arg in "$@"; do
  case "$arg" in
    -h|--help) echo "usage: $0 [--offer-update] [--port N]"; exit 0 ;;
  esac
done
bash tools/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
exec bash tools/run-hall.sh "$@"

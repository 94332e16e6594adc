#!/usr/bin/env bash
# Installs what the project needs, builds the programs, and runs the game hall against the local
# service on loopback and the emulator stand-in (tools/run-hall.sh, whose options it takes:
# --offer-update, --port N).
set -euo pipefail
# The options first: a mistyped one stops the run before the set-up.
source "$(dirname "$0")/run-options.sh" "$@"
(
  cd "$(dirname "$0")/.."
  bash tools/install-deps.sh
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
  # What a run starts, not the tests and benchmarks (tools/test.sh builds those).
  cmake --build build -j"$(nproc)" --target kx-programs
)
# From the caller's folder: the options' paths are the caller's.
exec bash "$(dirname "$0")/run-hall.sh" "$@"

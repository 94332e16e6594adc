#!/usr/bin/env bash
# Installs what the project needs, builds everything and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
jobs=$(nproc)
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$jobs"
cd build
export LC_ALL=C.UTF-8
# -noreset: the server outlives a moment with no client, when a program started by one test could
# otherwise connect to a server that is resetting and be cut off.
# An authority file of our own: xvfb-run then makes no temporary folder, whose removal after
# the run could fail and turn a passing suite into a failed run.
auth="$PWD/Xauthority"
rm -f "$auth"
touch "$auth"
xvfb-run -a -f "$auth" -s "-screen 0 1920x1080x24 -noreset" ctest --output-on-failure -j"$jobs" --timeout 600

#!/usr/bin/env bash
# Runs the built game hall against the local service on loopback, without any set-up
# (tools/run.sh installs and builds first, then comes here).
#
#   run-hall.sh [--offer-update] [--port N] [--programs DIR]
#
# The service belongs to the run, not to one KX process: the updater closes the hall and starts
# it again, and the hall must find the service still answering. The run ends when every program
# it started has ended (the hall quit), or on Ctrl+C; then it stops what is left of them and the
# service. --port 0 lets the service pick a free port.
set -euo pipefail
source "$(dirname "$0")/run-options.sh" "$@"
cd "$(dirname "$0")/.."
programs=${programs:-$PWD/build/bin}
[ -x "$programs/KX.exe" ] && [ -x "$programs/kx-service" ] || {
  echo "run-hall: no built programs in $programs (run tools/run.sh, which builds them)" >&2
  exit 1
}

export LC_ALL=C.UTF-8
export KX_SYSTEM_ROOT="${KX_SYSTEM_ROOT:-$HOME/.local/share/kestrix}"
mkdir -p "$KX_SYSTEM_ROOT"
run_dir="$KX_SYSTEM_ROOT/run-hall"
mkdir -p "$run_dir"
# Every program of this run, and whatever they start (the updater, the restarted hall, the
# emulator), carries this mark in its environment.
run_mark="KX_RUN_ID=$$-$RANDOM$RANDOM"

service=""
display_server=""
run_programs() {
  local pid
  for pid in $(grep -lzx "$run_mark" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3); do
    [ "$pid" != "$$" ] && echo "$pid"
  done
  return 0
}
# The pid of a hall window on this system root that is not of this run: a second KX.exe hands
# over to such a hall (it wakes it and ends).
other_hall() {
  local entry pid
  for entry in "$KX_SYSTEM_ROOT"/run/windows/*.json; do
    [ -f "$entry" ] && grep -q '"title":"Kestrix助手"' "$entry" || continue
    pid=$(sed -n 's/.*"pid":"\([0-9]*\)".*/\1/p' "$entry")
    [ -n "$pid" ] && [ "$(basename "$(readlink "/proc/$pid/exe" 2>/dev/null)")" = KX.exe ] || continue
    grep -qzx "$run_mark" "/proc/$pid/environ" 2>/dev/null || { echo "$pid"; return 0; }
  done
  return 0
}
stop_all() {
  trap - EXIT INT TERM HUP
  local left
  left=$(run_programs)
  if [ -n "$left" ]; then
    kill $left 2>/dev/null || true
    for _ in $(seq 50); do
      [ -z "$(run_programs)" ] && break
      sleep 0.1
    done
    left=$(run_programs)
    [ -n "$left" ] && kill -9 $left 2>/dev/null || true
  fi
  [ -n "$service" ] && kill "$service" 2>/dev/null && wait "$service" 2>/dev/null || true
  [ -n "$display_server" ] && kill "$display_server" 2>/dev/null && wait "$display_server" 2>/dev/null || true
}
trap stop_all EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
# A closed terminal too: the screen, in a session of its own, would not hear of it.
trap 'exit 129' HUP

# The port the service has printed: its whole line, newline included, or nothing yet.
service_port() {
  local out
  out=$(cat "$run_dir/service.out" 2>/dev/null; echo .)
  [[ "$out" =~ ^port\ ([0-9]+)$'\n' ]] && echo "${BASH_REMATCH[1]}"
  return 0
}

# The service first: KX must not start against a port that another program answers on.
# The last run's output goes before the new service starts: the new one truncates the file only
# once it runs, and until then the poll below would read the old port.
rm -f "$run_dir/service.out"
"$programs/kx-service" --port "$port" --root "$programs/service-data" --log "$run_dir/service-requests.jsonl" \
  --deployment "$programs/deployment.ini" "${service_options[@]}" >"$run_dir/service.out" 2>&1 &
service=$!
listening=""
for _ in $(seq 300); do
  listening=$(service_port)
  [ -n "$listening" ] && break
  if ! kill -0 "$service" 2>/dev/null; then
    cat "$run_dir/service.out" >&2
    echo "run-hall: the local service cannot listen on 127.0.0.1:$port; another program holds the port." >&2
    echo "run-hall: choose another one with --port N (0 picks a free port). The hall was not started." >&2
    service=""
    exit 1
  fi
  sleep 0.1
done
[ -n "$listening" ] || { echo "run-hall: the local service did not start" >&2; exit 1; }
port=$listening

# The programs find the service through their deployment settings: this run's port.
deployment="$run_dir/deployment.ini"
sed "s/127\.0\.0\.1:18080/127.0.0.1:$port/g" "$programs/deployment.ini" >"$deployment.tmp"
mv -f "$deployment.tmp" "$deployment"
export KX_DEPLOYMENT_INI="$deployment"

if [ -z "${DISPLAY:-}" ]; then
  # No desktop: a virtual screen of our own.
  rm -f "$run_dir/display"
  # In a session of its own: the terminal's Ctrl+C reaches the whole process group, and a
  # screen that went first would cut the hall off mid-quit. It is stopped last, after them.
  setsid Xvfb -displayfd 4 -screen 0 1920x1080x24 -nolisten tcp 4>"$run_dir/display" 2>/dev/null &
  display_server=$!
  for _ in $(seq 300); do
    [ -s "$run_dir/display" ] && break
    kill -0 "$display_server" 2>/dev/null || { echo "run-hall: Xvfb did not start" >&2; exit 1; }
    sleep 0.1
  done
  export DISPLAY=":$(head -n1 "$run_dir/display")"
fi

# Outside a desktop session (a plain console, ssh) the toolkit would warn at every program's
# start that it has no runtime folder: the run gives its programs a private one.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  mkdir -p "$run_dir/runtime"
  chmod 700 "$run_dir/runtime"
  export XDG_RUNTIME_DIR="$run_dir/runtime"
fi

echo "The local service answers on 127.0.0.1:$port; the hall starts now (system root: $KX_SYSTEM_ROOT)."
echo "This run ends when the hall has quit; Ctrl+C ends it and every program it started."
env "$run_mark" "$programs/KX.exe" &
hall=$!
# The hall itself first: a scan of the marks could come before the new process has its own.
wait "$hall" || true
while [ -n "$(run_programs)" ]; do
  sleep 1
done
if [ -n "$(other_hall)" ]; then
  echo "The hall already running on this system root was brought forward; this run ends, and its local service stops."
else
  echo "The hall has quit; the local service stops."
fi

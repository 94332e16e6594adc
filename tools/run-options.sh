# The options of a run of the hall, read by tools/run.sh before any set-up and by
# tools/run-hall.sh: sets programs, port and service_options, or stops with the usage.
# A path option names a folder of the caller's working folder, like the system root.
programs=""
port=18080
service_options=()
run_usage() { echo "usage: $0 [--offer-update] [--port N] [--programs DIR]" >&2; exit 2; }
while [ $# -gt 0 ]; do
  case "$1" in
    -h|--help) echo "usage: $0 [--offer-update] [--port N] [--programs DIR]"; exit 0 ;;
    --offer-update) service_options+=(--offer-update) ;;
    --port) [ $# -ge 2 ] || run_usage; port=$2; shift ;;
    --programs) [ $# -ge 2 ] || run_usage; programs=$2; shift ;;
    *) echo "$0: unknown option $1" >&2; run_usage ;;
  esac
  shift
done
# At most five digits before the number is compared: a longer one is no integer to bash's test.
[[ "$port" =~ ^[0-9]{1,5}$ ]] && ((10#$port <= 65535)) || { echo "$0: bad port $port" >&2; exit 2; }
if [ -n "$programs" ]; then
  [ -d "$programs" ] || { echo "$0: --programs $programs: no such folder" >&2; exit 2; }
  programs=$(realpath -s -- "$programs")
fi
# A relative system root names a folder of the caller's working folder: resolved once, here,
# and exported absolute, so every program of the run stands on the same machine wherever it runs.
if [ -n "${KX_SYSTEM_ROOT:-}" ]; then
  KX_SYSTEM_ROOT=$(realpath -m -s -- "$KX_SYSTEM_ROOT")
  export KX_SYSTEM_ROOT
fi

# The options of a run of the hall, read by tools/run.sh before any set-up and by
# tools/run-hall.sh: sets programs, port and service_options, or stops with the usage.
programs=build/bin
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
[[ "$port" =~ ^[0-9]+$ ]] && [ "$port" -le 65535 ] || { echo "$0: bad port $port" >&2; exit 2; }
# A relative system root names a folder of the caller's working folder: resolved once, here,
# and exported absolute, so every program of the run stands on the same machine wherever it runs.
if [ -n "${KX_SYSTEM_ROOT:-}" ]; then
  KX_SYSTEM_ROOT=$(realpath -m -s -- "$KX_SYSTEM_ROOT")
  export KX_SYSTEM_ROOT
fi

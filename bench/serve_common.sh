# What the serve benchmarks share (serve_load.sh, serve_memory.sh, serve_vs_nginx.sh), sourced
# after `build` is set: tool_common.sh's tool and work directory (the server it started stopped
# on exit too), and starting one on a port of its own choosing.

source "$(dirname "${BASH_SOURCE[0]}")/tool_common.sh"

count_cpus() { # a taskset list, "0-2,5" -> 4
  local n=0 part lo hi
  local IFS=,
  for part in $1; do
    lo=${part%-*} hi=${part#*-}
    n=$((n + hi - lo + 1))
  done
  echo "$n"
}

server_pid=""
cleanup() {
  if [[ -n "$server_pid" ]]; then kill -TERM "$server_pid" 2>/dev/null || true; wait "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# start_server CPUS [serve options...]: our server, pinned to CPUS (a taskset list; empty for
# no pinning), on a port it picks; sets server_pid and port.
start_server() {
  local cpus=$1; shift
  local pin=()
  [[ -n "$cpus" ]] && pin=(taskset -c "$cpus")
  : >"$work/err"
  "${pin[@]}" "$bin" serve --listen 127.0.0.1:0 "$@" 2>"$work/err" &
  server_pid=$!
  for _ in $(seq 100); do
    port=$(sed -n 's|^Listening on http://127.0.0.1:\([0-9]*\)/$|\1|p' "$work/err")
    [[ -n "$port" ]] && return 0
    sleep 0.05
  done
  cat "$work/err" >&2
  exit 1
}

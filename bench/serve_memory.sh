#!/usr/bin/env bash
# Memory of `quiltmark serve` with its response cache full, for sizing replicas: the figures
# that deploy/kubernetes/deployment.yaml and the README quote.
#
#   bench/serve_memory.sh [build-dir] [seconds]
#
# Each load runs with wrk on loopback against a fresh server with --threads 2 and the default
# --cache-size (64MiB): a new value in every request (serve_load_new.lua), in rounds of
# `seconds` (default 5) until the cache is full and then one more (at most 20 rounds): SVG at
# the default size (the smallest entries, so the most of them) and PNG at 1024 px (the largest
# the server draws by default); and last 4096 connections open at once on one cached icon,
# for one round. After each, the server's resident memory (VmRSS, and its peak VmHWM) from
# /proc and the cache's bytes from /metrics. Only loopback addresses are used.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
seconds=${2:-5}
source "$here/serve_common.sh"
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/install-deps.sh bench" >&2; exit 1; }
# wrk holds a descriptor per connection.
ulimit -n 8192 2>/dev/null || ulimit -n "$(ulimit -Hn)"



stop_server() {
  kill -TERM "$server_pid"
  wait "$server_pid"
  server_pid=""
}

mib() {  # a /proc/PID/status field in MiB
  awk -v f="$1:" '$1 == f { printf "%.1f", $2 / 1024 }' "/proc/$server_pid/status"
}

cache_mib() {  # quiltmark_cache_bytes, through bash's own TCP client
  exec 3<>"/dev/tcp/127.0.0.1/$port"
  printf 'GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' >&3
  awk '$1 == "quiltmark_cache_bytes" { printf "%.1f", $2 / 1048576 }' <&3
  exec 3<&-
}

report() {
  printf "%-44s cache %6s MiB   VmRSS %6s MiB   VmHWM %6s MiB\n" "$1" "$(cache_mib)" "$(mib VmRSS)" "$(mib VmHWM)"
}

# load NAME CONNECTIONS PATH_OR_NEW
load() {
  local name=$1 conns=$2 what=$3
  start_server "" --threads 2
  report "started"
  local full=no
  for ((round = 1; round <= 20; round++)); do
    local args=(-t 2 -c "$conns" -d "${seconds}s")
    if [[ "$what" == new:* ]]; then
      args+=(-s "$here/serve_load_new.lua" "http://127.0.0.1:$port" -- "${what#new:}" "r$round-")
    else
      args+=("http://127.0.0.1:$port$what")
    fi
    wrk "${args[@]}" >"$work/wrk" 2>&1 || { cat "$work/wrk" >&2; exit 1; }
    [[ "$what" == new:* ]] || break
    # Full: within one large icon of the budget. Then one more round of evictions.
    [[ $full == yes ]] && break
    awk -v c="$(cache_mib)" 'BEGIN { exit !(c >= 63.9) }' && full=yes
  done
  report "$name"
  stop_server
}

load "new SVG at 200 px, 8 connections" 8 "new:.svg"
load "new PNG at 1024 px, 4 connections" 4 "new:.png?size=1024"
load "one cached SVG, 4096 connections" 4096 "/v1/alice.svg"

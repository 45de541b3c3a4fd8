#!/usr/bin/env bash
# Load on `quiltmark serve` through loopback, with wrk, at 64 px.
#
#   bench/serve_load.sh [build-dir] [seconds]
#
# Four loads, each for `seconds` (default 5) against a fresh server: one hot SVG value, one hot
# PNG value, a new SVG value per request and a new PNG value per request (serve_load_new.lua).
# Each runs twice: with --threads 1, the server on CPU 0 and wrk on the others; and with the
# default threads, the server on the first half of the CPUs (rounded up; SERVE_LOAD_CPUS=N
# gives it N) and wrk on the rest. The server's default is one thread per CPU it may use.
# On a machine shared with other work, CPU lists as taskset takes them choose instead:
#
#   SERVE_LOAD_SERVER_CPUS=4-7 SERVE_LOAD_WRK_CPUS=0-2 bench/serve_load.sh build
#
# puts the default-threads server on CPUs 4-7, the one-thread server and the library's own
# rate on the first of them (4), and wrk on 0-2 for both.
#
# Besides requests per second, p99 latency and the answers that were not 2xx, each line gives
# the server's own CPU time: how many CPUs it kept busy and what one request cost it, which
# shows whether the server or the machine (wrk, other work) was the limit. Of the new values a
# few (about 1 in 250) are ones the library refuses as too complex; their 400 answers are the
# non-2xx of those loads. Last comes the library's own one-thread rate for new values at 64 px
# (bench_serve, measured before and after the loads) to compare the PNG figures with. Only
# loopback addresses are used.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
seconds=${2:-5}
source "$here/serve_common.sh"
command -v wrk >/dev/null || { echo "wrk is missing: run scripts/install-deps.sh bench" >&2; exit 1; }

cpus=$(nproc)
if ((cpus < 3)); then
  echo "serve_load: $cpus CPUs; the server and wrk share them, so the figures understate the server" >&2
fi
last=$((cpus - 1))
many=${SERVE_LOAD_CPUS:-$(((cpus + 1) / 2))}
((many >= 1)) || many=1
one_cpus="0"
one_wrk="1-$last"
((cpus >= 2)) || one_wrk="0"
many_cpus="0-$((many - 1))"
many_wrk="$many-$last"
((many <= last)) || many_wrk="0-$last"
if [[ -n "${SERVE_LOAD_SERVER_CPUS:-}" || -n "${SERVE_LOAD_WRK_CPUS:-}" ]]; then
  if [[ -z "${SERVE_LOAD_SERVER_CPUS:-}" || -z "${SERVE_LOAD_WRK_CPUS:-}" ]]; then
    echo "serve_load: set both SERVE_LOAD_SERVER_CPUS and SERVE_LOAD_WRK_CPUS, or neither" >&2
    exit 1
  fi
  many_cpus=$SERVE_LOAD_SERVER_CPUS
  many_wrk=$SERVE_LOAD_WRK_CPUS
  one_cpus=${many_cpus%%[-,]*}
  one_wrk=$many_wrk
fi
wrk_threads() { local n=$1; ((n > 8)) && n=8; ((n < 1)) && n=1; echo "$n"; }


# User and system CPU ticks of the server so far.
cpu_ticks() {
  awk '{ print $14 + $15 }' "/proc/$server_pid/stat"
}

stop_server() {
  kill -TERM "$server_pid"
  wait "$server_pid"
  server_pid=""
}

# run_load NAME SERVER_CPUS WRK_CPUS CONNECTIONS PATH_OR_LUA [server options...]
run_load() {
  local name=$1 scpus=$2 wcpus=$3 conns=$4 what=$5; shift 5
  start_server "$scpus" "$@"
  local threads
  threads=$(wrk_threads "$(count_cpus "$wcpus")")
  local args=(-t "$threads" -c "$conns" -d "${seconds}s" --latency)
  if [[ "$what" == new:* ]]; then
    args+=(-s "$here/serve_load_new.lua" "http://127.0.0.1:$port" -- "${what#new:}")
  else
    args+=("http://127.0.0.1:$port$what")
  fi
  local cpu0 cpu1
  cpu0=$(cpu_ticks)
  taskset -c "$wcpus" wrk "${args[@]}" >"$work/wrk" 2>&1 || { cat "$work/wrk" >&2; exit 1; }
  cpu1=$(cpu_ticks)
  stop_server
  local rps p99 non2xx requests
  rps=$(awk '/^Requests\/sec:/ { print $2 }' "$work/wrk")
  p99=$(awk '$1 == "99%" { print $2 }' "$work/wrk")
  non2xx=$(awk '/Non-2xx or 3xx responses:/ { print $5 }' "$work/wrk")
  requests=$(awk '/requests in/ { print $1 }' "$work/wrk")
  # The server's own CPU time: what a request costs it, and how many CPUs it kept busy (below
  # its thread count, the load generator or other work on the machine was the limit).
  awk -v name="$name" -v rps="$rps" -v p99="$p99" -v bad="${non2xx:-0}" -v n="$requests" \
      -v ticks=$((cpu1 - cpu0)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" 'BEGIN {
    cpu = ticks / hz
    printf "%-34s %12s req/s   p99 %9s   non-2xx %-6s server %5.2f CPUs, %6.1f us CPU/request\n",
           name, rps, p99, bad, cpu / s, (n > 0 ? cpu * 1e6 / n : 0) }'
}

# The library's own one-thread rate (items per second) for new values at 64 px, on CPU 0 like
# the one-thread server; empty without the benchmarks.
bench_bin="$build/bench/bench_serve"
library_rate() {  # svg|png
  [[ -x "$bench_bin" ]] || return 0
  local name=BM_Library${1^^}64_NewInput
  taskset -c "$one_cpus" "$bench_bin" --benchmark_filter="^$name\$" --benchmark_min_time=2 \
    --benchmark_format=csv 2>/dev/null | awk -F, -v n="\"$name\"" '$1 == n { printf "%.0f", $7 }'
}

echo "CPUs: $cpus; --threads 1 on CPU $one_cpus, wrk on $one_wrk; default threads on CPUs $many_cpus, wrk on $many_wrk; ${seconds}s each"
lib_png_before=$(library_rate png)
for mode in one many; do
  if [[ $mode == one ]]; then
    scpus=$one_cpus; wcpus=$one_wrk; conns=64; opts=(--threads 1); label="--threads 1"
  else
    scpus=$many_cpus; wcpus=$many_wrk; conns=256; opts=(); label="default threads ($(count_cpus "$many_cpus"))"
  fi
  run_load "$label hot SVG" "$scpus" "$wcpus" "$conns" "/v1/alice@example.com.svg?size=64" "${opts[@]}"
  run_load "$label hot PNG" "$scpus" "$wcpus" "$conns" "/v1/alice@example.com.png?size=64" "${opts[@]}"
  run_load "$label new SVG" "$scpus" "$wcpus" "$conns" "new:.svg?size=64" "${opts[@]}"
  run_load "$label new PNG" "$scpus" "$wcpus" "$conns" "new:.png?size=64" "${opts[@]}"
done
lib_png_after=$(library_rate png)

if [[ -n "$lib_png_before" ]]; then
  echo "library, one thread, new values at 64 px: SVG $(library_rate svg)/s; PNG ${lib_png_before}/s before the loads, ${lib_png_after}/s after"
else
  echo "(make bench builds $bench_bin, for the library's own rate)"
fi

#!/usr/bin/env bash
# `quiltmark serve` against nginx serving the same icons as pre-made files, side by side.
#
#   bench/serve_vs_nginx.sh [build-dir] [seconds] [accept-encoding]
#
# Each case runs for `seconds` (default 5) with wrk (3 threads, 64 connections) through loopback,
# ours, then nginx, then ours again (the mean of ours is set against nginx), each a fresh server
# pinned to one CPU: ours with --threads 1, Debian's nginx with one worker,
# open_file_cache and sendfile off (its fastest setting for files under 2 kB). The cases are one
# hot value as SVG and as 64 px PNG, and a new value in every request as SVG and as 64 px PNG
# (serve_load_new.lua). nginx gets its "new" values as files made beforehand, SERVE_VS_NGINX_FILES
# (default 20000) per wrk thread, which wrk asks for in turn and over again: more than
# open_file_cache holds, so every request opens its file, and the page cache keeps them all.
# Last comes the thread-scaling line, new-value SVG: --threads 4 on four CPUs against --threads 1
# on one (two against one on a machine with fewer than 5 CPUs), wrk on up to six CPUs left.
#
# With accept-encoding (e.g. br or gzip) every request carries that Accept-Encoding header, and
# nginx is given pre-compressed files beside the others (gzip -9, brotli -q 11) with gzip_static
# and, where the module is installed, brotli_static. Ours answers a value's first coded request
# with the plain bytes and the coded ones from when its background thread has made them: the
# new-value cases are plain answers on our side.
#
# CPUs: the server on CPU 0 (the scaling line on 0-3 or 0-1), wrk on the next three. On a shared
# machine, SERVE_VS_NGINX_CPUS=8-11 puts the servers on 8 (and 8-11) instead, and
# SERVE_VS_NGINX_WRK_CPUS=12-14 moves wrk (for the scaling line too). Only loopback addresses are used; nginx runs from a
# temporary prefix (-p) as the user who runs this script.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=${1:-build}
seconds=${2:-5}
encoding=${3:-}
files_per_thread=${SERVE_VS_NGINX_FILES:-20000}
source "$here/serve_common.sh"
for tool in wrk nginx taskset; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/install-deps.sh bench" >&2; exit 1; }
done

cpus=$(nproc)
first_cpu=0
if [[ -n "${SERVE_VS_NGINX_CPUS:-}" ]]; then first_cpu=${SERVE_VS_NGINX_CPUS%%[-,]*}; fi
if ((cpus >= 5)); then scale=4; else scale=2; fi
((cpus >= 2)) || { echo "serve_vs_nginx: needs at least 2 CPUs" >&2; exit 1; }
one_cpu=$first_cpu
scale_cpus="$first_cpu-$((first_cpu + scale - 1))"
# wrk: three CPUs after the servers' for the one-core cases; for the scaling line, where one
# wrk thread per server thread is not enough to load four, up to six (as many as are left).
if [[ -n "${SERVE_VS_NGINX_WRK_CPUS:-}" ]]; then
  wrk_cpus=$SERVE_VS_NGINX_WRK_CPUS
  scale_wrk_cpus=$wrk_cpus
else
  lo=$((first_cpu + scale)); hi=$((lo + 2)); ((hi < cpus)) || hi=$((cpus - 1))
  ((lo <= hi)) || { lo=$((first_cpu + 1)); hi=$((cpus - 1)); }
  wrk_cpus="$lo-$hi"
  hi=$((lo + 5)); ((hi < cpus)) || hi=$((cpus - 1))
  scale_wrk_cpus="$lo-$hi"
fi


# The files nginx serves: the hot value and the new ones, named as serve_load_new.lua asks for
# them, in SVG and 64 px PNG, made by `quiltmark batch` with the settings the server uses.
root="$work/root"
mkdir -p "$root/v1"
{
  echo "alice@example.com"
  for t in 1 2 3; do seq -f "load-$t-%.0f" 1 "$files_per_thread"; done
} >"$work/values"
# serve checks no complexity by default, so batch makes every value's file with no limit either
# (with the library's default about 1 value in 250 would be a 404 from nginx).
hot_file=alice_at_example.com
for format in svg png; do
  "$bin" batch "$work/values" --output-dir "$root/v1" --format "$format" --size 64 \
    --max-complexity -1 >/dev/null 2>&1 || true
  [[ -s "$root/v1/$hot_file.$format" ]] || { echo "serve_vs_nginx: batch made no $format files" >&2; exit 1; }
done
nginx_modules=""
if [[ -n "$encoding" ]]; then
  if [[ "$encoding" == *gzip* ]]; then
    find "$root/v1" -name '*.svg' -exec gzip -9 -k {} +
  fi
  if [[ "$encoding" == *br* ]]; then
    if command -v brotli >/dev/null && [[ -f /usr/lib/nginx/modules/ngx_http_brotli_static_module.so ]]; then
      find "$root/v1" -name '*.svg' -exec brotli -q 11 -k {} +
      nginx_modules="load_module /usr/lib/nginx/modules/ngx_http_brotli_static_module.so;"
    else
      echo "serve_vs_nginx: no brotli tool or nginx brotli_static module; nginx answers br requests uncompressed" >&2
    fi
  fi
fi

prefix="$work/nginx"
mkdir -p "$prefix"
# Started as root, nginx's worker runs as nobody, which must reach the files.
chmod 755 "$work"
cat >"$prefix/nginx.conf" <<CONF
$nginx_modules
daemon off;
worker_processes 1;
pid nginx.pid;
error_log error.log warn;
events { worker_connections 1024; }
http {
  include /etc/nginx/mime.types;
  access_log off;
  server_tokens off;
  sendfile off;
  tcp_nopush off;
  keepalive_requests 1000000;
  open_file_cache max=10000 inactive=60s;
  open_file_cache_valid 60s;
  client_body_temp_path client_body_temp;
  proxy_temp_path proxy_temp;
  fastcgi_temp_path fastcgi_temp;
  uwsgi_temp_path uwsgi_temp;
  scgi_temp_path scgi_temp;
  $([[ "$encoding" == *gzip* ]] && echo "gzip_static on;")
  $([[ -n "$nginx_modules" ]] && echo "brotli_static on;")
  server {
    listen 127.0.0.1:0;
    root $root;
  }
}
CONF

# nginx picks no port of its own from "listen 127.0.0.1:0", so it gets a free one found here.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
start_nginx() {
  port=$(free_port)
  sed -i "s|listen 127.0.0.1:[0-9]*;|listen 127.0.0.1:$port;|" "$prefix/nginx.conf"
  taskset -c "$one_cpu" nginx -p "$prefix" -c "$prefix/nginx.conf" -e stderr 2>"$work/err" &
  server_pid=$!
  for _ in $(seq 100); do
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then return 0; fi
    sleep 0.05
  done
  cat "$work/err" >&2
  exit 1
}
stop_server() {
  kill -TERM "$server_pid"
  wait "$server_pid" || true
  server_pid=""
}

# The Content-Encoding a server gives the hot SVG under the encoding asked for.
coding_of() {
  python3 - "$port" "$1" "$encoding" <<'PY'
import http.client, sys
c = http.client.HTTPConnection("127.0.0.1", int(sys.argv[1]), timeout=5)
c.request("GET", sys.argv[2], headers={"Accept-Encoding": sys.argv[3]})
r = c.getresponse()
print(r.getheader("Content-Encoding") or "identity", len(r.read()), "bytes")
PY
}

# load WRK_THREADS CONNECTIONS PATH_OR_NEW: prints the requests per second; the wrk output
# stays in $work/wrk.
load() {
  local threads=$1 conns=$2 what=$3
  local args=(-t "$threads" -c "$conns" -d "${seconds}s")
  [[ -n "$encoding" ]] && args+=(-H "Accept-Encoding: $encoding")
  if [[ "$what" == new:* ]]; then
    # new:SUFFIX:TAG:WRAP, see serve_load_new.lua.
    local rest=${what#new:} suffix tag wrap
    IFS=: read -r suffix tag wrap <<<"$rest"
    args+=(-s "$here/serve_load_new.lua" "http://127.0.0.1:$port" -- "$suffix" "$tag" $wrap)
  else
    args+=("http://127.0.0.1:$port$what")
  fi
  taskset -c "${on_cpus:-$wrk_cpus}" wrk "${args[@]}" >"$work/wrk" 2>&1 || { cat "$work/wrk" >&2; exit 1; }
  local bad
  bad=$(awk '/Non-2xx or 3xx responses:/ { print $5 }' "$work/wrk")
  [[ -z "$bad" ]] || echo "  ($bad answers were not 2xx)" >&2
  awk '/^Requests\/sec:/ { printf "%.0f", $2 }' "$work/wrk"
}

echo "CPUs: $cpus; servers on CPU $one_cpu (scaling: $scale_cpus), wrk on $wrk_cpus (scaling: $scale_wrk_cpus); ${seconds}s each" \
     "${encoding:+; Accept-Encoding: $encoding}"
# Our server's first load after making the files ran some 15 % slower than the same load a
# minute later: a short one first, measured by no one.
start_server "$one_cpu" --threads 1
seconds=2 load 3 64 "/healthz" >/dev/null
stop_server
printf '%-24s %14s %14s %8s\n' case "ours req/s" "nginx req/s" ratio
run=0
for case in "hot SVG|/v1/alice@example.com.svg?size=64|/v1/$hot_file.svg" \
            "hot PNG 64 px|/v1/alice@example.com.png?size=64|/v1/$hot_file.png" \
            "new value SVG|new:.svg?size=64:s|new:.svg::$files_per_thread" \
            "new value PNG 64 px|new:.png?size=64:p|new:.png::$files_per_thread"; do
  IFS='|' read -r name ours_path nginx_path <<<"$case"
  run=$((run + 1))
  start_server "$one_cpu" --threads 1
  if [[ -n "$encoding" && $run == 1 ]]; then
    # A text answer's first coded request gets the plain bytes while the coded ones are made.
    first=$(coding_of "$ours_path")
    sleep 0.2
    echo "  ours answers $first, then $(coding_of "$ours_path")"
  fi
  ours=$(load 3 64 "$ours_path")
  stop_server
  start_nginx
  [[ -n "$encoding" && $run == 1 ]] && echo "  nginx answers $(coding_of "$nginx_path")"
  theirs=$(load 3 64 "$nginx_path")
  stop_server
  # Ours again after nginx, the two runs averaged, so that a drift of the machine over the
  # minute does not favour either side.
  start_server "$one_cpu" --threads 1
  again=$(load 3 64 "$ours_path")
  stop_server
  awk -v n="$name" -v a="$ours" -v a2="$again" -v b="$theirs" 'BEGIN {
    m = (a + a2) / 2
    printf "%-24s %14.0f %14.0f %7.2fx   (ours %.0f, then %.0f)\n", n, m, b, (b > 0 ? m / b : 0), a, a2 }'
done

# The server's user and system CPU ticks so far.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$server_pid/stat"; }

# Thread scaling, new-value SVG; wrk on the same CPUs for both, with more connections so that
# it is not what limits the larger server. The CPUs the server kept busy show which side was
# the limit: below its thread count, it was wrk or other work on the machine.
on_cpus=$scale_wrk_cpus
scale_threads=$(count_cpus "$scale_wrk_cpus")
busy() { # ticks before, ticks after
  awk -v t=$(($2 - $1)) -v hz="$(getconf CLK_TCK)" -v s="$seconds" 'BEGIN { printf "%.2f", t / hz / s }'
}
start_server "$one_cpu" --threads 1
t0=$(cpu_ticks)
single=$(load "$scale_threads" 256 "new:.svg?size=64:a")
single_busy=$(busy "$t0" "$(cpu_ticks)")
stop_server
start_server "$scale_cpus" --threads "$scale"
t0=$(cpu_ticks)
multi=$(load "$scale_threads" 256 "new:.svg?size=64:b")
multi_busy=$(busy "$t0" "$(cpu_ticks)")
stop_server
awk -v k="$scale" -v a="$single" -v b="$multi" -v ab="$single_busy" -v bb="$multi_busy" \
    -v w="$scale_threads" 'BEGIN {
  printf "threads, new value SVG (wrk %d threads, 256 connections): %d threads %.0f req/s" \
         " (%s CPUs busy), 1 thread %.0f req/s (%s): %.2fx\n", w, k, b, bb, a, ab, (a > 0 ? b / a : 0) }'

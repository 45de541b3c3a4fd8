#!/usr/bin/env bash
# `quiltmark serve` beside nginx serving the same icons as pre-made files, each on one core,
# under wrk on loopback, plainly and with `Accept-Encoding: br`.
#
#   bench/serve_vs_nginx.sh BUILD [SECONDS] [CORE] [WRK_CPUS]
#
# The server (--threads 1 --size 64) and nginx (bench/serve_vs_nginx.conf.in: one worker,
# open_file_cache, sendfile off, Brotli files through brotli_static) take turns on CORE
# (default 0); wrk (3 threads at most, 64 connections) runs on WRK_CPUS (a taskset list,
# default 1-3). Each load lasts SECONDS (default 5) on each side, against a fresh server:
#
#   hot         one icon asked for again and again (the same URL on both sides)
#   new         our server: a value it has not seen in every request (serve_load_new.lua);
#               nginx: the pre-made files in turn (serve_vs_nginx_files.lua), more of them
#               (SERVE_VS_NGINX_FILES, default 20000) than its open_file_cache holds
#
# for SVG and PNG at 64 px without Accept-Encoding, then for SVG with `Accept-Encoding: br`
# (nginx answers the .svg.br file beside each .svg). The files are our server's own answers,
# fetched once with curl, so both sides send the same bytes. Each line gives both rates and
# ours over nginx's. Loopback only; about 12 x SECONDS in all, plus making the files.
set -euo pipefail

usage() {
  echo "usage: bench/serve_vs_nginx.sh BUILD [SECONDS] [CORE] [WRK_CPUS]" >&2
  exit 2
}
[[ $# -ge 1 && $# -le 4 ]] || usage
build=$1
seconds=${2:-5}
core=${3:-0}
wrk_cpus=${4:-1-3}
files=${SERVE_VS_NGINX_FILES:-20000}
[[ $seconds =~ ^[0-9]+$ && $seconds -ge 1 && $core =~ ^[0-9]+$ && $files =~ ^[0-9]+$ ]] || usage

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
bin=$build/src/tool/quiltmark
[[ -x $bin ]] || { echo "serve_vs_nginx: $bin is missing; build the tool first" >&2; exit 1; }
bin=$(cd "$(dirname "$bin")" && pwd)/quiltmark
module=/usr/lib/nginx/modules/ngx_http_brotli_static_module.so
for tool in wrk nginx curl taskset; do
  command -v "$tool" >/dev/null ||
    { echo "serve_vs_nginx: $tool is missing: run scripts/install-deps.sh bench" >&2; exit 1; }
done
[[ -f $module ]] ||
  { echo "serve_vs_nginx: nginx's Brotli module is missing: run scripts/install-deps.sh bench" >&2; exit 1; }

work=$(mktemp -d)
pid=""
cleanup() {
  if [[ -n $pid ]]; then kill -TERM "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home
mkdir -p "$HOME" "$work/files/v1"
# Started as root, nginx reads the files as nobody.
chmod 755 "$work"

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for() { # port
  for _ in $(seq 200); do
    curl -s --fail -o /dev/null "http://127.0.0.1:$1/v1/new-1.png" && return 0
    sleep 0.05
  done
  echo "serve_vs_nginx: nothing answers on port $1" >&2
  cat "$work/err" >&2
  exit 1
}

start_ours() {
  port=$(free_port)
  taskset -c "$core" "$bin" serve --listen "127.0.0.1:$port" --threads 1 --size 64 2>"$work/err" &
  pid=$!
  wait_for "$port"
}

start_nginx() {
  port=$(free_port)
  sed -e "s|@PORT@|$port|" -e "s|@BROTLI_MODULE@|$module|" "$here/serve_vs_nginx.conf.in" \
    >"$work/nginx.conf"
  taskset -c "$core" nginx -p "$work" -c "$work/nginx.conf" -e stderr 2>"$work/err" &
  pid=$!
  wait_for "$port"
}

stop() {
  kill -TERM "$pid"
  wait "$pid" || true
  pid=""
}

# Our server's answers as files: plain SVG and PNG, and each SVG's Brotli form.
start_ours
fetch() { # suffix, what the file's name adds to it, curl's options
  local suffix=$1 extra=$2 list=$work/curl.cfg i
  shift 2
  : >"$list"
  for ((i = 1; i <= files; i++)); do
    printf 'url = "http://127.0.0.1:%s/v1/new-%d%s"\noutput = "%s/files/v1/new-%d%s%s"\n' \
      "$port" "$i" "$suffix" "$work" "$i" "$suffix" "$extra" >>"$list"
  done
  curl -s --fail "$@" -K "$list"
}
echo "making $files SVG and PNG files at 64 px, and the SVGs' Brotli forms" >&2
fetch .svg ""
fetch .png ""
fetch .svg .br -H "Accept-Encoding: br"
stop

wrk_threads=$(awk -v list="$wrk_cpus" 'BEGIN {
  n = 0; k = split(list, parts, ",")
  for (i = 1; i <= k; i++) { m = split(parts[i], r, "-"); n += (m == 2 ? r[2] - r[1] + 1 : 1) }
  print (n > 3 ? 3 : n) }')

# rate SIDE WHAT SUFFIX HEADER: requests per second of one load on a fresh side.
rate() {
  local side=$1 what=$2 suffix=$3 header=$4
  if [[ $side == ours ]]; then start_ours; else start_nginx; fi
  local args=(-t "$wrk_threads" -c 64 -d "${seconds}s")
  [[ -n $header ]] && args+=(-H "$header")
  if [[ $what == hot ]]; then
    args+=("http://127.0.0.1:$port/v1/new-1$suffix")
  elif [[ $side == ours ]]; then
    args+=(-s "$here/serve_load_new.lua" "http://127.0.0.1:$port" -- "$suffix" "$RANDOM")
  else
    args+=(-s "$here/serve_vs_nginx_files.lua" "http://127.0.0.1:$port" -- "$files" "$suffix")
  fi
  taskset -c "$wrk_cpus" wrk "${args[@]}" >"$work/wrk" 2>&1 || { cat "$work/wrk" >&2; exit 1; }
  stop
  if grep -q 'Non-2xx' "$work/wrk"; then
    echo "serve_vs_nginx: $side $what$suffix answered errors:" >&2
    cat "$work/wrk" >&2
  fi
  awk '/^Requests\/sec:/ { print $2 }' "$work/wrk"
}

# The Brotli file must be what nginx sends, or the br lines compare different work.
start_nginx
encoding=$(curl -s -o /dev/null -D - -H "Accept-Encoding: br" "http://127.0.0.1:$port/v1/new-1.svg" |
  tr -d '\r' | awk -F': ' 'tolower($1) == "content-encoding" { print $2 }')
stop
[[ $encoding == br ]] || { echo "serve_vs_nginx: nginx does not answer the .br files" >&2; exit 1; }

echo "server and nginx on CPU $core in turn, wrk ($wrk_threads threads, 64 connections) on $wrk_cpus, ${seconds}s each"
printf '%-24s %14s %14s %8s\n' case "ours req/s" "nginx req/s" ratio
for load in "hot .svg" "new .svg" "hot .png" "new .png" "hot .svg br" "new .svg br"; do
  read -r what suffix coding <<<"$load"
  header=""
  [[ -n ${coding:-} ]] && header="Accept-Encoding: br"
  ours=$(rate ours "$what" "$suffix" "$header")
  theirs=$(rate nginx "$what" "$suffix" "$header")
  awk -v name="$what ${suffix#.}${coding:+ (br)}" -v a="$ours" -v b="$theirs" \
    'BEGIN { printf "%-24s %14.0f %14.0f %7.2fx\n", name, a, b, (b > 0 ? a / b : 0) }'
done

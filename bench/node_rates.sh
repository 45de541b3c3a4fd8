#!/usr/bin/env bash
# The Node.js binding beside the Node.js peers, in one process each, on one core, in the same
# minute: quiltmark's svg() over distinct values against minidenticons, and png() at 64 and
# 200 px against resvg-js rasterising our own SVG of that size (../shared/peer-bench/rates.sh,
# which it needs beside the repository, run as it is).
#
#   bench/node_rates.sh BUILD [CORE] [VALUES]
#
# Builds the addon and the tool in BUILD, then takes user0@example.com … (VALUES of them,
# default 10,000; those refused for complexity are left out on both sides) and measures, each
# pinned to CORE (default the last one) with one libuv thread: ours, the peer, ours again, and
# prints both sides' icons/s (ours the mean of its two runs) and the ratio. PNG runs over the
# first 500 values. A BUILD configured with the benchmarks adds the C++ library's own SVG rate
# (bench_library) beside the same peer figure. About two minutes.
set -euo pipefail

usage() {
  echo "usage: bench/node_rates.sh BUILD [CORE] [VALUES]" >&2
  exit 2
}
[[ $# -ge 1 && $# -le 3 ]] || usage
build=$(cd "$1" && pwd)
core=${2:-$(($(nproc) - 1))}
count=${3:-10000}
[[ $core =~ ^[0-9]+$ && $count =~ ^[0-9]+$ && $count -ge 10 ]] || usage

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
peer_rel=../shared/peer-bench/rates.sh
peer=$root/$peer_rel
if [[ ! -f $peer ]]; then
  echo "node_rates: $peer_rel (from the repository's root) is not there; the peers cannot be" \
    "measured, so nothing was" >&2
  exit 1
fi
package=$build/bindings/node/quiltmark
tool=$build/src/tool/quiltmark
if ! cmake --build "$build" --target quiltmark_node quiltmark_cli >"$build/node_rates.log" 2>&1; then
  echo "node_rates: building the addon and the tool in $build failed; see $build/node_rates.log" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work UV_THREADPOOL_SIZE=1

# The values the library accepts, the same for every side.
node -e '
  const q = require(process.argv[1]); const out = []
  for (let i = 0; out.length < Number(process.argv[2]); i++) {
    const v = `user${i}@example.com`
    try { q.svg(v, { size: 16 }); out.push(v) } catch {}
  }
  process.stdout.write(out.join("\n") + "\n")' "$package" "$count" >"$work/values.txt"
head -n 500 "$work/values.txt" >"$work/values-png.txt"

ours() { taskset -c "$core" node "$root/bench/node_rates.mjs" "$package" "$@" | cut -d' ' -f1; }
# side-by-side LABEL PEER-RATE OURS-ARGS...: ours before and after the peer's rate was taken.
report() {
  local label=$1 peer_name=$2 peer_rate=$3 a=$4 b=$5
  awk -v label="$label" -v pn="$peer_name" -v p="$peer_rate" -v a="$a" -v b="$b" 'BEGIN {
    ours = (a + b) / 2
    printf "%-18s quiltmark %10.1f icons/s (%.1f, %.1f)   %-13s %10.1f icons/s   ratio %.2f\n",
      label, ours, a, b, pn, p, ours / p
  }'
}

printf 'quiltmark %s (Node.js %s), core %s, %d values; peers through %s\n' \
  "$(node -p "require('$package').version")" "$(node --version)" "$core" \
  "$(wc -l <"$work/values.txt")" "$peer_rel"

a=$(ours "$work/values.txt" svg 200)
m=$(bash "$peer" svg "$work/values.txt" "$core" | sed -E 's/^minidenticons: ([0-9.]+) .*/\1/')
b=$(ours "$work/values.txt" svg 200)
report "svg()" minidenticons "$m" "$a" "$b"
a=$(ours "$work/values.txt" svg-generator 200)
b=$(ours "$work/values.txt" svg-generator 200)
report "Generator.svg()" minidenticons "$m" "$a" "$b"
# The C++ library's own rate for the work of svg() (new values, a cache of 1,000, 200 px), when
# BUILD has the benchmarks: what the binding's figure stands beside.
library=$build/bench/bench_library
if [[ -x $library ]]; then
  ns=$(taskset -c "$core" "$library" --benchmark_filter='^BM_GenerateSVG_NewInput$' \
    --benchmark_min_time=2 --benchmark_format=csv 2>/dev/null |
    awk -F, '$1 == "\"BM_GenerateSVG_NewInput\"" || $1 == "BM_GenerateSVG_NewInput" { print $4 }')
  rate=$(awk -v ns="$ns" 'BEGIN { printf "%.1f", 1e9 / ns }')
  report "C++ Generate+ToSVG" minidenticons "$m" "$rate" "$rate"
fi

for size in 64 200; do
  "$tool" generate "$(head -n 1 "$work/values.txt")" --size "$size" >"$work/icon.svg"
  a=$(ours "$work/values-png.txt" png "$size")
  r=$(bash "$peer" png "$work/icon.svg" "$core" | grep "^resvg-js $size px:" |
    sed -E 's/^resvg-js [0-9]+ px: ([0-9.]+) .*/\1/')
  b=$(ours "$work/values-png.txt" png "$size")
  report "png() $size px" resvg-js "$r" "$a" "$b"
done

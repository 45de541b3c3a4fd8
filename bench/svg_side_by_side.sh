#!/usr/bin/env bash
# SVG at 200 px beside the generators of ../shared/peer-bench/rates.sh, on one core, on the same
# 10,000 distinct values (user1@example.com … user10000@example.com).
#
#   bench/svg_side_by_side.sh BUILD [CORE] [ROUNDS]
#
# Builds bench_library in BUILD, then ROUNDS times (default 3) in turn: bench_library's
# BM_GenerateSVG_DistinctValues (library Generate + ToSVG over the values, every call a cache
# miss), then rates.sh svg over the same file, both pinned to CORE (default 9). Taking turns,
# the two sides meet the same load of a shared machine. Prints each round's rates and ratios.
set -euo pipefail

usage() {
  echo "usage: bench/svg_side_by_side.sh BUILD [CORE] [ROUNDS]" >&2
  exit 2
}
[[ $# -ge 1 && $# -le 3 ]] || usage
build=$1
core=${2:-9}
rounds=${3:-3}
[[ $core =~ ^[0-9]+$ && $rounds =~ ^[0-9]+$ && $rounds -ge 1 ]] || usage

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
peer_rel=../shared/peer-bench/rates.sh
peer=$root/$peer_rel
if [[ ! -f $peer ]]; then
  echo "svg_side_by_side: $peer_rel (from the repository's root) is not there; the other side" \
    "cannot be measured, so nothing was" >&2
  exit 1
fi
bench=$build/bench/bench_library
# Built here, so that no stale program is measured.
if ! cmake --build "$build" --target bench_library >"$build/svg_side_by_side.log" 2>&1; then
  echo "svg_side_by_side: building bench_library in $build failed; see" \
    "$build/svg_side_by_side.log" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
values=$work/values.txt
for ((i = 1; i <= 10000; i++)); do echo "user$i@example.com"; done >"$values"

# Icons per second and cache hits of our side, from bench_library's CSV.
ours() {
  taskset -c "$core" "$bench" --values="$values" \
    --benchmark_filter='BM_GenerateSVG_DistinctValues$' --benchmark_min_time=2 \
    --benchmark_format=csv 2>/dev/null |
    awk -F, '/^name,/ { for (i = 1; i <= NF; i++) col[$i] = i; next }
      /^"BM_GenerateSVG_DistinctValues"/ { print $col["\"svg_per_s\""], $col["\"hits\""] }'
}

printf 'one core (%s), 10000 distinct values, 200 px; the others through %s\n' "$core" "$peer_rel"
for ((round = 1; round <= rounds; round++)); do
  read -r rate hits <<<"$(ours)"
  printf 'round %d: quiltmark %.0f SVG/s (%s cache hits)\n' "$round" "$rate" "$hits"
  # Lines of the form "NAME: RATE SVG/s (LOW .. HIGH)".
  bash "$peer" svg "$values" "$core" |
    awk -v ours="$rate" 'match($0, /^[^:]+: [0-9.]+ SVG\/s/) {
      name = substr($0, 1, index($0, ":") - 1)
      split(substr($0, index($0, ":") + 2), f, " ")
      printf "         %s %.0f SVG/s; quiltmark / %s: %.2f\n", name, f[1], name, ours / f[1]
    }'
done

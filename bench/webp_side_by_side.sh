#!/usr/bin/env bash
# Lossless WebP beside sharp (libvips), on one core, on the same values and sizes.
#
#   bench/webp_side_by_side.sh BUILD [CORE] [VALUES]
#
# Builds bench_webp and the tool in BUILD, then for each of 64, 200 and 1024 px and each of
# user0 … user<VALUES-1> (default 30; those refused for complexity are left out on both sides):
# sharp rasterising the value's SVG of that size to lossless WebP (../shared/peer-bench/rates.sh
# from the repository's root, run as it is), then half a second of bench_webp's Generate +
# ToWebP over all the values, both pinned to CORE (default 9). Taking turns, the two sides meet
# the same load of a shared machine. Prints icons/s (each side's runs in the time their rates
# add up to), mean bytes over the values, our PNG's mean bytes for the same values, and the
# ratios. Each sharp run measures all three sizes; only the line of the SVG's own size is read.
# About 40 s per value.
set -euo pipefail

usage() {
  echo "usage: bench/webp_side_by_side.sh BUILD [CORE] [VALUES]" >&2
  exit 2
}
[[ $# -ge 1 && $# -le 3 ]] || usage
build=$1
core=${2:-9}
count=${3:-30}
[[ $core =~ ^[0-9]+$ && $count =~ ^[0-9]+$ && $count -ge 2 ]] || usage

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
peer_rel=../shared/peer-bench/rates.sh
peer=$root/$peer_rel
if [[ ! -f $peer ]]; then
  echo "webp_side_by_side: $peer_rel (from the repository's root) is not there; sharp's side" \
    "cannot be measured, so nothing was" >&2
  exit 1
fi
bench=$build/bench/bench_webp
tool=$build/src/tool/quiltmark
# Built here, so that no stale program is measured.
if ! cmake --build "$build" --target bench_webp quiltmark_cli >"$build/webp_side_by_side.log" 2>&1; then
  echo "webp_side_by_side: building bench_webp and the tool in $build failed;" \
    "see $build/webp_side_by_side.log" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME=$work  # no configuration file of the user's: the tool's defaults, as bench_webp's

# The values the tool accepts (a few are refused for complexity), the same for both sides.
: >"$work/values.txt"
for ((i = 0; i < count; i++)); do
  if "$tool" generate "user$i" --size 64 >/dev/null 2>&1; then echo "user$i" >>"$work/values.txt"; fi
done
n=$(wc -l <"$work/values.txt")

# ours SIZE -> "icons/s mean-bytes png-mean-bytes" from bench_webp's CSV.
ours() {
  taskset -c "$core" "$bench" --values="$work/values.txt" --benchmark_filter="BM_GenerateWebP/$1\$" \
    --benchmark_min_time=0.5 --benchmark_format=csv 2>/dev/null |
    awk -F, '/^name,/ { for (i = 1; i <= NF; i++) col[$i] = i; next }
      /^"BM_GenerateWebP/ { print $col["\"webp_per_s\""], $col["\"mean_bytes\""], $col["\"png_bytes\""] }'
}

printf '%s, one core (%s), %d values; sharp through %s\n' "$("$tool" version | head -n 1)" \
  "$core" "$n" "$peer_rel"
for size in 64 200 1024; do
  sharp_time=0 sharp_bytes=0 ours_time=0
  while read -r value; do
    "$tool" generate "$value" --size "$size" >"$work/icon.svg"
    line=$(bash "$peer" webp "$work/icon.svg" "$core" | grep "^sharp $size px:")
    # "sharp 64 px: 797.9 WebP/s (787.6 .. 842.6), 632 B"
    read -r r b <<<"$(sed -E 's/^sharp [0-9]+ px: ([0-9.]+) WebP\/s .*, ([0-9]+) B$/\1 \2/' <<<"$line")"
    sharp_time=$(awk -v t="$sharp_time" -v r="$r" 'BEGIN { print t + 1 / r }')
    sharp_bytes=$((sharp_bytes + b))
    read -r rate bytes png <<<"$(ours "$size")"
    ours_time=$(awk -v t="$ours_time" -v r="$rate" 'BEGIN { print t + 1 / r }')
  done <"$work/values.txt"
  awk -v size="$size" -v ot="$ours_time" -v bytes="$bytes" -v png="$png" \
    -v st="$sharp_time" -v sb="$sharp_bytes" -v n="$n" 'BEGIN {
      ours = n / ot; sharp = n / st; sbytes = sb / n
      printf "%4d px: quiltmark %7.1f WebP/s, %6.0f B (%.2f x our PNG of %.0f B)\n",
        size, ours, bytes, bytes / png, png
      printf "         sharp     %7.1f WebP/s, %6.0f B\n", sharp, sbytes
      printf "         quiltmark / sharp: %.2f x the icons/s, %.2f x the bytes\n", ours / sharp,
        bytes / sbytes
    }'
done

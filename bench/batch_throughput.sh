#!/usr/bin/env bash
# Batch throughput and memory, end to end through the built tool.
#
#   bench/batch_throughput.sh [build-dir] [runs]
#
# 1. 10,000 values to SVG at size 200 and to PNG at 64 px, with the default concurrency and
#    with --concurrency 1: files per second (median of `runs`, default 3) and the speed-up.
#    Where eatmydata is installed, also the default-concurrency rate with every flush of the
#    file system made a no-op: the upper bound of what durable files can reach here.
# 2. 200,000 values to SVG at size 16: completes, peak RSS from /usr/bin/time -v.
# Everything is written under a temporary folder that is removed afterwards.
set -euo pipefail

build=${1:-build}
runs=${2:-3}
source "$(dirname "$0")/tool_common.sh"

values() {  # n -> n distinct values, some of them e-mail-like
  awk -v n="$1" 'BEGIN { for (i = 0; i < n; i++) if (i % 3) print "user" i; else print "person." i "@example.com" }'
}
values 10000 >"$work/10k.txt"
values 200000 >"$work/200k.txt"

# Median wall time in seconds of `runs` runs of: quiltmark batch <file> <options...>
median_seconds() {
  local file=$1; shift
  local times=()
  for ((r = 0; r < runs; r++)); do
    rm -rf "$work/out"
    local start end
    start=$(date +%s.%N)
    "${wrapper[@]}" "$bin" batch "$file" --output-dir "$work/out" "$@" 2>"$work/stderr" || {
      # A refused value (complexity limit) makes the run end with status 1; the rest is written.
      grep -q "some identicons failed to generate" "$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
    }
    end=$(date +%s.%N)
    times+=("$(echo "$end - $start" | bc -l)")
  done
  printf '%s\n' "${times[@]}" | sort -g | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'
}

wrapper=(env)
echo "logical processors: $(nproc)"
for mode in "svg 200" "png 64"; do
  read -r format size <<<"$mode"
  files=$(values 10000 | wc -l)
  t_default=$(median_seconds "$work/10k.txt" --format "$format" --size "$size")
  t_one=$(median_seconds "$work/10k.txt" --format "$format" --size "$size" --concurrency 1)
  written=$(find "$work/out" -type f | wc -l)
  printf '%s %spx, %d values (%d files): default concurrency %.3fs = %.0f files/s; --concurrency 1 %.3fs = %.0f files/s; speed-up %.2fx\n' \
    "$format" "$size" "$files" "$written" "$t_default" "$(echo "$written / $t_default" | bc -l)" \
    "$t_one" "$(echo "$written / $t_one" | bc -l)" "$(echo "$t_one / $t_default" | bc -l)"
  if command -v eatmydata >/dev/null; then
    wrapper=(eatmydata)
    t_eat=$(median_seconds "$work/10k.txt" --format "$format" --size "$size")
    wrapper=(env)
    printf '  without flushes (eatmydata), default concurrency: %.3fs = %.0f files/s\n' \
      "$t_eat" "$(echo "$written / $t_eat" | bc -l)"
  fi
done

rm -rf "$work/out"
/usr/bin/time -v "$bin" batch "$work/200k.txt" --output-dir "$work/out" --size 16 \
  2>"$work/time.txt" >/dev/null || grep -q "some identicons failed to generate" "$work/time.txt"
written=$(find "$work/out" -type f | wc -l)
rss_kb=$(awk -F': ' '/Maximum resident set size/ { print $2 }' "$work/time.txt")
wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { print $2 }' "$work/time.txt")
printf 'svg 16px, 200000 values: %d files in %s, peak RSS %.1f MB\n' "$written" "$wall" "$(echo "$rss_kb / 1024" | bc -l)"

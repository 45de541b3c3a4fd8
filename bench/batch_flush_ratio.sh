#!/usr/bin/env bash
# What durable files cost a batch: 10,000 values at the default concurrency, SVG at 200 px and
# PNG at 64 px, each run once as it is and once under eatmydata (every flush of the file system
# made a no-op), in turns, so that both see the same load of the machine. Prints the median wall
# time of each and the ratio of the rates (1.00: flushing costs nothing).
#
#   bench/batch_flush_ratio.sh [build-dir] [runs]
#
# `runs` (default 9) pairs per format. The files go under a temporary folder (TMPDIR), so that is
# the file system measured; it is removed afterwards. Needs eatmydata (Debian's package).
set -euo pipefail

build=${1:-build}
runs=${2:-9}
source "$(dirname "$0")/tool_common.sh"
if ! command -v eatmydata >/dev/null; then
  echo "eatmydata is not installed (apt-get install eatmydata)" >&2
  exit 1
fi
awk 'BEGIN { for (i = 0; i < 10000; i++) if (i % 3) print "user" i; else print "person." i "@example.com" }' \
  >"$work/values.txt"

# Milliseconds of one run: [wrapper...] quiltmark batch values.txt <options...>
run_ms() {
  rm -rf "$work/out"
  local start end
  start=$(date +%s%N)
  "$@" --output-dir "$work/out" 2>"$work/stderr" >/dev/null || {
    # A value over the complexity limit makes the run end with status 1; the rest is written.
    grep -q "some identicons failed to generate" "$work/stderr" || { cat "$work/stderr" >&2; exit 1; }
  }
  end=$(date +%s%N)
  echo $(((end - start) / 1000000))
}

median() { sort -n | awk '{ a[NR] = $1 } END { print a[int((NR + 1) / 2)] }'; }

echo "logical processors: $(nproc); file system: $(df -T "$work" | awk 'NR == 2 { print $2 }')"
for mode in "svg 200" "png 64"; do
  read -r format size <<<"$mode"
  durable=() unflushed=()
  for ((r = 0; r < runs; r++)); do
    durable+=("$(run_ms "$bin" batch "$work/values.txt" --format "$format" --size "$size")")
    unflushed+=("$(run_ms eatmydata "$bin" batch "$work/values.txt" --format "$format" --size "$size")")
  done
  files=$(find "$work/out" -type f | wc -l)
  d=$(printf '%s\n' "${durable[@]}" | median)
  u=$(printf '%s\n' "${unflushed[@]}" | median)
  printf '%s %spx, %d files: durable %d ms (%.0f files/s), without flushes %d ms (%.0f files/s): ratio %.2f\n' \
    "$format" "$size" "$files" "$d" "$(echo "$files * 1000 / $d" | bc -l)" "$u" \
    "$(echo "$files * 1000 / $u" | bc -l)" "$(echo "$u / $d" | bc -l)"
  echo "  durable ms: ${durable[*]}"
  echo "  without flushes ms: ${unflushed[*]}"
done

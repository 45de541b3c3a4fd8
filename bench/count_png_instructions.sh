#!/usr/bin/env bash
# Instructions per library Generate + ToPNG of a new input, counted by callgrind: at 64, 200 and
# 1024 px, square, then at 200 px as a circle (corner radius 0.5). The program runs twice with
# different counts, and the difference of the totals over the difference of the counts leaves
# out start-up and warm-up.
#
#   bench/count_png_instructions.sh [build-dir]
set -euo pipefail

build=${1:-build}
bin="$build/bench/png_instructions"
if [[ ! -x "$bin" ]]; then
  echo "$bin not found; build it first (cmake --build $build --target png_instructions)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

total() {  # count size [radius] -> instructions of the whole run
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$bin" "$@" >/dev/null 2>"$work/log"
  sed -n 's/^summary: //p' "$work/out"
}

# size, then the two counts: fewer icons where each costs more.
for run in "64 300 1500" "200 100 500" "1024 10 30" "200 100 500 0.5"; do
  read -r size small large radius <<<"$run"
  a=$(total "$small" "$size" ${radius:+"$radius"})
  b=$(total "$large" "$size" ${radius:+"$radius"})
  label="$size px"
  [[ -n "$radius" ]] && label="$label, radius $radius"
  echo "$label: $(((b - a) / (large - small))) instructions per icon"
done

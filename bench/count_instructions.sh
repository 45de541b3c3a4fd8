#!/usr/bin/env bash
# Instructions per library Generate + ToSVG, counted by callgrind: new inputs at 200 px, one
# input again and again (cache hits), and new inputs at a new size each time. The program runs
# twice with different counts, and the difference of the totals over the difference of the
# counts leaves out start-up and warm-up.
#
#   bench/count_instructions.sh [build-dir]
set -euo pipefail

build=${1:-build}
bin="$build/bench/svg_instructions"
if [[ ! -x "$bin" ]]; then
  echo "$bin not found; build it first (cmake --build $build --target svg_instructions)" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

total() {  # count mode -> instructions of the whole run
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$bin" "$1" "$2" >/dev/null 2>"$work/log"
  sed -n 's/^summary: //p' "$work/out"
}

small=2000
large=12000
for mode in new cached newsize; do
  a=$(total $small $mode)
  b=$(total $large $mode)
  echo "$mode: $(((b - a) / (large - small))) instructions per icon"
done

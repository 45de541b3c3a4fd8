#!/usr/bin/env bash
# Instructions per library Generate + ToSVG, counted by callgrind: new inputs at 200 px, one
# input again and again (cache hits), and new inputs at a new size each time, square; then new
# inputs at 200 px as circles (corner radius 0.5, the largest clip). The program runs twice with
# different counts, and the difference of the totals over the difference of the counts leaves
# out start-up and warm-up.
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

total() {  # count mode [radius] -> instructions of the whole run
  valgrind --tool=callgrind --callgrind-out-file="$work/out" "$bin" "$@" >/dev/null 2>"$work/log"
  sed -n 's/^summary: //p' "$work/out"
}

small=2000
large=12000
for run in new cached newsize "new 0.5"; do
  read -r -a args <<<"$run"
  a=$(total $small "${args[@]}")
  b=$(total $large "${args[@]}")
  label=${args[0]}
  [[ ${#args[@]} -gt 1 ]] && label="$label, radius ${args[1]}"
  echo "$label: $(((b - a) / (large - small))) instructions per icon"
done

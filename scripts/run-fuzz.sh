#!/usr/bin/env bash
# Runs every fuzz target built in BUILD_DIR for SECONDS each (or only the targets named),
# from its seed corpus and the inputs that once failed. New inputs collect in
# BUILD_DIR/corpus/<target>/, a failing input in BUILD_DIR/artifacts/<target>/; after its fix,
# keep it as fuzz/regressions/<target>/<name> so that the replay test runs it from then on.
# Usage: scripts/run-fuzz.sh BUILD_DIR SECONDS [TARGET...]; FUZZ_RUNS=N also stops a target
# after N executions.
set -euo pipefail
cd "$(dirname "$0")/.."
# Absolute paths: a target may change its working directory (the confinement target does).
build=$(cd "$1" && pwd)
src=$(pwd)
seconds=$2
shift 2

targets=("$@")
if [[ ${#targets[@]} -eq 0 ]]; then
  for bin in "$build"/fuzz/fuzz_*; do targets+=("${bin##*/fuzz_}"); done
fi

failed=()
for t in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$t"
  [[ -x "$bin" ]] || { echo "run-fuzz: no target $t in $build" >&2; exit 1; }
  mkdir -p "$build/corpus/$t" "$build/artifacts/$t" "$build/logs"
  dirs=("$build/corpus/$t")
  for d in "$src/fuzz/corpus/$t" "$src/fuzz/regressions/$t"; do [[ -d "$d" ]] && dirs+=("$d"); done
  args=(-max_total_time="$seconds" -timeout=25 -print_final_stats=1
        -artifact_prefix="$build/artifacts/$t/")
  [[ -f "$src/fuzz/dict/$t.dict" ]] && args+=(-dict="$src/fuzz/dict/$t.dict")
  [[ -n "${FUZZ_RUNS:-}" ]] && args+=(-runs="$FUZZ_RUNS")
  log="$build/logs/$t.log"
  if "$bin" "${args[@]}" "${dirs[@]}" >"$log" 2>&1; then status=ok; else status=FAILED; failed+=("$t"); fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log" | tail -1)
  echo "fuzz $t: $status, ${runs:-?} executions in ${secs:-?} s"
  if [[ $status == FAILED ]]; then
    grep -E 'fuzz check failed|ERROR: |SUMMARY: |Test unit written to' "$log" | head -n 8 | sed 's/^/  /'
  fi
done

if [[ ${#failed[@]} -gt 0 ]]; then
  echo "run-fuzz: failed: ${failed[*]} (logs in $build/logs/)" >&2
  exit 1
fi

#!/usr/bin/env bash
# One step of a make target: prints LABEL, appends the command's output to LOG, and shows that
# output (its last lines when long) with the log's path only if the command fails, so that a
# working setup takes a line per step on the screen and the package manager's and compiler's
# output stays at hand in the log.
#
#   scripts/step.sh LOG LABEL COMMAND [ARG...]
set -euo pipefail
[[ $# -ge 3 ]] || { echo "usage: scripts/step.sh LOG LABEL COMMAND [ARG...]" >&2; exit 2; }
log=$1
label=$2
shift 2
mkdir -p "$(dirname "$log")"
echo "$label"
printf '== %s\n$ %s\n' "$label" "$*" >>"$log"
first=$(($(wc -l <"$log") + 1))
status=0
"$@" >>"$log" 2>&1 || status=$?
if [[ $status -ne 0 ]]; then
  # Only this step's lines, and of a long output its end, where the error usually is.
  lines=$(($(wc -l <"$log") - first + 1))
  {
    if [[ $lines -le 60 ]]; then
      echo "$label: failed (exit $status); its output, also in $log:"
      tail -n "+$first" "$log"
    else
      echo "$label: failed (exit $status); the last 40 of its $lines lines, all in $log:"
      tail -n 40 "$log"
    fi
  } >&2
  exit "$status"
fi

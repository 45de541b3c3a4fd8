#!/usr/bin/env bash
# scripts/install-deps.sh and scripts/step.sh against stand-ins for dpkg-query, apt-get, id and
# sudo on a PATH of their own: which packages each need asks for, that apt's output stays in
# the log unless it fails, and what happens without root. Nothing is installed.
#
#   tests/scripts/install_deps_test.sh SOURCE_DIR
set -euo pipefail
src=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Only the programs the scripts use, so that the machine's own node, npm or sudo don't count.
bin=$work/bin
mkdir -p "$bin"
for tool in bash sh dirname wc tail mkdir cat seq; do ln -s "$(command -v "$tool")" "$bin/$tool"; done
stub() {  # stub NAME BODY: a program NAME on the test's PATH
  printf '#!%s\n%s\n' "$(command -v bash)" "$2" >"$bin/$1"
  chmod +x "$bin/$1"
}
# Packages named in $MISSING are not installed; apt-get logs its arguments to $work/apt and
# prints a screenful, as a real install does; sudo logs itself and runs the rest.
stub dpkg-query 'p=${!#}; if [[ " $MISSING " == *" $p "* ]]; then echo "no packages found matching $p" >&2; exit 1; fi
printf "install ok installed"'
stub apt-get 'echo "$*" >>"'"$work"'/apt"
for i in $(seq 1 80); do echo "Unpacking package-$i ..."; done
[[ $1 == update ]] || exit "${APT_STATUS:-0}"'
stub id 'echo "${UID_SEEN:-0}"'

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run [VAR=VALUE...] -- ARGS...: install-deps.sh ARGS with its output in $out, $err, $status.
run() {
  local env=()
  while [[ $1 != -- ]]; do env+=("$1"); shift; done
  shift
  rm -f "$work/apt" "$work/log"
  status=0
  env -i PATH="$bin" "${env[@]}" bash "$src/scripts/install-deps.sh" "$@" \
    >"$work/out" 2>"$work/err" || status=$?
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  apt=$(cat "$work/apt" 2>/dev/null || true)
}
expect() {  # expect WHAT GOT WANTED
  [[ $2 == "$3" ]] || fail "$1: got \"$2\", wanted \"$3\""
}
install_line() { echo "update -qq
install -y -qq --no-install-recommends $*"; }

# Everything present: not a word, and apt left alone. The stand-in node's prefix is $work,
# where the Node.js headers are.
stub node ''
stub npm ''
mkdir -p "$work/include/node"
: >"$work/include/node/common.gypi"
run MISSING="" -- --log "$work/log" all
expect "all present: status" "$status" 0
expect "all present: output" "$out$err" ""
expect "all present: apt" "$apt" ""

# Each need asks only for its own packages (and what building takes): the tool's build never
# brings the test's browser, the fuzz build brings clang but no web server.
missing="libpng-dev libgtest-dev chromium nginx libbenchmark-dev wrk clang-16"
for case in "build:libpng-dev" "test:libpng-dev libgtest-dev nginx chromium" \
    "bench:libpng-dev libbenchmark-dev wrk nginx" "fuzz:libpng-dev clang-16" \
    "build fuzz:libpng-dev clang-16"; do
  need=${case%%:*} wanted=${case#*:}
  # shellcheck disable=SC2086
  run MISSING="$missing" -- --log "$work/log" $need
  expect "need $need: status" "$status" 0
  expect "need $need: output" "$out$err" "install-deps: installing $wanted"
  expect "need $need: apt" "$apt" "$(install_line "$wanted")"
  grep -q "Unpacking package-80" "$work/log" || fail "need $need: apt's output is not in the log"
done

# A Node.js without its headers: the tests' need brings Debian's (for the Node.js binding).
rm "$work/include/node/common.gypi"
run MISSING="" -- test
expect "no node headers: apt" "$apt" "$(install_line libnode-dev)"
run MISSING="" -- build bench
expect "no node headers, build and bench: apt" "$apt" ""

# Without node and npm on PATH, the tests' need brings Debian's, headers too; other needs do not.
rm "$bin/node" "$bin/npm"
run MISSING="" -- test
expect "no node: apt" "$apt" "$(install_line nodejs npm libnode-dev)"
run MISSING="" -- build fuzz
expect "no node, build and fuzz: apt" "$apt" ""

# A failed install fails the target, and shows apt's output and where the log is.
run MISSING="cmake" APT_STATUS=100 -- --log "$work/log" build
expect "apt fails: status" "$status" 100
expect "apt fails: output" "$out" "install-deps: installing cmake"
[[ $err == *"Unpacking package-80"* && $err == *"$work/log"* ]] ||
  fail "apt fails: its output and the log's path are not shown: $err"

# Not root: through sudo where there is one, else the command to run as root, and no apt.
run MISSING="cmake" UID_SEEN=1000 -- build
expect "no root, no sudo: status" "$status" 1
[[ $err == *"apt-get update && apt-get install -y cmake"* ]] ||
  fail "no root, no sudo: the command to run is not shown: $err"
expect "no root, no sudo: apt" "$apt" ""
stub sudo 'echo "sudo $1" >>"'"$work"'/apt"; exec "$@"'
run MISSING="cmake" UID_SEEN=1000 -- build
expect "sudo: apt" "$apt" "sudo sh
$(install_line cmake)"

run -- build tests
expect "unknown need: status" "$status" 2
run --
expect "no need: status" "$status" 2

# step.sh: a line on success; on failure the status, and of a long output its end with the log.
status=0
out=$(PATH="$bin" bash "$src/scripts/step.sh" "$work/steps/log" "configure" \
  bash -c 'echo noise; echo more >&2' 2>&1) || status=$?
expect "step ok: status" "$status" 0
expect "step ok: output" "$out" "configure"
expect "step ok: log" "$(tail -n 2 "$work/steps/log")" "noise
more"
status=0
PATH="$bin" bash "$src/scripts/step.sh" "$work/steps/log" "build" \
  bash -c 'for i in $(seq 1 100); do echo "line $i"; done; exit 3' >"$work/out" 2>"$work/err" ||
  status=$?
expect "step fails: status" "$status" 3
expect "step fails: stdout" "$(cat "$work/out")" "build"
expect "step fails: stderr" "$(cat "$work/err")" \
  "build: failed (exit 3); the last 40 of its 100 lines, all in $work/steps/log:
$(for i in $(seq 61 100); do echo "line $i"; done)"

if [[ $failures -gt 0 ]]; then
  echo "$failures failed" >&2
  exit 1
fi

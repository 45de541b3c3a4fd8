#!/usr/bin/env bash
# Installs the Debian packages that the named needs call for, so that each make target brings
# only what it uses (`make run` no browser, `make fuzz` no web server).
#
#   scripts/install-deps.sh [--log FILE] NEED...
#
#   build   configuring and building the library and the tool (make run)
#   test    build, and what the tests run (make test, make test-sanitize, make golden)
#   bench   build, Google Benchmark and what the bench/ scripts run (make bench)
#   fuzz    build, and clang 16 with its libFuzzer runtime (make fuzz)
#   all     every need above
#
# Quiet and fast when everything is already present: apt is only touched for missing packages.
# With --log, apt's output goes to FILE and is shown only if the install fails.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

usage() {
  echo "usage: scripts/install-deps.sh [--log FILE] build|test|bench|fuzz|all..." >&2
  exit 2
}

log=""
needs=()
while [[ $# -gt 0 ]]; do
  case $1 in
    --log) [[ $# -ge 2 ]] || usage; log=$2; shift 2 ;;
    build | test | bench | fuzz) needs+=("$1"); shift ;;
    all) needs+=(build test bench fuzz); shift ;;
    *) echo "install-deps: unknown need \"$1\"" >&2; usage ;;
  esac
done
[[ ${#needs[@]} -gt 0 ]] || usage

# Every need configures the project, so every need starts from what building takes.
packages=(cmake g++ make pkg-config
  libssl-dev zlib1g-dev libpng-dev libdeflate-dev libwebp-dev libbrotli-dev
  libcli11-dev libyaml-cpp-dev nlohmann-json3-dev libtomlplusplus-dev
  libboost1.81-dev)
node=no
for need in "${needs[@]}"; do
  case $need in
    test)
      # pngcheck checks encoder output, strace the batch's flushes and the service's system
      # calls, zsh and fish their completions, man (with groff) the manual page, nginx the
      # reverse-proxy test, systemd (systemd-analyze; minimal images leave it out) the
      # service unit, chromium and Node.js the playground's browser test; Node.js, python3
      # (for node-gyp) and the Node.js headers the Node.js binding.
      packages+=(libgtest-dev libgmock-dev pngcheck strace zsh fish man-db groff-base
        nginx systemd chromium python3)
      # The Python binding: pybind11 and Debian's interpreter headers to build it, pytest to
      # test it, and venv, pip, setuptools and wheel for its offline pip install test.
      packages+=(pybind11-dev python3-pybind11 python3-dev python3-pytest python3-venv
        python3-pip python3-setuptools python3-wheel)
      node=yes ;;
    bench)
      # wrk for serve_load.sh, valgrind for count_instructions.sh, time and bc for
      # batch_throughput.sh, eatmydata for batch_flush_ratio.sh; nginx (with brotli_static and
      # the brotli tool for its pre-compressed files) and python3 for serve_vs_nginx.sh.
      packages+=(libbenchmark-dev wrk valgrind time bc eatmydata nginx
        libnginx-mod-http-brotli-static brotli python3) ;;
    fuzz)
      # clang 16 (older ones cannot build std::expected) and its libFuzzer runtime.
      packages+=(clang-16 libclang-rt-16-dev) ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  [[ " ${missing[*]} " == *" $p "* ]] && continue
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# The browser test installs its npm packages itself; it needs Node.js with npm, from Debian
# unless some Node.js with npm is already there.
# The Node.js binding is built by node-gyp against the headers of the Node.js in use, in
# PREFIX/include/node: Debian's nodejs keeps them in libnode-dev, another Node.js (such as one
# in /usr/local) brings its own, or they are missing.
if [[ $node == yes ]]; then
  if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
    missing+=(nodejs npm libnode-dev)
  elif [[ ! -f $(dirname "$(dirname "$(command -v node)")")/include/node/common.gypi ]]; then
    missing+=(libnode-dev)
  fi
fi

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

cmd=(sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ${missing[*]}")
if [[ $(id -u) -ne 0 ]]; then
  if ! command -v sudo >/dev/null 2>&1; then
    echo "install-deps: root is needed; run as root:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  # sudo asks for a password on the terminal, not on the output that goes to the log.
  cmd=(sudo "${cmd[@]}")
fi
label="install-deps: installing ${missing[*]}"
if [[ -n $log ]]; then
  bash "$here/step.sh" "$log" "$label" "${cmd[@]}"
else
  echo "$label"
  "${cmd[@]}"
fi

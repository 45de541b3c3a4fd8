#!/usr/bin/env bash
# Installs every Debian package that building, testing and benchmarking quiltmark needs.
# Quiet and fast when everything is already present: apt is only touched for missing packages.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libssl-dev zlib1g-dev libpng-dev libdeflate-dev pngcheck
  libcli11-dev libyaml-cpp-dev nlohmann-json3-dev libtomlplusplus-dev
  libboost1.81-dev
  time strace valgrind
  zsh fish man-db groff-base
  # serve: its reverse-proxy test, its load benchmark and its browser test
  nginx wrk chromium
  # make fuzz: clang 16 (older ones cannot build std::expected) and its libFuzzer runtime
  clang-16 libclang-rt-16-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# The browser test installs its npm packages itself; it needs Node.js with npm, from Debian
# unless some Node.js with npm is already there.
if ! command -v node >/dev/null 2>&1 || ! command -v npm >/dev/null 2>&1; then
  missing+=(nodejs npm)
fi

if [[ ${#missing[@]} -eq 0 ]]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
cmd=(sh -c "apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends ${missing[*]}")
if [[ $(id -u) -eq 0 ]]; then
  "${cmd[@]}"
elif command -v sudo >/dev/null 2>&1; then
  sudo "${cmd[@]}"
else
  echo "install-deps: root is needed; run as root:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi

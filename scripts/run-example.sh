#!/usr/bin/env bash
# The main job on the bundled example; called by `make run` after the build: one identicon
# per line of examples/users.txt, as SVG into avatars/ and as 128-pixel PNG into avatars-png/.
set -euo pipefail
build=${1:-build}
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
tool="$build/src/tool/quiltmark"
if [[ ! -x "$tool" ]]; then
  echo "run-example: the quiltmark tool was not found at $tool" >&2
  exit 1
fi
"$tool" batch examples/users.txt --output-dir avatars
"$tool" batch examples/users.txt --output-dir avatars-png --format png --size 128
echo "SVG identicons: $root/avatars ($(find avatars -maxdepth 1 -name '*.svg' | wc -l) files)"
echo "PNG identicons: $root/avatars-png ($(find avatars-png -maxdepth 1 -name '*.png' | wc -l) files)"

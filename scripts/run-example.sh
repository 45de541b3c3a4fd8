#!/usr/bin/env bash
# The main job on the bundled example; called by `make run` after the build: the tool writes
# a few icons into avatars/ and says where they are.
set -euo pipefail
build=${1:-build}
bin="$build/src/cli/quiltmark"
out=avatars
mkdir -p "$out"
for value in alice@example.com bob@example.com "Carol Smith" 42; do
  name=$(printf '%s' "$value" | tr -c 'A-Za-z0-9_.-' '_')
  "$bin" generate "$value" --size 128 --output "$out/$name.svg"
done
"$bin" generate alice@example.com --format png --size 256 --output "$out/alice_example.com.png"
"$bin" version
echo "Icons written to $(cd "$out" && pwd)"

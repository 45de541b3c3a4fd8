#!/usr/bin/env bash
# The main job on the bundled example; called by `make run` after the build.
set -euo pipefail
build=${1:-build}
"$build/examples/example_model"

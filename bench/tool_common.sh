# What the benchmark scripts that run the built tool share, sourced after `build` is set: the
# tool as $bin, and a work directory $work, removed on exit, holding a HOME of its own (without
# a configuration file, so that only the options a script gives count).

bin=""
for candidate in "$build/quiltmark" "$build/src/tool/quiltmark"; do
  if [[ -x "$candidate" ]]; then bin=$(cd "$(dirname "$candidate")" && pwd)/quiltmark; break; fi
done
if [[ -z "$bin" ]]; then
  echo "quiltmark binary not found under $build; build it first" >&2
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export HOME="$work/home"
mkdir -p "$HOME"

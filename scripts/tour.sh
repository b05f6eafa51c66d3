#!/usr/bin/env bash
# Builds the norvalis program and the extension when needed and runs the
# tour movie script (examples/tour.ls, or the script given) in a scratch
# directory that is removed afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
script="${1:-$root/examples/tour.ls}"
script="$(cd "$(dirname "$script")" && pwd)/$(basename "$script")"
cd "$root"
bash scripts/setup.sh
build=build
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
fi
cmake --build "$build" --target norvalis norvalis_xtra -j "$(nproc)" >/dev/null
scratch="$(mktemp -d "${TMPDIR:-/tmp}/norvalis-tour.XXXXXX")"
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
"$root/$build/bin/norvalis" run "$script"

#!/usr/bin/env bash
# The full multi-process soak: bash scripts/soak.sh [PROCESSES] [OPERATIONS]
# (default 8 processes of 5000 operations each) on the normal build, or on
# the sanitizer build with --sanitize first. The suite runs a short version.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  flags=(-DNORVALIS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
  shift
fi
bash scripts/setup.sh
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "$(nproc)" --target test_commands
NORVALIS_SOAK_PROCESSES=${1:-8} NORVALIS_SOAK_OPERATIONS=${2:-5000} \
  "$build/src/commands/test_commands" --gtest_filter='Soak.*'

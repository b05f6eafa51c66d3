#!/usr/bin/env bash
# Sets up, builds and runs every test. With --sanitize the same suite runs
# under AddressSanitizer and UndefinedBehaviorSanitizer. With --windows the
# 32-bit Windows build (mingw-w64, build dir build-windows) runs its suite
# under Wine, and is compared with the Linux build (build), which is built
# first when it is not there.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
if [ "${1:-}" = "--windows" ]; then
  bash scripts/setup.sh --windows
  # The Linux player and extension the Windows build is compared with.
  [ -f build/CMakeCache.txt ] || cmake -S . -B build -G Ninja >/dev/null
  cmake --build build -j "$jobs" --target norvalis norvalis_xtra nv_peer
  build=build-windows
  cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake \
    -DNORVALIS_LINUX_BUILD="$PWD/build" >/dev/null
  cmake --build "$build" -j "$jobs"
  # One Wine prefix for the build, made once. No display is needed: Wine's
  # null graphics driver gives windows (the message pump's test paints
  # one) without X. The server stays up for the run and is stopped after
  # it; the first command starts its background services here, detached
  # from the output that CTest reads (they would hold CTest's pipes open).
  export WINEPREFIX="$PWD/$build/wine-prefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  unset DISPLAY
  [ -f "$WINEPREFIX/system.reg" ] || wineboot -i </dev/null >/dev/null 2>&1 || true
  wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f </dev/null >/dev/null 2>&1 || true
  wineserver -k 2>/dev/null || true
  wineserver -w
  wineserver -p
  wine cmd /c exit </dev/null >/dev/null 2>&1 || true
  trap 'wineserver -k 2>/dev/null || true' EXIT
  ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600
  exit
fi
bash scripts/setup.sh
build=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-sanitize
  flags=(-DNORVALIS_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
cmake -S . -B "$build" -G Ninja "${flags[@]}" >/dev/null
cmake --build "$build" -j "$jobs"
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600

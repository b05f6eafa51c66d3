#!/usr/bin/env bash
# Installs what this machine lacks to build and test Norvalis (Debian).
# With --windows also the 32-bit Windows cross compiler (mingw-w64) and
# Wine with its 32-bit part (the i386 architecture is added for it).
set -euo pipefail
need=()
command -v cmake >/dev/null || need+=(cmake)
command -v ninja >/dev/null || need+=(ninja-build)
command -v g++ >/dev/null || need+=(g++)
[ -f /usr/include/gtest/gtest.h ] || need+=(libgtest-dev)
[ -f /usr/lib/python3/dist-packages/dbf/__init__.py ] || need+=(python3-dbf)
[ -f /usr/share/perl5/XBase/Index.pm ] || need+=(libdbd-xbase-perl)
SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO=sudo
if [ "${1:-}" = "--windows" ]; then
  [ -d /usr/src/googletest/googletest ] || need+=(googletest)
  command -v i686-w64-mingw32-g++-posix >/dev/null || need+=(g++-mingw-w64-i686)
  command -v i686-w64-mingw32-objdump >/dev/null || need+=(binutils-mingw-w64-i686)
  if ! dpkg -s wine32:i386 >/dev/null 2>&1 || ! command -v wine >/dev/null; then
    need+=(wine wine32:i386)
    dpkg --print-foreign-architectures | grep -qx i386 || $SUDO dpkg --add-architecture i386
  fi
fi
if [ ${#need[@]} -gt 0 ]; then
  echo "installing: ${need[*]}"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}" </dev/null
fi

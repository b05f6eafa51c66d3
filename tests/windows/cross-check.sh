#!/usr/bin/env bash
# Checks the Windows build against the Linux build on this machine:
#   cross-check.sh tour LINUX_PLAYER WINDOWS_PLAYER SOURCE_DIR
#     the tour's output under Wine is byte for byte the Linux tour's;
#   cross-check.sh files LINUX_PLAYER WINDOWS_PLAYER SOURCE_DIR
#     the table and memo files each build writes are the same bytes, and
#     each build reads the other's files as it reads its own.
# Wine runs with the WINEPREFIX and WINEDEBUG of the environment.
set -euo pipefail
what=$1 linux=$2 windows=$3 source=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
runLinux() { (cd "$1" && "$linux" run "$2"); }
runWindows() { (cd "$1" && wine "$windows" run "$2"); }

case "$what" in
  tour)
    mkdir "$work/l" "$work/w"
    runLinux "$work/l" "$source/examples/tour.ls" > "$work/linux.txt"
    runWindows "$work/w" "$source/examples/tour.ls" > "$work/windows.txt"
    [ -s "$work/linux.txt" ] || fail "the Linux tour printed nothing"
    cmp "$work/linux.txt" "$work/windows.txt" || { diff "$work/linux.txt" "$work/windows.txt" | head -20; fail "tour outputs differ"; }
    echo "tour: $(wc -c < "$work/linux.txt") bytes alike"
    ;;
  files)
    mkdir "$work/l" "$work/w" "$work/wl" "$work/lw"
    runLinux "$work/l" "$source/tests/windows/write.ls" > "$work/write-linux.txt"
    runWindows "$work/w" "$source/tests/windows/write.ls" > "$work/write-windows.txt"
    cmp "$work/write-linux.txt" "$work/write-windows.txt" || fail "the writing scripts answered differently"
    # Windows upper-cases the names it creates; Linux names keep their case.
    for ext in dbf fpt; do
      upper=$(echo "$ext" | tr a-z A-Z)
      [ -f "$work/l/shared.$ext" ] || fail "Linux wrote no shared.$ext"
      [ -f "$work/w/SHARED.$upper" ] || fail "Windows wrote no SHARED.$upper"
      cmp "$work/l/shared.$ext" "$work/w/SHARED.$upper" || fail "the .$ext files differ"
      cp "$work/w/SHARED.$upper" "$work/wl/shared.$ext"
      cp "$work/l/shared.$ext" "$work/lw/shared.$ext"
    done
    runLinux "$work/l" "$source/tests/windows/read.ls" > "$work/linux-own.txt"
    runLinux "$work/wl" "$source/tests/windows/read.ls" > "$work/linux-reads-windows.txt"
    runWindows "$work/lw" "$source/tests/windows/read.ls" > "$work/windows-reads-linux.txt"
    grep -q "Records: 3" "$work/linux-own.txt" || fail "the table did not read back: $(head -3 "$work/linux-own.txt")"
    grep -q "moth in a relay" "$work/linux-own.txt" || fail "the rewritten memo did not read back"
    cmp "$work/linux-own.txt" "$work/linux-reads-windows.txt" || fail "Linux reads the Windows files differently"
    cmp "$work/linux-own.txt" "$work/windows-reads-linux.txt" || fail "Windows reads the Linux files differently"
    echo "files: shared.dbf $(wc -c < "$work/l/shared.dbf") and shared.fpt $(wc -c < "$work/l/shared.fpt") bytes alike, read alike"
    ;;
  *) fail "unknown check $what" ;;
esac

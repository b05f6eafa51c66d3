#!/usr/bin/env bash
# Checks the Windows build against the Linux build on this machine:
#   cross-check.sh tour LINUX_PLAYER WINDOWS_PLAYER SOURCE_DIR
#     the tour's output under Wine is byte for byte the Linux tour's;
#   cross-check.sh files LINUX_PLAYER WINDOWS_PLAYER SOURCE_DIR LINUX_PEER WINDOWS_PEER
#     the table, memo and index files each build writes are the same bytes,
#     and each build reads the other's files as it reads its own;
#   cross-check.sh locks LINUX_PLAYER WINDOWS_PLAYER SOURCE_DIR LINUX_PEER WINDOWS_PEER
#     a Linux process and a Windows process under Wine on one table: their
#     record, append and file locks conflict both ways, a wait on the other
#     side's lock is granted once it lets go, and appends from both sides at
#     once lose nothing. Share modes do not meet (Wine keeps them inside its
#     own server); that is printed, not required.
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
    # A compound index on NAME, written by each build's nv_peer, then walked.
    lpeer=$5 wpeer=$6
    "$lpeer" index-write "$work/l/shared.dbf" "$work/l/names.cdx" NAME NAME
    wine "$wpeer" index-write "$work/w/SHARED.DBF" "$work/w/NAMES.CDX" NAME NAME
    windex=$(ls "$work/w" | grep -i '^names\.cdx$')
    [ -f "$work/l/names.cdx" ] && [ -n "$windex" ] || fail "an index was not written"
    cmp "$work/l/names.cdx" "$work/w/$windex" || fail "the index files differ"
    cp "$work/w/$windex" "$work/wl/names.cdx"
    cp "$work/l/names.cdx" "$work/lw/names.cdx"
    "$lpeer" index-walk "$work/l/shared.dbf" "$work/l/names.cdx" NAME - > "$work/walk-linux.txt"
    "$lpeer" index-walk "$work/wl/shared.dbf" "$work/wl/names.cdx" NAME - > "$work/walk-linux-windows.txt"
    wine "$wpeer" index-walk "$work/lw/shared.dbf" "$work/lw/names.cdx" NAME - > "$work/walk-windows-linux.txt"
    [ "$(wc -l < "$work/walk-linux.txt")" = 3 ] || fail "the tag walk gave: $(cat "$work/walk-linux.txt")"
    cmp "$work/walk-linux.txt" "$work/walk-linux-windows.txt" || fail "Linux walks the Windows index differently"
    cmp "$work/walk-linux.txt" "$work/walk-windows-linux.txt" || fail "Windows walks the Linux index differently"
    echo "files: shared.dbf $(wc -c < "$work/l/shared.dbf"), shared.fpt $(wc -c < "$work/l/shared.fpt") and names.cdx $(wc -c < "$work/l/names.cdx") bytes alike, read alike"
    ;;
  locks)
    lpeer=$5 wpeer=$6
    cd "$work"
    printf '%s\n' 't = Norvalis(33, "locks", 2, "WRITER,N,4,0,SEQ,N,6,0", "F")' 'put Norvalis(5, t)' \
      'repeat with i = 1 to 3' '  put Norvalis(30, "T", i, "WRITER,0" & RETURN & "SEQ," & i)' 'end repeat' \
      'put Norvalis(2)' > make.ls
    runLinux "$work" "$work/make.ls" > /dev/null
    table="$work/locks.dbf"
    [ -f "$table" ] || fail "no table to lock"
    # peer SIDE ARGS...: runs nv_peer of the Linux or the Windows build.
    peer() { local side=$1; shift; if [ "$side" = linux ]; then "$lpeer" "$@"; else wine "$wpeer" "$@"; fi; }
    answer() { for _ in $(seq 2000); do [ -s "$1" ] && { cat "$1"; return; }; sleep 0.01; done; echo none; }
    other() { [ "$1" = linux ] && echo windows || echo linux; }
    # held|asked|expected: 50 refused, 0 granted.
    cases="record:2|record:2|50 record:2|record:3|0 record:2|append|0 record:2|file|50
           append|append|50 append|record:1|0 append|file|50
           file|record:1|50 file|append|50 file|file|50"
    for holder in linux windows; do
      for c in $cases; do
        IFS='|' read -r held asked expected <<< "$c"
        rm -f held held.stop asked; touch asked.stop
        peer "$holder" lock "$table" "$held" held held.stop & p=$!
        [ "$(answer held)" = 0 ] || fail "$holder could not take $held"
        peer "$(other "$holder")" lock "$table" "$asked" asked asked.stop
        got=$(cat asked)
        touch held.stop; wait $p
        [ "$got" = "$expected" ] || fail "$holder holds $held: $(other "$holder") taking $asked got $got, not $expected"
      done
    done
    echo "locks: record, append and file locks conflict both ways"
    for holder in linux windows; do
      rm -f held held.stop waited; touch waited.stop
      peer "$holder" lock "$table" file held held.stop & p=$!
      [ "$(answer held)" = 0 ] || fail "$holder could not take the file lock"
      peer "$(other "$holder")" wait-lock "$table" record:1 waited waited.stop & q=$!
      sleep 1
      [ "$(cat waited)" = waiting ] || fail "$(other "$holder") did not wait for $holder's lock: $(cat waited)"
      touch held.stop; wait $p
      wait $q || fail "$(other "$holder")'s waiting peer failed"
      [ "$(cat waited)" = 0 ] || fail "$(other "$holder")'s wait ended with $(cat waited)"
    done
    echo "locks: a wait on the other side's lock is granted after its release"
    rm -f go; pids=()
    for w in 1 2 3 4; do
      side=linux; [ $w -gt 2 ] && side=windows
      peer $side append "$table" $w 150 go & pids+=($!)
    done
    sleep 1; touch go
    for p in "${pids[@]}"; do wait "$p" || fail "an appender failed"; done
    printf '%s\n' 't = Norvalis(3, "locks")' 'put Norvalis(5, t)' 'put Norvalis(19)' \
      'repeat with r = 4 to Norvalis(19)' '  put Norvalis(10, r) && Norvalis(26, "WRITER") && Norvalis(26, "SEQ")' \
      'end repeat' 'put Norvalis(2)' > count.ls
    runLinux "$work" "$work/count.ls" > counted.txt
    [ "$(sed -n 2p counted.txt)" = 603 ] || fail "$(sed -n 2p counted.txt) records after 600 appends to 3"
    for w in 1 2 3 4; do
      seqs=$(awk -v w=$w '$2 == w { print $3 }' counted.txt | tr '\n' ' ')
      [ "$seqs" = "$(seq -s ' ' 1 150) " ] || fail "writer $w's records are not 1 to 150 in order"
    done
    echo "locks: 600 appends from two Linux and two Windows processes at once, none lost"
    shares=""
    for m in 0 1 2; do
      rm -f held held.stop asked; touch asked.stop
      peer linux open "$table" 1 held held.stop & p=$!
      answer held > /dev/null
      peer windows open "$table" $m asked asked.stop
      shares="$shares $m:$(cat asked)"
      touch held.stop; wait $p
    done
    echo "share modes: with Linux holding the table exclusively, Windows opens in modes 0 1 2 got$shares (0: admitted)"
    ;;
  *) fail "unknown check $what" ;;
esac

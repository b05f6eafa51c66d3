#!/usr/bin/env bash
# Writes small.dbf/.fpt/.cdx with the other xBase program's tool (hbpeer,
# beside the repository): 60 records with the field layout of the index
# fixtures (NAME C(16), QTY N(7,2), SEEN D, ACTIVE L, NOTES M), record 5
# marked, and four tags: NAME, QTY descending, DTOS(SEEN)+UPPER(NAME) for
# QTY > 5, ACTIVE unique. The index fuzz harness opens its seeds against
# this table.
set -euo pipefail
cd "$(dirname "$0")"
H=${HBPEER:-../../../../shared/tools/hbpeer}
rm -f small.dbf small.fpt small.cdx
"$H" create small "NAME,C,16;QTY,N,7,2;SEEN,D,8;ACTIVE,L,1;NOTES,M,10"
"$H" append small 60 'NAME=Name{i}x' 'QTY={i}.25' 'SEEN=20010101' 'ACTIVE=T' 'NOTES=memo {i}'
"$H" replace small 5 'SEEN=19990307' 'ACTIVE=F' '*=T'
"$H" index small NAME NAME
"$H" index small QTY QTY descend
"$H" index small SN "DTOS(SEEN)+UPPER(NAME)" "for=QTY > 5"
"$H" index small ACTIVE ACTIVE unique

#!/usr/bin/python3
"""Builds the memo fixtures with python3-dbf (Debian: /usr/bin/python3).

Tables written (each a .dbf with its .fpt):
  fox.dbf   FoxPro table, memo blocks of 64 bytes, memo references as text
  vfp.dbf   Visual FoxPro table, memo blocks of 128 bytes, binary references
Each has fields NAME C(10), NOTES M, MORE M; record i (from 1) holds in
NOTES the value value(i, 1, LENGTHS[i-1]) and in MORE value(i, 2, ...).
The memo tests rebuild the same values with the same rule.

Also used by the tests at run time:
  make_fixtures.py blank <path> <fox|vfp> <records>  an empty-memo table
  make_fixtures.py dump <path>   every memo of every record as hex lines
"""
import sys

import dbf

LENGTHS = [0, 1, 56, 120, 121, 504, 505, 1000, 3000]


def value(record, field, length):
    seed = "r%d f%d|" % (record, field)
    text = (seed * (length // len(seed) + 1))[:length]
    return text


def build(path, kind, block_size, records, filled):
    table = dbf.Table(path, "NAME C(10); NOTES M; MORE M", dbf_type=kind,
                      memo_size=block_size)
    table.open(dbf.READ_WRITE)
    for i in range(1, records + 1):
        if filled:
            length = LENGTHS[(i - 1) % len(LENGTHS)]
            table.append(("n%d" % i, value(i, 1, length), value(i, 2, length // 2)))
        else:
            table.append(("n%d" % i, "", ""))
    table.close()


def dump(path):
    table = dbf.Table(path)
    table.open(dbf.READ_ONLY)
    for record in table:
        print("%s %s" % (record.notes.encode("latin-1").hex() or "-",
                         record.more.encode("latin-1").hex() or "-"))
    table.close()


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "blank":
        kind = sys.argv[3]
        build(sys.argv[2], kind, 64 if kind == "fp" else 128, int(sys.argv[4]), False)
    elif len(sys.argv) > 1 and sys.argv[1] == "dump":
        dump(sys.argv[2])
    else:
        build("fox.dbf", "fp", 64, len(LENGTHS), True)
        build("vfp.dbf", "vfp", 128, len(LENGTHS), True)

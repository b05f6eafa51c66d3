// The consistency check of index files against the file format and the
// table's records.
#pragma once

#include "index/index4.h"

// Checks one index of its table: the file's blocks (each reached once from
// the free list, the headers and the trees, sibling links and interior keys
// agreeing with the tree) and every tag's entries against the records.
// Writes the pending record and locks the table first; the table's position
// and selected tag are as before on every exit. 0, -310 (reported with the
// file and tag names) for the first finding, or the code of a lock or read.
int index4check(index4* index);

// Checks every index open on the table in turn: 0 or the first failure.
int index4checkTable(table4* table);

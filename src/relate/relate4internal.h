// Steps shared by the relation walk, the query and the sorted output.
#pragma once

#include "relate/relate4.h"

// The engine settings a walk switches off (reads without locks, moves past
// the end without reports), each through the scoped guard, which restores
// them on leaving.
struct relate4settings {
  explicit relate4settings(engine4* engine)
      : noLock(engine->lockBeforeRead, 0), quietMoves(engine->reportGoPastEnd, 0) {}
  engine4settingScope noLock;
  engine4settingScope quietMoves;
};

// True when sorted output is active and its rows position node.
bool relate4fromRow(const relate4* node);
// Puts node's table and those of every node below at the end position
// (blank records), all marked related.
int relate4blankSubtree(relate4* node);
// Puts a scan node that waits for its turn before its first record (no
// current record, blank buffer) and the nodes below it at their end
// position, all marked related.
int relate4waitBeforeFirst(relate4* node);
// Looks a lazy (or any unrelated) node up, its masters first: 0 or negative.
int relate4ensure(relate4* node);
// Marks every lazy node as not related, so that it is looked up on demand.
void relation4forgetLazy(relation4* relation);
// Looks up every node not yet related: 0 or negative.
int relation4relateAll(relation4* relation);

// The walk in master order, without sorted output: first and next composite
// record in direction dir (1 forward, -1 backward): 0, 3, 4, 50 or negative.
int relation4walkFirst(relation4* relation, int dir);
int relation4walkNext(relation4* relation, int dir);

// Query: parses and analyses (building the bitmap): 0 or the parser's error.
int query4start(relation4* relation);
// 1 when the current composite record satisfies the query, 0 when not, -1.
int query4evaluate(relation4* relation);
void query4release(relation4* relation);

// Sorted output: builds the rows (0 or negative), goes to row k.
int sort4build(relation4* relation);
int sort4go(relation4* relation, int32_t row);
void sort4release(relation4* relation);

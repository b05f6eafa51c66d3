// Lock hand-offs between two processes: both share one table, and the lock
// of its record 1 passes from one to the other and back N times.
#include <string>

#include "bench4.h"

namespace bench4 {

namespace {

// One side's share of the hand-offs: side 0 takes the even turns, side 1
// the odd ones. A side waits for its turn reading the record without a
// lock, then locks it (waiting for the other side, which holds the lock a
// moment after its write), counts the turn on and lets the lock go.
int passTurns(table4* table, int side, int32_t n) {
  column4* turn = table4field(table, "TURN");
  if (turn == nullptr) return -1;
  for (;;) {
    int32_t k = 0;
    for (;;) {
      const int rc = table4go(table, 1);
      if (rc != 0) return rc;
      k = column4long(turn);
      if (k >= n) return 0;
      if (k % 2 == side) break;
    }
    int rc = table4lockRecord(table, 1);
    if (rc == 0) rc = table4go(table, 1);
    if (rc != 0) return rc;
    if (column4long(turn) != k) return -2;  // the turns must alternate
    rc = column4assignLong(turn, k + 1);
    if (rc == 0) rc = table4write(table, 1, false);
    if (rc != 0) return rc;
    sys4sleepMillis(1);
    rc = table4unlock(table);
    if (rc != 0) return rc;
  }
}

}  // namespace

// The second process (this program started again with the side's word):
// an engine of its own on the shared table.
int lockHandoffOtherSide(const char* path, int32_t n) {
  static engine4 engine;
  if (engine4start(&engine, engine4version) != 0) return 10;
  table4* table = table4open(&engine, path);
  if (table == nullptr) return 11;
  const int rc = passTurns(table, 1, n);
  table4close(table);
  engine4stop(&engine, true);
  return rc == 0 ? 0 : 12;
}

// lock_handoff: a table of one record (TURN N(8,0)) opened shared by this
// process and a second one (this program again); measured: the N hand-offs of record 1's lock, each
// granted to a side that waits for it under the engine's default lock
// settings (retry until granted, one-second pauses).
double runLockHandoff(context& c) {
  const std::string path = c.directory + "/handoff.dbf";
  const field4info fields[] = {{"TURN", 'N', 8, 0}, {nullptr, 0, 0, 0}};
  table4* table = table4create(c.engine, path.c_str(), fields, nullptr);
  if (table == nullptr) return fail(c, "create", c.engine->lastError);
  int rc = table4appendBlank(table);
  if (rc == 0) rc = column4assignLong(table4field(table, "TURN"), 0);
  if (rc == 0) rc = table4flush(table);
  table4close(table);
  if (rc != 0) return fail(c, "first record", rc);

  c.engine->shareMode = 0;
  const std::string count = std::to_string(c.n);
  const char* argv[] = {c.program, lockHandoffSide, path.c_str(), count.c_str(), nullptr};
  sys4process other;
  if (!sys4processStart(c.program, argv, &other)) return fail(c, "second process", -1);
  table = table4open(c.engine, path.c_str());
  if (table == nullptr) {
    sys4processWait(&other, -1);
    return fail(c, "open", c.engine->lastError);
  }
  stopwatch watch;
  rc = passTurns(table, 0, c.n);
  const double ms = watch.elapsedMs();
  table4close(table);
  const int otherResult = sys4processWait(&other, -1);
  if (rc != 0) return fail(c, "hand-offs", rc);
  if (otherResult != 0) return fail(c, "second process", otherResult);
  return ms;
}

}  // namespace bench4

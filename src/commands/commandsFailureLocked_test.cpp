// A sum over a table whose record another process holds locked stops at
// that record with the lock's code (the other process is a forked child, so
// this test stays in the Linux suite).
#include <gtest/gtest.h>

#include "commands/commandState.h"
#include "commands/memoryGlobals.h"
#include "commands/tableCommandTesting.h"
#include "engine/engine4.h"
#include "kit/testkit.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;

using commandTesting::run;

class LockedCommandFailures : public tableCommandTesting::fixture {};

TEST_F(LockedCommandFailures, SumStopsAtARecordItCannotRead) {
  tenPeople();
  ASSERT_EQ(run(closeAll), "0");
  shutDown();
  testkit::Signal locked, done;
  testkit::Child child([&] {
    memoryGlobals own;
    commands4setGlobals(&own);
    if (run(openTable, {path("people")}) != "1" || run(goRecord, {"5"}) != "0" || run(lockRecord) != "0") return 1;
    locked.notify();
    done.wait();
    run(shutdown);
    return 0;
  });
  ASSERT_TRUE(locked.wait());
  ASSERT_EQ(run(openTable, {path("people")}), "1");
  // Every read now takes the record's lock first; record 5 is held elsewhere.
  commandEngine().lockBeforeRead = 1;
  commandEngine().lockRetryCount = 1;
  EXPECT_EQ(run(sumField, {"AGE"}), "-400");
  EXPECT_EQ(commandEngine().lastError, 0);
  done.notify();
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(run(sumField, {"AGE"}), "55.000000");
}

}  // namespace

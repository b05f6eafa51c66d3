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

using commandTesting::run;

class LockedCommandFailures : public tableCommandTesting::fixture {};

TEST_F(LockedCommandFailures, SumStopsAtARecordItCannotRead) {
  tenPeople();
  ASSERT_EQ(run({"6"}), "0");
  shutDown();
  testkit::Signal locked, done;
  testkit::Child child([&] {
    memoryGlobals own;
    commands4setGlobals(&own);
    if (run({"3", path("people")}) != "1" || run({"10", "5"}) != "0" || run({"71"}) != "0") return 1;
    locked.notify();
    done.wait();
    run({"2"});
    return 0;
  });
  ASSERT_TRUE(locked.wait());
  ASSERT_EQ(run({"3", path("people")}), "1");
  // Every read now takes the record's lock first; record 5 is held elsewhere.
  commandEngine().lockBeforeRead = 1;
  commandEngine().lockRetryCount = 1;
  EXPECT_EQ(run({"22", "AGE"}), "-400");
  EXPECT_EQ(commandEngine().lastError, 0);
  done.notify();
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(run({"22", "AGE"}), "55.000000");
}

}  // namespace

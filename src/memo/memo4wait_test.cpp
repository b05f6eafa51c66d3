// Appending to a memo file waits for the memo lock another process holds
// (a forked child, so this test stays in the Linux suite).
#include <gtest/gtest.h>

#include "kit/testkit.h"
#include "memo/memo4fixture.h"

namespace {

using MemoWait = memo4test::MemoFile;

TEST_F(MemoWait, AppendWaitsForTheLockOfAnotherProgram) {
  create(512);
  ASSERT_EQ(memo4fileClose(&memo), 0);
  testkit::Signal locked, release;
  testkit::Child holder([&] {
    engine4 other{};
    memo4file theirs;
    if (engine4start(&other, 6300) != 0) return 1;
    if (memo4fileOpen(&theirs, &other, name.c_str()) != 0) return 2;
    if (memo4fileLock(&theirs) != 0) return 3;
    locked.notify();
    if (!release.wait()) return 4;
    memo4fileClose(&theirs);
    engine4stop(&other, false);
    return 0;
  });
  ASSERT_TRUE(locked.wait());
  ASSERT_EQ(memo4fileOpen(&memo, &engine, name.c_str()), 0);
  engine.lockRetryCount = 2;
  engine.lockRetryPause = 1;
  int32_t block = 0;
  EXPECT_EQ(memo4fileWrite(&memo, &block, "abc", 3), r4locked);
  EXPECT_EQ(block, 0);
  EXPECT_EQ(testkit::readFile(name).size(), 512u);
  // An in-place rewrite needs no memo lock; only appending waits.
  release.notify();
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(memo4fileWrite(&memo, &block, "abc", 3), 0);
  EXPECT_EQ(block, 1);
  EXPECT_EQ(memo.appendLocked, 0);
}

}  // namespace

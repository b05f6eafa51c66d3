/*
 * Exercises the pools through a started engine, with allocation failures injected on demand, and
 * then the memory helpers beneath them. The pool tests share a fixture that starts and stops the
 * engine around each case, so counts of users and blocks begin from nothing. They read the pool's
 * own fields to follow sharing, growth and release, and one case runs several threads against a
 * single pool. The memory tests need no started engine and stand outside the fixture.
 */
#include "support/pool4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "engine/engine4.h"
#include "engine/error4testing.h"
#include "support/mem4.h"

namespace {

class PoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fresh pool system for each test: no other context is started.
    ASSERT_EQ(engine4startedCount(), 0);
    ASSERT_EQ(engine4start(&engine, engine4version), 0);
  }
  void TearDown() override {
    // Cancels a failure that a test armed but did not use up, before the engine is stopped and the
    // next test begins.
    mem4failNth(0);
    engine4stop(&engine, false);
  }
  engine4 engine{};
};

// Users run 1, 2, 3 over the first three requests, and the releases of c and a bring them to 1.
// The later request makes it 2 again, so it takes two releases of b to free the blocks.
TEST_F(PoolTest, RequestsOfOneUnitSizeShareAPool) {
  pool4* a = pool4create(&engine, 5, 28, 5, false);
  pool4* b = pool4create(&engine, 10, 28, 20, false);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->firstBatch, 10);
  EXPECT_EQ(a->growth, 20);
  EXPECT_EQ(a->users, 2);
  // A smaller request does not lower the counts.
  pool4* c = pool4create(&engine, 1, 28, 1, false);
  EXPECT_EQ(c, a);
  EXPECT_EQ(a->firstBatch, 10);
  pool4release(c);

  void* unit = pool4take(a, &engine);
  ASSERT_NE(unit, nullptr);
  pool4release(a);  // one user left: the pool and its blocks stay
  EXPECT_EQ(b->users, 1);
  EXPECT_EQ(pool4blockCount(b), 1);
  // Writes to the unit after one user has left: the block must outlive every release but the last.
  std::memset(unit, 0x5a, 28);  // still valid memory
  EXPECT_EQ(pool4give(b, unit), 0);
  EXPECT_EQ(pool4create(&engine, 5, 28, 5, false), b);
  pool4release(b);
  pool4release(b);
  // The descriptor can still be read after the last release, because it goes back to the spare
  // list and its chunk stays allocated.
  EXPECT_EQ(pool4blockCount(b), 0);
  // The last release freed it: a new request starts a pool of its own.
  pool4* d = pool4create(&engine, 3, 28, 4, false);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->users, 1);
  EXPECT_EQ(d->firstBatch, 3);
  pool4release(d);
}

// Both requests end up as 8 bytes, as the size is raised before a pool to share is looked for.
TEST_F(PoolTest, SmallUnitsShareThePoolOfEightBytes) {
  pool4* a = pool4create(&engine, 5, 1, 5, false);
  pool4* b = pool4create(&engine, 5, 8, 5, false);
  EXPECT_EQ(a, b);
  EXPECT_EQ(a->unitSize, 8);
  pool4release(a);
  pool4release(b);
}

TEST_F(PoolTest, PrivatePoolIsNeverSharedAndFreedByOneRelease) {
  pool4* own = pool4create(&engine, 5, 28, 5, true);
  pool4* shared = pool4create(&engine, 5, 28, 5, false);
  ASSERT_NE(own, nullptr);
  EXPECT_NE(own, shared);
  EXPECT_EQ(own->users, -1);
  // This request joins the shared pool as its second user, which the last check of the test relies
  // on.
  EXPECT_NE(pool4create(&engine, 5, 28, 5, false), own);  // finds the shared one
  // The unit is deliberately not given back: releasing the pool frees its block all the same.
  ASSERT_NE(pool4take(own, &engine), nullptr);
  EXPECT_EQ(pool4blockCount(own), 1);
  pool4release(own);
  EXPECT_EQ(pool4blockCount(own), 0);
  EXPECT_EQ(shared->users, 2);
}

TEST_F(PoolTest, GrowsByTheGrowthCountAfterTheFirstBatch) {
  pool4* pool = pool4create(&engine, 3, 16, 7, true);
  // Three units empty the first block. The fourth take obtains a block of 7 and uses one of them,
  // which leaves 6 free.
  for (int i = 0; i < 3; i++) ASSERT_NE(pool4take(pool, &engine), nullptr);
  EXPECT_EQ(pool4blockCount(pool), 1);
  EXPECT_EQ(pool->freeUnits.count, 0u);
  ASSERT_NE(pool4take(pool, &engine), nullptr);
  EXPECT_EQ(pool4blockCount(pool), 2);
  EXPECT_EQ(pool->freeUnits.count, 6u);
  pool4release(pool);
}

TEST_F(PoolTest, UnitGivenBackLastIsTakenFirstAndComesZeroed) {
  pool4* pool = pool4create(&engine, 4, 32, 4, true);
  auto* a = static_cast<char*>(pool4take(pool, &engine));
  auto* b = static_cast<char*>(pool4take(pool, &engine));
  ASSERT_TRUE(a && b && a != b);
  std::memset(a, 0x11, 32);
  std::memset(b, 0x22, 32);
  // With b given back after a, b is at the end of the free list and comes out first. Both were
  // filled with other values, so the zeros found below must come from the new take.
  pool4give(pool, a);
  pool4give(pool, b);
  auto* first = static_cast<char*>(pool4take(pool, &engine));
  EXPECT_EQ(first, b);
  EXPECT_EQ(pool4take(pool, &engine), a);
  for (int i = 0; i < 32; i++) ASSERT_EQ(first[i], 0) << i;
  pool4release(pool);
}

TEST_F(PoolTest, BadArguments) {
  EXPECT_EQ(pool4create(&engine, 0, 16, 5, false), nullptr);
  expectRefused(engine, engine.lastError, e4parm);
  EXPECT_EQ(pool4create(&engine, 5, 16, -1, false), nullptr);
  expectRefused(engine, engine.lastError, e4parm);
  int unit = 0;
  // This failure is reported without an engine, so it leaves no held error that would refuse the
  // pool created next.
  EXPECT_EQ(pool4give(nullptr, &unit), e4parmNull);
  pool4* pool = pool4create(&engine, 2, 16, 2, true);
  EXPECT_EQ(pool4give(pool, nullptr), 0);
  // Creating a pool obtains no block, and giving back a null unit adds nothing.
  EXPECT_EQ(pool4blockCount(pool), 0);
  EXPECT_EQ(pool4takeCreating(&engine, nullptr, 2, 16, 2, true), nullptr);
  EXPECT_EQ(engine.lastError, e4parmNull);
  pool4release(pool);
}

TEST_F(PoolTest, HeldErrorRefusesWithoutChangingIt) {
  pool4* pool = pool4create(&engine, 2, 16, 2, true);
  // The error is planted after the pool exists, since a held error would refuse the creation as
  // well.
  engine4report(&engine, e4read, 99001);
  EXPECT_EQ(pool4take(pool, &engine), nullptr);
  // A count of 0 would give e4parm if the arguments were checked first; the held e4read must win
  // and keep its location.
  EXPECT_EQ(pool4create(&engine, 0, 16, 2, true), nullptr);  // even a bad count reports nothing
  EXPECT_EQ(engine.lastError, e4read);
  EXPECT_EQ(engine.lastErrorLocation, 99001);
  engine4errorSet(engine, 0);
  EXPECT_NE(pool4take(pool, &engine), nullptr);
  pool4release(pool);
}

TEST_F(PoolTest, FailedBlockAllocationIsMemoryErrorAndRecovers) {
  // Created before the failure is armed, so the one allocation that fails is the block and not the
  // chunk of descriptors.
  pool4* pool = pool4create(&engine, 2, 16, 2, true);
  ASSERT_NE(pool, nullptr);
  mem4failNth(1);
  EXPECT_EQ(pool4take(pool, &engine), nullptr);
  EXPECT_EQ(engine.lastError, e4memory);
  EXPECT_EQ(pool4blockCount(pool), 0);
  EXPECT_TRUE(engine4errorHeld(&engine));
  // The memory error is held like any other and refuses further takes until it is cleared. The
  // injected failure is used up by then, so the retry succeeds.
  engine4errorSet(engine, 0);
  EXPECT_NE(pool4take(pool, &engine), nullptr);
  EXPECT_EQ(pool4blockCount(pool), 1);
  pool4release(pool);
}

TEST_F(PoolTest, FailedDescriptorAllocationIsMemoryErrorAndRecovers) {
  // The fresh pool system has no spare descriptors: the first pool needs a chunk.
  pool4* field = nullptr;
  // This time the chunk of descriptors is the first allocation, so the creation fails and the
  // field must stay null for the retry to create the pool.
  mem4failNth(1);
  EXPECT_EQ(pool4takeCreating(&engine, &field, 2, 24, 2, false), nullptr);
  EXPECT_EQ(field, nullptr);
  EXPECT_EQ(engine.lastError, e4memory);
  EXPECT_EQ(pool4create(&engine, 2, 24, 2, false), nullptr);  // refused while held
  engine4errorSet(engine, 0);
  EXPECT_NE(pool4takeCreating(&engine, &field, 2, 24, 2, false), nullptr);
  ASSERT_NE(field, nullptr);
  EXPECT_EQ(field->users, 1);
  pool4release(field);
}

TEST_F(PoolTest, ThreadsSharingAPoolNeverGetTheSameUnit) {
  pool4* pool = pool4create(&engine, 4, 16, 4, false);
  constexpr int kThreads = 4, kUnits = 50, kRounds = 200;
  std::vector<std::thread> threads;
  // Sized before the threads start, so each one writes only its own element and the vector never
  // moves. The counts are checked after the join.
  std::vector<int> faults(kThreads, 0);
  for (int t = 0; t < kThreads; t++) {
    threads.emplace_back([&, t] {
      // Zero-initialised, so it holds no error, and a memory error in one thread does not refuse
      // the takes of the others.
      engine4 own{};  // each thread brings its own context, as separate engines do
      for (int round = 0; round < kRounds; round++) {
        unsigned char* units[kUnits];
        // All 50 units are taken and marked before any is checked. If two threads held the same
        // unit, the later mark would replace the earlier one. Marks run from 1 to 4, so they also
        // differ from the zero fill that u[15] is tested for.
        for (auto& u : units) {
          u = static_cast<unsigned char*>(pool4take(pool, &own));
          if (u == nullptr || u[15] != 0) faults[t]++;
          if (u) std::memset(u, t + 1, 16);
        }
        for (auto* u : units) {
          if (u == nullptr) continue;
          for (int i = 0; i < 16; i++)
            if (u[i] != t + 1) faults[t]++;
          pool4give(pool, u);
        }
      }
    });
  }
  for (auto& th : threads) th.join();
  for (int t = 0; t < kThreads; t++) EXPECT_EQ(faults[t], 0) << t;
  // Every unit is back: the free list holds all units of all blocks.
  const unsigned blocks = static_cast<unsigned>(pool4blockCount(pool));
  // First batch and growth are both 4, so each block holds exactly 4 units however many blocks the
  // threads caused.
  EXPECT_EQ(pool->freeUnits.count, 4u * blocks);
  pool4release(pool);
}

TEST(Memory, GlobalAllocIsZeroFilledAndRefusesZero) {
  auto* p = static_cast<unsigned char*>(mem4globalAlloc(100));
  ASSERT_NE(p, nullptr);
  for (int i = 0; i < 100; i++) ASSERT_EQ(p[i], 0);
  mem4globalFree(p);
  mem4globalFree(nullptr);
  EXPECT_EQ(mem4globalAlloc(0), nullptr);
}

TEST(Memory, GrowKeepsContentsAndZeroFillsTheRest) {
  engine4 engine{};
  char* buffer = nullptr;
  ASSERT_EQ(mem4grow(&engine, &buffer, 0, 4), 0);
  std::memcpy(buffer, "abcd", 4);
  ASSERT_EQ(mem4grow(&engine, &buffer, 4, 10), 0);
  EXPECT_EQ(std::memcmp(buffer, "abcd\0\0\0\0\0\0", 10), 0);
  char* same = buffer;
  // Asking for 8 when 10 are held succeeds without touching the buffer.
  EXPECT_EQ(mem4grow(&engine, &buffer, 10, 8), 0);  // never shrinks
  EXPECT_EQ(buffer, same);
  mem4failNth(1);
  EXPECT_EQ(mem4grow(&engine, &buffer, 10, 20), e4memory);
  EXPECT_EQ(buffer, same);  // the old buffer stays
  EXPECT_EQ(engine.lastError, 0);  // unreported: the caller reports
  mem4free(buffer);
  char* none = nullptr;
  // A null buffer said to hold 5 bytes contradicts itself, so it is refused. Unlike the failed
  // allocation above, this error is recorded in the engine.
  EXPECT_EQ(mem4grow(&engine, &none, 5, 10), e4parm);
  EXPECT_EQ(engine.lastError, e4parm);
  // The e4parm from the refused call is still in the engine here; the reporting allocator must
  // replace it with the memory error.
  mem4failNth(1);
  EXPECT_EQ(mem4allocReport(&engine, 8), nullptr);
  EXPECT_EQ(engine.lastError, e4memory);
}

}  // namespace

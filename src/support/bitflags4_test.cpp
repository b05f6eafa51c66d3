/*
 * Checks the bit operations, combining and distances of bitflags4 against fixed examples and
 * against models built on std::set. The fixture starts an engine for each test; make builds sets
 * and members reads them back. In the random tests the expected results are worked out record by
 * record, so they do not share the byte and word steps under test. An error left in the engine
 * matters between steps, because later bit operations consult it.
 */
#include "support/bitflags4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <vector>

#include "engine/engine4.h"
#include "engine/error4testing.h"
#include "support/mem4.h"

namespace {

class Bitflags : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running without a started engine.
  void SetUp() override { ASSERT_EQ(engine4start(&engine, engine4version), 0); }
  void TearDown() override {
    mem4failNth(0);
    engine4stop(&engine, false);
  }

  // A set of count bits with the given bits set and flag.
  bitflags4 make(int32_t count, const std::set<int32_t>& bits, int complemented = 0) {
    // The numbers in bits are raw bits: with complemented on, they name the non-members. The
    // returned descriptor carries the pointer to the area, so the caller frees that one copy.
    bitflags4 s;
    EXPECT_EQ(bitflags4init(&s, &engine, count), 0);
    for (int32_t b : bits) EXPECT_EQ(bitflags4set(&s, b), 0);
    if (complemented != 0) bitflags4flip(&s);
    return s;
  }

  // The records 0 .. count - 1 that are members.
  static std::set<int32_t> members(const bitflags4& s) {
    // Goes through bitflags4contains, which applies the flag and consults no error state, so it
    // also works while the engine holds an error.
    std::set<int32_t> out;
    for (int32_t r = 0; r < s.count; r++)
      if (bitflags4contains(&s, r) != 0) out.insert(r);
    return out;
  }

  engine4 engine{};
};

TEST_F(Bitflags, FreshSetFlipAndBits) {
  bitflags4 s = make(11, {});
  ASSERT_NE(s.bits, nullptr);
  const unsigned char zero[3] = {};
  EXPECT_EQ(std::memcmp(s.bits, zero, 3), 0);  // 11 / 8 + 2 bytes
  EXPECT_TRUE(members(s).empty());
  bitflags4flip(&s);
  // The five padding bits of byte 1 are inverted as well, but members stops at count - 1, so the
  // size is 11 and not 16.
  EXPECT_EQ(members(s).size(), 11u);
  bitflags4flip(&s);

  EXPECT_EQ(bitflags4set(&s, 0), 0);
  EXPECT_EQ(bitflags4set(&s, 7), 0);
  EXPECT_EQ(bitflags4set(&s, 8), 0);
  EXPECT_EQ(bitflags4set(&s, 10), 0);
  // Numbers 0 and 7 give 0x01 + 0x80; numbers 8 and 10 are bits 0 and 2 of byte 1, 0x01 + 0x04.
  EXPECT_EQ(s.bits[0], 0x81);
  EXPECT_EQ(s.bits[1], 0x05);
  EXPECT_EQ(bitflags4reset(&s, 7), 0);
  EXPECT_EQ(bitflags4test(&s, 7), 0);
  EXPECT_EQ(bitflags4test(&s, 8), 1);
  // The raw bit, whatever the flag.
  bitflags4flip(&s);
  EXPECT_EQ(bitflags4test(&s, 8), 1);
  EXPECT_EQ(bitflags4contains(&s, 8), 0);
  EXPECT_EQ(bitflags4contains(&s, 9), 1);
  EXPECT_EQ(bitflags4contains(&s, 11), 0);  // beyond the set
  // Bits outside 0 .. count - 1.
  for (int32_t n : {11, -1, 100}) {
    expectRefused(engine, bitflags4set(&s, n), e4parm);
    expectRefused(engine, bitflags4reset(&s, n), e4parm);
    expectRefused(engine, bitflags4test(&s, n), e4parm);
  }
  bitflags4free(&s);
  EXPECT_EQ(s.bits, nullptr);
  // The first free cleared the descriptor, so this one has no area left to release.
  bitflags4free(&s);
}

TEST_F(Bitflags, NoBitArea) {
  bitflags4 s = make(0, {});
  EXPECT_EQ(s.bits, nullptr);
  // The missing area is tested before the range, so even record 1000 is a member with count 0.
  for (int32_t r : {0, 1, 5, 1000}) EXPECT_EQ(bitflags4contains(&s, r), 1) << r;
  EXPECT_EQ(bitflags4distance(&s, 0, 1), 0);
  EXPECT_EQ(bitflags4contains(nullptr, 3), 1);
  expectRefused(engine, bitflags4set(&s, 0), e4parm);
  bitflags4 t = make(0, {});
  // Two missing areas match, so combining succeeds without touching a byte.
  EXPECT_EQ(bitflags4and(&s, &t), 0);
  EXPECT_EQ(bitflags4or(&s, &t), 0);
}

TEST_F(Bitflags, InitFailures) {
  bitflags4 s;
  expectRefused(engine, bitflags4init(&s, &engine, -1), e4parm);
  EXPECT_EQ(bitflags4init(nullptr, &engine, 8), e4parmNull);
  expectRefused(engine, bitflags4init(&s, nullptr, 8), e4parmNull);
  mem4failNth(1);
  // The allocation of 100 / 8 + 2 = 14 bytes fails, and the error stays in the engine for the next
  // init.
  EXPECT_EQ(bitflags4init(&s, &engine, 100), e4memory);
  EXPECT_EQ(engine.lastError, e4memory);
  EXPECT_EQ(s.bits, nullptr);
  // While the error is held nothing is allocated.
  const long before = mem4allocations();
  EXPECT_EQ(bitflags4init(&s, &engine, 100), e4errorHeld);
  EXPECT_EQ(mem4allocations(), before);
  engine4errorSet(engine, 0);
  EXPECT_EQ(bitflags4init(&s, &engine, 100), 0);
  bitflags4free(&s);
}

// A bit operation that meets a held error refuses and keeps the bit area:
// the set still answers its members once the error is cleared, and one
// free releases the area once.
TEST_F(Bitflags, HeldErrorKeepsTheBitArea) {
  bitflags4 s = make(20, {3, 9});
  bitflags4 other = make(20, {9});
  engine4errorSet(engine, e4read);
  // Bit 4 starts clear and is tested again below, to show that the refused call wrote nothing.
  EXPECT_EQ(bitflags4set(&s, 4), e4errorHeld);
  EXPECT_EQ(bitflags4reset(&s, 3), e4errorHeld);
  EXPECT_EQ(bitflags4test(&s, 3), e4errorHeld);
  EXPECT_EQ(bitflags4allSet(&s, 3, 3), e4errorHeld);
  EXPECT_EQ(bitflags4fill(&s), e4errorHeld);
  EXPECT_EQ(bitflags4and(&s, &other), e4errorHeld);
  EXPECT_EQ(bitflags4or(&s, &other), e4errorHeld);
  EXPECT_NE(s.bits, nullptr);
  EXPECT_EQ(members(s), (std::set<int32_t>{3, 9}));
  engine4errorSet(engine, 0);
  EXPECT_EQ(bitflags4test(&s, 3), 1);
  EXPECT_EQ(bitflags4test(&s, 4), 0);
  bitflags4free(&s);
  bitflags4free(&other);
}

TEST_F(Bitflags, FillAndAllSet) {
  // The counts lie on and around byte boundaries, where (count + 7) / 8 changes: 8 fills one byte,
  // 9 fills two.
  for (int32_t count : {1, 7, 8, 9, 16, 17, 100}) {
    bitflags4 s = make(count, {});
    EXPECT_EQ(bitflags4allSet(&s, 0, count - 1), 0) << count;
    EXPECT_EQ(bitflags4fill(&s), 0);
    EXPECT_EQ(bitflags4allSet(&s, 0, count - 1), 1) << count;
    EXPECT_EQ(members(s).size(), static_cast<size_t>(count));
    EXPECT_EQ(bitflags4reset(&s, count / 2), 0);
    EXPECT_EQ(bitflags4allSet(&s, 0, count - 1), 0) << count;
    // Covers the bits above the cleared one; for count 1 the range is 1 to 0, which is empty and
    // answers 1.
    EXPECT_EQ(bitflags4allSet(&s, count / 2 + 1, count - 1), 1) << count;
    EXPECT_EQ(bitflags4allSet(&s, 1, 0), 1);
    // The first bit is valid here, so the refusal comes from the check of the last.
    expectRefused(engine, bitflags4allSet(&s, 0, count), e4parm);
    bitflags4free(&s);
  }
}

TEST_F(Bitflags, CombiningExamples) {
  // {2, 5} and the complement of {5}: {2}, plain.
  bitflags4 a = make(11, {2, 5});
  bitflags4 b = make(11, {5}, 1);
  // In byte 0, 0x24 & ~0x20 leaves 0x04, which is record 2.
  EXPECT_EQ(bitflags4and(&a, &b), 0);
  EXPECT_EQ(a.complemented, 0);
  EXPECT_EQ(members(a), (std::set<int32_t>{2}));
  // Complements of {1, 2} and {2, 3} joined: every record but 2, plain.
  bitflags4 c = make(11, {1, 2}, 1);
  bitflags4 d = make(11, {2, 3}, 1);
  // In byte 0, ~0x06 | ~0x0C is 0xFB, all bits but bit 2.
  EXPECT_EQ(bitflags4or(&c, &d), 0);
  EXPECT_EQ(c.complemented, 0);
  std::set<int32_t> all;
  for (int32_t r = 0; r < 11; r++)
    if (r != 2) all.insert(r);
  EXPECT_EQ(members(c), all);
  // Sets of different sizes do not combine.
  bitflags4 e = make(12, {});
  // Counts 11 and 12 both take 3 bytes, yet it is the counts that must match, not the area sizes.
  expectRefused(engine, bitflags4and(&a, &e), e4parm);
  expectRefused(engine, bitflags4or(&a, nullptr), e4parmNull);
  for (bitflags4* s : {&a, &b, &c, &d, &e}) bitflags4free(s);
}

// Random sets of every flag combination against a model of their members.
TEST_F(Bitflags, CombiningMatchesTheMembers) {
  // The fixed seed repeats the same sets on each run. Counts up to 17 stay in the byte loop of
  // combine; from 64 on the word loop runs first and a tail of bytes follows.
  std::mt19937 random(7);
  for (int32_t count : {1, 7, 8, 9, 16, 17, 64, 100, 129, 1001}) {
    for (int fa = 0; fa <= 1; fa++)
      for (int fb = 0; fb <= 1; fb++)
        for (int intersection = 0; intersection <= 1; intersection++) {
          std::set<int32_t> bitsA, bitsB;
          for (int32_t r = 0; r < count; r++) {
            if (random() % 3 == 0) bitsA.insert(r);
            if (random() % 3 == 0) bitsB.insert(r);
          }
          bitflags4 a = make(count, bitsA, fa);
          bitflags4 b = make(count, bitsB, fb);
          // Taken before combining, because the result overwrites a.
          const std::set<int32_t> ma = members(a), mb = members(b);
          std::set<int32_t> expected;
          for (int32_t r = 0; r < count; r++) {
            const bool inA = ma.count(r) != 0, inB = mb.count(r) != 0;
            if (intersection ? inA && inB : inA || inB) expected.insert(r);
          }
          EXPECT_EQ(intersection ? bitflags4and(&a, &b) : bitflags4or(&a, &b), 0);
          EXPECT_EQ(a.complemented, 0);
          EXPECT_EQ(members(a), expected) << count << " " << fa << fb << intersection;
          bitflags4free(&a);
          bitflags4free(&b);
        }
  }
}

TEST_F(Bitflags, DistanceExamples) {
  // count 11: records 1 .. 10; members 3 and 7.
  bitflags4 s = make(11, {3, 7});
  // Record 12 lies beyond count 11 and direction 0 asks for no move, so both answer 0.
  struct Case {
    int32_t r;
    int direction;
    int32_t distance;
  } cases[] = {
      {3, 1, 0},   {4, 1, 3},   {1, 1, 2},  {8, 1, 4},   // none above 8: past the last record
      {7, -1, 0},  {6, -1, 3},  {10, -1, 3}, {2, -1, 2}, // none at or below 2: before the first
      {12, 1, 0},  {5, 0, 0},   {-1, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(bitflags4distance(&s, c.r, c.direction), c.distance) << c.r << " " << c.direction;
  // Record 0 counts as no member backward, even when its bit marks one.
  bitflags4 z = make(11, {0});
  EXPECT_EQ(bitflags4distance(&z, 5, -1), 5);
  bitflags4free(&s);
  bitflags4free(&z);
}

// Distances of random sets, plain and complemented, against a walk over the
// members.
TEST_F(Bitflags, DistanceMatchesTheMembers) {
  // The fixed seed makes failures repeatable. Counts of 57 and more have eight bytes of records,
  // enough for the word skip in forwardDistance.
  std::mt19937 random(11);
  // Sparse sets too: long runs of bytes without a member.
  for (auto [count, spread] : {std::pair{1, 5}, {2, 5}, {8, 5}, {9, 5}, {17, 5}, {40, 5}, {130, 5}, {130, 60},
                               {1000, 200}, {2051, 400}}) {
    for (int flag = 0; flag <= 1; flag++) {
      std::set<int32_t> bits;
      for (int32_t r = 0; r < count; r++)
        if (random() % spread == 0) bits.insert(r);
      bitflags4 s = make(count, bits, flag);
      const std::set<int32_t> m = members(s);
      // r runs up to count itself, which distance accepts: forward from there is 1.
      for (int32_t r = 0; r <= count; r++) {
        int32_t forward = count - r + 1;
        for (int32_t k = r; k < count; k++)
          if (m.count(k) != 0) {
            forward = k - r;
            break;
          }
        int32_t backward = r;
        // Stops at 1, since record 0 is no member backward; r = count starts at the last record.
        for (int32_t k = std::min(r, count - 1); k >= 1; k--)
          if (m.count(k) != 0) {
            backward = r - k;
            break;
          }
        EXPECT_EQ(bitflags4distance(&s, r, 1), forward) << count << " " << flag << " " << r;
        EXPECT_EQ(bitflags4distance(&s, r, -1), backward) << count << " " << flag << " " << r;
      }
      bitflags4free(&s);
    }
  }
}

}  // namespace

// Stepping back through tags: every key and record met walking backward,
// and after any mix of skips both ways and seeks, is the one the forward
// walk met at that place, over tags of several shapes (runs of equal keys
// stored as duplicates, keys of blanks only, long keys, numbers,
// descending, filtered, compound), opened alone and shared, and still after
// key changes in the leaves a walk has just stepped back through.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "index/index4_testkit.h"
#include "index/index4build.h"
#include "index/index4check.h"

namespace index4test {
namespace {

using entry = std::pair<std::string, int32_t>;  // key bytes, record number

const field4info fields[] = {{"CODE", 'C', 20, 0}, {"WORD", 'C', 12, 0}, {"LONG", 'C', 200, 0},
                             {"N", 'N', 10, 2},    {nullptr, 0, 0, 0}};

const tag4info shapes[] = {
    {"CODE", "CODE", nullptr, 0, 0},            // three values: leaves of duplicates
    {"WORD", "WORD", nullptr, 0, 0},            // shared prefixes of every length, blanks
    {"WORDD", "WORD", nullptr, 0, tag4descending},
    {"LONG", "LONG", nullptr, 0, 0},            // a few keys a leaf, a deep tree
    {"N", "N", nullptr, 0, 0},
    {"ND", "N", nullptr, 0, tag4descending},
    {"POS", "WORD", "N > 0", 0, 0},
    {"COMP", "CODE+WORD", nullptr, 0, 0},
    {"NONE", "WORD", ".F.", 0, 0},              // empty
    {nullptr, nullptr, nullptr, 0, 0},
};

constexpr int32_t recordCount = 1500;

std::string wordOf(int i) {
  static const char* heads[] = {"", "A", "AB", "ABC", "ABCD", "B", "BA", "BAB", "Z"};
  std::string w = heads[(i * 7) % 9];
  for (int k = 0; k < (i * 13) % 8; k++) w += static_cast<char>('a' + (i + k) % 3);
  return w;
}

void putRecord(table4* t, int i) {
  static const char* codes[] = {"AAA", "AAB", ""};
  column4assign(table4field(t, "CODE"), codes[(i / 7) % 3]);
  column4assign(table4field(t, "WORD"), wordOf(i).c_str());
  char text[256];
  std::snprintf(text, sizeof text, "L%04d", (i * 17) % 311);
  std::string wide = text;
  wide.append(static_cast<size_t>(i % 150), static_cast<char>('a' + i % 26));
  column4assign(table4field(t, "LONG"), wide.c_str());
  column4assignDouble(table4field(t, "N"), ((i * 37) % 101 - 50) / 4.0);
}

class WalkBack : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    engine.shareMode = 1;
    table4* t = table4create(&engine, path("b.dbf").c_str(), fields, nullptr);
    ASSERT_NE(t, nullptr);
    for (int i = 1; i <= recordCount; i++) {
      ASSERT_EQ(table4appendStart(t, false), 0);
      putRecord(t, i);
      ASSERT_EQ(table4append(t), 0);
    }
    ASSERT_NE(index4create(t, nullptr, shapes), nullptr) << engine.lastError;
    ASSERT_EQ(table4close(t), 0);
  }
  table4* openWith(int shareMode) {
    engine.shareMode = shareMode;
    return open(path("b.dbf"));
  }
};

entry current(indexTag4* tag) {
  const unsigned char* key = indexTag4key(tag);
  if (key == nullptr) return {"", indexTag4recno(tag)};
  return {std::string(reinterpret_cast<const char*>(key), static_cast<size_t>(tag->keyLength)), indexTag4recno(tag)};
}

// The entries of a tag in its order, walked forward one step at a time.
std::vector<entry> forward(indexTag4* tag) {
  std::vector<entry> seen;
  if (indexTag4top(tag) != 0) return seen;
  do {
    seen.push_back(current(tag));
  } while (indexTag4skip(tag, 1) == 1);
  return seen;
}

std::vector<entry> backward(indexTag4* tag) {
  std::vector<entry> seen;
  if (indexTag4bottom(tag) != 0) return seen;
  do {
    seen.push_back(current(tag));
  } while (indexTag4skip(tag, -1) == -1);
  return {seen.rbegin(), seen.rend()};
}

TEST_F(WalkBack, EveryTagWalkedBackwardMeetsTheForwardWalksEntries) {
  for (int shareMode : {1, 0}) {
    SCOPED_TRACE(shareMode);
    table4* t = openWith(shareMode);
    ASSERT_NE(t, nullptr);
    for (const tag4info* s = shapes; s->name != nullptr; s++) {
      SCOPED_TRACE(s->name);
      indexTag4* tag = table4tag(t, s->name);
      ASSERT_NE(tag, nullptr);
      const std::vector<entry> ahead = forward(tag);
      const std::string name = s->name;
      const size_t want = name == "NONE" ? 0 : name == "POS" ? ahead.size() : static_cast<size_t>(recordCount);
      EXPECT_EQ(ahead.size(), want);
      EXPECT_EQ(backward(tag), ahead);
    }
    EXPECT_EQ(index4checkTable(t), 0) << engine.lastError;
    ASSERT_EQ(table4close(t), 0);
  }
}

// Random skips both ways (mostly single steps, some across leaves), seeks
// of keys the tag holds, tops and bottoms: after each the tag stands where
// the forward walk's list says.
TEST_F(WalkBack, AnyMixOfSkipsAndSeeksLandsWhereTheForwardWalkSays) {
  for (int shareMode : {1, 0}) {
    table4* t = openWith(shareMode);
    ASSERT_NE(t, nullptr);
    for (const tag4info* s = shapes; s->name != nullptr; s++) {
      SCOPED_TRACE(testing::Message() << s->name << " share mode " << shareMode);
      indexTag4* tag = table4tag(t, s->name);
      ASSERT_NE(tag, nullptr);
      const std::vector<entry> ahead = forward(tag);
      if (ahead.empty()) continue;
      const int64_t last = static_cast<int64_t>(ahead.size()) - 1;
      std::mt19937 random(11);
      int64_t at = 0;
      ASSERT_EQ(indexTag4top(tag), 0);
      for (int move = 0; move < 3000; move++) {
        const unsigned pick = random() % 20;
        if (pick < 14) {
          int32_t n = pick < 6 ? -1 : pick < 10 ? 1 : static_cast<int32_t>(random() % 120) - 60;
          const int64_t want = std::min(last, std::max<int64_t>(0, at + n));
          EXPECT_EQ(indexTag4skip(tag, n), want - at) << "move " << move << " skip " << n << " from " << at;
          at = want;
        } else if (pick < 17 && tag->header.descending == 0) {
          // A key the tag holds: the seek lands on its first entry.
          const int64_t to = static_cast<int64_t>(random() % ahead.size());
          int64_t first = to;
          while (first > 0 && ahead[first - 1].first == ahead[to].first) first--;
          const std::string key = ahead[to].first;
          ASSERT_EQ(indexTag4seek(tag, reinterpret_cast<const unsigned char*>(key.data()), tag->keyLength), 0);
          at = first;
        } else if (pick < 19) {
          ASSERT_EQ(indexTag4bottom(tag), 0);
          at = last;
        } else {
          ASSERT_EQ(indexTag4top(tag), 0);
          at = 0;
        }
        ASSERT_EQ(current(tag), ahead[at]) << "move " << move << " at " << at;
      }
    }
    ASSERT_EQ(table4close(t), 0);
  }
}

// A walk steps back through leaves, records there change their keys (their
// entries leave those leaves and new ones arrive), and the walks both ways
// agree again with each other and with the records.
TEST_F(WalkBack, KeyChangesInLeavesJustSteppedThroughAreSeenByTheNextWalk) {
  for (int shareMode : {1, 0}) {
    SCOPED_TRACE(shareMode);
    table4* t = openWith(shareMode);
    ASSERT_NE(t, nullptr);
    for (int round = 0; round < 6; round++) {
      indexTag4* tag = table4tag(t, round % 2 == 0 ? "WORD" : "CODE");
      ASSERT_NE(tag, nullptr);
      ASSERT_EQ(indexTag4bottom(tag), 0);
      ASSERT_EQ(indexTag4skip(tag, -(200 + 90 * round)), -(200 + 90 * round));
      std::vector<int32_t> passed;
      for (int i = 0; i < 25; i++) {
        passed.push_back(indexTag4recno(tag));
        ASSERT_EQ(indexTag4skip(tag, -1), -1);
      }
      for (int32_t record : passed) {
        ASSERT_EQ(table4go(t, record), 0);
        putRecord(t, record + 1000 + round);
        ASSERT_EQ(table4flushRecord(t, false), 0) << engine.lastError << " at " << engine.lastErrorLocation << " record " << record;
      }
      for (const tag4info* s = shapes; s->name != nullptr; s++) {
        SCOPED_TRACE(testing::Message() << s->name << " round " << round);
        indexTag4* other = table4tag(t, s->name);
        EXPECT_EQ(backward(other), forward(other));
      }
    }
    EXPECT_EQ(index4checkTable(t), 0) << engine.lastError;
    ASSERT_EQ(table4close(t), 0);
  }
}

}  // namespace
}  // namespace index4test

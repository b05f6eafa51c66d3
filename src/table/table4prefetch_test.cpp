// Records read ahead out of order: served from memory in a file no one else
// writes, kept current by the engine's own writes, dropped by pack, and
// never held for a shared file.
#include <gtest/gtest.h>

#include <fstream>

#include "support/mem4.h"
#include "table/table4_testkit.h"
#include "table/table4internal.h"

using table4test::TableTest;

namespace {

class TablePrefetch : public TableTest {
 protected:
  // A table of n records whose field A holds the record number, open in
  // shareMode.
  table4* numbered(int n, int shareMode) {
    table4* t = create("numbers", {{"a", 'N', 5, 0}});
    if (t == nullptr) return nullptr;
    for (int i = 1; i <= n; i++) {
      EXPECT_EQ(table4appendStart(t, false), 0);
      column4assignLong(table4field(t, "A"), i);
      EXPECT_EQ(table4append(t), 0);
    }
    table4close(t);
    engine.shareMode = shareMode;
    return table4open(&engine, path("numbers").c_str());
  }
  int32_t valueAt(table4* t, int32_t record) {
    EXPECT_EQ(table4go(t, record), 0) << record;
    return column4long(table4field(t, "A"));
  }
  // Writes value into field A of record behind the engine's back: false
  // where the system refuses (a file opened exclusively on Windows).
  bool writeBehindTheEngine(int32_t record, int value) {
    const std::string file = path("numbers.dbf");
    const std::string bytes = testkit::readFile(file);
    if (bytes.size() < 32) return false;
    const uint32_t headerLength = byte4le16(bytes.data() + 8);
    const uint32_t recordLength = byte4le16(bytes.data() + 10);
    char text[6];
    std::snprintf(text, sizeof text, "%5d", value);
    std::fstream out(file, std::ios::in | std::ios::out | std::ios::binary);
    out.seekp(headerLength + (record - 1) * recordLength + 1);
    out.write(text, 5);
    out.close();
    return !out.fail();
  }
  static bool held(table4* t, int32_t record) { return table4fileHeldRecord(t->dataFile, record) != nullptr; }
};

TEST_F(TablePrefetch, HeldRecordsAreServedFromMemory) {
  table4* t = numbered(2000, share4exclusive);
  ASSERT_NE(t, nullptr);
  // Any order, repeats, numbers below 1 and beyond the file.
  const int32_t records[] = {1500, 7, 0, 8, 1999, 7, -3, 2000, 2500, 9, 1000};
  const int32_t wanted[] = {7, 8, 9, 1000, 1500, 1999, 2000};
  ASSERT_EQ(table4prefetch(t, records, 11), 0);
  for (int32_t r : wanted) EXPECT_TRUE(held(t, r)) << r;
  for (int32_t r : {0, 1, 10, 1501, 2500}) EXPECT_FALSE(held(t, r)) << r;
  // Where the system lets another writer in, the file changes under the
  // records held and they still read as they were read ahead.
  bool written = writeBehindTheEngine(10, 99999);
  for (int32_t r : wanted) written = writeBehindTheEngine(r, 99999) && written;
  for (int32_t r : wanted) EXPECT_EQ(valueAt(t, r), r) << "held " << r;
  if (written) {
    EXPECT_EQ(valueAt(t, 10), 99999) << "not held: read from the file";
  }
  EXPECT_EQ(table4go(t, 2500), e4read);
  engine4errorSet(engine, 0);
  // The next prefetch forgets the records held before; a count of 0 lets
  // go of everything.
  ASSERT_EQ(table4prefetch(t, records, 1), 0);
  EXPECT_TRUE(held(t, 1500));
  EXPECT_FALSE(held(t, 7));
  if (written) {
    EXPECT_EQ(valueAt(t, 7), 99999);
  }
  ASSERT_EQ(table4prefetch(t, nullptr, 0), 0);
  EXPECT_FALSE(held(t, 1500));
}

TEST_F(TablePrefetch, TheEnginesOwnWritesKeepHeldRecordsCurrent) {
  table4* t = numbered(50, share4exclusive);
  ASSERT_NE(t, nullptr);
  const int32_t records[] = {3, 4, 5};
  ASSERT_EQ(table4prefetch(t, records, 3), 0);
  ASSERT_EQ(table4go(t, 4), 0);
  column4assignLong(table4field(t, "A"), 444);
  ASSERT_EQ(table4go(t, 20), 0);  // writes record 4
  EXPECT_EQ(valueAt(t, 4), 444);
  // Records appended and not yet written out are written before reading.
  ASSERT_EQ(table4appendStart(t, false), 0);
  column4assignLong(table4field(t, "A"), 51);
  ASSERT_EQ(table4append(t), 0);
  const int32_t appended[] = {51, 50};
  ASSERT_EQ(table4prefetch(t, appended, 2), 0);
  EXPECT_EQ(valueAt(t, 51), 51);
  EXPECT_EQ(valueAt(t, 50), 50);
  // Pack moves records: what was held is dropped.
  ASSERT_EQ(table4prefetch(t, records, 3), 0);
  ASSERT_EQ(table4go(t, 3), 0);
  ASSERT_EQ(table4delete(t), 0);
  ASSERT_EQ(table4pack(t), 0);
  EXPECT_EQ(valueAt(t, 3), 444);
  EXPECT_EQ(valueAt(t, 4), 5);
}

TEST_F(TablePrefetch, ASharedFileHoldsNothing) {
  table4* t = numbered(20, share4shared);
  ASSERT_NE(t, nullptr);
  const int32_t records[] = {5, 6};
  ASSERT_EQ(table4prefetch(t, records, 2), 0);
  EXPECT_FALSE(held(t, 5));
  ASSERT_TRUE(writeBehindTheEngine(5, 555));
  EXPECT_EQ(valueAt(t, 5), 555) << "another program's change is seen";
}

TEST_F(TablePrefetch, MemoryRunningOutHoldsNothing) {
  table4* t = numbered(30, share4exclusive);
  ASSERT_NE(t, nullptr);
  const int32_t records[] = {2, 12, 22};
  // Each of its four allocations fails in turn.
  for (long n = 1; n <= 4; n++) {
    ASSERT_EQ(table4prefetch(t, nullptr, 0), 0);
    mem4failNth(n);
    EXPECT_EQ(table4prefetch(t, records, 3), 0) << n;
    mem4failNth(0);
    EXPECT_EQ(engine.lastError, 0) << n;
    for (int32_t r : records) EXPECT_EQ(valueAt(t, r), r) << n;
    EXPECT_FALSE(held(t, 2)) << n;
  }
  ASSERT_EQ(table4prefetch(t, records, 3), 0);
  EXPECT_TRUE(held(t, 2));
}

}  // namespace

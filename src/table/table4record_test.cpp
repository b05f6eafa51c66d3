#include <gtest/gtest.h>

#include <fstream>

#include "engine/error4testing.h"
#include "table/table4_testkit.h"

using table4test::TableTest;

namespace {

class TableRecords : public TableTest {
 protected:
  // A table of n records whose field A holds the record number.
  table4* numbered(int n, int shareMode = 0) {
    table4* t = create("numbers", {{"a", 'N', 5, 0}});
    if (t == nullptr) return nullptr;
    table4close(t);
    table4test::appendRaw(path("numbers.dbf"), n);
    engine.shareMode = 1;
    t = table4open(&engine, path("numbers").c_str());
    for (int i = 1; i <= n; i++) {
      table4go(t, i);
      column4assignLong(table4field(t, "A"), i);
    }
    table4close(t);
    engine.shareMode = shareMode;
    return table4open(&engine, path("numbers").c_str());
  }
  int32_t value(table4* t) { return column4long(table4field(t, "A")); }
};

TEST_F(TableRecords, MovesOnAnEmptyTable) {
  table4* t = create("empty", {{"a", 'C', 3, 0}});
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(table4recNo(t), -1);
  expectRefused(engine, table4skip(t, 1), e4noRecordMove);
  engine.reportSkipWithoutRecord = 0;
  EXPECT_EQ(table4skip(t, 1), e4noRecordMove);
  EXPECT_EQ(engine.lastError, 0);
  using Move = int (*)(table4*);
  for (Move move : {Move(table4top), Move(table4bottom), Move(table4goEnd)}) {
    EXPECT_EQ(move(t), r4eof);
    EXPECT_EQ(table4eof(t), 1);
    EXPECT_EQ(table4bof(t), 1);
    EXPECT_EQ(table4recNo(t), 1);
  }
  EXPECT_EQ(table4skip(t, 1), r4eof);
  EXPECT_EQ(table4skip(t, -1), r4bof);
  EXPECT_EQ(table4eof(t), 1);
  EXPECT_EQ(table4bof(t), 1);
  EXPECT_EQ(table4go(t, 1), e4read);
  EXPECT_EQ(table4recNo(t), -1);
}

TEST_F(TableRecords, SkipResultsAndFlags) {
  table4* t = numbered(5);
  ASSERT_NE(t, nullptr);
  struct Case {
    int from, skip, result, recNo, bof, eof;
  } cases[] = {
      {3, 0, 0, 3, 0, 0},   {3, 1, 0, 4, 0, 0},   {3, -2, 0, 1, 0, 0},  {3, -5, r4bof, 1, 1, 0},
      {3, 2, 0, 5, 0, 0},   {3, 3, r4eof, 6, 0, 1}, {5, 1, r4eof, 6, 0, 1}, {1, -1, r4bof, 1, 1, 0},
      {6, -1, 0, 5, 0, 0},  {6, 0, r4eof, 6, 0, 1}, {6, 2, r4eof, 6, 0, 1}, {6, -9, r4bof, 1, 1, 0},
  };
  for (const Case& c : cases) {
    if (c.from == 6) {
      ASSERT_EQ(table4goEnd(t), r4eof);
    } else {
      ASSERT_EQ(table4go(t, c.from), 0);
    }
    EXPECT_EQ(table4skip(t, c.skip), c.result) << c.from << " skip " << c.skip;
    EXPECT_EQ(table4recNo(t), c.recNo) << c.from << " skip " << c.skip;
    EXPECT_EQ(table4bof(t), c.bof) << c.from << " skip " << c.skip;
    EXPECT_EQ(table4eof(t), c.eof) << c.from << " skip " << c.skip;
    if (c.recNo <= 5) {
      EXPECT_EQ(value(t), c.recNo);
    }
  }
  EXPECT_EQ(table4top(t), 0);
  EXPECT_EQ(value(t), 1);
  EXPECT_EQ(table4bottom(t), 0);
  EXPECT_EQ(value(t), 5);
  EXPECT_EQ(table4close(t), 0);
}

TEST_F(TableRecords, GoingPastTheEnd) {
  table4* t = numbered(3);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(table4go(t, 4), e4read);
  expectRefused(engine, table4recNo(t), -1);
  expectRefused(engine, table4go(t, 0), e4read);
  engine.reportGoPastEnd = 0;
  EXPECT_EQ(table4go(t, 4), r4noRecord);
  EXPECT_EQ(table4go(t, -3), r4noRecord);
  EXPECT_EQ(engine.lastError, 0);
  EXPECT_EQ(table4go(t, 3), 0);
  EXPECT_EQ(table4skip(t, 1), r4eof);
  EXPECT_EQ(table4recNo(t), 4);
  EXPECT_EQ(table4exists(t, 3), 1);
  EXPECT_EQ(table4exists(t, 4), 0);
  EXPECT_EQ(table4close(t), 0);
}

TEST_F(TableRecords, AnErrorHeldStopsMoves) {
  table4* t = numbered(2);
  ASSERT_NE(t, nullptr);
  engine4report(&engine, e4memory, 99999);
  EXPECT_EQ(table4go(t, 1), e4errorHeld);
  EXPECT_EQ(table4skip(t, 1), e4errorHeld);
  EXPECT_EQ(table4eof(t), e4errorHeld);
  EXPECT_EQ(engine.lastErrorLocation, 99999);
  engine4errorSet(engine, 0);
  EXPECT_EQ(table4go(t, 1), 0);
  EXPECT_EQ(table4close(t), 0);
}

TEST_F(TableRecords, BlankRecordAndChangesAtTheEnd) {
  table4* t = numbered(2);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(table4go(t, 2), 0);
  EXPECT_EQ(table4blank(t), 0);
  EXPECT_EQ(std::string(table4recordBuffer(t), 6), std::string(6, ' '));
  EXPECT_EQ(table4goEnd(t), r4eof);  // the blanked record is written on leaving
  EXPECT_EQ(column4assignLong(table4field(t, "A"), 77), 0);  // a change at the end is dropped
  EXPECT_EQ(table4go(t, 2), 0);
  EXPECT_EQ(std::string(table4recordBuffer(t), 6), std::string(6, ' '));
  EXPECT_EQ(table4readSaved(t, 1), 0);
  EXPECT_EQ(std::string(t->saved + 1, 5), "    1");
  EXPECT_EQ(table4readSaved(t, 0), 0);
  EXPECT_EQ(std::string(t->saved, 6), std::string(6, ' '));
  ASSERT_EQ(table4unlock(t), 0);  // writing the record on leaving kept its lock
  engine.requireLockToEdit = 1;
  EXPECT_EQ(table4blank(t), e4lock);  // shared and not locked
  EXPECT_FALSE(t->recordChanged);
  engine4errorSet(engine, 0);
  EXPECT_EQ(table4close(t), 0);
  engine.shareMode = 1;
  t = table4open(&engine, path("numbers").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(table4go(t, 1), 0);
  EXPECT_EQ(table4blank(t), 0);  // an unshared file counts as locked
  EXPECT_EQ(table4close(t), 0);
}

TEST_F(TableRecords, ExclusiveScanServesEveryRecord) {
  table4* t = numbered(3000, 1);
  ASSERT_NE(t, nullptr);
  int expected = 1;
  for (int rc = table4top(t); rc == 0; rc = table4skip(t, 1)) ASSERT_EQ(value(t), expected++);
  EXPECT_EQ(expected, 3001);
  for (int n : {2999, 17, 1800, 1801, 1802, 3000, 1}) {
    ASSERT_EQ(table4go(t, n), 0);
    EXPECT_EQ(value(t), n);
  }
  EXPECT_EQ(table4close(t), 0);
}

// Another program appends while this handle holds no append lock: the new
// count is seen at the next count read from the header, never before.
TEST_F(TableRecords, AnotherProcessAppends) {
  table4* t = numbered(2);
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(table4recCount(t), 2);
  ASSERT_EQ(table4bottom(t), 0);
  EXPECT_EQ(value(t), 2);
  const std::string file = path("numbers.dbf");
  testkit::Child child([&] {
    // The record bytes first, then the header count, in place, as another
    // program writes them.
    std::fstream io(file, std::ios::in | std::ios::out | std::ios::binary);
    const std::string bytes = testkit::readFile(file);
    const uint32_t headerLength = byte4le16(bytes.data() + 8);
    io.seekp(headerLength + 2 * 6);
    io.write("    99\x1A", 7);
    char count[4];
    byte4putLe32(count, 3);
    io.seekp(4);
    io.write(count, 4);
    return io.good() ? 0 : 1;
  });
  ASSERT_EQ(child.wait(), 0);
  EXPECT_EQ(table4skip(t, 1), 0);  // the skip reads the count: record 3 is there
  EXPECT_EQ(value(t), 99);
  EXPECT_EQ(table4recCount(t), 3);
  EXPECT_EQ(table4bottom(t), 0);
  EXPECT_EQ(table4recNo(t), 3);
  EXPECT_EQ(table4close(t), 0);
}

}  // namespace

// Writing, appending, deleting, packing, zapping and memo compaction on real
// files, checked byte for byte where the layout matters.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include <cstdio>
#include <string>
#include <vector>

#include "engine/error4testing.h"
#include "support/mem4.h"
#include "table/table4_testkit.h"

using table4test::TableTest;

namespace {

// Builds a small table through the engine and compares it with the bytes on disk. The helpers
// compute offsets from a 129-byte header and 27-byte records, so a change to the column list in
// people() must be carried into recordBytes() and into the sizes the tests expect.
class TableWrite : public TableTest {
 protected:
  // Table "people" (NAME C(10), AGE N(8,2), BORN D: header 129, record 27)
  // with records whose NAME is "R" and the record number.
  table4* people(int records) {
    // The header is 32 bytes, three 32-byte field descriptors and a terminator, 129 in all. A
    // record is the deletion byte plus 10 + 8 + 8, so 27.
    table4* t = create("people", {{"name", 'C', 10, 0}, {"age", 'N', 8, 2}, {"born", 'D', 8, 0}});
    if (t == nullptr) return nullptr;
    for (int i = 1; i <= records; i++) {
      // EXPECT and not ASSERT, because an ASSERT returns without a value and this function returns
      // a pointer.
      EXPECT_EQ(table4appendStart(t, false), 0);
      const std::string name = std::string(1, 'R') += std::to_string(i);
      column4assign(table4field(t, "NAME"), name.c_str());
      column4assignLong(table4field(t, "AGE"), i);
      EXPECT_EQ(table4append(t), 0);
    }
    return t;
  }
  std::string name(table4* t) {
    // Copied before cutting at the first blank, so "R1" padded to ten characters gives "R1". A
    // name with no blank makes find return npos, and substr then keeps the whole field.
    std::string s = column4str(table4field(t, "NAME"));
    return s.substr(0, s.find(' '));
  }
  // NAME of every record, in record order.
  std::vector<std::string> names(table4* t) {
    std::vector<std::string> out;
    // Any nonzero code ends the loop, so an empty table gives an empty list and a failed skip
    // shows up as a list that is too short. The walk moves the table, so position checks have to
    // come before it.
    for (int rc = table4top(t); rc == 0; rc = table4skip(t, 1)) out.push_back(name(t));
    return out;
  }
  // Read through a stream of its own, so it shows what has reached the file and not what the
  // handle still holds in memory.
  std::string bytes() { return testkit::readFile(path("people.dbf")); }
  // Record 2 starts at 129 + 27 = 156. Within a record the deletion byte is at 0, NAME at 1, AGE
  // at 11 and BORN at 19.
  std::string recordBytes(int n) { return bytes().substr(129 + (n - 1) * 27, 27); }
};

TEST_F(TableWrite, ChangeIsWrittenOnAMoveAndDroppedAtTheEnd) {
  table4* t = people(3);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4go(t, 2), 0);
  column4assign(table4field(t, "NAME"), "CHANGED");
  // Leaving record 2 is what writes its changed buffer; nothing flushes it explicitly here.
  ASSERT_EQ(table4go(t, 1), 0);
  EXPECT_EQ(recordBytes(2).substr(1, 10), "CHANGED   ");

  // Taken once the first change is on disk, so the later comparison covers just the change made at
  // the end position.
  const std::string before = bytes();
  EXPECT_EQ(table4goEnd(t), r4eof);
  column4assign(table4field(t, "NAME"), "DROPPED");
  EXPECT_EQ(table4go(t, 1), 0);
  EXPECT_EQ(table4flush(t), 0);
  EXPECT_EQ(bytes(), before);
  EXPECT_EQ(name(t), "R1");
}

TEST_F(TableWrite, RecordNumberChecks) {
  table4* t = people(2);
  ASSERT_NE(t, nullptr);
  expectRefused(engine, table4write(t, 0, false), e4parm);
  expectRefused(engine, table4write(t, -2, false), e4parm);
  EXPECT_EQ(table4goEnd(t), r4eof);
  // -1 is not refused as a bad parameter like 0 and -2. At the end position there is no record for
  // it to write, hence e4write.
  expectRefused(engine, table4write(t, -1, false), e4write);
  ASSERT_EQ(table4go(t, 1), 0);
  expectRefused(engine, table4write(t, 4, false), e4write);  // beyond count + 1
  EXPECT_EQ(table4write(t, 2, false), 0);        // the buffer written over record 2
  EXPECT_EQ(recordBytes(2), recordBytes(1));
}

TEST_F(TableWrite, ARecordWriteThatFailsKeepsTheChange) {
  table4* t = people(2);
  ASSERT_NE(t, nullptr);
  // Closed before the fork, so the child works through an engine and a handle of its own and the
  // parent keeps no open table beside it.
  table4close(t);
  const std::string file = path("people.dbf");
  const size_t length = testkit::readFile(file).size();
  // In a process that may not make files longer, writing the record
  // after the last one fails in the write itself.
  testkit::Child child([&] {
    // By default this signal kills a process that writes past its limit. Ignored, it lets the
    // write return an error, which is the path under test.
    signal(SIGXFSZ, SIG_IGN);
    // Two records make 129 + 54 + 1 = 184 bytes. Record 3 would run from 183 to 210, past the
    // limit, while rewriting record 1 stays inside it. The hard limit is lowered too and could not
    // be raised again, one more reason to do this in a child.
    const rlimit limit{length, length};
    // A failed assertion in the child would not reach the parent's results, so each step that can
    // fail has its own exit code from 10 to 16.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    static engine4 engine;
    if (engine4start(&engine, engine4version) != 0) return 11;
    table4* mine = table4open(&engine, file.c_str());
    if (mine == nullptr || table4go(mine, 1) != 0) return 12;
    column4assign(table4field(mine, "NAME"), "NEW");
    engine.autoUnlockMode = 0;  // the record lock keeps the append lock
    if (table4lockAppend(mine) != 0) return 13;
    if (table4write(mine, 3, false) != e4write) return 14;
    if (!mine->recordChanged) return 15;  // the change is still pending
    // Clears the e4write just provoked, so the next call starts without an error set.
    engine4errorSet(engine, 0);
    // The change that could not become record 3 is still in the buffer. Writing it over record 1
    // needs no growth, succeeds under the same limit and ends the pending state.
    return table4write(mine, 1, false) == 0 && !mine->recordChanged ? 0 : 16;
  });
  EXPECT_EQ(child.wait(), 0);
  const std::string after = testkit::readFile(file);
  EXPECT_EQ(after.size(), length);
  EXPECT_EQ(after.substr(129 + 1, 3), "NEW");
}

TEST_F(TableWrite, ReadOnlyHandlesChangeNothing) {
  table4* t = people(2);
  ASSERT_NE(t, nullptr);
  table4close(t);
  const std::string before = bytes();
  // Set between close and open: the table was built through a writable handle, and the one opened
  // next is read-only.
  engine.openReadOnly = 1;
  t = table4open(&engine, path("people").c_str());
  ASSERT_NE(t, nullptr);
  using Operation = int (*)(table4*);
  // Lambdas without captures convert to plain function pointers, so one loop can run the five
  // operations on the same handle.
  const Operation operations[] = {
      [](table4* h) { return table4write(h, 1, false); },
      [](table4* h) { return table4appendBlank(h); },
      [](table4* h) { return table4pack(h); },
      [](table4* h) { return table4zap(h, 1, 1); },
      [](table4* h) { return table4reindex(h); },
  };
  // With a valid current record, a refusal cannot come from the table's position.
  ASSERT_EQ(table4go(t, 1), 0);
  for (Operation operation : operations) {
    expectRefused(engine, operation(t), e4write);
  }
  table4close(t);
  // Compared after the close, so anything a refused operation had left for the close to write
  // would show here.
  EXPECT_EQ(bytes(), before);
}

TEST_F(TableWrite, AppendBlankWritesBlanksAndTheEndMark) {
  table4* t = people(0);  // shared: the header is written after each append
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4appendBlank(t), 0);
  const std::string file = bytes();
  ASSERT_EQ(file.size(), 129u + 27 + 1);
  EXPECT_EQ(file.substr(129, 27), std::string(27, ' '));
  EXPECT_EQ(file[129 + 27], '\x1A');
  // Bytes 4 to 7 of the header hold the record count, lowest byte first.
  EXPECT_EQ(byte4le32(file.data() + 4), 1u);
  EXPECT_EQ(table4recNo(t), 1);
  EXPECT_EQ(table4isLocked(t, 1), 1);  // the new record stays locked
}

TEST_F(TableWrite, ExclusiveAppendsReachTheFileOnFlushAndBeforeReads) {
  // Set before people() creates the table, so that its handle is an exclusive one.
  engine.shareMode = 1;
  table4* t = people(3);
  ASSERT_NE(t, nullptr);
  // Three appends have succeeded, yet the count on disk is still 0. Code that reads the file by
  // other means must flush first.
  EXPECT_EQ(byte4le32(bytes().data() + 4), 0u);  // held back until flushed
  ASSERT_EQ(table4go(t, 2), 0);                   // a read sees them
  EXPECT_EQ(name(t), "R2");
  ASSERT_EQ(table4flush(t), 0);
  const std::string file = bytes();
  EXPECT_EQ(byte4le32(file.data() + 4), 3u);
  EXPECT_EQ(file.size(), 129u + 3 * 27 + 1);
  EXPECT_EQ(file.back(), '\x1A');
}

TEST_F(TableWrite, ExclusiveScanThatChangesEveryRecord) {
  engine.shareMode = 1;
  table4* t = people(300);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4flush(t), 0);
  column4* age = table4field(t, "AGE");
  // The second pass starts from what the first one stored, so a lost or stale record shows in the
  // sum: record 1 goes from 1 to 1001 to 2001.
  for (int pass = 0; pass < 2; pass++) {
    int rc = table4top(t);
    // The skip that moves on also writes the record just changed. The last record is written by
    // the skip that returns r4eof.
    for (; rc == 0; rc = table4skip(t, 1)) ASSERT_EQ(column4assignLong(age, column4long(age) + 1000), 0);
    // Tells a scan that reached the end from one that an error stopped early.
    ASSERT_EQ(rc, r4eof);
  }
  ASSERT_EQ(table4flush(t), 0);
  for (int n : {1, 150, 300}) {
    ASSERT_EQ(table4go(t, n), 0);
    EXPECT_EQ(column4long(age), n + 2000);
    // AGE is right-aligned in eight characters with two decimals. For record 1 the text "2001.00"
    // takes seven, so 8 - 4 - 3 = 1 blank goes in front.
    EXPECT_EQ(recordBytes(n).substr(11, 8), std::string(8 - std::to_string(n + 2000).size() - 3, ' ') +
                                                std::to_string(n + 2000) + ".00");
  }
}

TEST_F(TableWrite, AppendStartWithMemoCopiesGetTheirOwnBlocks) {
  table4* t = create("notes", {{"title", 'C', 8, 0}, {"body", 'M', 10, 0}});
  ASSERT_NE(t, nullptr);
  column4* body = table4field(t, "BODY");
  ASSERT_EQ(table4appendStart(t, false), 0);
  column4memoAssign(body, "first memo text");
  ASSERT_EQ(table4append(t), 0);
  // Read after the append, when the memo has been stored and the field holds its block number.
  const int32_t firstBlock = column4long(body);
  EXPECT_GT(firstBlock, 0);

  ASSERT_EQ(table4go(t, 1), 0);
  ASSERT_EQ(table4appendStart(t, true), 0);
  ASSERT_EQ(table4append(t), 0);
  const int32_t copyBlock = column4long(body);
  // A higher block number shows that the copied memo was stored again, and that the two records do
  // not share one reference.
  EXPECT_GT(copyBlock, firstBlock);
  ASSERT_EQ(table4go(t, 2), 0);
  EXPECT_STREQ(column4memoPtr(body), "first memo text");

  // Changing the copy leaves the original alone.
  column4memoAssign(body, "second, a longer text that needs more room than one block of the memo file "
                          "gives it, so that it certainly moves somewhere else in the file now");
  ASSERT_EQ(table4go(t, 1), 0);
  EXPECT_STREQ(column4memoPtr(body), "first memo text");
  // Had the copy shared the block, the longer text would have changed what record 1 reads or where
  // it points.
  EXPECT_EQ(column4long(body), firstBlock);

  // Without copies the new record has no memo.
  ASSERT_EQ(table4appendStart(t, false), 0);
  ASSERT_EQ(table4append(t), 0);
  EXPECT_EQ(column4long(body), 0);
  EXPECT_EQ(column4memoLen(body), 0u);
}

TEST_F(TableWrite, MemoChangesAreWrittenWithTheRecord) {
  table4* t = create("notes", {{"title", 'C', 8, 0}, {"body", 'M', 10, 0}});
  ASSERT_NE(t, nullptr);
  column4* body = table4field(t, "BODY");
  ASSERT_EQ(table4appendBlank(t), 0);
  // The second record gives the test somewhere to move to, since leaving record 1 is what writes
  // its memo.
  ASSERT_EQ(table4appendBlank(t), 0);
  // The header is 32 + 2 * 32 + 1 = 97 bytes and a record 1 + 8 + 10 = 19. The reference follows
  // the deletion byte and TITLE, at offset 9, so that of record 1 starts at 106.
  const auto reference = [&](int n) { return testkit::readFile(path("notes.dbf")).substr(97 + (n - 1) * 19 + 9, 10); };
  EXPECT_EQ(reference(1), std::string(10, ' '));

  ASSERT_EQ(table4go(t, 1), 0);
  ASSERT_EQ(column4memoAssign(body, std::string(600, 'x').c_str()), 0);
  ASSERT_EQ(table4go(t, 2), 0);
  const std::string stored = reference(1);
  EXPECT_NE(stored, std::string(10, ' '));
  ASSERT_EQ(table4go(t, 1), 0);
  EXPECT_EQ(std::string(column4memoPtr(body)), std::string(600, 'x'));

  // A shorter value is rewritten in the blocks it had; an empty one clears
  // the reference.
  ASSERT_EQ(column4memoAssign(body, "short"), 0);
  ASSERT_EQ(table4flush(t), 0);
  // The same reference as for the 600 characters: the short text went into the old place and no
  // new block was taken.
  EXPECT_EQ(reference(1), stored);
  ASSERT_EQ(table4go(t, 1), 0);
  EXPECT_STREQ(column4memoPtr(body), "short");
  ASSERT_EQ(column4memoAssign(body, ""), 0);
  ASSERT_EQ(table4flush(t), 0);
  EXPECT_EQ(reference(1), std::string(10, ' '));
}

TEST_F(TableWrite, DeleteAndRecallReachTheFileWithTheRecord) {
  table4* t = people(3);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4go(t, 2), 0);
  EXPECT_EQ(table4delete(t), 0);
  EXPECT_EQ(table4deleted(t), 1);
  ASSERT_EQ(table4go(t, 3), 0);
  EXPECT_EQ(table4delete(t), 0);
  // Deleted and recalled without leaving record 3, so the last state of the mark is what must be
  // written: a blank.
  EXPECT_EQ(table4recall(t), 0);
  ASSERT_EQ(table4go(t, 1), 0);
  ASSERT_EQ(table4flush(t), 0);
  EXPECT_EQ(recordBytes(2)[0], '*');
  EXPECT_EQ(recordBytes(3)[0], ' ');
}

TEST_F(TableWrite, PackKeepsUnmarkedRecordsInOrder) {
  struct Case {
    const char* title;
    std::vector<int> marked;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"two of five", {2, 4}, {"R1", "R3", "R5"}},
      {"none", {}, {"R1", "R2", "R3", "R4", "R5"}},
      {"all", {1, 2, 3, 4, 5}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    table4* t = people(5);
    ASSERT_NE(t, nullptr);
    for (int n : c.marked) {
      ASSERT_EQ(table4go(t, n), 0);
      ASSERT_EQ(table4delete(t), 0);
    }
    // No move or flush comes between the last delete and the pack, so a mark still pending in the
    // record buffer has to count as well.
    ASSERT_EQ(table4pack(t), 0);
    // Pack leaves no current record. These position checks must precede names(), which moves the
    // table.
    EXPECT_EQ(table4recNo(t), -1);
    const bool empty = c.kept.empty();
    EXPECT_EQ(table4eof(t), empty ? 1 : 0);
    EXPECT_EQ(table4bof(t), empty ? 1 : 0);
    EXPECT_EQ(table4recCount(t), static_cast<int32_t>(c.kept.size()));
    EXPECT_EQ(names(t), c.kept);
    const std::string file = bytes();
    // For "two of five" this is 129 + 3 * 27 + 1 = 211: the file is cut to the kept records and
    // one end mark.
    EXPECT_EQ(file.size(), 129 + c.kept.size() * 27 + 1);
    EXPECT_EQ(file.back(), '\x1A');
    EXPECT_EQ(byte4le32(file.data() + 4), c.kept.size());
    table4close(t);
    // Every case builds the table under the same name, so the file of this one is removed first.
    std::remove(path("people.dbf").c_str());
  }
}

TEST_F(TableWrite, PackRemovesAnyDeletionByteButBlank) {
  table4* t = people(3);
  ASSERT_NE(t, nullptr);
  // The file is edited from outside, so the handle is closed first and a new one reads the changed
  // byte.
  table4close(t);
  std::string file = bytes();
  file[129 + 27] = '#';  // record 2 carries a mark another program wrote
  testkit::writeFile(path("people.dbf"), file);
  t = table4open(&engine, path("people").c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4pack(t), 0);
  EXPECT_EQ(names(t), (std::vector<std::string>{"R1", "R3"}));
}

TEST_F(TableWrite, ZapRemovesARange) {
  struct Case {
    int first, last, result;
    std::vector<std::string> kept;
  };
  // A last record beyond the count stops at the count, so 4-99 removes 4 and 5. A range starting
  // past the end, or with last below first, removes nothing and still succeeds. A first record of
  // 0 is an error and leaves the table alone.
  const Case cases[] = {
      {2, 3, 0, {"R1", "R4", "R5"}},
      {4, 99, 0, {"R1", "R2", "R3"}},
      {7, 9, 0, {"R1", "R2", "R3", "R4", "R5"}},
      {3, 2, 0, {"R1", "R2", "R3", "R4", "R5"}},
      {1, 5, 0, {}},
      {0, 2, e4parm, {"R1", "R2", "R3", "R4", "R5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.first) + "-" + std::to_string(c.last));
    table4* t = people(5);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(table4flush(t), 0);
    EXPECT_EQ(table4zap(t, c.first, c.last), c.result);
    // The refused case leaves e4parm set in the engine; it is cleared before the table is read
    // again.
    engine4errorSet(engine, 0);
    EXPECT_EQ(names(t), c.kept);
    ASSERT_EQ(table4flush(t), 0);
    const std::string file = bytes();
    EXPECT_EQ(file.size(), 129 + c.kept.size() * 27 + 1);
    EXPECT_EQ(byte4le32(file.data() + 4), c.kept.size());
    table4close(t);
    std::remove(path("people.dbf").c_str());
  }
}

// Gives the compaction tests a memo file with room to reclaim: pack drops the records, while their
// memo blocks stay behind in the file.
class TableMemoCompact : public TableTest {
 protected:
  // Five records with memos, the even ones deleted and packed away.
  table4* packed() {
    table4* t = create("notes", {{"title", 'C', 8, 0}, {"body", 'M', 10, 0}});
    if (t == nullptr) return nullptr;
    column4* body = table4field(t, "BODY");
    for (int i = 1; i <= 5; i++) {
      EXPECT_EQ(table4appendStart(t, false), 0);
      // Every record gets a letter of its own, 'b' to 'f', so a reference pointing to the wrong
      // block would be noticed. Records 1, 3 and 5 survive with 'b', 'd' and 'f'.
      column4memoAssign(body, std::string(700, static_cast<char>('a' + i)).c_str());
      EXPECT_EQ(table4append(t), 0);
    }
    for (int n : {2, 4}) {
      EXPECT_EQ(table4go(t, n), 0);
      EXPECT_EQ(table4delete(t), 0);
    }
    EXPECT_EQ(table4pack(t), 0);
    EXPECT_EQ(table4flush(t), 0);
    return t;
  }
  std::vector<std::string> memos(table4* t) {
    std::vector<std::string> out;
    for (int rc = table4top(t); rc == 0; rc = table4skip(t, 1))
      out.push_back(column4memoPtr(table4field(t, "BODY")));
    return out;
  }
};

TEST_F(TableMemoCompact, KeepsTheValuesOfTheRecordsLeft) {
  table4* t = packed();
  ASSERT_NE(t, nullptr);
  const std::vector<std::string> before = memos(t);
  ASSERT_EQ(before.size(), 3u);
  const size_t lengthBefore = testkit::readFile(path("notes.fpt")).size();
  ASSERT_EQ(table4memoCompact(t), 0);
  // Reads through the references in the records, so it fails if values were moved and a reference
  // was not changed to match.
  EXPECT_EQ(memos(t), before);
  // Five values of two blocks each became three.
  EXPECT_LT(testkit::readFile(path("notes.fpt")).size(), lengthBefore);
}

TEST_F(TableMemoCompact, AFailureLeavesTableAndMemoAsTheyWere) {
  table4* t = packed();
  ASSERT_NE(t, nullptr);
  const std::string table = testkit::readFile(path("notes.dbf"));
  const std::string memo = testkit::readFile(path("notes.fpt"));
  int failures = 0;
  // Makes the first allocation fail, then the second, and so on, until compaction gets through
  // without meeting the failing one.
  for (long nth = 1; nth <= 12; nth++) {
    mem4failNth(nth);
    const int rc = table4memoCompact(t);
    // Switched off at once, so that the flush and later calls do not run into the failure.
    mem4failNth(0);
    engine4errorSet(engine, 0);
    // Leaves before the comparisons, because a compaction that succeeds is meant to change both
    // files.
    if (rc == 0) break;
    failures++;
    ASSERT_EQ(table4flush(t), 0);
    EXPECT_EQ(testkit::readFile(path("notes.dbf")), table) << "allocation " << nth;
    EXPECT_EQ(testkit::readFile(path("notes.fpt")), memo) << "allocation " << nth;
  }
  // Without this the test would pass even if no allocation had ever failed.
  EXPECT_GT(failures, 0);
  EXPECT_EQ(memos(t).size(), 3u);
}

}  // namespace

namespace {

TEST_F(TableTest, Format30AppendAndPackKeepTheirLayout) {
  const std::string file = path("vfp.dbf");
  table4* t = openFixture("vfp");
  ASSERT_NE(t, nullptr);
  column4* notes = table4field(t, "NOTES");
  ASSERT_EQ(table4go(t, 1), 0);
  // Kept to show later that neither the append nor the pack changed the reference of record 1.
  const int32_t original = column4long(notes);
  ASSERT_EQ(table4appendStart(t, true), 0);
  ASSERT_EQ(table4append(t), 0);
  EXPECT_GT(column4long(notes), original);  // a 4-byte reference to a new block
  EXPECT_EQ(testkit::readFile(file).size(), 648u + 3 * 67);  // no end mark in this family

  ASSERT_EQ(table4go(t, 2), 0);
  ASSERT_EQ(table4delete(t), 0);
  // Records 1 and 3 remain, so the appended copy of record 1 becomes record 2, which the checks
  // below read.
  ASSERT_EQ(table4pack(t), 0);
  EXPECT_EQ(testkit::readFile(file).size(), 648u + 2 * 67 + 1);  // pack writes it
  ASSERT_EQ(table4go(t, 2), 0);
  EXPECT_STREQ(column4memoPtr(notes), "first memo");
  EXPECT_EQ(std::string(column4str(table4field(t, "NAME"))), "Alpha       ");
  ASSERT_EQ(table4go(t, 1), 0);
  EXPECT_EQ(column4long(notes), original);
}

}  // namespace

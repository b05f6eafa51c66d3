// The journal beside a table as the next open finds it: cut short while it
// was written, damaged, or still in use by a process that is alive.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/error4testing.h"
#include "kit/testkit.h"
#include "platform/sys4.h"
#include "table/table4_testkit.h"
#include "table/table4journal.h"

namespace {

using table4test::TableTest;

class TableJournal : public TableTest {
 protected:
  // A table of ten records "1" to "10", closed.
  void SetUp() override {
    TableTest::SetUp();
    table4* t = create("j", {{"N", 'C', 4, 0}});
    ASSERT_NE(t, nullptr);
    for (int i = 1; i <= 10; i++) {
      ASSERT_EQ(table4appendStart(t, false), 0);
      column4assign(table4field(t, "N"), std::to_string(i).c_str());
      ASSERT_EQ(table4append(t), 0);
    }
    ASSERT_EQ(table4close(t), 0);
    before = testkit::readFile(table);
  }

  // The state of records moved in this table (header 65 bytes, records 5).
  static table4journalState moved(int32_t first, int32_t staged, int32_t newCount) {
    table4journalState state;
    state.kind = table4journalRecords;
    state.headerLength = 32 + 32 + 1;
    state.recordLength = 5;
    state.firstRecord = first;
    state.stagedCount = staged;
    state.newCount = newCount;
    return state;
  }

  // Writes a committed journal that would zap records 2 to 10 (record 1
  // stays; nothing is staged).
  void writeZapJournal(engine4* e) {
    table4journal journal;
    ASSERT_EQ(table4journalCreate(&journal, e, table.c_str()), 0);
    table4journalState state = moved(2, 0, 1);
    ASSERT_EQ(table4journalCommit(&journal, &state), 0);
    table4journalClose(&journal);
    ASSERT_TRUE(sys4exists(journalName.c_str()));
  }

  int32_t countAfterOpen() {
    table4* t = table4open(&engine, table.c_str());
    EXPECT_NE(t, nullptr) << engine.lastError;
    if (t == nullptr) return -1;
    const int32_t count = table4recCount(t);
    EXPECT_EQ(table4close(t), 0);
    return count;
  }

  std::string table = path("j.dbf");
  std::string journalName = path("j.dbf.rcv");
  std::string before;
};

// The journal is carried out by the next open; its header slots and data
// tell what to do.
TEST_F(TableJournal, TheNextOpenFinishesACommittedJournal) {
  writeZapJournal(&engine);
  EXPECT_EQ(countAfterOpen(), 1);
  EXPECT_FALSE(sys4exists(journalName.c_str()));
  EXPECT_EQ(testkit::readFile(table).size(), 65u + 5 + 1);
}

// A process that died mid-work while this one had the table open: the next
// pack here carries the journal out first, under the lock, then packs.
TEST_F(TableJournal, APackCarriesOutAJournalLeftWhileTheTableWasOpen) {
  table4* t = table4open(&engine, table.c_str());
  ASSERT_NE(t, nullptr);
  writeZapJournal(&engine);
  ASSERT_EQ(table4pack(t), 0);
  EXPECT_FALSE(sys4exists(journalName.c_str()));
  EXPECT_EQ(table4recCount(t), 1);
  ASSERT_EQ(table4go(t, 1), 0);
  EXPECT_STREQ(column4str(table4field(t, "N")), "1   ");
  ASSERT_EQ(table4close(t), 0);
  EXPECT_EQ(testkit::readFile(table).size(), 65u + 5 + 1);
}

// A table created over the name drops the journal of the file it replaced.
TEST_F(TableJournal, CreatingATableDropsTheJournalOfTheOldOne) {
  writeZapJournal(&engine);
  engine.keepExistingOnCreate = 0;
  table4* t = create("j", {{"N", 'C', 4, 0}});
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(sys4exists(journalName.c_str()));
  ASSERT_EQ(table4appendBlank(t), 0);
  ASSERT_EQ(table4close(t), 0);
  EXPECT_EQ(countAfterOpen(), 1);
}

// A journal whose header slots do not check out was cut short before
// anything changed: it goes and the table stays as it was. A file of that
// name without the journal's mark is somebody else's and stays too.
TEST_F(TableJournal, AJournalCutShortWhileWrittenIsDropped) {
  const std::string mark("NVRCV\0\0\1", 8);
  for (const std::string& bytes : {std::string(), mark, mark + std::string(2000, 'x')}) {
    testkit::writeFile(journalName, bytes);
    EXPECT_EQ(countAfterOpen(), 10);
    EXPECT_FALSE(sys4exists(journalName.c_str()));
    EXPECT_EQ(testkit::readFile(table), before);
  }
  for (const std::string& bytes : {std::string(40, 'x'), std::string(2048, '\0')}) {
    testkit::writeFile(journalName, bytes);
    EXPECT_EQ(countAfterOpen(), 10);
    EXPECT_EQ(testkit::readFile(journalName), bytes);
    EXPECT_EQ(testkit::readFile(table), before);
  }
}

// A committed journal whose data does not match its checksum is not
// carried out: the open fails (-200) and the journal stays for a look.
TEST_F(TableJournal, ADamagedJournalFailsTheOpenAndStays) {
  table4journal journal;
  ASSERT_EQ(table4journalCreate(&journal, &engine, table.c_str()), 0);
  ASSERT_EQ(table4journalPut(&journal, "9   *", 5), 0);
  table4journalState state = moved(1, 1, 1);
  ASSERT_EQ(table4journalCommit(&journal, &state), 0);
  table4journalClose(&journal);
  std::string bytes = testkit::readFile(journalName);
  bytes[table4journalDataStart] = '8';
  testkit::writeFile(journalName, bytes);

  EXPECT_EQ(table4open(&engine, table.c_str()), nullptr);
  expectRefused(engine, engine.lastError, e4data);
  EXPECT_TRUE(sys4exists(journalName.c_str()));
  EXPECT_EQ(testkit::readFile(table), before);
}

// A journal that a live process is working under is left to it: the open
// waits for the table's file lock and then finds the work done.
TEST_F(TableJournal, AnOpenWaitsForTheProcessThatHoldsTheJournal) {
  testkit::Signal ready;
  testkit::Child worker([&] {
    engine4 e{};
    if (engine4start(&e, engine4version) != 0) return 2;
    table4* t = table4open(&e, table.c_str());
    if (t == nullptr || table4lockFile(t) != 0) return 3;
    writeZapJournal(&e);
    ready.notify();
    // The work ends: the journal goes before the lock.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    sys4remove(journalName.c_str());
    table4close(t);
    return 0;
  });
  ASSERT_TRUE(ready.wait());
  EXPECT_EQ(countAfterOpen(), 10);
  EXPECT_EQ(worker.wait(), 0);
  EXPECT_EQ(testkit::readFile(table), before);
}

}  // namespace

// Table locks seen from other processes: the lock bytes of both schemes,
// automatic release, waiting and giving up, locks of other handles of the
// same engine, and the release that writes nothing when nothing is held.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/error4testing.h"
#include "support/service4.h"
#include "table/table4_testkit.h"

using table4test::TableTest;

namespace {

// Asks the system, from a new descriptor, whether anyone holds a byte.
bool byteHeld(const std::string& file, int64_t offset) {
  const int fd = open(file.c_str(), O_RDWR);
  if (fd < 0) return false;
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = offset;
  probe.l_len = 1;
  const bool held = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return held;
}

// Which of the bytes another process finds held, as a list of flags.
std::vector<bool> heldFromAnotherProcess(const std::string& file, std::initializer_list<int64_t> offsets) {
  const std::vector<int64_t> list(offsets);
  testkit::Child child([&] {
    int bits = 0;
    for (size_t i = 0; i < list.size(); i++)
      if (byteHeld(file, list[i])) bits |= 1 << i;
    return bits;
  });
  const int bits = child.wait();
  std::vector<bool> out;
  for (size_t i = 0; i < list.size(); i++) out.push_back(bits >= 0 && (bits & (1 << i)) != 0);
  return out;
}

// Opens file and tries a classic process lock on one byte of it, as
// another program does: 1 taken (kept until the process ends), 0 refused,
// -1 when the file does not open.
int classicLock(const std::string& file, int64_t offset) {
  const int fd = open(file.c_str(), O_RDWR);
  if (fd < 0) return -1;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = 1;
  return fcntl(fd, F_SETLK, &lock) == 0 ? 1 : 0;
}

// Another program holding one byte with a classic process lock until told.
class ByteHolder {
 public:
  ByteHolder(const std::string& file, int64_t offset)
      : child_([this, file, offset] {
          if (classicLock(file, offset) != 1) return 1;
          held_.notify();
          release_.wait(20000);
          return 0;
        }) {
    EXPECT_TRUE(held_.wait());
  }
  ~ByteHolder() { release(); }
  void release() {
    if (!released_) release_.notify();
    released_ = true;
  }
  int wait() {
    release();
    return child_.wait();
  }

 private:
  testkit::Signal held_;
  testkit::Signal release_;
  bool released_ = false;
  testkit::Child child_;
};

// 1 when another process's classic lock on the byte is refused.
int refusedToAnotherProcess(const std::string& file, int64_t offset) {
  testkit::Child child([&] { return classicLock(file, offset) == 0 ? 1 : 0; });
  return child.wait();
}

// The classic layout's bytes of "people" (header 129, record 27).
constexpr int64_t record1 = int64_t{table4lockFileOffset} + 129;
constexpr int64_t record2 = record1 + 27;
constexpr int64_t record3 = record1 + 2 * 27;
constexpr int64_t record5 = record1 + 4 * 27;
// The indexed layout's bytes of records 1 to 3.
constexpr int64_t indexed1 = int64_t{table4lockAppendOffset} - 1;
constexpr int64_t indexed2 = int64_t{table4lockAppendOffset} - 2;
constexpr int64_t indexed3 = int64_t{table4lockAppendOffset} - 3;

class TableLock : public TableTest {
 protected:
  // "people" (header 129, record 27) with 7 records, opened shared.
  table4* shared(const char* name = "people") {
    table4* t = create(name, {{"name", 'C', 10, 0}, {"age", 'N', 8, 2}, {"born", 'D', 8, 0}});
    if (t == nullptr) return nullptr;
    table4close(t);
    table4test::appendRaw(path(std::string(name) + ".dbf"), 7);
    return table4open(&engine, path(name).c_str());
  }
  std::string file() { return path("people.dbf"); }
};

TEST_F(TableLock, ClassicLockBytes) {
  table4* t = shared();
  ASSERT_NE(t, nullptr);
  engine.autoUnlockMode = 0;
  ASSERT_EQ(table4lockRecord(t, 1), 0);
  ASSERT_EQ(table4lockRecord(t, 2), 0);
  EXPECT_EQ(heldFromAnotherProcess(file(), {record1 - 1, record1, record1 + 1, record2, record3}),
            (std::vector<bool>{false, true, false, true, false}));
  ASSERT_EQ(table4lockAppend(t), 0);
  // Both append bytes: this engine's and the one other programs take on a
  // table without a production index.
  EXPECT_EQ(heldFromAnotherProcess(file(), {table4lockAppendOffset, indexed1, table4lockAppendPeerOffset}),
            (std::vector<bool>{true, false, true}));
  ASSERT_EQ(table4unlock(t), 0);
  EXPECT_EQ(heldFromAnotherProcess(file(), {record1, record2, table4lockAppendOffset, table4lockAppendPeerOffset}),
            (std::vector<bool>{false, false, false, false}));
  ASSERT_EQ(table4lockFile(t), 0);
  EXPECT_EQ(heldFromAnotherProcess(file(), {table4lockFileOffset - 1, table4lockFileOffset, 0x60000000,
                                              table4lockAppendOffset, table4lockAppendOffset + 1}),
            (std::vector<bool>{false, true, true, true, false}));
}

// The header picks this engine's layout (production-index flag); other
// programs pick theirs by whether the index file exists when they open the
// table. Where the two differ, a record lock takes the byte of each.
TEST_F(TableLock, RecordLockBytesOfBothLayouts) {
  struct Case {
    bool flag, indexFile;
    std::vector<bool> held;  // indexed1, indexed2, indexed3, record1, record2
  } cases[] = {
      {false, false, {false, false, false, true, true}},
      {true, true, {true, true, false, false, false}},
      {true, false, {true, true, false, true, true}},
      {false, true, {true, true, false, true, true}},
  };
  table4* t = shared();
  ASSERT_NE(t, nullptr);
  table4close(t);
  engine.openProductionIndex = 0;
  for (const Case& c : cases) {
    std::string bytes = testkit::readFile(file());
    bytes[28] = c.flag ? 0x01 : 0x00;
    testkit::writeFile(file(), bytes);
    if (c.indexFile) {
      testkit::writeFile(path("people.cdx"), std::string(1024, '\0'));
    } else {
      std::remove(path("people.cdx").c_str());
    }
    t = table4open(&engine, file().c_str());
    ASSERT_NE(t, nullptr);
    engine.autoUnlockMode = 0;
    ASSERT_EQ(table4lockRecord(t, 1), 0);
    ASSERT_EQ(table4lockRecord(t, 2), 0);
    EXPECT_EQ(heldFromAnotherProcess(file(), {indexed1, indexed2, indexed3, record1, record2}), c.held)
        << c.flag << c.indexFile;
    ASSERT_EQ(table4unlock(t), 0);
    EXPECT_EQ(heldFromAnotherProcess(file(), {indexed1, indexed2, record1, record2}),
              (std::vector<bool>{false, false, false, false}));
    // A byte of either layout held elsewhere refuses the lock, and the byte
    // taken first is given back.
    engine.lockRetryCount = 1;
    for (const int64_t byte : {indexed1, record1}) {
      const bool mine = byte == indexed1 ? c.held[0] : c.held[3];
      ByteHolder other(file(), byte);
      EXPECT_EQ(table4lockRecord(t, 1), mine ? r4locked : 0) << c.flag << c.indexFile << byte;
      table4unlock(t);
      other.wait();
      EXPECT_EQ(heldFromAnotherProcess(file(), {indexed1, record1}), (std::vector<bool>{false, false}));
    }
    engine.lockRetryCount = -1;
    table4close(t);
  }
}

TEST_F(TableLock, MissingTableIsRefused) {
  EXPECT_EQ(table4lockAll(nullptr), e4parmNull);
  EXPECT_EQ(table4lockFile(nullptr), e4parmNull);
  EXPECT_EQ(table4unlock(nullptr), e4parmNull);
}

TEST_F(TableLock, ExclusiveFilesLockNothing) {
  engine.shareMode = 1;
  table4* t = shared();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(table4lockRecord(t, 3), 0);
  EXPECT_EQ(table4lockFile(t), 0);
  EXPECT_EQ(table4isLocked(t, 6), 1);
  EXPECT_EQ(heldFromAnotherProcess(file(), {record3, table4lockFileOffset, table4lockAppendOffset}),
            (std::vector<bool>{false, false, false}));
}

TEST_F(TableLock, AutomaticReleaseByMode) {
  struct Case {
    int mode;
    bool otherTable;          // the second lock is on another table
    bool firstStays;          // record 3 of the first table is still held
  };
  const Case cases[] = {{1, false, false}, {1, true, false}, {2, false, false},
                        {2, true, true},   {0, false, true}, {0, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("mode " + std::to_string(c.mode) + (c.otherTable ? " other table" : " same table"));
    table4* a = shared();
    table4* b = shared("other");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    engine.autoUnlockMode = c.mode;
    ASSERT_EQ(table4lockRecord(a, 3), 0);
    ASSERT_EQ(table4lockRecord(c.otherTable ? b : a, 5), 0);
    EXPECT_EQ(table4isLocked(a, 3), c.firstStays ? 1 : 0);
    const std::string second = c.otherTable ? path("other.dbf") : file();
    EXPECT_EQ(heldFromAnotherProcess(file(), {record3})[0], c.firstStays);
    EXPECT_TRUE(heldFromAnotherProcess(second, {record5})[0]);
    engine.autoUnlockMode = 1;
    engine4closeAll(&engine);
    std::remove(file().c_str());
    std::remove(path("other.dbf").c_str());
  }
}

TEST_F(TableLock, AnotherProcessHoldingALock) {
  table4* t = shared();
  ASSERT_NE(t, nullptr);
  engine.lockRetryCount = 3;
  engine.lockRetryPause = 1;
  struct Case {
    int64_t offset;
    int (*lock)(table4*);
    int32_t item;
  };
  const Case cases[] = {
      {record1 + 6 * 27, nullptr, 7},  // record 7
      {table4lockAppendOffset, table4lockAppend, 0},
      {0x50000000, table4lockFile, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    ByteHolder holder(file(), c.offset);
    engine.lastLockConflict = lock4conflict{};
    const int rc = c.lock == nullptr ? table4lockRecord(t, 7) : c.lock(t);
    EXPECT_EQ(rc, r4locked);
    EXPECT_TRUE(engine.lastLockConflict.present);
    EXPECT_EQ(engine.lastLockConflict.item, c.item);
    EXPECT_EQ(engine.lastError, 0);
    EXPECT_EQ(holder.wait(), 0);
  }
}

int pumpCalls = 0;
void countPump() { pumpCalls++; }

TEST_F(TableLock, WaitsUntilAnotherProcessReleases) {
  table4* t = shared();
  ASSERT_NE(t, nullptr);
  engine.lockRetryCount = -1;
  engine.lockRetryPause = 1;
  pumpCalls = 0;
  const message4pumpHook before = message4setPumpHook(countPump);
  testkit::Signal held;
  testkit::Child holder([&] {
    if (classicLock(file(), record1 + 6 * 27) != 1) return 1;
    held.notify();
    usleep(300 * 1000);  // the parent is retrying meanwhile
    return 0;            // exiting releases the lock
  });
  ASSERT_TRUE(held.wait());
  EXPECT_EQ(table4lockRecord(t, 7), 0);
  message4setPumpHook(before);
  EXPECT_EQ(holder.wait(), 0);
  EXPECT_EQ(table4isLocked(t, 7), 1);
  EXPECT_GT(pumpCalls, 0);  // the host could paint while waiting
}

TEST_F(TableLock, AnotherEngineHoldingLocks) {
  table4* t = shared();
  ASSERT_NE(t, nullptr);
  testkit::Signal held;
  testkit::Signal done;
  const std::string name = file();
  testkit::Child other([&] {
    static engine4 second;
    if (engine4start(&second, engine4version) != 0) return 10;
    table4* mine = table4open(&second, name.c_str());
    if (mine == nullptr) return 11;
    second.autoUnlockMode = 0;
    if (table4lockRecord(mine, 3) != 0 || table4lockAppend(mine) != 0) return 12;
    held.notify();
    done.wait(20000);
    return 0;
  });
  ASSERT_TRUE(held.wait());
  engine.lockRetryCount = 2;
  engine.lockRetryPause = 1;
  EXPECT_EQ(table4lockRecord(t, 3), r4locked);
  EXPECT_EQ(table4lockRecord(t, 4), 0);
  EXPECT_EQ(table4lockAppend(t), r4locked);
  EXPECT_EQ(table4lockFile(t), r4locked);
  EXPECT_EQ(engine.lastLockConflict.item, -1);
  EXPECT_EQ(engine.lastLockConflict.holderAlias[0], '\0');  // not a handle of ours
  EXPECT_EQ(table4appendBlank(t), r4locked);
  EXPECT_EQ(table4recCount(t), 7);
  done.notify();
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(table4appendBlank(t), 0);
  EXPECT_EQ(table4recNo(t), 8);
}

TEST_F(TableLock, OurLocksRefuseOtherPrograms) {
  table4* t = shared();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4lockRecord(t, 7), 0);
  EXPECT_EQ(refusedToAnotherProcess(file(), record1 + 6 * 27), 1);
  EXPECT_EQ(refusedToAnotherProcess(file(), record1 + 5 * 27), 0);
  ASSERT_EQ(table4lockAppend(t), 0);  // releases record 7 first (mode 1)
  EXPECT_EQ(refusedToAnotherProcess(file(), table4lockAppendOffset), 1);
  ASSERT_EQ(table4lockFile(t), 0);
  EXPECT_EQ(refusedToAnotherProcess(file(), 0x45000000), 1);

  // Another engine in another process gives up after its retries.
  testkit::Child other([&] {
    static engine4 second;
    if (engine4start(&second, engine4version) != 0) return 10;
    second.lockRetryCount = 2;
    second.lockRetryPause = 1;
    table4* mine = table4open(&second, file().c_str());
    if (mine == nullptr) return 11;
    const int rc = table4lockRecord(mine, 2);
    return rc == r4locked && second.lastLockConflict.item == 2 ? 0 : 12;
  });
  EXPECT_EQ(other.wait(), 0);
}

TEST_F(TableLock, HandlesOfOneEngineAreToldApart) {
  engine.refuseSecondOpen = 0;
  table4* a = shared();
  ASSERT_NE(a, nullptr);
  table4* b = table4open(&engine, file().c_str());
  ASSERT_NE(b, nullptr);
  engine.autoUnlockMode = 0;
  ASSERT_EQ(table4lockRecord(a, 3), 0);
  engine.lockRetryCount = 2;
  EXPECT_EQ(table4lockRecord(b, 3), r4locked);
  EXPECT_STREQ(engine.lastLockConflict.holderAlias, "people");
  EXPECT_EQ(engine.lastLockConflict.item, 3);
  EXPECT_EQ(table4lockFile(b), r4locked);
  EXPECT_EQ(engine.lastLockConflict.item, -1);
  EXPECT_EQ(table4lockRecord(b, 4), 0);
  engine.lockRetryCount = -1;
  expectRefused(engine, table4lockRecord(b, 3), e4lock);  // never waited for
  EXPECT_EQ(table4isLocked(b, 3), 0);
  ASSERT_EQ(table4unlock(a), 0);
  EXPECT_EQ(table4lockRecord(b, 3), 0);
}

TEST_F(TableLock, UnlockHoldingNothingWritesNothing) {
  table4* t = shared();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4go(t, 2), 0);  // lockBeforeRead is 0: nothing locked
  column4assign(table4field(t, "NAME"), "PENDING");
  const std::string before = testkit::readFile(file());
  EXPECT_EQ(table4unlock(t), 0);
  EXPECT_EQ(testkit::readFile(file()), before);
  // Holding a lock, the pending record is written by the release.
  ASSERT_EQ(table4lockRecord(t, 2), 0);
  EXPECT_EQ(table4unlock(t), 0);
  EXPECT_EQ(testkit::readFile(file()).substr(129 + 27 + 1, 7), "PENDING");
  EXPECT_FALSE(heldFromAnotherProcess(file(), {record2})[0]);
}

TEST_F(TableLock, ReleaseBeforeAWriteNeverWritesThatRecordAgain) {
  table4* a = shared();
  table4* b = shared("other");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  // b has a pending change under its lock; a holds record 1 and changes 2.
  ASSERT_EQ(table4go(b, 1), 0);
  ASSERT_EQ(table4lockRecord(b, 1), 0);
  column4assign(table4field(b, "NAME"), "OTHER");
  engine.autoUnlockMode = 0;
  ASSERT_EQ(table4lockRecord(a, 1), 0);
  engine.autoUnlockMode = 1;
  ASSERT_EQ(table4go(a, 2), 0);
  column4assign(table4field(a, "NAME"), "MINE");
  // Writing record 2 locks it; the release before that lock must not come
  // back to write record 2 itself.
  ASSERT_EQ(table4go(a, 3), 0);
  EXPECT_EQ(testkit::readFile(file()).substr(129 + 27 + 1, 4), "MINE");
  EXPECT_EQ(testkit::readFile(path("other.dbf")).substr(129 + 1, 5), "OTHER");
  EXPECT_EQ(table4isLocked(a, 1), 0);
  EXPECT_EQ(table4isLocked(a, 2), 1);
  EXPECT_EQ(table4isLocked(b, 1), 0);
  EXPECT_EQ(heldFromAnotherProcess(file(), {record1, record2}), (std::vector<bool>{false, true}));
}

TEST_F(TableLock, FailedWriteKeepsTheChange) {
  table4* t = shared();
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4go(t, 7), 0);
  column4assign(table4field(t, "NAME"), "KEPT");
  engine.lockRetryCount = 2;
  engine.lockRetryPause = 1;
  {
    ByteHolder holder(file(), record1 + 6 * 27);
    EXPECT_EQ(table4go(t, 1), r4locked);  // the move stops at the write
    EXPECT_EQ(table4recNo(t), 7);
    EXPECT_EQ(holder.wait(), 0);
  }
  EXPECT_EQ(table4go(t, 1), 0);
  EXPECT_EQ(testkit::readFile(file()).substr(129 + 6 * 27 + 1, 4), "KEPT");
}

TEST_F(TableLock, LockBeforeReadLocksTheRecordMovedTo) {
  table4* t = shared();
  ASSERT_NE(t, nullptr);
  engine.lockBeforeRead = 1;
  ASSERT_EQ(table4go(t, 2), 0);
  EXPECT_EQ(table4isLocked(t, 2), 1);
  ASSERT_EQ(table4go(t, 3), 0);
  EXPECT_EQ(heldFromAnotherProcess(file(), {record2, record3}), (std::vector<bool>{false, true}));
  engine.lockRetryCount = 1;
  ByteHolder holder(file(), record5);
  EXPECT_EQ(table4go(t, 5), r4locked);
  EXPECT_EQ(holder.wait(), 0);
}

}  // namespace

// Other programs guard the memo file's header with its first byte:
// exclusively while they claim blocks, shared while they read it on
// opening. While another process holds it exclusively, our open of the
// table waits to read the header, and a new memo waits to claim its blocks;
// both go on once it is let go.
TEST_F(TableLock, MemoHeaderByteHeldElsewhereMakesOpenAndNewMemosWait) {
  table4* t = create("notes", {{"name", 'C', 10, 0}, {"text", 'M', 10, 0}});
  ASSERT_NE(t, nullptr);
  table4close(t);
  const std::string table = path("notes.dbf");
  const std::string memo = path("notes.fpt");
  ASSERT_TRUE(testkit::fileExists(memo));

  {
    ByteHolder holder(memo, 0);
    testkit::Signal opened;
    testkit::Child child([&] {
      static engine4 own;
      table4* c = table4test::openInChild(own, table);
      if (c == nullptr) return 11;
      opened.notify();
      return table4close(c) == 0 ? 0 : 12;
    });
    EXPECT_FALSE(opened.wait(300));
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_TRUE(opened.wait(5000));
    EXPECT_EQ(child.wait(), 0);
  }
  {
    testkit::Signal ready, go, written;
    testkit::Child child([&] {
      static engine4 own;
      table4* c = table4test::openInChild(own, table);
      if (c == nullptr) return 11;
      ready.notify();
      if (!go.wait()) return 12;
      int rc = table4appendStart(c, false);
      if (rc == 0) rc = column4memoAssign(table4field(c, "TEXT"), "a memo of its own");
      if (rc == 0) rc = table4append(c);
      if (rc != 0) return 13;
      written.notify();
      return table4close(c) == 0 ? 0 : 14;
    });
    ASSERT_TRUE(ready.wait());
    ByteHolder holder(memo, 0);
    go.notify();
    EXPECT_FALSE(written.wait(300));
    EXPECT_EQ(holder.wait(), 0);
    EXPECT_TRUE(written.wait(5000));
    EXPECT_EQ(child.wait(), 0);
  }
  t = table4open(&engine, table.c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4go(t, 1), 0);
  column4* text = table4field(t, "TEXT");
  EXPECT_EQ(std::string(column4memoPtr(text), column4memoLen(text)), "a memo of its own");
  table4close(t);
}

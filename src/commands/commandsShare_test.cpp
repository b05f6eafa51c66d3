// Share modes and record locks set through the commands, seen from a real
// second process that runs its own engine through the commands too.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "commands/commandState.h"
#include "commands/memoryGlobals.h"
#include "commands/tableCommandTesting.h"
#include "engine/engine4.h"
#include "kit/testkit.h"
#include "table/table4format.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;

using commandTesting::run;

class ShareCommands : public tableCommandTesting::fixture {
 protected:
  // A table of ten records, written and closed, with the engine stopped so
  // that a child forked now starts an engine of its own.
  void prepare() {
    tenPeople();
    ASSERT_EQ(run(closeAll), "0");
    shutDown();
  }
};

// The child's view: its own globals and a fresh engine started by its first
// command.
void childCommands(memoryGlobals& own) {
  commands4setGlobals(&own);
  commandStateGet().currentTableId = 0;
}

TEST_F(ShareCommands, ShareModeDecidesWhatAnotherProcessMayOpen) {
  prepare();
  struct shareCase {
    const char* letters;
    bool othersWrite;  // another process opens the table for writing
    bool othersRead;   // another process opens it read-only
  } cases[] = {{"RW", true, true}, {"RS", false, true}, {"X", false, false}};
  for (const shareCase& c : cases) {
    SCOPED_TRACE(c.letters);
    ASSERT_EQ(run(setShareMode, {c.letters}), "0");
    const std::string id = run(openTable, {path("people")});
    ASSERT_EQ(id, "1");
    testkit::Child child([&] {
      memoryGlobals own;
      childCommands(own);
      if (run(setShareMode, {"RW"}) != "0") return 10;
      const bool wrote = std::stoi(run(openTable, {path("people")})) > 0;
      run(closeAll);
      commandEngine().openReadOnly = 1;
      const bool read = std::stoi(run(openTable, {path("people")})) > 0;
      const bool counted = !read || run(recordCount) == "10";
      run(shutdown);
      return (wrote ? 1 : 0) | (read ? 2 : 0) | (counted ? 0 : 4);
    });
    EXPECT_EQ(child.wait(), (c.othersWrite ? 1 : 0) | (c.othersRead ? 2 : 0));
    ASSERT_EQ(run(closeTable, {id}), "0");
  }
}

TEST_F(ShareCommands, LockedRecordMakesTheOtherProcessWaitUntilReleased) {
  prepare();
  testkit::Signal locked, tried, released;
  testkit::Child child([&] {
    memoryGlobals own;
    childCommands(own);
    if (run(setShareMode, {"RW"}) != "0" || run(openTable, {path("people")}) != "1") return 10;
    commandEngine().lockRetryCount = 2;
    commandEngine().lockRetryPause = 1;
    if (!locked.wait()) return 11;
    if (run(goRecord, {"3"}) != "0") return 12;
    const std::string refused = run(lockRecord);
    const std::string other = run(goRecord, {"4"}) == "0" ? run(lockRecord) : "none";
    tried.notify();
    if (!released.wait()) return 13;
    if (run(goRecord, {"3"}) != "0") return 14;
    const std::string granted = run(lockRecord);
    run(shutdown);
    if (refused != "-400") return 20;
    if (other != "0") return 21;
    if (granted != "0") return 22;
    return 0;
  });
  ASSERT_EQ(run(setShareMode, {"RW"}), "0");
  ASSERT_EQ(run(openTable, {path("people")}), "1");
  ASSERT_EQ(run(goRecord, {"3"}), "0");
  ASSERT_EQ(run(lockRecord), "0");
  locked.notify();
  ASSERT_TRUE(tried.wait());
  EXPECT_EQ(run(unlock), "0");
  released.notify();
  EXPECT_EQ(child.wait(), 0);
}

// Another program appends the way some xBase programs do: it takes the lock
// of the next record number first and writes the record and the header
// count only later, before it lets the lock go. A record text written at
// count + 1 meanwhile must wait, then go into a record of its own after
// that one, never into the other program's.
TEST_F(ShareCommands, RecordTextAtCountPlusOneGoesIntoItsOwnAppendedRecord) {
  prepare();
  const std::string file = path("people.dbf");
  const std::string bytes = testkit::readFile(file);
  const uint32_t headerLength = static_cast<unsigned char>(bytes[8]) | static_cast<unsigned char>(bytes[9]) << 8;
  const uint32_t recordLength = static_cast<unsigned char>(bytes[10]) | static_cast<unsigned char>(bytes[11]) << 8;
  testkit::Signal reserved;
  testkit::Child other([&] {
    const int fd = open(file.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = table4lockFileOffset + headerLength + 10 * recordLength;  // record 11, classic layout
    lock.l_len = 1;
    if (fd < 0 || fcntl(fd, F_SETLK, &lock) != 0) return 10;
    reserved.notify();
    usleep(300000);
    std::string record(recordLength, ' ');
    record.replace(1, 5, "OTHER");
    record += '\x1A';
    unsigned char count[4] = {11, 0, 0, 0};
    if (pwrite(fd, record.data(), record.size(), headerLength + 10 * recordLength) != static_cast<ssize_t>(record.size()) ||
        pwrite(fd, count, 4, 4) != 4)
      return 11;
    return 0;  // the lock goes with the process
  });
  ASSERT_TRUE(reserved.wait());
  ASSERT_EQ(run(setShareMode, {"RW"}), "0");
  ASSERT_EQ(run(openTable, {path("people")}), "1");
  commandEngine().lockRetryPause = 1;
  EXPECT_EQ(run(recordCount), "10");
  EXPECT_EQ(run(writeRecord, {"T", "11", "NAME,MINE\rAGE,42"}), "0");
  EXPECT_EQ(other.wait(), 0);
  EXPECT_EQ(run(recordCount), "12");
  EXPECT_EQ(run(goRecord, {"11"}), "0");
  EXPECT_EQ(run(readField, {"NAME"}), "OTHER");
  EXPECT_EQ(run(goRecord, {"12"}), "0");
  EXPECT_EQ(run(readField, {"NAME"}), "MINE");
  EXPECT_EQ(run(readField, {"AGE"}), "42");
}

}  // namespace

// Byte-range locks and share modes between real processes.
#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "engine/error4testing.h"
#include "file/file4fixture.h"
#include "platform/sys4.h"
#include "support/service4.h"

namespace {

constexpr int32_t indexByte = 0x7FFFFFFE;

// A classic process-associated lock as other programs take it: true when
// granted.
bool classicLock(int fd, int32_t offset, int32_t length) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = offset;
  lock.l_len = length;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// Counts the pump's calls while a lock call waits; on the first call it may
// tell the holder to let go and wait until it has.
int gPumpCalls = 0;
testkit::Signal* gReleaseOnWait = nullptr;
testkit::Signal* gReleased = nullptr;
void countingPump() {
  if (gPumpCalls++ == 0 && gReleaseOnWait != nullptr) {
    gReleaseOnWait->notify();
    gReleased->wait();
  }
}

}  // namespace

class FileLock : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    name = makeFile("SHARED.DBF", std::string(100, 'r'));
  }
  // A child's part: holds the index byte through its own open, says so,
  // lets it go when told and says so, and closes when done.
  int holdIndexByte(testkit::Signal& locked, testkit::Signal& release, testkit::Signal& released,
                    testkit::Signal& done) {
    file4 theirs;
    if (openWith(theirs, name, 0) != 0) return 10;
    if (file4rangeLock(&theirs, indexByte, 1) != 0) return 11;
    locked.notify();
    if (!release.wait()) return 12;
    if (file4rangeUnlock(&theirs, indexByte, 1) != 0) return 13;
    released.notify();
    if (!done.wait()) return 14;
    return file4release(&theirs) == 0 ? 0 : 15;
  }
  std::string name;
};

TEST_F(FileLock, AnotherProcessHoldingTheByteRefusesUsUntilItLetsGo) {
  testkit::Signal locked, release, released, done;
  testkit::Child child([&] { return holdIndexByte(locked, release, released, done); });
  ASSERT_TRUE(locked.wait());
  file4 mine;
  ASSERT_EQ(openWith(mine, name, 0), 0);
  const message4pumpHook previous = message4setPumpHook(countingPump);
  struct {
    int32_t retries;
    bool waits;
  } cases[] = {{0, false}, {1, false}, {3, true}};
  for (const auto& c : cases) {
    gPumpCalls = 0;
    engine.lockRetryCount = c.retries;
    EXPECT_EQ(file4rangeLock(&mine, indexByte, 1), r4locked) << c.retries;
    EXPECT_EQ(gPumpCalls > 0, c.waits) << c.retries;
  }
  EXPECT_EQ(file4rangeLock(&mine, 0x7FFFFFF0, 16), r4locked);  // overlapping range
  EXPECT_EQ(engine.lastError, 0);
  EXPECT_EQ(file4lastReport().count, 0);
  EXPECT_EQ(file4rangeLock(&mine, 0x40000000, 1), 0);  // other bytes are free
  EXPECT_EQ(file4rangeUnlock(&mine, 0x40000000, 1), 0);

  // The attempts and pauses keep their count: three attempts give up after
  // two whole pauses.
  engine.lockRetryCount = 3;
  engine.lockRetryPause = 5;
  const int64_t start = sys4monotonicMillis();
  EXPECT_EQ(file4rangeLock(&mine, indexByte, 1), r4locked);
  EXPECT_GE(sys4monotonicMillis() - start, 2 * 50);

  // Retrying until granted: the first step of a one-second pause lets the
  // holder go, and since the pause looks at the range every few
  // milliseconds, the byte is granted a few steps later, not when the
  // pause ends (a step is 5 ms: the whole pause takes some 200).
  gPumpCalls = 0;
  gReleaseOnWait = &release;
  gReleased = &released;
  engine.lockRetryCount = -1;
  engine.lockRetryPause = 100;
  EXPECT_EQ(file4rangeLock(&mine, indexByte, 1), 0);
  EXPECT_GE(gPumpCalls, 1);
  EXPECT_LT(gPumpCalls, 20);
  gReleaseOnWait = nullptr;
  message4setPumpHook(previous);
  done.notify();
  EXPECT_EQ(child.wait(), 0);
  file4release(&mine);
}

TEST_F(FileLock, TwoOpensInOneProcessConflictButOneOpenNeverConflictsWithItself) {
  file4 first, second;
  ASSERT_EQ(openWith(first, name, 0), 0);
  ASSERT_EQ(openWith(second, name, 0), 0);
  engine.lockRetryCount = 1;
  ASSERT_EQ(file4rangeLock(&first, 0x40000000, 0x3FFFFFFF), 0);
  EXPECT_EQ(file4rangeLock(&first, 0x40000005, 1), 0);
  EXPECT_EQ(file4rangeLock(&second, 0x7FFFFFFE, 1), r4locked);
  EXPECT_EQ(file4rangeUnlock(&first, 0x40000000, 0x3FFFFFFF), 0);
  EXPECT_EQ(file4rangeLock(&second, 0x7FFFFFFE, 1), 0);
  // Closing releases what an open holds.
  file4release(&second);
  EXPECT_EQ(file4rangeLock(&first, 0x7FFFFFFE, 1), 0);
  file4release(&first);
}

TEST_F(FileLock, ClassicLocksOfOtherProgramsAndOursExcludeEachOther) {
  {
    testkit::Signal locked, done;
    testkit::Child program([&] {
      const int fd = ::open(name.c_str(), O_RDWR);
      if (fd < 0 || !classicLock(fd, 0x40000010, 1)) return 10;
      locked.notify();
      return done.wait() ? 0 : 11;
    });
    ASSERT_TRUE(locked.wait());
    file4 mine;
    ASSERT_EQ(openWith(mine, name, 0), 0);
    engine.lockRetryCount = 2;
    EXPECT_EQ(file4rangeLock(&mine, 0x40000010, 1), r4locked);
    done.notify();
    EXPECT_EQ(program.wait(), 0);
    engine.lockRetryCount = -1;
    EXPECT_EQ(file4rangeLock(&mine, 0x40000010, 1), 0);  // its exit let go
    file4release(&mine);
  }
  file4 mine;
  ASSERT_EQ(openWith(mine, name, 0), 0);
  ASSERT_EQ(file4rangeLock(&mine, 0x40000000, 0x3FFFFFFF), 0);
  auto tryClassic = [&] {
    testkit::Child program([&] {
      const int fd = ::open(name.c_str(), O_RDWR);
      if (fd < 0) return 10;
      return classicLock(fd, 0x7FFFFFFE, 1) ? 1 : 0;
    });
    return program.wait();
  };
  EXPECT_EQ(tryClassic(), 0);  // refused while we hold the range
  ASSERT_EQ(file4rangeUnlock(&mine, 0x40000000, 0x3FFFFFFF), 0);
  EXPECT_EQ(tryClassic(), 1);  // granted once we let go
  file4release(&mine);
}

TEST_F(FileLock, FilesNobodyElseMayWriteNeedNoLocksAndBadArguments) {
  file4 file;
  ASSERT_EQ(openWith(file, name, 1), 0);
  EXPECT_EQ(file4rangeLock(&file, 0, 1), 0);
  EXPECT_EQ(file4rangeUnlock(&file, 0, 1), 0);
  file4release(&file);
  ASSERT_EQ(openWith(file, name, 0), 0);
  EXPECT_EQ(file4rangeLock(&file, 5, 0), 0);
  EXPECT_EQ(file4rangeLock(nullptr, 0, 1), e4parmNull);
  EXPECT_EQ(file4rangeUnlock(nullptr, 0, 1), e4parmNull);
  EXPECT_EQ(file4rangeLock(&file, -1, 1), e4parm);
  EXPECT_EQ(file4rangeLock(&file, 0, -1), e4parm);
  EXPECT_EQ(file4rangeUnlock(&file, -1, 1), e4parm);
  expectRefused(engine, file4rangeLock(&file, 0, 1), e4errorHeld);
  file4release(&file);
  // A refusal that is no conflict (here: an exclusive lock through a
  // descriptor opened for reading only) is the error -50.
  ASSERT_EQ(openWith(file, name, 0, 1), 0);
  file.readOnly = 0;
  EXPECT_EQ(file4rangeLock(&file, 0, 1), e4lock);
  EXPECT_EQ(file4lastReport().text1, name);
  engine4errorSet(engine, 0);
  file4release(&file);
  file.shareMode = 0;
  file.readOnly = 0;
  EXPECT_EQ(file4rangeLock(&file, 0, 1), e4parm);  // no handle
}

// Share modes: a holder opens first, then another process tries.
struct ShareCase {
  int holderMode, holderReadOnly, otherMode, otherReadOnly;
  bool admitted;
};

class FileShare : public FileLock, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(FileShare, SecondProcessIsAdmittedOrRefused) {
  const ShareCase& c = GetParam();
  file4 holder;
  ASSERT_EQ(openWith(holder, name, c.holderMode, c.holderReadOnly), 0);
  testkit::Child other([&] {
    file4 theirs;
    const int result = openWith(theirs, name, c.otherMode, c.otherReadOnly);
    if (result == 0) return file4release(&theirs) == 0 ? 0 : 3;
    return result == e4open && file4lastReport().text1 == name ? 1 : 2;
  });
  EXPECT_EQ(other.wait(), c.admitted ? 0 : 1);
  file4release(&holder);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, FileShare,
    ::testing::Values(ShareCase{0, 0, 0, 0, true}, ShareCase{0, 0, 0, 1, true},
                      ShareCase{0, 0, 1, 0, false}, ShareCase{1, 0, 0, 0, false},
                      ShareCase{1, 0, 0, 1, false}, ShareCase{1, 0, 1, 0, false},
                      // "others may only read": writers refused, readers admitted
                      ShareCase{2, 0, 0, 0, false}, ShareCase{2, 0, 0, 1, true},
                      ShareCase{2, 0, 2, 1, false}, ShareCase{2, 1, 0, 0, false},
                      ShareCase{2, 1, 0, 1, true}, ShareCase{2, 1, 2, 1, true},
                      // and it is itself refused while someone else writes
                      ShareCase{0, 0, 2, 0, false}, ShareCase{0, 1, 2, 0, true},
                      ShareCase{0, 0, 2, 1, false}),
    [](const ::testing::TestParamInfo<ShareCase>& info) {
      const ShareCase& c = info.param;
      auto side = [](int mode, int readOnly) {
        return "mode" + std::to_string(mode) + (readOnly ? "read" : "write");
      };
      return side(c.holderMode, c.holderReadOnly) + "_then_" + side(c.otherMode, c.otherReadOnly);
    });

TEST_F(FileLock, ExclusiveOpenRefusesOthersUntilClosed) {
  file4 holder;
  ASSERT_EQ(openWith(holder, name, 1), 0);
  auto tryOpen = [&](int failureIsError) {
    testkit::Child other([&] {
      engine.openFailureIsError = failureIsError;
      file4 theirs;
      const int result = openWith(theirs, name, 0);
      if (result == 0) return file4release(&theirs) == 0 ? 0 : 3;
      if (result == r4noOpen && engine.lastError == r4noOpen) return 70;
      return result == e4open ? 60 : 2;
    });
    return other.wait();
  };
  EXPECT_EQ(tryOpen(1), 60);
  EXPECT_EQ(tryOpen(0), 70);
  // Nor can it be replaced by a create while held.
  engine.keepExistingOnCreate = 0;
  testkit::Child creator([&] {
    file4 theirs;
    return file4createPath(&theirs, &engine, name.c_str(), false) == e4create ? 0 : 1;
  });
  EXPECT_EQ(creator.wait(), 0);
  file4release(&holder);
  EXPECT_EQ(tryOpen(1), 0);
  EXPECT_EQ(testkit::readFile(name), std::string(100, 'r'));
}

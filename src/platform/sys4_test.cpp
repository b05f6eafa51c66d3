/*
 * Checks the system wrappers against the real file system, clocks and process. The file tests work
 * in scratch directories and follow one name through creation, renaming and removal, while the
 * buffer tests look for the exact size at which a result stops fitting. The date test turns the
 * local calendar date into a day number to compare it with the UTC seconds.
 */
#include "platform/sys4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "kit/testkit.h"

namespace {

TEST(System, CurrentDirectoryIsAbsoluteAndRefusesTooSmallBuffers) {
  char buffer[4096];
  ASSERT_TRUE(sys4currentDirectory(buffer, sizeof buffer));
  // "/..." here, "X:\..." on Windows.
  EXPECT_TRUE(buffer[0] == '/' || (buffer[1] == ':' && buffer[2] == '\\')) << buffer;
  const size_t length = std::strlen(buffer);
  char small[4096];
  // length + 1 leaves exactly enough room for the NUL; one byte less must fail and empty the
  // buffer.
  EXPECT_TRUE(sys4currentDirectory(small, length + 1));
  EXPECT_FALSE(sys4currentDirectory(small, length));
  EXPECT_STREQ(small, "");
  EXPECT_FALSE(sys4currentDirectory(nullptr, 10));
}

TEST(System, ExistsRemoveRename) {
  testkit::TempDir dir;
  const std::string a = dir.file("a"), b = dir.file("b");
  EXPECT_FALSE(sys4exists(a.c_str()));
  EXPECT_TRUE(sys4exists(dir.path().c_str()));
  testkit::writeFile(a, "1");
  EXPECT_TRUE(sys4exists(a.c_str()));
  EXPECT_TRUE(sys4rename(a.c_str(), b.c_str()));
  EXPECT_FALSE(sys4exists(a.c_str()));
  EXPECT_TRUE(sys4remove(b.c_str()));
  // The first call took the name away, so a second removal has to report failure.
  EXPECT_FALSE(sys4remove(b.c_str()));
  EXPECT_FALSE(sys4exists(nullptr));
  // The directory of a name is flushed whether or not the name exists; a
  // directory that does not exist cannot be.
  EXPECT_TRUE(sys4syncDirectoryOf(a.c_str()));
  EXPECT_FALSE(sys4syncDirectoryOf(dir.file("missing/a").c_str()));
  EXPECT_FALSE(sys4syncDirectoryOf(nullptr));
}

TEST(System, TempDirectoriesAreFreshAndRemovedWithTheirContents) {
  char first[4096], second[4096];
  ASSERT_TRUE(sys4makeTempDirectory("nv-sys4-", first, sizeof first));
  ASSERT_TRUE(sys4makeTempDirectory("nv-sys4-", second, sizeof second));
  EXPECT_STRNE(first, second);
  EXPECT_NE(std::strstr(first, "nv-sys4-"), nullptr);
  const std::string inner = std::string(first) + "/sub";
  ASSERT_TRUE(std::filesystem::create_directory(inner));
  testkit::writeFile(inner + "/f", "1");
  EXPECT_TRUE(sys4removeTree(first));
  EXPECT_FALSE(sys4exists(first));
  EXPECT_TRUE(sys4removeTree(second));
  // The prefix alone has 8 characters, so with its NUL it can never fit here.
  char small[8];
  EXPECT_FALSE(sys4makeTempDirectory("nv-sys4-", small, sizeof small));
  EXPECT_STREQ(small, "");
}

TEST(System, PeakResidentMemoryIsKnownAndNeverFalls) {
  const int64_t before = sys4peakResidentKb();
  EXPECT_GT(before, 0);
  // The value is a high-water mark, so a later reading may be equal or larger.
  EXPECT_GE(sys4peakResidentKb(), before);
}

// Day number (days since 1970-01-01) of a civil date.
int64_t daysFromCivil(int64_t y, int m, int d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // falls at the year's end.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Days since 1 March: 1 April gives (153 * 1 + 2) / 5 + 1 - 1 = 31.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 1970-01-01 has era 4, yoe 369, doy 306 and doe 135080: 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

TEST(System, LocalDateAgreesWithTheWallClock) {
  sys4localTime now{};
  ASSERT_TRUE(sys4localNow(now));
  const int64_t utcDay = sys4wallSeconds() / 86400;
  const int64_t localDay = daysFromCivil(now.year, now.month, now.day);
  // Time zones move the local date at most one day from the UTC date.
  EXPECT_LE(localDay - utcDay, 1);
  EXPECT_GE(localDay - utcDay, -1);
  EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
}

}  // namespace

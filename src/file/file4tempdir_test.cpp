// Temporary files in the system's temporary directory, on every build: the
// directory comes from TEMP (where TMPDIR, which Linux looks at first, is
// not set), the name is joined with the system's separator, and a name that
// is taken is never replaced.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <regex>
#include <string>

#include "file/file4fixture.h"
#include "platform/sys4.h"

namespace {

using FileTempDirectory = FileTest;

TEST_F(FileTempDirectory, TemporaryFilesGoIntoTempAndNeverReplaceATakenName) {
  testkit::TempDir temp;
  TempEnvironment env(nullptr, temp.path().c_str(), nullptr);
  ASSERT_EQ(std::string(sys4tempDirectory()), temp.path());
  // The name of this second is taken.
  char name[16];
  std::snprintf(name, sizeof name, "TEMP%04d.TMP", static_cast<int>(std::time(nullptr) % 10000));
  const std::string taken = temp.path() + sys4separator + name;
  testkit::writeFile(taken, "someone else's");
  file4 file;
  ASSERT_EQ(file4tempMake(&file, &engine, true), 0);
  const std::string made = file.name;
  EXPECT_EQ(made.substr(0, temp.path().size() + 1), temp.path() + sys4separator);
  EXPECT_TRUE(std::regex_match(made.substr(temp.path().size() + 1), std::regex("TEMP[0-9]{4}\\.TMP"))) << made;
  EXPECT_NE(made, taken);
  EXPECT_EQ(file4store(&file, 0, "mine", 4), 0);
  EXPECT_EQ(file4release(&file), 0);
  EXPECT_FALSE(testkit::fileExists(made));
  EXPECT_EQ(testkit::readFile(taken), "someone else's");
}

}  // namespace

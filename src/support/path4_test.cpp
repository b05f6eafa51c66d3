/*
 * Exercises the path routines through their public calls, mostly with tables of inputs and
 * expected texts. Expected full names are built from the process's current directory at run time,
 * so the tests do not depend on where they are started. The companion tests work on real files in
 * a temporary directory, because the routine's choice depends on which spelling exists. Error
 * cases check the code and, in many places, what is left in the buffer.
 */
#include "support/path4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/error4.h"
#include "platform/sys4.h"
#include "kit/testkit.h"

namespace {

std::string currentDirectory() {
  char buffer[4096];
  // Larger than path4size, so that a long working directory can still be read here.
  EXPECT_TRUE(sys4currentDirectory(buffer, sizeof buffer));
  return buffer;
}

// The directory above path ("/" stays "/").
std::string parentOf(const std::string& path) {
  // A slash at index 0 means the parent is the root: "/tmp" gives "/", where substr would give an
  // empty text.
  const size_t slash = path.find_last_of('/');
  return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
}

// The root already ends with its separator; adding another would expect "//x" where the routine
// gives "/x".
std::string joined(const std::string& directory, const std::string& name) {
  return directory == "/" ? "/" + name : directory + "/" + name;
}

struct normaliseCase {
  const char* path;
  int result;
  const char* expected;  // unchanged when result is an error
};

// The rows cover repeated and foreign separators, components at the end of the path and climbing.
// "/a/b/.." loses the separator left before the removed part, but "/a/.." keeps the root. A name
// such as "a.." is an ordinary component. "a/../../b" uses up "a" with the first ".." and keeps
// the second, as a relative path has no root to hit.
TEST(PathNormalise, ResolvesComponents) {
  const normaliseCase cases[] = {
      {"/a/b/../c", 0, "/a/c"},
      {"/a/./b", 0, "/a/b"},
      {"/a//b", 0, "/a/b"},
      {"\\a\\b\\..\\c", 0, "/a/c"},
      {"/a/b/..", 0, "/a"},
      {"/a/.", 0, "/a"},
      {"/a/..", 0, "/"},
      {"/Data/Cust.DBF", 0, "/Data/Cust.DBF"},
      {"/a../b", 0, "/a../b"},
      {"a/../../b", 0, "../b"},
      {"/..", e4nameConflict, "/.."},
      {"/a/../../b", e4nameConflict, "/a/../../b"},
  };
  for (const auto& c : cases) {
    char path[path4size];
    std::snprintf(path, sizeof path, "%s", c.path);
    EXPECT_EQ(path4normalise(path), c.result) << c.path;
    EXPECT_STREQ(path, c.expected) << c.path;
  }
  EXPECT_EQ(path4normalise(nullptr), e4parm);
}

TEST(PathFullName, ResolvesAgainstTheCurrentDirectory) {
  const std::string cwd = currentDirectory();
  const std::string up = parentOf(cwd);
  std::string deep;
  // Sixty steps are meant to exceed the depth of the working directory. They are consumed before
  // the rest is appended, so only "/top.dbf" has to fit, not the whole text.
  for (int i = 0; i < 60; i++) deep += "../";
  const struct {
    std::string name, expected;
  } cases[] = {
      {"/tmp/X.dbf", "/tmp/X.dbf"},
      {"/tmp/a/../Y.DBF", "/tmp/Y.DBF"},
      {"sub\\Cust.dbf", joined(cwd, "sub/Cust.dbf")},
      {"./sub/./x", joined(cwd, "sub/x")},
      {"../up.dbf", joined(up, "up.dbf")},
      {deep + "top.dbf", "/top.dbf"},  // climbing stops at the root
  };
  for (const auto& c : cases) {
    char buffer[path4size];
    ASSERT_EQ(path4fullName(buffer, sizeof buffer, c.name.c_str()), 0) << c.name;
    EXPECT_EQ(std::string(buffer), c.expected) << c.name;
  }
}

TEST(PathFullName, InPlaceAndErrors) {
  char buffer[path4size] = "sub/../In.dbf";
  // Name and buffer are the same memory here: without the copy taken first, reading the current
  // directory would overwrite the name.
  ASSERT_EQ(path4fullName(buffer, sizeof buffer, buffer), 0);
  EXPECT_EQ(std::string(buffer), joined(currentDirectory(), "In.dbf"));

  EXPECT_EQ(path4fullName(nullptr, 10, "x"), e4parm);
  EXPECT_EQ(path4fullName(buffer, sizeof buffer, nullptr), e4parm);
  // The first ".." removes "a" and the second meets the root. Unlike the leading ".." of a
  // relative name, which stop at the root, this is an error in an absolute name.
  EXPECT_EQ(path4fullName(buffer, sizeof buffer, "/a/../../x"), e4nameConflict);

  // 301 characters cannot fit in 258 bytes, and the failure must also clear the earlier result
  // from buffer.
  const std::string longName = "/" + std::string(300, 'n');
  EXPECT_EQ(path4fullName(buffer, sizeof buffer, longName.c_str()), e4parm);
  EXPECT_STREQ(buffer, "");
  // A name that would fit alone but not after the current directory.
  const std::string cwd = currentDirectory();
  // The directory, one separator and this name make 258 characters, one more than the buffer holds
  // beside its NUL.
  const std::string relative(path4size - cwd.size() - 1, 'r');
  EXPECT_EQ(path4fullName(buffer, sizeof buffer, relative.c_str()), e4parm);
  char tiny[3];
  EXPECT_EQ(path4fullName(tiny, sizeof tiny, "x"), e4parm);
  EXPECT_STREQ(tiny, "");
}

// "my.dir/cust" shows that a "." in a directory is no extension. The rows with trailing blanks
// show that these are cut even when the existing extension is kept.
TEST(PathExtension, AddsKeepsOrReplaces) {
  const struct {
    const char* path;
    const char* extension;
    bool replace;
    const char* expected;
  } cases[] = {
      {"cust", "dbf", false, "cust.dbf"},
      {"cust.txt", "dbf", false, "cust.txt"},
      {"cust.txt", "dbf", true, "cust.dbf"},
      {"my.dir/cust", "dbf", false, "my.dir/cust.dbf"},
      {"CUST.DBF", ".fpt", true, "CUST.fpt"},
      {"cust   ", "dbf", false, "cust.dbf"},
      {"cust.txt  ", "dbf", false, "cust.txt"},
      {"cust.txt", "", true, "cust"},
  };
  for (const auto& c : cases) {
    char path[path4size];
    std::snprintf(path, sizeof path, "%s", c.path);
    EXPECT_EQ(path4setExtension(path, sizeof path, c.extension, c.replace), 0) << c.path;
    EXPECT_STREQ(path, c.expected) << c.path;
  }
  // The 9 bytes hold 8 characters and the NUL. With "dbfx" the result needs 4 + 1 + 4 = 9
  // characters and is refused with the path untouched; "dbf" needs 8 and just fits.
  char small[9] = "cust.txt";
  EXPECT_EQ(path4setExtension(small, sizeof small, "dbfx", true), e4parm);
  EXPECT_STREQ(small, "cust.txt");
  EXPECT_EQ(path4setExtension(small, sizeof small, "dbf", true), 0);
  EXPECT_STREQ(small, "cust.dbf");
  EXPECT_EQ(path4setExtension(nullptr, 9, "dbf", true), e4parm);
  EXPECT_EQ(path4setExtension(small, sizeof small, nullptr, true), e4parm);
}

TEST(PathParts, PartDirectoryAndExtension) {
  const char* full = "/d/app/Cust.DBF";
  char buffer[path4size];
  EXPECT_EQ(path4part(buffer, sizeof buffer, full, false, false), 4);
  EXPECT_STREQ(buffer, "Cust");
  EXPECT_EQ(path4part(buffer, sizeof buffer, full, false, true), 8);
  EXPECT_STREQ(buffer, "Cust.DBF");
  EXPECT_EQ(path4part(buffer, sizeof buffer, full, true, false), 11);
  EXPECT_STREQ(buffer, "/d/app/Cust");
  // The "." belongs to the directory "b.c", so cutting the extension must leave "name" whole.
  EXPECT_EQ(path4part(buffer, sizeof buffer, "a\\b.c\\name", false, false), 4);
  EXPECT_STREQ(buffer, "name");
  EXPECT_EQ(path4part(buffer, 3, full, false, true), 2);  // cut
  EXPECT_STREQ(buffer, "Cu");
  EXPECT_EQ(path4part(buffer, 0, full, false, true), e4parm);

  EXPECT_EQ(path4directory(buffer, sizeof buffer, full), 7);
  EXPECT_STREQ(buffer, "/d/app/");
  EXPECT_EQ(path4directory(buffer, sizeof buffer, "Cust.DBF"), 0);
  EXPECT_STREQ(buffer, "");
  // "/d/app/" has 7 characters and needs 8 bytes with the NUL.
  EXPECT_EQ(path4directory(buffer, 7, full), e4parm);  // never cut
  EXPECT_STREQ(buffer, "");

  EXPECT_EQ(path4extensionOf(buffer, sizeof buffer, "/my.dir/cust.dbf"), 3);
  EXPECT_STREQ(buffer, "dbf");
  EXPECT_EQ(path4extensionOf(buffer, sizeof buffer, "/my.dir/cust"), 0);
  EXPECT_STREQ(buffer, "");
  // The extension starts after the first ".", so the full text would be "tar.gz"; a size of 3
  // leaves room for "ta".
  EXPECT_EQ(path4extensionOf(buffer, 3, "x.tar.gz"), 2);
  EXPECT_STREQ(buffer, "ta");
  EXPECT_EQ(path4extensionOf(buffer, 2, "x.dbf"), e4parm);
  EXPECT_EQ(path4extensionOf(nullptr, 10, "x.dbf"), e4parm);
}

// The drive "C:" is passed in each row and must not show in any result. An absolute name drops the
// directory, and a directory that ends in a separator gets no second one.
TEST(PathJoin, DirectoryAndName) {
  const struct {
    const char* directory;
    const char* name;
    const char* expected;
  } cases[] = {
      {"/tmp", "TEMP0001.TMP", "/tmp/TEMP0001.TMP"},
      {"/tmp/", "TEMP0001.TMP", "/tmp/TEMP0001.TMP"},
      {"/tmp", "/abs/x", "/abs/x"},
      {"data", "x", "data/x"},
      {nullptr, "x", "x"},
      {"", "sub\\x", "sub/x"},
  };
  for (const auto& c : cases) {
    char buffer[path4size];
    const int length = path4join(buffer, sizeof buffer, "C:", c.directory, c.name);
    EXPECT_STREQ(buffer, c.expected) << c.name;
    EXPECT_EQ(length, static_cast<int>(std::strlen(c.expected)));
  }
  char small[8];
  // Four characters of directory and one separator leave 7 - 5 = 2 for the name.
  EXPECT_EQ(path4join(small, sizeof small, nullptr, "/tmp", "TEMP0001.TMP"), 7);
  EXPECT_STREQ(small, "/tmp/TE");
  EXPECT_EQ(path4join(small, sizeof small, nullptr, "/tmp", nullptr), e4parm);
}

// Each test gets its own fixture object and so its own directory; files written by one test cannot
// affect the spelling chosen in another.
class CompanionTest : public ::testing::Test {
 protected:
  testkit::TempDir dir;
  std::string companion(const std::string& data, const char* extension) {
    char buffer[path4size];
    EXPECT_EQ(path4companion(buffer, sizeof buffer, dir.file(data).c_str(), extension), 0);
    return buffer;
  }
};

// No companion exists yet, so the result rests on the data file's extension alone. The mixed "Dbf"
// counts as lower case because one small letter is enough.
TEST_F(CompanionTest, TakesTheCaseOfTheDataFileExtension) {
  EXPECT_EQ(companion("CUST.DBF", "fpt"), dir.file("CUST.FPT"));
  EXPECT_EQ(companion("cust.dbf", "CDX"), dir.file("cust.cdx"));
  EXPECT_EQ(companion("cust.Dbf", "fpt"), dir.file("cust.fpt"));
  EXPECT_EQ(companion("noext", "fpt"), dir.file("noext.fpt"));
}

// The order of the writes matters: first only "cust.FPT" exists and is taken, then "cust.fpt"
// appears beside it and wins. This needs a file system that tells the two names apart.
TEST_F(CompanionTest, FallsBackToTheOtherCaseWhenOnlyThatExists) {
  testkit::writeFile(dir.file("cust.FPT"), "x");
  EXPECT_EQ(companion("cust.dbf", "fpt"), dir.file("cust.FPT"));
  testkit::writeFile(dir.file("cust.fpt"), "x");
  EXPECT_EQ(companion("cust.dbf", "fpt"), dir.file("cust.fpt"));
  testkit::writeFile(dir.file("ORDERS.cdx"), "x");
  EXPECT_EQ(companion("ORDERS.DBF", ".cdx"), dir.file("ORDERS.cdx"));
}

TEST_F(CompanionTest, BadArguments) {
  char buffer[8];
  // The data path itself is longer than the 7 characters available, so the call fails before any
  // extension is replaced.
  EXPECT_EQ(path4companion(buffer, sizeof buffer, "/long/path.dbf", "fpt"), e4parm);
  EXPECT_EQ(path4companion(buffer, sizeof buffer, nullptr, "fpt"), e4parm);
  EXPECT_EQ(path4companion(buffer, sizeof buffer, "a.dbf", nullptr), e4parm);
  EXPECT_EQ(path4companion(buffer, sizeof buffer, "a.dbf", "fpt"), 0);
  EXPECT_STREQ(buffer, "a.fpt");
}

}  // namespace

/*
 * Checks the Windows path rules without asking the host system, by handing path4winFullName a
 * made-up set of drives. Tables of inputs and expected texts drive the full-name, normalise,
 * extension, join and base-empty calls. The full-name table goes through a helper that folds a
 * failure code into the returned string, while the error cases call the routine directly where the
 * state of the buffer afterwards matters.
 */
#include "support/path4win.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "engine/error4.h"
#include "support/path4.h"

namespace {

// Drive C is current at C:\APP (given back with its drive prefix); D stands
// at \WORK (given back without one); every other drive cannot be read.
bool fakeCurrentDirectory(void*, int drive, char* buffer, size_t size) {
  // Drives count from 1 = A, so 3 is C and 4 is D. One answer has a drive prefix and the other has
  // none, so both branches of the prefix handling in path4winFullName are run.
  const char* text = drive == 3 ? "C:\\APP" : drive == 4 ? "\\WORK" : nullptr;
  if (text == nullptr || std::strlen(text) >= size) return false;
  std::snprintf(buffer, size, "%s", text);
  return true;
}

const path4winSystem kSystem{3, fakeCurrentDirectory, nullptr};

// On failure the text is "error " and the code, so a wrong refusal shows up as a readable mismatch
// in a table. The code itself goes to result when the caller wants it.
std::string fullName(const char* name, int* result = nullptr) {
  char buffer[path4size];
  const int r = path4winFullName(kSystem, buffer, sizeof buffer, name);
  if (result) *result = r;
  return r == 0 ? buffer : "error " + std::to_string(r);
}

TEST(WindowsPathFullName, FollowsTheDriveAndDirectoryRules) {
  const struct {
    const char* name;
    const char* expected;
  } cases[] = {
      {"data\\cust.dbf", "C:\\APP\\DATA\\CUST.DBF"},
      {"cust", "C:\\APP\\CUST"},
      {"..\\cust.dbf", "C:\\CUST.DBF"},
      {"..\\..\\..\\cust.dbf", "C:\\CUST.DBF"},  // never above the drive
      {"d:cust.dbf", "D:\\WORK\\CUST.DBF"},
      {"D:..\\x", "D:\\X"},
      {"\\x\\y.dbf", "C:\\X\\Y.DBF"},
      {"e:\\a\\b\\..\\c.dbf", "E:\\A\\C.DBF"},
      {"c:\\a\\.\\b", "C:\\A\\B"},
      {"\\\\server\\share\\dir\\..\\f.dbf", "\\\\SERVER\\SHARE\\F.DBF"},
      {".\\sub\\x", "C:\\APP\\SUB\\X"},
  };
  for (const auto& c : cases) EXPECT_EQ(fullName(c.name), c.expected) << c.name;
}

TEST(WindowsPathFullName, Errors) {
  int result = 0;
  fullName("f:x", &result);  // drive F's directory cannot be read
  EXPECT_EQ(result, e4parm);
  // A full path that climbs past its root is refused, whereas the relative "..\..\..\cust.dbf" of
  // the table above stops at the drive.
  fullName("c:\\..\\x", &result);
  EXPECT_EQ(result, e4nameConflict);
  // "C:\APP" takes 6 characters and fits in 8, but "C:\APP\DATA\X" does not. The failure therefore
  // comes after text was already stored, and the buffer must still end up empty.
  char small[8];
  EXPECT_EQ(path4winFullName(kSystem, small, sizeof small, "data\\x"), e4parm);
  EXPECT_STREQ(small, "");
  EXPECT_EQ(path4winFullName(kSystem, small, sizeof small, nullptr), e4parm);
  // Drive 0 lies outside 1 to 26, and "x" names no drive, so the current one is needed and
  // refused.
  const path4winSystem noDrive{0, fakeCurrentDirectory, nullptr};
  EXPECT_EQ(path4winFullName(noDrive, small, sizeof small, "x"), e4parm);
  // Name and buffer are the same memory here; this works only because the routine copies the name
  // before it empties the buffer.
  char buffer[path4size] = "data\\..\\in.dbf";
  ASSERT_EQ(path4winFullName(kSystem, buffer, sizeof buffer, buffer), 0);
  EXPECT_STREQ(buffer, "C:\\APP\\IN.DBF");
}

TEST(WindowsPathNormalise, ResolvesAndUpperCases) {
  // A leading ".." in a relative path has nothing before it to remove and stays. In the two
  // conflict cases the expected text equals the input, since the path must survive a refusal.
  const struct {
    const char* path;
    int result;
    const char* expected;
  } cases[] = {
      {"C:\\A\\B\\..\\C", 0, "C:\\A\\C"},
      {"c:\\a\\.\\b", 0, "C:\\A\\B"},
      {"C:\\A\\..", 0, "C:\\A\\.."},  // only a ".." followed by "\" resolves
      {"..\\X", 0, "..\\X"},
      {"C:\\A\\..\\..\\X", e4nameConflict, "C:\\A\\..\\..\\X"},
      {"C:\\ABC..\\X", e4nameConflict, "C:\\ABC..\\X"},
  };
  for (const auto& c : cases) {
    char path[path4size];
    std::snprintf(path, sizeof path, "%s", c.path);
    EXPECT_EQ(path4winNormalise(path), c.result) << c.path;
    EXPECT_STREQ(path, c.expected) << c.path;
  }
}

TEST(WindowsPathExtension, UpperCasesAndIgnoresDotsInDirectories) {
  // A dot counts as the start of an extension only in the last component, which begins after a "\"
  // or a ":". So "my.dir" does not stop "cust" from getting ".DBF", while "cust.txt" keeps its own
  // unless replace is set.
  const struct {
    const char* path;
    bool replace;
    const char* expected;
  } cases[] = {
      {"cust", false, "CUST.DBF"},
      {"c:\\my.dir\\cust", false, "C:\\MY.DIR\\CUST.DBF"},
      {"cust.txt", false, "CUST.TXT"},
      {"cust.txt", true, "CUST.DBF"},
      {"c:cust", false, "C:CUST.DBF"},
  };
  for (const auto& c : cases) {
    char path[path4size];
    std::snprintf(path, sizeof path, "%s", c.path);
    EXPECT_EQ(path4winSetExtension(path, sizeof path, "dbf", c.replace), 0);
    EXPECT_STREQ(path, c.expected) << c.path;
  }
}

TEST(WindowsPathParts, PartDirectoryExtensionAndJoin) {
  const char* full = "C:\\APP\\cust.dbf";
  char buffer[path4size];
  path4winPart(buffer, sizeof buffer, full, false, false);
  EXPECT_STREQ(buffer, "CUST");
  path4winPart(buffer, sizeof buffer, full, false, true);
  EXPECT_STREQ(buffer, "CUST.DBF");
  path4winPart(buffer, sizeof buffer, full, true, false);
  EXPECT_STREQ(buffer, "C:\\APP\\CUST");
  // The result is the length of the directory part with its ending kept: "C:\APP\" has 7
  // characters, and "C:" in the next case has 2.
  EXPECT_EQ(path4winDirectory(buffer, sizeof buffer, full), 7);
  EXPECT_STREQ(buffer, "C:\\APP\\");
  EXPECT_EQ(path4winDirectory(buffer, sizeof buffer, "c:cust.dbf"), 2);
  EXPECT_STREQ(buffer, "C:");
  EXPECT_EQ(path4winExtensionOf(buffer, sizeof buffer, "C:\\MY.DIR\\CUST.DBF"), 3);
  EXPECT_STREQ(buffer, "DBF");

  // A directory gives the same text with or without its leading "\". In the "D:x" case only the
  // given drive is dropped; the directory still goes in front of the name.
  const struct {
    const char* drive;
    const char* directory;
    const char* name;
    const char* expected;
  } joins[] = {
      {"C:", "APP", "cust.dbf", "C:\\APP\\CUST.DBF"},
      {"C:", "\\APP", "cust.dbf", "C:\\APP\\CUST.DBF"},
      {"C:", nullptr, "\\x", "C:\\X"},
      {"C:", "APP", "D:x", "\\APP\\D:X"},  // a name with its own drive drops the given one
      {"CC:", nullptr, "x", "X"},          // a drive is exactly two characters
      {nullptr, nullptr, "x", "X"},
  };
  for (const auto& j : joins) {
    path4winJoin(buffer, sizeof buffer, j.drive, j.directory, j.name);
    EXPECT_STREQ(buffer, j.expected) << j.name;
  }
  // Of the 5 usable characters "C:\" takes 3 and "AP" the other 2. The separator and "X" then find
  // no room, and the call still returns a length rather than an error.
  char small[6];
  EXPECT_EQ(path4winJoin(small, sizeof small, "C:", "APP", "X"), 5);
  EXPECT_STREQ(small, "C:\\AP");
}

// Names that name no file of their own; "\" and ":" end components.
TEST(WindowsPathParts, BaseEmpty) {
  const struct {
    const char* name;
    bool empty;
  } cases[] = {
      {"C:\\DATA\\.DBF", true}, {"C:", true},       {"C:\\DATA\\..", true}, {"C:\\DATA\\ ", true},
      {"C:.", true},            {"C:X.DBF", false}, {"\\\\SRV\\A", false},  {"DATA/.DBF", false},
      {"C:\\DATA\\A.DBF", false},
  };
  for (const auto& c : cases) EXPECT_EQ(path4winBaseEmpty(c.name), c.empty) << c.name;
  EXPECT_FALSE(path4winBaseEmpty(nullptr));
}

}  // namespace

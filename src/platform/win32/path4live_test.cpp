// The Windows path rules as the live ones of the Windows build: over this
// process's current drive and directory, with "/" taken as "\".
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "support/path4.h"

namespace {

// Only ASCII letters are changed, so the expectations hold when the current directory's other
// characters are left alone by the path routines.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

TEST(LivePaths, NamesResolveAgainstTheCurrentDriveAndDirectory) {
  char current[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryA(sizeof current, current), 0u);
  std::string base = upper(current);
  // A drive's root such as "C:\" already ends in a separator; deeper directories do not.
  if (base.back() != '\\') base += '\\';
  const std::string drive = base.substr(0, 2);
  // In order: a plain relative name, one with ".." folded away, two rooted names that take only
  // the current drive, and one that names its own drive and ignores the current one.
  struct Case {
    const char* name;
    std::string full;
  } cases[] = {
      {"people.dbf", base + "PEOPLE.DBF"},
      {"data/sub/../people.dbf", base + "DATA\\PEOPLE.DBF"},
      {"/top/people", drive + "\\TOP\\PEOPLE"},
      {"\\top\\.\\people", drive + "\\TOP\\PEOPLE"},
      {"q:\\x/y.dbf", "Q:\\X\\Y.DBF"},
  };
  for (const Case& c : cases) {
    char buffer[path4size];
    ASSERT_EQ(path4fullName(buffer, sizeof buffer, c.name), 0) << c.name;
    EXPECT_EQ(std::string(buffer), c.full) << c.name;
  }
}

TEST(LivePaths, PartsExtensionsAndCompanionsFollowTheWindowsRules) {
  char buffer[path4size];
  ASSERT_GE(path4part(buffer, sizeof buffer, "c:/data/people.dbf", false, false), 0);
  EXPECT_STREQ(buffer, "PEOPLE");
  ASSERT_GE(path4directory(buffer, sizeof buffer, "c:/data/people.dbf"), 0);
  EXPECT_STREQ(buffer, "C:\\DATA\\");
  char path[path4size] = "c:/data/people";
  // With replace false the extension is still added, because the name has none yet.
  ASSERT_EQ(path4setExtension(path, sizeof path, "dbf", false), 0);
  EXPECT_STREQ(path, "C:\\DATA\\PEOPLE.DBF");
  // Here dbf is already present and gives way to fpt.
  ASSERT_EQ(path4companion(buffer, sizeof buffer, "C:\\DATA\\people.dbf", "fpt"), 0);
  EXPECT_STREQ(buffer, "C:\\DATA\\PEOPLE.FPT");
  ASSERT_GE(path4join(buffer, sizeof buffer, "D:", "data/sub", "people.dbf"), 0);
  EXPECT_STREQ(buffer, "D:\\DATA\\SUB\\PEOPLE.DBF");
}

}  // namespace

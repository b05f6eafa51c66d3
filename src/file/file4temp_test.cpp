#include <ctime>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "file/file4fixture.h"
#include "support/service4.h"

namespace fs = std::filesystem;

namespace {

std::string tempNameAt(std::time_t seconds) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04d", static_cast<int>(seconds % 10000));
  return std::string("TEMP") + digits + ".TMP";
}

}  // namespace

using FileTemp = FileTest;

TEST_F(FileTemp, DirectoryComesFromTmpdirThenTempThenTmp) {
  testkit::TempDir a, b, c;
  const std::string bSlashed = b.path() + "/";
  struct Case {
    const char *tmpdir, *temp, *tmp;
    const std::string& expected;
  } cases[] = {
      {a.path().c_str(), b.path().c_str(), c.path().c_str(), a.path()},
      {nullptr, bSlashed.c_str(), c.path().c_str(), b.path()},
      {nullptr, nullptr, c.path().c_str(), c.path()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.expected);
    TempEnvironment env(k.tmpdir, k.temp, k.tmp);
    file4 file;
    ASSERT_EQ(file4tempMake(&file, &engine, false), 0);
    const fs::path made(file.name);
    EXPECT_EQ(made.parent_path(), fs::path(k.expected));
    EXPECT_TRUE(std::regex_match(made.filename().string(), std::regex("TEMP[0-9]{4}\\.TMP")));
    EXPECT_EQ(file.nameOwned, 1);
    EXPECT_EQ(file.shareMode, 1);
    EXPECT_EQ(file.deleteOnClose, 0);
    const std::string kept = file.name;
    EXPECT_EQ(file4release(&file), 0);
    EXPECT_TRUE(testkit::fileExists(kept));
    fs::remove(kept);
  }
  // The settings the call changes for itself are back as they were.
  EXPECT_EQ(engine.createFailureIsError, 1);
  EXPECT_EQ(engine.shareMode, 0);
  EXPECT_EQ(engine.keepExistingOnCreate, 1);
}

TEST_F(FileTemp, WithoutAnyVariableTheCurrentDirectoryIsUsed) {
  TempEnvironment env(nullptr, nullptr, nullptr);
  const fs::path previous = fs::current_path();
  fs::current_path(dir.path());
  file4 file;
  const int result = file4tempMake(&file, &engine, true);
  const std::string made = result == 0 ? file.name : "";
  const bool existed = testkit::fileExists(dir.path() + "/" + made);
  file4release(&file);
  fs::current_path(previous);
  ASSERT_EQ(result, 0);
  EXPECT_TRUE(std::regex_match(made, std::regex("TEMP[0-9]{4}\\.TMP")));
  EXPECT_TRUE(existed);
  EXPECT_FALSE(testkit::fileExists(dir.path() + "/" + made));  // deleted on close
}

TEST_F(FileTemp, CreateWithoutANameMakesATemporaryFileThatMayDeleteItself) {
  TempEnvironment env(dir.path().c_str(), nullptr, nullptr);
  engine.deleteCreatedOnClose = 1;
  file4 file;
  ASSERT_EQ(file4createPath(&file, &engine, nullptr, false), 0);
  const std::string made = file.name;
  EXPECT_EQ(file.deleteOnClose, 1);
  EXPECT_EQ(file4store(&file, 0, "spill", 5), 0);
  EXPECT_EQ(testkit::readFile(made), "spill");
  EXPECT_EQ(file4release(&file), 0);
  EXPECT_FALSE(testkit::fileExists(made));
  EXPECT_EQ(file4tempMake(nullptr, &engine, false), e4parmNull);
  EXPECT_EQ(file4tempMake(&file, nullptr, false), e4parmNull);
}

// The names of the next seconds are taken by a file and by a link to a
// victim file: both stay as they are, and the new file gets a free name
// once the clock has moved past them.
TEST_F(FileTemp, TakenNamesAreNeverReplacedNorFollowed) {
  TempEnvironment env(dir.path().c_str(), nullptr, nullptr);
  engine.keepExistingOnCreate = 0;  // even so, a temporary file replaces nothing
  const std::string victim = makeFile("victim", "precious");
  const std::time_t now = std::time(nullptr);
  const std::string taken = path(tempNameAt(now).c_str());
  const std::string linked = path(tempNameAt(now + 1).c_str());
  testkit::writeFile(taken, "someone else's");
  fs::create_symlink(victim, linked);

  file4 file;
  ASSERT_EQ(file4tempMake(&file, &engine, true), 0);
  const std::string made = file.name;
  EXPECT_NE(made, taken);
  EXPECT_NE(made, linked);
  EXPECT_EQ(file4store(&file, 0, "mine", 4), 0);
  EXPECT_EQ(file4release(&file), 0);

  EXPECT_EQ(testkit::readFile(taken), "someone else's");
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_EQ(testkit::readFile(victim), "precious");
  EXPECT_EQ(engine.keepExistingOnCreate, 0);
  EXPECT_EQ(engine.lastError, 0);
}

namespace {

int gPumpCalls = 0;
void countPump() { gPumpCalls++; }

// Counts the waits of message4pump while it lives.
class PumpCounter {
 public:
  PumpCounter() : previous_(message4setPumpHook(countPump)) { gPumpCalls = 0; }
  ~PumpCounter() { message4setPumpHook(previous_); }

 private:
  message4pumpHook previous_;
};

}  // namespace

// Many scratch files made at once, all still open, get names of their own
// without a single wait.
TEST_F(FileTemp, FilesMadeAtOnceGetDistinctNamesWithoutWaiting) {
  TempEnvironment env(dir.path().c_str(), nullptr, nullptr);
  PumpCounter pump;
  constexpr int count = 300;
  std::vector<file4> files(count);
  std::set<std::string> names;
  for (file4& file : files) {
    ASSERT_EQ(file4tempMake(&file, &engine, true), 0);
    const std::string name = fs::path(file.name).filename().string();
    EXPECT_TRUE(std::regex_match(name, std::regex("TEMP[0-9]{4}\\.TMP"))) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), static_cast<size_t>(count));
  EXPECT_EQ(gPumpCalls, 0);
  for (file4& file : files) EXPECT_EQ(file4release(&file), 0);
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

// With every name but one taken, that one is found at once; with every
// name taken the answer is -20 and nothing is replaced.
TEST_F(FileTemp, TakenNamesMoveOnToTheNextNumber) {
  TempEnvironment env(dir.path().c_str(), nullptr, nullptr);
  PumpCounter pump;
  const std::string free = "TEMP4321.TMP";
  for (int i = 0; i < 10000; i++) {
    const std::string name = tempNameAt(i);
    if (name != free) testkit::writeFile(path(name.c_str()), "taken");
  }
  file4 file;
  ASSERT_EQ(file4tempMake(&file, &engine, false), 0);
  EXPECT_EQ(fs::path(file.name).filename().string(), free);
  EXPECT_EQ(file4release(&file), 0);

  file4 refused;
  EXPECT_EQ(file4tempMake(&refused, &engine, true), e4create);
  EXPECT_EQ(engine.lastError, e4create);
  EXPECT_EQ(gPumpCalls, 0);
  EXPECT_EQ(testkit::readFile(path("TEMP0000.TMP")), "taken");
  EXPECT_EQ(testkit::readFile(path("TEMP9999.TMP")), "taken");
  EXPECT_EQ(testkit::readFile(path(free.c_str())), "");
}

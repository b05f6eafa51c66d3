// Allocation-failure sweep of the commands: for each command of every
// family, each engine allocation it makes fails in turn. The command must
// answer what it answers without the failure or one of its failure answers
// (never a false success), leave no engine error behind, and leave the
// files as a failure may: every record as it was before the command or as
// the command makes it, and nothing else. The engine serves the next
// commands as usual, and the sanitizer build checks that nothing leaks.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "commands/commandState.h"
#include "commands/tableCommandTesting.h"
#include "engine/engine4.h"
#include "kit/testkit.h"
#include "support/mem4.h"

namespace {

using commandTesting::run;
using commandTesting::runArgs;
using args4 = std::vector<std::string>;

// One command to sweep: the commands that set the scene (not failed), the
// command itself and the answers a failed allocation may give besides the
// answer of a run without failures.
struct sweepCase {
  const char* name;
  std::vector<args4> scene;
  args4 command;
  std::set<std::string> failures;
};

class AllocationSweep : public tableCommandTesting::notesFixture {
 protected:
  void SetUp() override {
    tableCommandTesting::notesFixture::SetUp();
    makeNotes(4, 4);
    addIndexed();
  }

  // Puts the starting files back and sets the case's scene.
  void restore(const sweepCase& c) {
    notesFixture::restore();
    for (const args4& a : c.scene) ASSERT_NE(runArgs(a), "") << a[0];
  }

  // Sweeps c: the allocations it makes, each failed in turn. The number of
  // allocations failed.
  long sweep(const sweepCase& c) {
    restore(c);
    const std::vector<std::string> before = records();
    restore(c);
    const long start = mem4allocations();
    const std::string success = runArgs(c.command);
    const long allocations = mem4allocations() - start;
    std::printf("  %-24s answers %.20s; %ld allocations failed in turn\n", c.name, success.c_str(), allocations);
    const std::vector<std::string> after = records();
    for (long nth = 1; nth <= allocations; nth++) {
      SCOPED_TRACE(std::string(c.name) + ", allocation " + std::to_string(nth) + " of " +
                   std::to_string(allocations));
      restore(c);
      mem4failNth(nth);
      const std::string answer = runArgs(c.command);
      mem4failNth(0);
      EXPECT_TRUE(answer == success || c.failures.count(answer) > 0) << "answer " << answer;
      EXPECT_EQ(commandEngine().lastError, 0);
      const std::vector<std::string> now = records();
      const std::vector<std::string>& like = now.size() == before.size() ? before : after;
      EXPECT_EQ(now.size(), like.size()) << "record count";
      if (now.size() != like.size()) continue;
      for (size_t r = 0; r < now.size(); r++)
        EXPECT_TRUE(now[r] == like[r] || (r < after.size() && now[r] == after[r]) ||
                    (r < before.size() && now[r] == before[r]))
            << "record " << r + 1 << ": " << now[r];
    }
    return allocations;
  }
};

TEST_F(AllocationSweep, EveryCommandFamily) {
  const args4 open = {"3", path("notes")};
  const args4 onThree = {"10", "3"};
  const args4 small = {"3", path("small")};
  const std::set<std::string> memory = {"-900"};
  // A field's value text that cannot be made answers as an unknown field.
  const std::set<std::string> fieldText = {"-900", "-4"};
  const sweepCase cases[] = {
      // Tables.
      {"start and open", {{"2"}}, open, {"-900", "-120"}},
      {"start and create", {{"2"}}, {"33", path("fresh"), "2", "NAME,C,10,NOTES,M", "F"}, {"-100", "-900"}},
      {"open", {}, open, {"-900", "-120"}},
      {"open exclusive", {{"70", "X"}}, open, {"-900", "-120"}},
      {"test open", {}, {"43", path("notes")}, {"-900", "-120"}},
      {"create", {}, {"33", path("fresh"), "2", "NAME,C,10,NOTES,M", "F"}, {"-100", "-900"}},
      {"close", {open, onThree, {"26", "NAME"}}, {"4", "1"}, memory},
      {"close all", {open}, {"6"}, memory},
      {"lock record", {open, onThree}, {"71"}, memory},
      {"lock table", {open}, {"72"}, memory},
      {"unlock", {open, {"72"}}, {"73"}, memory},
      {"delete range", {open}, {"15", "1", "6"}, memory},
      {"recall range", {open}, {"16", "1", "6"}, memory},
      {"zap range", {open}, {"17", "2", "3"}, memory},
      {"pack", {open}, {"18"}, memory},
      {"pack exclusive", {{"70", "X"}, open}, {"18"}, memory},
      // Indexes.
      {"open with its index", {}, small, {"-900", "-120"}},
      {"open index", {small}, {"7", path("other")}, {"-900", "-120"}},
      {"close index", {small, {"7", path("other")}}, {"8", "1"}, memory},
      {"select tag", {small}, {"9", "QTY"}, memory},
      {"seek", {small, {"9", "NAME"}}, {"13", "Name30x"}, memory},
      {"seek a date key", {small, {"9", "SN"}}, {"13", "20010101NAME4"}, memory},
      {"skip in tag order", {small, {"9", "QTY"}, {"11"}}, {"14", "5"}, memory},
      {"count in tag order", {small, {"9", "SN"}}, {"96"}, memory},
      // Navigation.
      {"go", {open}, {"10", "5"}, memory},
      {"top", {open}, {"11"}, memory},
      {"bottom", {open}, {"12"}, memory},
      {"skip", {open, onThree}, {"14", "2"}, memory},
      {"record count", {open}, {"19"}, memory},
      {"is deleted", {open}, {"20", "4"}, memory},
      {"count records", {open}, {"96"}, memory},
      // Fields and records.
      {"read field", {open, onThree}, {"26", "NAME"}, fieldText},
      {"read field by number", {open, onThree}, {"27", "2"}, fieldText},
      {"read memo", {open, onThree}, {"24", "NOTES"}, {"-900", "-140"}},
      {"write memo", {open, onThree}, {"25", "NOTES", std::string(300, 'm')}, memory},
      {"read record", {open, onThree}, {"28", "RS"}, memory},
      {"read record to globals", {open, onThree}, {"28", "G"}, {"-900", "-140", "-4"}},
      {"describe fields", {open}, {"29"}, memory},
      {"write record", {open, onThree}, {"30", "T", "3", "NAME,changed\rAGE,77"}, memory},
      {"append record", {open}, {"30", "T", "7", "NAME,added\rNOTES,new memo"}, memory},
      {"append exclusive", {{"70", "X"}, open}, {"30", "T", "7", "NAME,added\rNOTES,new memo"}, memory},
      {"sum", {open}, {"22", "AGE"}, fieldText},
      {"locate", {open}, {"35", "AGE > 30 .AND. .NOT. DELETED()"}, {"-900", "-530"}},
      {"search memo", {open}, {"40", "NOTES", "record 5"}, {"-140"}},
      {"columns to globals", {open}, {"97", "gA,NAME\rgB,AGE", "6"}, memory},
      // Texts.
      {"scramble", {}, {"38", "a secret text", "key"}, memory},
      {"translate", {}, {"48", "abc", std::string(256, 'x')}, memory},
      {"upper case", {}, {"49", "abc"}, memory},
      {"pad lines", {}, {"98", "a\rbb", "4", "*", "L"}, memory},
      {"join lines", {}, {"99", "a\rb", "c\rd"}, memory},
      {"repeat text", {}, {"100", "ab", "3"}, memory},
  };
  long failed = 0;
  for (const sweepCase& c : cases) {
    failed += sweep(c);
  }
  // The sweep reached the engine's allocations (starting and opening alone
  // make dozens).
  EXPECT_GT(failed, 50);
  std::printf("allocation sweep: %zu commands, %ld allocations failed\n", std::size(cases), failed);
}

}  // namespace

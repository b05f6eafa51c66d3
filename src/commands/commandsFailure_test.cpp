// Engine steps that fail inside a command are answered with their mapped
// code, never as success; damaged tables and random arguments over real
// tables answer codes and never crash.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "commands/commandState.h"
#include "commands/memoryGlobals.h"
#include "commands/tableCommandTesting.h"
#include "engine/engine4.h"
#include "kit/testkit.h"
#include "support/byte4.h"
#include "support/mem4.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;
using commandTesting::codeText;

using commandTesting::run;
using commandTesting::runArgs;

class CommandFailures : public tableCommandTesting::fixture {};

TEST_F(CommandFailures, RefusedChangesAreAnsweredAsErrors) {
  createOpen("notes", 2, "NAME,C,5,NOTES,M");
  append("NAME,a");
  append("NAME,b");
  ASSERT_EQ(run(goRecord, {"1"}), "0");
  // Editing now needs a record lock, which nobody took.
  commandEngine().requireLockToEdit = 1;
  struct refusedCase {
    std::vector<std::string> args;
    std::string answer;
  } cases[] = {
      {{codeText(writeMemo), "NOTES", "text"}, "-400"},
      {{codeText(deleteRange), "1", "2"}, "-400"},
      {{codeText(writeRecord), "T", "1", "NAME,x"}, "-400"},
  };
  for (const refusedCase& c : cases) {
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(runArgs(c.args), c.answer);
    EXPECT_EQ(globals.text("gDBErrorFlag"), c.answer);
    EXPECT_EQ(commandEngine().lastError, 0);
  }
  commandEngine().requireLockToEdit = 0;
  EXPECT_EQ(run(isDeleted, {"1"}), "N");
  EXPECT_EQ(run(readMemo, {"NOTES"}), answerOf(codeMemoRead));
  EXPECT_EQ(run(readField, {"NAME"}), "a");
}

TEST_F(CommandFailures, BadInputLeavesFlagAndTrace) {
  tenPeople();
  struct badCase {
    std::vector<std::string> args;
    std::string answer, trace;
  } cases[] = {
      {{codeText(goRecord)}, answerOf(codeParameter), "PC:0HXN7IP:720"},
      {{codeText(goRecord), "two"}, answerOf(codeParameter), "PC:0HXN7IP:720"},
      {{codeText(goRecord), "12"}, "-140", "PC:N70HXN140IP:720"},
      {{codeText(skip), "0"}, answerOf(codeNoCurrent), "PC:0HXN5IP:720"},
      {{codeText(readField), "NOPE"}, answerOf(codeFieldName), "PC:0HXN4IP:720"},
      {{codeText(sumField), "NAME"}, answerOf(codeNotNumericField), "PC:0HXN6IP:720"},
      {{codeText(selectTable), "9"}, answerOf(codeBadId), "PC:0HXN240IP:720"},
      {{codeText(openTable), "x", "ab"}, answerOf(codePrefixShort), "PC:0HXN962IP:720"},
      {{codeText(readRecord), "d"}, answerOf(codeOptionLetters), "PC:0HXN963IP:720"},
      {{codeText(createTable), path("bad"), "1", "A,Q", "T"}, answerOf(codeCreate), "PC:0HXN100IP:720"},
      {{codeText(lockRecord)}, answerOf(codeParameter), "PC:N930HXN7IP:720"},  // after the failed move: no current record
  };
  for (const badCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    EXPECT_EQ(runArgs(c.args), c.answer);
    EXPECT_EQ(globals.text("gDBErrorFlag"), c.answer);
    EXPECT_EQ(globals.text("gDBTraceTemp"), c.trace);
  }
}

TEST_F(CommandFailures, DamagedTablesAnswerCodes) {
  struct damageCase {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"short", std::string("\x03\x7a\x0c\x16", 4)},
      {"headerTooShort", std::string("\x03\x7a\x0c\x16\x00\x00\x00\x00\x10\x00\x01\x00", 12) + std::string(20, '\0') + "\r"},
  };
  for (const damageCase& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::writeFile(path(std::string(c.name) + ".dbf"), c.bytes);
    const std::string answer = run(openTable, {path(c.name)});
    EXPECT_LT(std::stoi(answer), 0);
    EXPECT_EQ(globals.text("gDBErrorFlag"), answer);
    EXPECT_NE(globals.text("gDBTraceTemp"), "");
    EXPECT_EQ(run(testOpen, {path(c.name)}), answer);
    EXPECT_EQ(commandEngine().tables.count, 0u);
  }
}

// Every allocation of an open and of a create failing in turn:
// the command answers an error or succeeds, and the next commands work.
TEST_F(CommandFailures, FailedAllocationsLeaveTheCommandsUsable) {
  tenPeople();
  ASSERT_EQ(run(closeAll), "0");
  struct stepCase {
    std::vector<std::string> args;
    std::string success, failure;
  } cases[] = {
      {{codeText(openTable), path("people")}, "1", "-900"},
      {{codeText(createTable), path("fresh"), "2", "NAME,C,10,NOTES,M", "F"}, "1", "-100"},
  };
  for (const stepCase& c : cases) {
    int failures = 0;
    for (long nth = 1; nth <= 40; nth++) {
      SCOPED_TRACE(c.args[0] + " allocation " + std::to_string(nth));
      run(closeAll);
      mem4failNth(nth);
      const std::string answer = runArgs(c.args);
      mem4failNth(0);
      EXPECT_EQ(commandEngine().lastError, 0);
      EXPECT_TRUE(answer == c.success || answer == c.failure) << answer;
      if (answer == c.failure) failures++;
      EXPECT_EQ(run(closeAll), "0");
      EXPECT_EQ(run(openTable, {path("people")}), "1");
    }
    EXPECT_GT(failures, 0) << c.args[0];
  }
}

// Random arguments for the table, navigation and field commands over real
// tables: nothing may crash or leave an engine error behind.
TEST_F(CommandFailures, RandomArgumentsOverRealTables) {
  std::mt19937 random(7122026);
  // Closing commands (4, 6) are rare, so most calls meet an open table.
  const std::vector<int> codes = {3,  5,  10, 11, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 24, 25,
                                  26, 27, 28, 29, 30, 33, 35, 36, 40, 43, 70, 71, 72, 73, 96, 97};
  const std::vector<std::string> words = {
      "NAME", "AGE", "NOTES", "people", "notes", "G", "GE", "C", "D", "E", "T", "RS", "RW", "X",
      "1", "2", "0", "-1", "11", "99999", "3.5", "AGE > 3", "NAME,zz\rAGE,4", "gA,NAME\rgB,AGE",
      "gA,notes->NOTES", "NAME,C,4", "", "k", "x,y", "AGE = ", "NOTES,long memo text"};
  auto word = [&]() {
    const unsigned pick = random() % 10;
    if (pick < 7) return words[random() % words.size()];
    if (pick < 8) return path(words[random() % 5]);
    std::string text(random() % 40, ' ');
    for (char& ch : text) ch = static_cast<char>(1 + random() % 255);
    return text;
  };
  for (int round = 0; round < 4000; round++) {
    if (round % 400 == 0) {
      run(closeAll);
      commandEngine().keepExistingOnCreate = 0;
      tenPeople();
      createOpen("notes", 2, "NAME,C,5,NOTES,M");
      append("NAME,a");
    }
    if (::currentTable() == nullptr) run(openTable, {path(random() % 2 ? "people" : "notes")});
    const int code = random() % 50 == 0 ? (random() % 2 ? 4 : 6) : codes[random() % codes.size()];
    std::vector<std::string> args = {std::to_string(code)};
    const int extra = static_cast<int>(random() % 5);
    for (int i = 0; i < extra; i++) args.push_back(word());
    SCOPED_TRACE("round " + std::to_string(round) + " code " + args[0]);
    const std::string answer = runArgs(args);
    ASSERT_EQ(answer.find('\0'), std::string::npos);
    ASSERT_EQ(commandEngine().lastError, 0);
    commandEngine().lockRetryCount = 1;
  }
}

}  // namespace

// Walks through the order of an index that no longer agrees with the
// records (another program removed a record without touching the index)
// end instead of going round for ever.
TEST_F(CommandFailures, WalksOverAnIndexThatDisagreesWithTheRecordsEnd) {
  for (const char* name : {"small.dbf", "small.fpt", "small.cdx"})
    testkit::copyTestData(std::string("cdx/") + name, dir.path());
  // Record 5 taken out of the file as a pack elsewhere would do it.
  std::string bytes = testkit::readFile(path("small.dbf"));
  const uint32_t headerLength = byte4le16(bytes.data() + 8), recordLength = byte4le16(bytes.data() + 10);
  const uint32_t records = byte4le32(bytes.data() + 4);
  bytes.erase(headerLength + 4 * recordLength, recordLength);
  byte4putLe32(bytes.data() + 4, records - 1);
  testkit::writeFile(path("small.dbf"), bytes);

  ASSERT_EQ(run({"3", path("small")}), "1");
  ASSERT_EQ(run({"9", "SN"}), "0");
  EXPECT_EQ(run({"96"}), "-320");
  ASSERT_EQ(run({"11"}), "0");
  EXPECT_EQ(run({"35", "QTY < 0"}), "-320");
  // In record order both walks go through as usual.
  ASSERT_EQ(run({"9", ""}), "0");
  EXPECT_EQ(run({"96"}), std::to_string(records - 1));
  ASSERT_EQ(run({"11"}), "0");
  EXPECT_EQ(run({"35", "QTY < 0"}), "3");
}

// Skips by counts beyond 32 bits (held as the nearest 32-bit limit) in the
// order of a descending tag reach the first or the last record.
TEST_F(CommandFailures, HugeSkipsInADescendingOrderStopAtTheEnds) {
  for (const char* name : {"small.dbf", "small.fpt", "small.cdx"})
    testkit::copyTestData(std::string("cdx/") + name, dir.path());
  ASSERT_EQ(run({"3", path("small")}), "1");
  ASSERT_EQ(run({"9", "QTY"}), "0");
  ASSERT_EQ(run({"12"}), "0");
  EXPECT_EQ(run({"14", "-99999999999999999"}), "1");
  EXPECT_EQ(run({"21"}), "60");  // the highest QTY comes first
  EXPECT_EQ(run({"14", "99999999999999999"}), "3");
}

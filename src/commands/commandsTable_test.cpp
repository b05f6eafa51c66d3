/*
 * Sends table commands as text parameters through run and runArgs and compares the text answers
 * with the expected codes. What a command leaves behind is then read from the globals, from later
 * commands or from the engine itself. Steps and table rows inside a test build on each other,
 * since open tables, IDs and the current table carry over from one command to the next. The
 * expected IDs count from 1, so a test needs to start with no table registered.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commandState.h"
#include "commands/fieldList.h"
#include "commands/tableCommandTesting.h"
#include "engine/engine4.h"
#include "kit/testkit.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;

using commandTesting::run;
using commandTesting::runArgs;

class TableCommands : public tableCommandTesting::fixture {};

TEST_F(TableCommands, OpenNamesAndPrefixes) {
  ASSERT_GT(std::stoi(createOpen("abc", 1, "A,C,5")), 0);
  // Creating left the file open. Without this close the row that expects ID 1 would get -126, the
  // answer for a second open of the same file.
  run(closeAll);
  const std::string prefix = dir.path() + "/";
  // Rows run in order against one engine: the second successful form of the name meets the table
  // opened by the "1" row. The last row's 200 and 56 characters make 256 together, so the limit
  // holds for the joined path, not for each part.
  struct openCase {
    std::vector<std::string> params;
    std::string answer;
  } cases[] = {
      {{}, "-7"},
      {{"abc", "ab"}, "-962"},                      // a prefix of two characters
      {{"abc", prefix}, "1"},                       // prefix joined directly to the name
      {{path("abc"), "ab", "ignored"}, "-126"},     // the prefix is ignored: the same file again
      {{"abc", prefix.substr(0, prefix.size() - 1)}, "-240"},  // no separator is inserted
      {{path("missing")}, "-240"},
      {{path("abc")}, "-126"},
      {{std::string(256, 'x')}, "-7"},             // beyond the path buffer
      {{std::string(200, 'x'), std::string(56, 'y')}, "-7"},
  };
  for (const openCase& c : cases) {
    std::vector<std::string> args = {"3"};
    args.insert(args.end(), c.params.begin(), c.params.end());
    EXPECT_EQ(runArgs(args), c.answer) << args.size() << " " << (c.params.empty() ? "" : c.params[0]);
  }
  // Only one row opened a table. A failed open returns before the current ID is set, so the later
  // failures leave ID 1 current.
  EXPECT_EQ(globals.text("gDBdbIDCount"), "1");
  EXPECT_EQ(globals.text("gDBdbCurrID"), "1");
}

// The open answers the ID even though there is no record to stand on: the result of table4top goes
// only to the secondary status.
TEST_F(TableCommands, OpenEmptyTableAnswersItsIdAndStandsAtTheEnd) {
  const std::string id = createOpen("empty", 1, "A,C,5");
  EXPECT_EQ(id, "1");
  EXPECT_EQ(globals.text("gDBErrorFlag"), "1");
  EXPECT_EQ(run(recordNumber), "1");  // record count plus 1
  EXPECT_EQ(run(recordCount), "0");
}

// Closing does not reset the current ID, so it still names a slot without a table. Commands that
// need the current table then fail, each with its own code.
TEST_F(TableCommands, ClosingTheCurrentTableKeepsItsIdButNotTheTable) {
  const std::string id = createOpen("t", 1, "A,C,5");
  EXPECT_EQ(run(closeTable, {id}), "0");
  EXPECT_EQ(globals.text("gDBdbCurrID"), id);
  EXPECT_EQ(globals.text("gDBdbIDCount"), "0");
  EXPECT_EQ(run(recordNumber), answerOf(codeNoRecord));
  EXPECT_EQ(run(top), "-905");
  EXPECT_EQ(run(recordCount), answerOf(codeBadId));
  EXPECT_EQ(run(closeTable, {id}), answerOf(codeBadId));
  EXPECT_EQ(run(closeTable, {"x"}), answerOf(codeParameter));
  EXPECT_EQ(run(closeTable), answerOf(codeParameter));
  // The ID is free again.
  EXPECT_EQ(run(openTable, {path("t")}), id);
}

// closeRegisteredTable releases the ID before it calls table4close, so a failing close cannot
// leave an ID that refers to a closed table.
TEST_F(TableCommands, CloseThatFailsStillReleasesTheId) {
  const std::string id = createOpen("memo", 2, "NAME,C,10,NOTES,M");
  append("NAME,one");
  ASSERT_EQ(run(goRecord, {"1"}), "0");
  ASSERT_EQ(run(writeMemo, {"NOTES", std::string(2000, 'n')}), "0");
  // The memo file loses its header: writing the pending memo fails on close.
  testkit::writeFile(path("memo.fpt"), "");
  const std::string answer = run(closeTable, {id});
  EXPECT_LT(std::stoi(answer), 0);
  EXPECT_EQ(globals.text("gDBdbIDCount"), "0");
  EXPECT_EQ(tableById(std::stoi(id)), nullptr);
  EXPECT_EQ(run(recordCount), answerOf(codeBadId));
}

TEST_F(TableCommands, TestOpenLeavesNothingOpen) {
  createOpen("t", 1, "A,C,5");
  createOpen("u", 1, "A,C,5");
  ASSERT_EQ(globals.text("gDBdbIDCount"), "2");
  EXPECT_EQ(run(testOpen, {path("t")}), "-126");  // already open here
  EXPECT_EQ(run(closeTable, {"1"}), "0");
  EXPECT_EQ(run(testOpen, {path("t")}), "0");
  // A test open that succeeds clears the current table, although table 2 is still registered and
  // counted.
  EXPECT_EQ(globals.text("gDBdbCurrID"), "0");
  EXPECT_EQ(globals.text("gDBdbIDCount"), "1");
  EXPECT_EQ(run(testOpen, {path("none")}), answerOf(codeBadId));
  EXPECT_EQ(run(testOpen, {"t", "ab"}), answerOf(codePrefixShort));
  EXPECT_EQ(run(closeAll), "0");
  EXPECT_EQ(commandEngine().tables.count, 0u);
}

TEST_F(TableCommands, CreateFromFieldLists) {
  struct createCase {
    std::string count, list, answer;
    std::string described;  // cmdDescribeFields of the created table
  } cases[] = {
      {"2", "NAME,C,20,AGE,N,3,0", "1", "2\rNAME,C,20,0\rAGE,N,3,0\r"},
      {"3", "NAME,C,20,AGE,N,3,0", "-100", ""},
      {"0", "NAME,C,20", "-100", ""},
      {"x", "NAME,C,20", "-7", ""},
      {"1", "NAME,Q,20", "-100", ""},
      {"1", "NAME,C", "-100", ""},
      {"1", "AMOUNT,F,10", "-100", ""},
      {"4", "\r\nB,l,,D,d\nM,m,,F,f,12,2", "1", "4\rB,L,1,0\rD,D,8,0\rM,M,10,0\rF,N,12,2\r"},
  };
  int n = 0;
  for (const createCase& c : cases) {
    // Gives c0, c1 and so on: a fresh file for each row, because the "T" flag refuses to replace
    // an existing one.
    const std::string name = path(std::to_string(n++).insert(0, 1, 'c'));
    SCOPED_TRACE(c.list);
    EXPECT_EQ(run(createTable, {name, c.count, c.list, "T"}), c.answer);
    if (c.described.empty()) continue;
    // Creating registers a table without making it current, so it must be selected before its
    // fields can be described.
    ASSERT_EQ(run(selectTable, {c.answer}), "0");
    EXPECT_EQ(run(describeFields), c.described);
    // Frees ID 1, which the next successful row expects again.
    EXPECT_EQ(run(closeTable, {c.answer}), "0");
  }
  EXPECT_EQ(run(createTable, {path("x"), "1"}), answerOf(codeParameter));
}

// The flag is stored in the engine before the create is tried. The refused create takes no ID, so
// the overwriting one still answers 1.
TEST_F(TableCommands, NoOverwriteFlag) {
  ASSERT_EQ(run(createTable, {path("keep"), "1", "A,C,5", ""}), "1");
  EXPECT_EQ(commandEngine().keepExistingOnCreate, 1);
  run(closeAll);
  EXPECT_EQ(run(createTable, {path("keep"), "1", "A,C,5", "true"}), answerOf(codeCreate));
  EXPECT_EQ(run(createTable, {path("keep"), "1", "A,C,5", "no"}), "1");
  EXPECT_EQ(commandEngine().keepExistingOnCreate, 0);
  struct flagCase {
    const char* text;
    int value;
  } cases[] = {{"", 1}, {"t", 1}, {"True", 1}, {"F", 0}, {"0", 0}, {" t", 0}};
  for (const flagCase& c : cases) EXPECT_EQ(noOverwriteFlag(c.text), c.value) << c.text;
}

TEST_F(TableCommands, ShareModeLetters) {
  struct shareCase {
    std::vector<std::string> params;
    std::string answer;
    int mode;
  } cases[] = {
      {{"X"}, "0", 1}, {{"xyz"}, "0", 1}, {{"RS"}, "0", 2}, {{"rs"}, "0", 2},
      {{"RW"}, "0", 0}, {{"rw"}, "0", 0}, {{"R"}, "-7", 0}, {{"S"}, "-7", 0},
      {{""}, "-7", 0},  {{}, "-7", 0},
  };
  for (const shareCase& c : cases) {
    // 7 is none of the modes 0, 1 and 2, so a refused command that changed the mode would show.
    // Likewise 3 differs from the -1 that success sets.
    commandEngine().shareMode = 7;
    commandEngine().lockRetryCount = 3;
    std::vector<std::string> args = {"70"};
    args.insert(args.end(), c.params.begin(), c.params.end());
    EXPECT_EQ(runArgs(args), c.answer) << (c.params.empty() ? "(none)" : c.params[0]);
    if (c.answer == "0") {
      EXPECT_EQ(commandEngine().shareMode, c.mode);
      EXPECT_EQ(commandEngine().lockRetryCount, -1);
    } else {
      EXPECT_EQ(commandEngine().shareMode, 7);
    }
  }
}

TEST_F(TableCommands, DeleteAndRecallRanges) {
  tenPeople();
  auto marks = [&]() {
    std::string m;
    for (int i = 1; i <= 10; i++) m += run(isDeleted, {std::to_string(i)});
    return m;
  };
  // Marks accumulate from row to row. A range of 5 to 3 runs no step and answers 0. A range of 1
  // to 1000 deletes records 1 to 10, then fails on the move to 11 and keeps those deletions. A
  // non-numeric bound is refused before any record changes.
  struct rangeCase {
    const char* code;
    const char* first;
    const char* last;
    const char* answer;
    const char* marks;
  } cases[] = {
      {"15", "5", "3", "0", "NNNNNNNNNN"},
      {"15", "2", "3", "0", "NYYNNNNNNN"},
      {"16", "3", "3", "0", "NYNNNNNNNN"},
      {"15", "1", "1000", "-140", "YYYYYYYYYY"},
      {"16", "9", "11", "-140", "YYYYYYYYNN"},
      {"15", "a", "3", "-7", "YYYYYYYYNN"},
      {"16", "1", "", "-7", "YYYYYYYYNN"},
      {"15", "0", "1", "-140", "YYYYYYYYNN"},
  };
  for (const rangeCase& c : cases) {
    EXPECT_EQ(run({c.code, c.first, c.last}), c.answer) << c.code << " " << c.first << "-" << c.last;
    EXPECT_EQ(marks(), c.marks) << c.code << " " << c.first << "-" << c.last;
  }
}

// Zapping 2 to 4 removes three of ten records at once, so P5 becomes record 2. Deleting 1 to 3
// then marks P1, P5 and P6, and pack drops them, leaving four records that start with P7.
TEST_F(TableCommands, ZapAndPack) {
  tenPeople();
  EXPECT_EQ(run(zapRange, {"2", "4"}), "0");
  EXPECT_EQ(run(recordCount), "7");
  EXPECT_EQ(run(goRecord, {"2"}), "0");
  EXPECT_EQ(run(readField, {"NAME"}), "P5");
  EXPECT_EQ(run(deleteRange, {"1", "3"}), "0");
  EXPECT_EQ(run(pack), "0");
  EXPECT_EQ(run(recordCount), "4");
  EXPECT_EQ(run(goRecord, {"1"}), "0");
  EXPECT_EQ(run(readField, {"NAME"}), "P7");
  EXPECT_EQ(run(zapRange, {"x", "4"}), answerOf(codeParameter));
  EXPECT_EQ(run(zapRange, {"0", "4"}), answerOf(codeParameter));
}

TEST_F(TableCommands, LocksNeedACurrentTableAndRecord) {
  EXPECT_EQ(run(lockRecord), answerOf(codeBadId));
  EXPECT_EQ(run(lockTable), answerOf(codeBadId));
  EXPECT_EQ(run(unlock), answerOf(codeBadId));
  tenPeople();
  // The failed move past the tenth record leaves no record that can be locked, so the lock is
  // refused until a valid move.
  ASSERT_EQ(run(goRecord, {"11"}), "-140");
  EXPECT_EQ(run(lockRecord), answerOf(codeParameter));
  ASSERT_EQ(run(goRecord, {"3"}), "0");
  EXPECT_EQ(run(lockRecord), "0");
  EXPECT_EQ(run(lockTable), "0");
  EXPECT_EQ(run(unlock), "0");
}

TEST_F(TableCommands, SelectCurrentAndCloseAll) {
  EXPECT_EQ(run(currentTable), answerOf(codeBadId));
  tenPeople();
  createOpen("other", 1, "A,C,1");
  EXPECT_EQ(run(currentTable), "2");
  EXPECT_EQ(run(selectTable, {"1"}), "0");
  EXPECT_EQ(run(currentTable), "1");
  EXPECT_EQ(run(recordCount), "10");
  EXPECT_EQ(run(selectTable, {"3"}), answerOf(codeBadId));
  EXPECT_EQ(run(selectTable, {"1x"}), answerOf(codeParameter));
  EXPECT_EQ(run(closeAll), "0");
  EXPECT_EQ(globals.text("gDBdbIDCount"), "0");
  EXPECT_EQ(globals.text("gDBdbCurrID"), "0");
  EXPECT_EQ(commandEngine().tables.count, 0u);
}

TEST_F(TableCommands, FullIdListClosesTheTableAgain) {
  createOpen("t", 1, "A,C,1");
  // Lets the same file be opened repeatedly, so one table can fill the whole ID list.
  commandEngine().refuseSecondOpen = 0;
  for (int i = 2; i <= idListSlots; i++) ASSERT_EQ(run(openTable, {path("t")}), std::to_string(i));
  const int open = commandEngine().tables.count;
  EXPECT_EQ(run(openTable, {path("t")}), answerOf(codeOpen));
  EXPECT_EQ(run(createTable, {path("u"), "1", "A,C,1", "T"}), answerOf(codeOpen));
  // Both refused tables were already open in the engine when registration failed; an unchanged
  // count shows they were closed again. The created file stays on disk.
  EXPECT_EQ(commandEngine().tables.count, open);
  EXPECT_TRUE(testkit::fileExists(path("u.dbf")));
}

}  // namespace

/*
 * Runs the navigation commands on a table of ten people, on an empty table and with no table at
 * all, comparing each answer with the position it leaves behind. No index is open here, so moves
 * follow the record numbers and seeks fail.
 */
#include <gtest/gtest.h>

#include <string>

#include "commands/tableCommandTesting.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;
using commandTesting::codeText;

using commandTesting::run;

class NavigateCommands : public tableCommandTesting::fixture {};

TEST_F(NavigateCommands, MovesAndTheirAnswers) {
  tenPeople();
  // The cases form one walk, each starting where the one before ended, so their order matters.
  // From record 1 a skip of 4.9 drops the fraction and reaches 5; from record 4 a skip of 100
  // stops at 11, one past the last.
  struct moveCase {
    std::string code, param, answer, record;  // record: cmdRecordNumber afterwards
  } cases[] = {
      {codeText(top), "", "0", "1"},          {codeText(skip), "1", "0", "2"},
      {codeText(skip), "-1", "0", "1"},       {codeText(skip), "-1", "1", "1"},
      {codeText(skip), "0", "-5", "1"},       {codeText(skip), "x", "-7", "1"},
      {codeText(skip), "", "-7", "1"},        {codeText(skip), "4.9", "0", "5"},
      {codeText(bottom), "", "0", "10"},      {codeText(skip), "1", "3", "11"},
      {codeText(skip), "-3", "0", "8"},       {codeText(goRecord), "11", "-140", "-1"},
      {codeText(goRecord), "0", "-140", "-1"}, {codeText(goRecord), "-2", "-140", "-1"},
      {codeText(goRecord), "4", "0", "4"},    {codeText(skip), "100", "3", "11"},
      {codeText(skip), "-100", "1", "1"},     {codeText(goRecord), "", "-7", "1"},
  };
  for (const moveCase& c : cases) {
    SCOPED_TRACE(c.code + " " + c.param);
    // An empty param means two things: the command is sent without parameters, unless -7 is
    // expected, when the empty text itself is sent as the parameter.
    EXPECT_EQ(c.param.empty() && c.answer != "-7" ? run({c.code}) : run({c.code, c.param}), c.answer);
    EXPECT_EQ(run(recordNumber), c.record);
  }
}

TEST_F(NavigateCommands, SeekWithoutATagLeavesSkipsInRecordOrder) {
  tenPeople();
  ASSERT_EQ(run(goRecord, {"3"}), "0");
  EXPECT_EQ(run(seek), answerOf(codeParameter));
  EXPECT_EQ(run(seek, {"Ada"}), "-345");
  EXPECT_EQ(globals.text("gDBErrorFlag"), "-345");
  EXPECT_EQ(globals.text("gDBseekActive"), "0");
  // The failed seek leaves the position alone, so the skip back below lands on record 2.
  EXPECT_EQ(run(recordNumber), "3");
  EXPECT_EQ(run(skip, {"-1"}), "0");  // a failed seek never makes skips follow a key
  EXPECT_EQ(run(recordNumber), "2");
}

TEST_F(NavigateCommands, MovesWithoutATable) {
  // Each command gets "1" so that its parameter checks pass and the missing table is what fails.
  for (const char* code : {"10", "11", "12", "13", "14", "96"})
    EXPECT_EQ(run({code, "1"}), "-905") << code;
  // The record count looks for the table itself before asking for its count, hence a different
  // code from the moves above.
  EXPECT_EQ(run(recordCount), answerOf(codeBadId));
  EXPECT_EQ(run(isDeleted, {"1"}), "-905");
}

TEST_F(NavigateCommands, CountsAndDeletionMarks) {
  createOpen("empty", 1, "A,C,3");
  EXPECT_EQ(run(countRecords), "0");
  EXPECT_EQ(run(recordCount), "0");
  // An empty table stands one past its last record, which is record 1.
  EXPECT_EQ(run(recordNumber), "1");
  tenPeople();
  ASSERT_EQ(run(deleteRange, {"4", "4"}), "0");
  ASSERT_EQ(run(goRecord, {"6"}), "0");
  // The deletion mark on record 4 does not hide it from the count.
  EXPECT_EQ(run(countRecords), "10");
  // Counting began at record 6 but finishes by going back to the top.
  EXPECT_EQ(run(recordNumber), "1");
  EXPECT_EQ(run(recordCount), "10");
  // A value no command would write, to show that isDeleted resets the flag itself.
  globals.setText("gDBErrorFlag", "x");
  EXPECT_EQ(run(isDeleted, {"4"}), "Y");
  EXPECT_EQ(globals.text("gDBErrorFlag"), "0");
  EXPECT_EQ(run(recordNumber), "4");
  EXPECT_EQ(run(isDeleted, {"5"}), "N");
  EXPECT_EQ(run(isDeleted, {"11"}), "-140");
  EXPECT_EQ(run(isDeleted, {"y"}), answerOf(codeParameter));
}

}  // namespace

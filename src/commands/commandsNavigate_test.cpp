#include <gtest/gtest.h>

#include <string>

#include "commands/tableCommandTesting.h"

namespace {

using commandTesting::run;

class NavigateCommands : public tableCommandTesting::fixture {};

TEST_F(NavigateCommands, MovesAndTheirAnswers) {
  tenPeople();
  struct moveCase {
    std::string code, param, answer, record;  // record: cmdRecordNumber afterwards
  } cases[] = {
      {"11", "", "0", "1"},     {"14", "1", "0", "2"},    {"14", "-1", "0", "1"},
      {"14", "-1", "1", "1"},   {"14", "0", "-5", "1"},   {"14", "x", "-7", "1"},
      {"14", "", "-7", "1"},    {"14", "4.9", "0", "5"},  {"12", "", "0", "10"},
      {"14", "1", "3", "11"},   {"14", "-3", "0", "8"},   {"10", "11", "-140", "-1"},
      {"10", "0", "-140", "-1"}, {"10", "-2", "-140", "-1"}, {"10", "4", "0", "4"},
      {"14", "100", "3", "11"}, {"14", "-100", "1", "1"},  {"10", "", "-7", "1"},
  };
  for (const moveCase& c : cases) {
    SCOPED_TRACE(c.code + " " + c.param);
    EXPECT_EQ(c.param.empty() && c.answer != "-7" ? run({c.code}) : run({c.code, c.param}), c.answer);
    EXPECT_EQ(run({"21"}), c.record);
  }
}

TEST_F(NavigateCommands, SeekWithoutATagLeavesSkipsInRecordOrder) {
  tenPeople();
  ASSERT_EQ(run({"10", "3"}), "0");
  EXPECT_EQ(run({"13"}), "-7");
  EXPECT_EQ(run({"13", "Ada"}), "-345");
  EXPECT_EQ(globals.text("gDBErrorFlag"), "-345");
  EXPECT_EQ(globals.text("gDBseekActive"), "0");
  EXPECT_EQ(run({"21"}), "3");
  EXPECT_EQ(run({"14", "-1"}), "0");  // a failed seek never makes skips follow a key
  EXPECT_EQ(run({"21"}), "2");
}

TEST_F(NavigateCommands, MovesWithoutATable) {
  for (const char* code : {"10", "11", "12", "13", "14", "96"})
    EXPECT_EQ(run({code, "1"}), "-905") << code;
  EXPECT_EQ(run({"19"}), "-240");
  EXPECT_EQ(run({"20", "1"}), "-905");
}

TEST_F(NavigateCommands, CountsAndDeletionMarks) {
  createOpen("empty", 1, "A,C,3");
  EXPECT_EQ(run({"96"}), "0");
  EXPECT_EQ(run({"19"}), "0");
  EXPECT_EQ(run({"21"}), "1");
  tenPeople();
  ASSERT_EQ(run({"15", "4", "4"}), "0");
  ASSERT_EQ(run({"10", "6"}), "0");
  EXPECT_EQ(run({"96"}), "10");
  EXPECT_EQ(run({"21"}), "1");
  EXPECT_EQ(run({"19"}), "10");
  globals.setText("gDBErrorFlag", "x");
  EXPECT_EQ(run({"20", "4"}), "Y");
  EXPECT_EQ(globals.text("gDBErrorFlag"), "0");
  EXPECT_EQ(run({"21"}), "4");
  EXPECT_EQ(run({"20", "5"}), "N");
  EXPECT_EQ(run({"20", "11"}), "-140");
  EXPECT_EQ(run({"20", "y"}), "-7");
}

}  // namespace

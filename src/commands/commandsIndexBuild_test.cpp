// The commands that create, rebuild and check indexes (31, 32, 34, 52, 53),
// through dispatchCommand.
#include <gtest/gtest.h>

#include <cstdio>

#include "commands/tableCommandTesting.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;

using tableCommandTesting::run;

// Adds nothing to the shared fixture; it gives these tests a suite name of their own.
class IndexBuildCommands : public tableCommandTesting::fixture {};

TEST_F(IndexBuildCommands, CreateReindexAndCheckAnIndexOnTheCurrentTable) {
  tenPeople();
  EXPECT_EQ(run(createIndex, {"byage", "1"}), answerOf(codeParameter));
  EXPECT_EQ(run(createIndex, {"byage", "x", "A,AGE,0,A", ""}), answerOf(codeParameter));
  // Commas inside parentheses belong to the expression, so this list holds one tag although two
  // are announced.
  EXPECT_EQ(run(createIndex, {"byage", "2", "A,AGE,0,A", ""}), answerOf(codeCreate)) << "the list ends early";
  EXPECT_EQ(run(createIndex, {"byage", "1", "A,STR(AGE,3,0,A", ""}), answerOf(codeCreate)) << "a parenthesis left open";
  EXPECT_EQ(run(createIndex, {path("byage"), "2", "A,STR(AGE,3)+NAME,0,D,0\rB,NAME,SUBSTR(NAME,1,2)='P1',A", ""}), "1");
  EXPECT_EQ(run(createIndex, {path("byage"), "1", "A,AGE,0,A", ""}), answerOf(codeCreate)) << "the file is kept";
  EXPECT_EQ(run(selectTag, {"A"}), "0");
  EXPECT_EQ(run(top), "0");
  // The ages rise with the record number. STR(AGE,3) pads on the left, so " 10" sorts above "  9"
  // and record 10 comes first in descending order.
  EXPECT_EQ(run(recordNumber), "10") << "descending on the age";
  EXPECT_EQ(run(selectTag, {"B"}), "0");
  // Tag B's filter lets in only P1 and P10, but the record count is the table's and ignores the
  // selected tag.
  EXPECT_EQ(run(recordCount), "10");
  EXPECT_EQ(run(reindexIndex, {"1"}), "0");
  EXPECT_EQ(run(reindexIndex, {"x"}), answerOf(codeParameter));
  // This "1" is a table ID, whereas reindexIndex above took an index ID; the two lists are
  // numbered separately.
  EXPECT_EQ(run(reindexTable, {"1"}), "0");
  EXPECT_EQ(run(reindexTable, {"9"}), "-905");
  EXPECT_EQ(run(checkIndexes, {"1"}), "0");
}

TEST_F(IndexBuildCommands, CreateATableWithTagsAndFindItsDamage) {
  // A count of 0 against one listed tag fails just as a list that is too short does.
  EXPECT_EQ(run(createTableWithIndex, {path("made"), "2", "NAME,C,10,AGE,N,3,0", "0", "T,NAME,0,A", ""}), answerOf(codeCreate));
  // Here the count fits, but the tag stops after its expression.
  EXPECT_EQ(run(createTableWithIndex, {path("made"), "2", "NAME,C,10,AGE,N,3,0", "1", "T,NAME", ""}), answerOf(codeCreate));
  ASSERT_EQ(run(createTableWithIndex, {path("made"), "2", "NAME,C,10,AGE,N,3,0", "2", "T,NAME,0,A,0\rU,STR(AGE,3),0,A,1", ""}), "1");
  EXPECT_EQ(run(selectTable, {"1"}), "0");
  EXPECT_EQ(run(selectTag, {"U"}), "0");
  EXPECT_EQ(run(checkIndexes, {"1"}), "0");
  // Closed first so that the bytes appended below reach a file the engine no longer holds open.
  EXPECT_EQ(run(closeTable, {"1"}), "0");
  // One block more than the trees reach.
  FILE* f = std::fopen(path("made.cdx").c_str(), "ab");
  ASSERT_NE(f, nullptr);
  const char zeros[512] = {};
  std::fwrite(zeros, 1, sizeof zeros, f);
  std::fclose(f);
  ASSERT_EQ(run(openTable, {path("made")}), "1");
  EXPECT_EQ(run(checkIndexes, {"1"}), answerOf(codeTagName)) << "a damaged index answers its -310, mapped";
  // The rebuild gets rid of the stray block, which the check that follows confirms.
  EXPECT_EQ(run(reindexTable, {"1"}), "0");
  EXPECT_EQ(run(checkIndexes, {"1"}), "0") << "the rebuilt index is sound";
}

}  // namespace

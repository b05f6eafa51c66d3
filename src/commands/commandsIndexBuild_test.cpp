// The commands that create, rebuild and check indexes (31, 32, 34, 52, 53),
// through dispatchCommand.
#include <gtest/gtest.h>

#include <cstdio>

#include "commands/tableCommandTesting.h"

namespace {

using tableCommandTesting::run;

class IndexBuildCommands : public tableCommandTesting::fixture {};

TEST_F(IndexBuildCommands, CreateReindexAndCheckAnIndexOnTheCurrentTable) {
  tenPeople();
  EXPECT_EQ(run({"31", "byage", "1"}), "-7");
  EXPECT_EQ(run({"31", "byage", "x", "A,AGE,0,A", ""}), "-7");
  EXPECT_EQ(run({"31", "byage", "2", "A,AGE,0,A", ""}), "-100") << "the list ends early";
  EXPECT_EQ(run({"31", "byage", "1", "A,STR(AGE,3,0,A", ""}), "-100") << "a parenthesis left open";
  EXPECT_EQ(run({"31", path("byage"), "2", "A,STR(AGE,3)+NAME,0,D,0\rB,NAME,SUBSTR(NAME,1,2)='P1',A", ""}), "1");
  EXPECT_EQ(run({"31", path("byage"), "1", "A,AGE,0,A", ""}), "-100") << "the file is kept";
  EXPECT_EQ(run({"9", "A"}), "0");
  EXPECT_EQ(run({"11"}), "0");
  EXPECT_EQ(run({"21"}), "10") << "descending on the age";
  EXPECT_EQ(run({"9", "B"}), "0");
  EXPECT_EQ(run({"19"}), "10");
  EXPECT_EQ(run({"32", "1"}), "0");
  EXPECT_EQ(run({"32", "x"}), "-7");
  EXPECT_EQ(run({"52", "1"}), "0");
  EXPECT_EQ(run({"52", "9"}), "-905");
  EXPECT_EQ(run({"34", "1"}), "0");
}

TEST_F(IndexBuildCommands, CreateATableWithTagsAndFindItsDamage) {
  EXPECT_EQ(run({"53", path("made"), "2", "NAME,C,10,AGE,N,3,0", "0", "T,NAME,0,A", ""}), "-100");
  EXPECT_EQ(run({"53", path("made"), "2", "NAME,C,10,AGE,N,3,0", "1", "T,NAME", ""}), "-100");
  ASSERT_EQ(run({"53", path("made"), "2", "NAME,C,10,AGE,N,3,0", "2", "T,NAME,0,A,0\rU,STR(AGE,3),0,A,1", ""}), "1");
  EXPECT_EQ(run({"5", "1"}), "0");
  EXPECT_EQ(run({"9", "U"}), "0");
  EXPECT_EQ(run({"34", "1"}), "0");
  EXPECT_EQ(run({"4", "1"}), "0");
  // One block more than the trees reach.
  FILE* f = std::fopen(path("made.cdx").c_str(), "ab");
  ASSERT_NE(f, nullptr);
  const char zeros[512] = {};
  std::fwrite(zeros, 1, sizeof zeros, f);
  std::fclose(f);
  ASSERT_EQ(run({"3", path("made")}), "1");
  EXPECT_EQ(run({"34", "1"}), "-320") << "a damaged index answers its -310, mapped";
  EXPECT_EQ(run({"52", "1"}), "0");
  EXPECT_EQ(run({"34", "1"}), "0") << "the rebuilt index is sound";
}

}  // namespace

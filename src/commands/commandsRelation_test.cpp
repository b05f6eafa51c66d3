// The relation commands (74, 90 to 95) and the navigation commands while a
// relation exists, over small related tables made in the tests.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>

#include "commands/commandsRelation.h"
#include "commands/relationCommandTesting.h"
#include "engine/error4testing.h"
#include "relate/relate4.h"
#include "support/mem4.h"
#include "engine/error4.h"
#include "table/table4.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;

using relationCommandTesting::run;
using rows = std::vector<std::string>;

class RelationCommands : public relationCommandTesting::fixture {
 protected:
  // mast: A (age 20), B (10), C (20). sl: B1 A2 B3 B4 A5 by MID, V = record
  // number. tw: A A A C by MID. ex: V 1 to 5.
  void SetUp() override {
    relationCommandTesting::fixture::SetUp();
    mast = table("mast", 2, "ID,C,2,AGE,N,3,0", {"ID,A\rAGE,20", "ID,B\rAGE,10", "ID,C\rAGE,20"}, {{"ID", "ID"}});
    sl = table("sl", 2, "MID,C,2,V,N,3,0",
               {"MID,B\rV,1", "MID,A\rV,2", "MID,B\rV,3", "MID,B\rV,4", "MID,A\rV,5"}, {{"MID", "MID"}});
    tw = table("tw", 1, "MID,C,2", {"MID,A", "MID,A", "MID,A", "MID,C"}, {{"MID", "MID"}});
    ex = table("ex", 2, "V,N,3,0,W,C,2", {"V,1\rW,e1", "V,2\rW,e2", "V,3\rW,e3", "V,4\rW,e4", "V,5\rW,e5"},
               {{"V", "V"}});
  }
  // Closes every table, sets the share mode and opens mast and one other
  // table (other, by name) again.
  void reopenIn(const char* mode, std::string& other, const std::string& name) {
    ASSERT_EQ(run(closeAll), "0");
    ASSERT_EQ(run(setShareMode, {mode}), "0");
    mast = run(openTable, {path("mast")});
    other = run(openTable, {path(name)});
  }
  // Starts the relation on the master.
  void start() {
    ASSERT_EQ(run(selectTable, {mast}), "0");
    ASSERT_EQ(run(relationStart), "1");
  }
  // Attaches the current table (chosen by id) through tag with expression.
  std::string relate(const std::string& id, const std::string& expression, const std::string& tag, bool scan) {
    run(selectTable, {id});
    return run({scan ? "94" : "93", expression, tag});
  }
  static rows reversed(rows r) {
    std::reverse(r.begin(), r.end());
    return r;
  }
  // Rows with every position before the first record ("-1") written as the
  // end position of its table: both stand for a blank record.
  static rows atEnds(rows r, const std::vector<std::string>& ends) {
    for (std::string& text : r) {
      std::string out;
      size_t column = 0;
      for (size_t from = 0; from <= text.size(); column++) {
        size_t to = text.find(',', from);
        if (to == std::string::npos) to = text.size();
        const std::string field = text.substr(from, to - from);
        out += (out.empty() ? "" : ",") + (field == "-1" && column < ends.size() ? ends[column] : field);
        from = to + 1;
      }
      text = out;
    }
    return r;
  }
  // A forward walk backward: scan slaves that wait for their turn stand
  // before their first record ("-1") going forward and at their end
  // position (end) going backward.
  static rows backwardOf(rows forward, const std::string& end) {
    for (std::string& r : forward) {
      std::string fields = "," + r + ",";
      for (size_t at; (at = fields.find(",-1,")) != std::string::npos;) fields.replace(at, 4, "," + end + ",");
      r = fields.substr(1, fields.size() - 2);
    }
    return reversed(forward);
  }
  std::string mast, sl, tw, ex;
};

TEST_F(RelationCommands, AMasterWithoutMatchingSlaveGivesOneCompositeRecord) {
  struct {
    bool scan;
    rows expected;
  } cases[] = {
      {false, {"1,1", "2,5", "3,4"}},
      {true, {"1,1", "1,2", "1,3", "2,5", "3,4"}},
  };
  for (const auto& c : cases) {
    start();
    ASSERT_EQ(relate(tw, "ID", "MID", c.scan), "0");
    EXPECT_EQ(walk({mast, tw}), c.expected) << "scan " << c.scan;
    EXPECT_EQ(walk({mast, tw}, true), reversed(c.expected)) << "scan " << c.scan;
    // The slave of B stands at its end position: its fields are blank.
    run(top);
    run(skip, {c.scan ? "3" : "1"});
    run(selectTable, {tw});
    EXPECT_EQ(run(readField, {"MID"}), "");
    EXPECT_EQ(run(countRecords), std::to_string(c.expected.size()));
    EXPECT_EQ(run(relationEnd), "0");
  }
}

TEST_F(RelationCommands, ScanSlavesAreWalkedOneAfterTheOther) {
  start();
  ASSERT_EQ(relate(sl, "ID", "MID", true), "0");
  ASSERT_EQ(run(selectRelation, {"1"}), "0");
  ASSERT_EQ(relate(tw, "ID", "MID", true), "0");
  // While sl steps through its matches tw waits before its first record;
  // once sl is done it stands at its end position (record 6).
  const rows expected = {"1,2,-1", "1,5,-1", "1,6,1", "1,6,2", "1,6,3", "2,1,-1", "2,3,-1", "2,4,-1", "3,6,4"};
  EXPECT_EQ(walk({mast, sl, tw}), expected);
  EXPECT_EQ(walk({mast, sl, tw}, true), backwardOf(expected, "5"));
  EXPECT_EQ(run(countRecords), "9");
  EXPECT_EQ(row({mast, sl, tw}), "1,2,-1") << "counting leaves the first composite record";
  // The waiting slave has no current record and blank fields.
  ASSERT_EQ(run(top), "0");
  run(selectTable, {tw});
  EXPECT_EQ(run(recordNumber), "-1");
  EXPECT_EQ(run(readField, {"MID"}), "");
  // Going backward it waits at its end position instead.
  ASSERT_EQ(run(bottom), "0");
  ASSERT_EQ(run(skip, {"-2"}), "0");
  EXPECT_EQ(row({mast, sl, tw}), "2,3,5");
  run(selectTable, {tw});
  EXPECT_EQ(run(readField, {"MID"}), "");
  // Forward again from a waiting position: tw stays where it waits.
  ASSERT_EQ(run(skip, {"1"}), "0");
  EXPECT_EQ(row({mast, sl, tw}), "2,4,5");
}

TEST_F(RelationCommands, AnExactSlaveBelowAScanSlaveIsLookedUpForEachRecord) {
  start();
  ASSERT_EQ(relate(sl, "ID", "MID", true), "0");
  EXPECT_EQ(globals.text("gDBrxCurrID"), "2");
  // Attached under the scan slave, the current relation ID.
  ASSERT_EQ(relate(ex, "sl->V", "V", false), "0");
  EXPECT_EQ(globals.text("gDBrxCurrID"), "3");
  const rows expected = {"1,2,2", "1,5,5", "2,1,1", "2,3,3", "2,4,4", "3,6,6"};
  EXPECT_EQ(walk({mast, sl, ex}), expected);
  EXPECT_EQ(walk({mast, sl, ex}, true), reversed(expected));
}

TEST_F(RelationCommands, QueriesOverMasterAndSlaveFields) {
  start();
  ASSERT_EQ(relate(sl, "ID", "MID", true), "0");
  struct {
    const char* query;
    rows expected;
  } cases[] = {
      {"sl->V > 2", {"1,5", "2,3", "2,4"}},
      {"mast->AGE = 20 .AND. sl->V > 2", {"1,5"}},
      {"ID = \"B\" .OR. sl->V = 2", {"1,2", "2,1", "2,3", "2,4"}},
      {"AGE > 15", {"1,2", "1,5", "3,6"}},
      {"AGE > 50", {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(run(relationQuery, {c.query, "F"}), c.expected.empty() ? "3" : "0") << c.query;
    EXPECT_EQ(walk({mast, sl}), c.expected) << c.query;
    EXPECT_EQ(walk({mast, sl}, true), reversed(c.expected)) << c.query;
  }
  EXPECT_EQ(run(relationQuery, {"AGE > 15", "T"}), answerOf(codeNotOptimised)) << "no tag on AGE";
  EXPECT_EQ(globals.text("gDBErrorFlag"), answerOf(codeNotOptimised));
  EXPECT_EQ(run(relationQuery, {"ID = \"A\"", "T"}), "0");
  EXPECT_EQ(walk({mast, sl}), (rows{"1,2", "1,5"}));
  // A query that does not parse answers the parser's error.
  const std::string bad = run(relationQuery, {"AGE > ", "F"});
  EXPECT_LT(std::stoi(bad), 0);
  EXPECT_NE(bad, "0");
  EXPECT_EQ(run(requery), bad) << "requery parses again";
}

TEST_F(RelationCommands, SortedOutputKeepsWalkOrderForEqualKeys) {
  start();
  ASSERT_EQ(relate(sl, "ID", "MID", true), "0");
  ASSERT_EQ(run(relationQuery, {"", "F", "STR(AGE, 3)"}), "0");
  const rows expected = {"2,1", "2,3", "2,4", "1,2", "1,5", "3,6"};
  EXPECT_EQ(walk({mast, sl}), expected);
  EXPECT_EQ(walk({mast, sl}, true), reversed(expected));
  EXPECT_EQ(run(countRecords), "6");
  EXPECT_EQ(row({mast, sl}), "2,1");
  ASSERT_EQ(run(relationQuery, {"sl->V > 1", "F", "STR(100 - sl->V, 3)"}), "0");
  EXPECT_EQ(walk({mast, sl}), (rows{"1,5", "2,4", "2,3", "1,2"}));
}

// A sort that cannot be built fails every start of the relation alike (each
// parses the query again, holding nothing from the failed one); a sort that
// can then walks as usual.
TEST_F(RelationCommands, ASortThatFailsFailsEveryStartAlike) {
  start();
  ASSERT_EQ(relate(sl, "ID", "MID", true), "0");
  const std::string first = run(relationQuery, {"sl->V > 1", "F", "NOSUCHFIELD"});
  EXPECT_NE(first, "0");
  EXPECT_EQ(run(top), first);
  EXPECT_EQ(run(top), first);
  ASSERT_EQ(run(relationQuery, {"sl->V > 1", "F", "STR(100 - sl->V, 3)"}), "0");
  EXPECT_EQ(walk({mast, sl}), (rows{"1,5", "2,4", "2,3", "1,2"}));
}

// The rows of sorted output keep only the tables the order needs: the
// master, exact nodes not below an unreferenced scan node, and scan nodes
// the sort key reads (with their masters and the slaves walked beside
// them). A scan node left out does not multiply the rows and is walked
// under each row. Whatever the rows keep, the sorted walk visits the
// composite records of the plain walk in key order, equal keys in walk
// order, both ways.
TEST_F(RelationCommands, SortedRowsKeepOnlyTheTablesTheOrderNeeds) {
  // ek: A, B by ID.
  const std::string ek = table("ek", 1, "ID,C,2", {"ID,A", "ID,B"}, {{"ID", "ID"}});
  struct shape {
    const char* name;
    std::vector<std::string> ids;   // tables listed in the rows compared
    std::vector<std::string> ends;  // their end positions
  };
  struct {
    int shape;
    const char* query;
    const char* sort;
    const char* keyTable;  // the table and field whose number the sort key is
    const char* keyField;
    int32_t rows;
    int32_t rowWidth;
  } cases[] = {
      {0, "", "STR(AGE, 3)", "mast", "AGE", 3, 4},              // sl left out
      {0, "sl->V > 2", "STR(AGE, 3)", "mast", "AGE", 2, 4},     // the query reads sl
      {0, "", "STR(sl->V, 3)", "sl", "V", 6, 8},
      {1, "", "STR(AGE, 3)", "mast", "AGE", 3, 4},              // sl and ex below it left out
      {1, "", "STR(ex->V, 3)", "ex", "V", 6, 12},
      {2, "", "STR(AGE, 3)", "mast", "AGE", 3, 4},              // both scan slaves left out
      {2, "", "STR(sl->V, 3)", "sl", "V", 9, 12},               // tw kept beside sl
      {2, "tw->MID = \"A\" .OR. sl->V = 4", "STR(AGE, 3)", "mast", "AGE", 2, 4},
      {3, "", "STR(sl->V, 3)", "sl", "V", 9, 16},               // tw beside sl, below ek
      {3, "", "STR(AGE, 3)", "mast", "AGE", 9, 16},             // ek kept: its sibling sl too
  };
  const shape shapes[] = {
      {"master, scan sl", {mast, sl}, {"4", "6"}},
      {"master, scan sl, exact ex below sl", {mast, sl, ex}, {"4", "6", "6"}},
      {"master, scan sl, scan tw", {mast, sl, tw}, {"4", "6", "5"}},
      {"master, exact ek with scan tw below, scan sl", {mast, ek, tw, sl}, {"4", "3", "5", "6"}},
  };
  const std::map<std::string, std::string> tables = {{"mast", mast}, {"sl", sl}, {"ex", ex}, {"tw", tw}};
  for (const auto& c : cases) {
    const shape& sh = shapes[c.shape];
    start();
    switch (c.shape) {
      case 0: ASSERT_EQ(relate(sl, "ID", "MID", true), "0"); break;
      case 1:
        ASSERT_EQ(relate(sl, "ID", "MID", true), "0");
        ASSERT_EQ(relate(ex, "V", "V", false), "0");
        break;
      case 2:
        ASSERT_EQ(relate(sl, "ID", "MID", true), "0");
        ASSERT_EQ(run(selectRelation, {"1"}), "0");
        ASSERT_EQ(relate(tw, "ID", "MID", true), "0");
        break;
      default:
        ASSERT_EQ(relate(ek, "ID", "ID", false), "0");
        ASSERT_EQ(relate(tw, "ID", "MID", true), "0");
        ASSERT_EQ(run(selectRelation, {"1"}), "0");
        ASSERT_EQ(relate(sl, "ID", "MID", true), "0");
        break;
    }
    const std::string what = std::string(sh.name) + ", sort " + c.sort + ", query " + c.query;
    // The plain walk with each composite record's key, in stable key order.
    ASSERT_EQ(run(relationQuery, {c.query, "F"}), "0") << what;
    std::vector<std::pair<int, std::string>> keyed;
    for (std::string rc = run(top); rc == "0" && keyed.size() < 100; rc = run(skip, {"1"})) {
      const std::string at = row(sh.ids);
      run(selectTable, {tables.at(c.keyTable)});
      const std::string value = run(readField, {c.keyField});
      keyed.push_back({value.find_first_not_of(' ') == std::string::npos ? 0 : std::stoi(value), at});
    }
    std::stable_sort(keyed.begin(), keyed.end(), [](auto& a, auto& b) { return a.first < b.first; });
    rows expected;
    for (const auto& k : keyed) expected.push_back(k.second);
    expected = atEnds(expected, sh.ends);
    ASSERT_EQ(run(relationQuery, {c.query, "F", c.sort}), "0") << what;
    EXPECT_EQ(atEnds(walk(sh.ids), sh.ends), expected) << what;
    EXPECT_EQ(atEnds(walk(sh.ids, true), sh.ends), reversed(expected)) << what;
    EXPECT_EQ(run(countRecords), std::to_string(expected.size())) << what;
    const relation4* relation = currentRelation();
    EXPECT_EQ(relation->rowCount, c.rows) << what;
    EXPECT_EQ(relation->rowWidth, c.rowWidth) << what;
    EXPECT_EQ(run(relationEnd), "0");
  }
}

// Opened exclusively, the tables of sorted rows have their records read
// ahead block by block; a record written meanwhile reads back as written.
TEST_F(RelationCommands, SortedOutputOverExclusiveTablesSeesItsOwnWrites) {
  reopenIn("X", sl, "sl");
  start();
  ASSERT_EQ(relate(sl, "ID", "MID", true), "0");
  ASSERT_EQ(run(relationQuery, {"", "F", "STR(AGE, 3)"}), "0");
  const rows expected = {"2,1", "2,3", "2,4", "1,2", "1,5", "3,6"};
  EXPECT_EQ(walk({mast, sl}), expected);
  ASSERT_EQ(run(top), "0");
  run(selectTable, {mast});
  ASSERT_EQ(run(writeRecord, {"T", "2", "AGE,11"}), "0");
  EXPECT_EQ(walk({mast, sl}, true), reversed(expected)) << "the rows keep their order";
  ASSERT_EQ(run(top), "0");
  run(selectTable, {mast});
  EXPECT_EQ(run(readField, {"AGE"}), "11");
}

TEST_F(RelationCommands, SortedOutputWithoutSlavesReturnsToTheFirstRow) {
  start();
  ASSERT_EQ(run(relationQuery, {"", "F", "STR(AGE, 3) + ID"}), "0");
  EXPECT_EQ(walk({mast}), (rows{"2", "1", "3"}));
  EXPECT_EQ(run(countRecords), "3");
  EXPECT_EQ(run(top), "0");
  EXPECT_EQ(row({mast}), "2");
}

TEST_F(RelationCommands, SlaveLookupsSeeWhatAnotherProgramAppended) {
  if (testkit::hbpeerPath().empty()) GTEST_SKIP() << "hbpeer cannot run";
  reopenIn("RW", tw, "tw");
  start();
  ASSERT_EQ(relate(tw, "ID", "MID", true), "0");
  EXPECT_EQ(walk({mast, tw}), (rows{"1,1", "1,2", "1,3", "2,5", "3,4"}));
  std::string out, err;
  ASSERT_EQ(testkit::runHbpeer({"append", path("tw"), "2", "MID=B"}, out, &err), 0) << err;
  EXPECT_EQ(run(requery), "0");
  EXPECT_EQ(walk({mast, tw}), (rows{"1,1", "1,2", "1,3", "2,5", "2,6", "3,4"}));
}

TEST_F(RelationCommands, EngineRulesOfTheWalk) {
  start();
  relation4* relation = currentRelation();
  ASSERT_NE(relation, nullptr);
  engine4& engine = commandEngine();
  EXPECT_EQ(relation4skip(relation, 1), e4noRecordMove) << "not started";
  engine4errorSet(engine, 0);
  ASSERT_EQ(relation4top(relation), 0);
  EXPECT_EQ(relation4skip(relation, -1), e4noRecordMove) << "backward skipping is off";
  engine4errorSet(engine, 0);
  EXPECT_EQ(relation4skip(relation, 0), 0);
  // Bottom turns backward skipping on by itself.
  EXPECT_EQ(relation4bottom(relation), 0);
  EXPECT_EQ(relation4skip(relation, -1), 0);
  expectRefused(engine, relate4type(relation->root, 107), e4parm);
  EXPECT_EQ(relate4type(relation->root, relate4scan), relate4exact);
  EXPECT_EQ(relate4type(relation->root, relate4exact), relate4scan);
  // A computed number (n) against a tag over a numeric field (N).
  run(selectTable, {ex});
  indexTag4* tag = table4tag(::currentTable(), "V");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(relate4createSlave(relation->root, ::currentTable(), "AGE + 1", tag), nullptr);
  expectRefused(engine, engine.lastError, e4relateRefer);
  relate4* node = relate4createSlave(relation->root, ::currentTable(), "AGE", tag);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(relation4top(relation), 0);
}

TEST_F(RelationCommands, StateErrorsAndIds) {
  EXPECT_EQ(run(requery), answerOf(codeNoRelation));
  EXPECT_EQ(run(relationEnd), answerOf(codeBadId));
  EXPECT_EQ(run(relationQuery, {"AGE > 1", "F"}), answerOf(codeRelationState));
  EXPECT_EQ(run(relateSingle, {"ID", "MID"}), answerOf(codeRelationState));
  EXPECT_EQ(run(selectRelation, {"1"}), answerOf(codeBadId));
  start();
  EXPECT_EQ(run(relationStart), answerOf(codeRelationState));
  run(selectTable, {sl});
  EXPECT_EQ(run(relateSingle, {"ID"}), answerOf(codeParameter));
  EXPECT_EQ(run(relateSingle, {"ID", "NOSUCH"}), answerOf(codeTagName));
  EXPECT_EQ(run(relateSingle, {"AGE", "MID"}), answerOf(codeRelationState)) << "a numeric key on a text tag";
  EXPECT_EQ(run(relateSingle, {"ID", "MID"}), "0");
  EXPECT_EQ(run(selectRelation, {"x"}), answerOf(codeParameter));
  EXPECT_EQ(run(selectRelation, {"7"}), answerOf(codeBadId));
  EXPECT_EQ(run(selectRelation, {"1"}), "0");
  EXPECT_EQ(run(relationQuery, {"AGE > 1"}), answerOf(codeParameter));
  EXPECT_EQ(run(relationEnd), "0");
  EXPECT_EQ(globals.text("gDBrxIDCount"), "0");
  EXPECT_EQ(run(top), "0") << "the current table moves again";
}

TEST_F(RelationCommands, ATableJoinsTheRelationOnce) {
  start();
  // The master as its own slave would move back and forth without end.
  run(selectTable, {mast});
  EXPECT_EQ(run(relateMultiple, {"ID", "ID"}), answerOf(codeRelationState));
  ASSERT_EQ(relate(sl, "ID", "MID", true), "0");
  EXPECT_EQ(relate(sl, "MID", "MID", true), answerOf(codeRelationState));
  EXPECT_EQ(run(countRecords), "6");
}

TEST_F(RelationCommands, ClosingATableOfTheRelationEndsItAndItsIndexStays) {
  start();
  ASSERT_EQ(relate(sl, "ID", "MID", true), "0");
  // The production index of sl was opened with the table (index ID none);
  // an index opened by command that a node uses is refused.
  EXPECT_EQ(run(closeTable, {sl}), "0");
  EXPECT_EQ(globals.text("gDBrxIDCount"), "0");
  EXPECT_EQ(run(relationEnd), answerOf(codeBadId));
  run(selectTable, {mast});
  EXPECT_EQ(run(top), "0");
}

TEST_F(RelationCommands, AnIndexTheRelationUsesIsNotClosed) {
  run(selectTable, {tw});
  // A second index on tw, opened by command, then used by the relation.
  ASSERT_EQ(run(closeTable, {tw}), "0");
  writeTags("tw", {{"MID2", "MID"}}, "second");
  tw = run(openTable, {path("tw")});
  ASSERT_EQ(run(openIndex, {path("second.cdx")}), "1");
  start();
  ASSERT_EQ(relate(tw, "ID", "MID2", false), "0");
  EXPECT_EQ(run(closeIndex, {"1"}), answerOf(codeRelationState));
  EXPECT_EQ(run(relationEnd), "0");
  EXPECT_EQ(run(closeIndex, {"1"}), "0");
}

TEST_F(RelationCommands, EndingTheRelationOnCloseAllDeletesItsTemporaryFiles) {
  const std::string tmp = dir.file("tmp");
  std::filesystem::create_directory(tmp);
  const char* was = std::getenv("TMPDIR");
  const std::string saved = was != nullptr ? was : "";
  setenv("TMPDIR", tmp.c_str(), 1);
  for (const char* end : {"6", "2"}) {
    if (std::string(end) == "2") {
      mast = run(openTable, {path("mast")});
      sl = run(openTable, {path("sl")});
    }
    start();
    ASSERT_EQ(relate(sl, "ID", "MID", true), "0");
    ASSERT_EQ(run(relationQuery, {"", "F", "STR(AGE, 3)"}), "0");
    EXPECT_FALSE(std::filesystem::is_empty(tmp)) << "the row file";
    run({end});
    EXPECT_TRUE(std::filesystem::is_empty(tmp)) << "after command " << end;
  }
  if (was != nullptr)
    setenv("TMPDIR", saved.c_str(), 1);
  else
    unsetenv("TMPDIR");
}

// The records a query visits with the optimisation and without it agree,
// for random queries over indexed and plain fields of each key type.
class RelationOptimiser : public relationCommandTesting::fixture {};

TEST_F(RelationOptimiser, OptimisedWalksVisitWhatEvaluationVisits) {
  std::mt19937 random(1234);
  std::vector<std::string> records;
  for (int i = 0; i < 300; i++) {
    char born[9];
    std::snprintf(born, sizeof born, "2020%02d%02d", 1 + static_cast<int>(random() % 3), 1 + static_cast<int>(random() % 5));
    records.push_back("AGE," + std::to_string(random() % 20) + "\rCITY,C" + std::to_string(random() % 12) +
                      "\rBORN," + born + "\rSCORE," + std::to_string(random() % 10) + "\rRANK," +
                      std::to_string(random() % 10) + "\rLEVEL," + std::to_string(random() % 10));
  }
  const std::string id =
      table("people", 6, "AGE,N,3,0,CITY,C,4,BORN,D,SCORE,N,3,0,RANK,N,3,0,LEVEL,N,3,0", records,
            {{"AGE", "AGE"}, {"CITY", "CITY"}, {"BORN", "BORN"}, {"SCORE", "SCORE", "SCORE > 5"},
             {"RANK", "RANK", nullptr, 1}});
  ASSERT_EQ(run(relationStart), "1");
  const char* ops[] = {"=", "#", "<>", "<", "<=", ">", ">="};
  auto leaf = [&]() {
    const int field = static_cast<int>(random() % 6);
    const std::string op = ops[random() % 7];
    std::string constant;
    std::string name;
    switch (field) {
      case 0: name = "AGE", constant = std::to_string(random() % 22); break;
      case 1: {
        name = "CITY";
        const char* texts[] = {"\"C\"", "\"C1\"", "\"C11\"", "\"C5\"", "\"C12 \"", "\"\""};
        constant = texts[random() % 6];
        break;
      }
      case 2: name = "BORN", constant = "STOD(\"20200" + std::to_string(1 + random() % 3) + "0" + std::to_string(1 + random() % 5) + "\")"; break;
      case 3: name = "SCORE", constant = std::to_string(random() % 10); break;
      case 4: name = "RANK", constant = std::to_string(random() % 10); break;
      default: name = "LEVEL", constant = std::to_string(random() % 10); break;
    }
    return random() % 4 == 0 ? constant + " " + op + " " + name : name + " " + op + " " + constant;
  };
  std::function<std::string(int)> query = [&](int depth) -> std::string {
    if (depth == 0 || random() % 3 == 0) return leaf();
    const int members = 2 + static_cast<int>(random() % 2);
    const char* logic = random() % 2 ? " .AND. " : " .OR. ";
    std::string text = "(" + query(depth - 1);
    for (int m = 1; m < members; m++) text += logic + query(depth - 1);
    return text + ")";
  };
  relation4* relation = currentRelation();
  ASSERT_NE(relation, nullptr);
  int optimised = 0;
  for (int q = 0; q < 300; q++) {
    const std::string text = q % 10 == 0 ? "AGE < 5 .AND. AGE > 7" : q % 10 == 1 ? "AGE < 5 .OR. AGE >= 3" : query(3);
    relation->optimise = true;
    ASSERT_EQ(run(relationQuery, {text, "F"}).size() <= 2, true) << text;
    const rows with = walk({id});
    if (relation->hasBitmap) optimised++;
    relation->optimise = false;
    run(requery);
    EXPECT_FALSE(relation->hasBitmap);
    EXPECT_EQ(walk({id}), with) << text;
  }
  EXPECT_GT(optimised, 40) << "most queries use a tag";
}

// Several comparisons of one field, nested under .AND. and .OR.: bounds
// merged into one range, contradictions, ranges covering every key, .OR. of
// ranges, not-equal lists and text constants of every length (some the
// beginning of others), alone or beside comparisons of another field.
TEST_F(RelationOptimiser, MergedBoundsVisitWhatEvaluationVisits) {
  std::mt19937 random(4321);
  std::vector<std::string> records;
  const char* names[] = {"A", "AB", "ABC", "ABD", "B", "BA", "BB", "C", "", "AZZZZ"};
  for (int i = 0; i < 400; i++) {
    char born[9];
    std::snprintf(born, sizeof born, "2021%02d%02d", 1 + static_cast<int>(random() % 2), 1 + static_cast<int>(random() % 9));
    records.push_back("AGE," + std::to_string(random() % 30) + "\rNAME," + names[random() % 10] + "\rBORN," + born +
                      "\rLEVEL," + std::to_string(random() % 5));
  }
  const std::string id = table("merged", 4, "AGE,N,4,1,NAME,C,5,BORN,D,LEVEL,N,2,0", records,
                               {{"AGE", "AGE"}, {"NAME", "NAME"}, {"BORN", "BORN"}});
  ASSERT_EQ(run(relationStart), "1");
  const char* ops[] = {"=", "#", "<>", "<", "<=", ">", ">=", "=<", "=>"};
  const char* texts[] = {"\"A\"", "\"AB\"", "\"ABC\"", "\"ABCDEF\"", "\"B\"", "\"BA\"", "\"AZZZZ\"", "\"\"", "\"C    \"", "\"AB   \""};
  // A comparison of field (0 AGE, 1 NAME, 2 BORN, 3 LEVEL without a tag).
  auto leaf = [&](int field) {
    const std::string op = ops[random() % 9];
    std::string constant;
    switch (field) {
      case 0: constant = std::to_string(random() % 32) + (random() % 4 == 0 ? ".5" : ""); break;
      case 1: constant = texts[random() % 10]; break;
      case 2: constant = "STOD(\"20210" + std::to_string(1 + random() % 2) + "0" + std::to_string(1 + random() % 9) + "\")"; break;
      default: constant = std::to_string(random() % 5); break;
    }
    const char* fields[] = {"AGE", "NAME", "BORN", "LEVEL"};
    return std::string(fields[field]) + " " + op + " " + constant;
  };
  std::function<std::string(int, int)> nest = [&](int field, int depth) -> std::string {
    if (depth == 0 || random() % 4 == 0) return leaf(field);
    const int members = 2 + static_cast<int>(random() % 3);
    const char* logic = random() % 2 ? " .AND. " : " .OR. ";
    std::string text = "(" + nest(field, depth - 1);
    // Now and then a member on another field.
    for (int m = 1; m < members; m++) text += logic + nest(random() % 6 == 0 ? static_cast<int>(random() % 4) : field, depth - 1);
    return text + ")";
  };
  relation4* relation = currentRelation();
  ASSERT_NE(relation, nullptr);
  int optimised = 0, withoutScan = 0;
  for (int q = 0; q < 400; q++) {
    const int field = static_cast<int>(random() % 3);
    std::string text = nest(field, 3);
    if (q % 3 == 0) text += (random() % 2 ? " .AND. " : " .OR. ") + nest(static_cast<int>(random() % 4), 2);
    relation->optimise = true;
    relation->tagScans = 0;
    ASSERT_EQ(run(relationQuery, {text, "F"}).size(), 1u) << text;  // "0", or "3" when none qualifies
    const rows with = walk({id});
    if (relation->hasBitmap) optimised++;
    if (relation->hasBitmap && relation->tagScans == 0) withoutScan++;
    relation->optimise = false;
    run(requery);
    EXPECT_FALSE(relation->hasBitmap);
    EXPECT_EQ(walk({id}), with) << text;
  }
  EXPECT_GT(optimised, 300) << "most queries use a tag";
  EXPECT_GT(withoutScan, 5) << "contradictions and covering ranges need no scan";
}

// The cost of merged bounds: runs of keys read (scans) and keys visited.
TEST_F(RelationOptimiser, SeveralBoundsOnOneTagCostOneScan) {
  std::vector<std::string> records;
  for (int i = 0; i < 100; i++)
    records.push_back("AGE," + std::to_string(i % 10) + "\rNAME,N" + std::to_string(i % 10) + "\rLEVEL," +
                      std::to_string(i % 3) + "\rBORN,202001" + (i % 10 == 9 ? "10" : "0" + std::to_string(i % 10 + 1)));
  const std::string id = table("p", 4, "AGE,N,3,0,NAME,C,4,LEVEL,N,3,0,BORN,D", records,
                               {{"AGE", "AGE"}, {"NAME", "NAME"}, {"BORN", "BORN"}});
  ASSERT_EQ(run(relationStart), "1");
  relation4* relation = currentRelation();
  struct {
    const char* query;
    int64_t scans;
    int64_t keys;
    const char* count;
    int64_t evaluations;  // conjunct evaluations of the count
  } cases[] = {
      {"AGE > 2 .AND. AGE < 6 .AND. AGE >= 3", 1, 30, "30", 0},  // one range
      {"AGE >= 3 .AND. AGE <= 3", 1, 10, "10", 0},               // an equal value
      {"AGE < 3 .AND. AGE > 7", 0, 0, "0", 0},                   // a contradiction
      {"AGE = 4 .AND. AGE # 4", 0, 0, "0", 0},
      {"AGE < 5 .OR. AGE >= 3", 0, 0, "100", 0},                 // every key
      {"AGE # 2 .OR. AGE # 6", 0, 0, "100", 0},
      {"AGE > 0 .AND. AGE < 9", 2, 20, "80", 0},                 // from the outside ends
      {"AGE # 3 .AND. AGE # 5 .AND. AGE # 3", 2, 20, "80", 0},   // a not-equal list
      {"AGE > 2 .AND. AGE < 7 .AND. AGE # 4", 2, 50, "30", 0},   // a range less a value
      {"AGE >= 2 .AND. (AGE = 1 .OR. AGE = 5 .OR. AGE = 8)", 2, 20, "20", 0},  // distributed
      {"AGE > 6 .AND. (AGE = 1 .OR. AGE = 8)", 1, 10, "10", 0},
      {"AGE < 2 .OR. AGE > 7", 2, 40, "40", 0},                  // the gap's outside ends
      {"AGE = 3 .OR. AGE = 4 .OR. AGE = 3", 2, 20, "20", 0},
      {"AGE < 5 .OR. AGE > 5", 1, 10, "90", 0},                  // every key but one
      {"AGE < 5 .OR. AGE = 5", 1, 40, "60", 0},                  // the keys above, complemented
      // LEVEL on the range only (and on two records again back at the first).
      {"AGE > 2 .AND. AGE < 6 .AND. LEVEL = 1", 1, 30, "10", 30 + 2},
      {"NAME > \"N5\"", 1, 50, "50", 0},                         // "N5" counts as below "N5  "
      {"NAME <= \"N5\"", 1, 50, "50", 0},
      {"NAME >= \"N2\" .AND. NAME <= \"N5\"", 1, 30, "30", 0},
      {"NAME = \"N\" .AND. NAME # \"N3\"", 2, 110, "90", 0},     // "N" begins "N3": kept apart
      {"NAME < \"N5\" .OR. NAME > \"N5\"", 0, 0, "100", 0},
      {"NAME = \"N\" .AND. NAME > \"N5  \"", 2, 140, "40", 0},  // no contradiction: N6 to N9
      {"BORN > STOD(\"20200102\") .AND. BORN <= STOD(\"20200105\") .AND. BORN # STOD(\"20200104\")", 2, 40, "20", 0},
  };
  for (const auto& c : cases) {
    // The query command starts the relation: the bitmap is built there.
    relation->tagScans = relation->keysRead = 0;
    run(relationQuery, {c.query, "F"});
    relation->evaluations = 0;
    EXPECT_EQ(run(countRecords), c.count) << c.query;
    EXPECT_TRUE(relation->hasBitmap) << c.query;
    EXPECT_EQ(relation->tagScans, c.scans) << c.query;
    EXPECT_EQ(relation->keysRead, c.keys) << c.query;
    EXPECT_EQ(relation->evaluations, c.evaluations) << c.query;
  }
}

TEST_F(RelationOptimiser, AnOptimisedComparisonIsNotEvaluatedPerRecord) {
  std::vector<std::string> records;
  for (int i = 0; i < 50; i++) records.push_back("AGE," + std::to_string(i % 10) + "\rLEVEL," + std::to_string(i % 3));
  const std::string id = table("p", 2, "AGE,N,3,0,LEVEL,N,3,0", records, {{"AGE", "AGE"}, {"AGEF", "AGE", "AGE > 2"}});
  ASSERT_EQ(run(relationStart), "1");
  relation4* relation = currentRelation();
  // A count walks every composite record and then goes to the first again.
  struct {
    const char* query;
    bool optimise;
    int64_t evaluations;  // conjunct evaluations of the count
    const char* count;
  } cases[] = {
      {"AGE = 5", true, 0, "5"},
      {"AGE = 5", false, 50 + 6, "5"},
      {"5 = AGE", true, 50 + 6, "5"},                 // the constant on the left
      {"AGE = 5 .AND. LEVEL = 1", true, 5 + 3, "1"},  // only the bitmap's records
      {"AGE = 5 .OR. LEVEL = 1", true, 50 + 2, "21"}, // no bitmap at all
      {"AGE < 3 .AND. AGE > 7", true, 0, "0"},        // a contradiction
      {"AGE < 5 .OR. AGE >= 3", true, 0, "50"},       // every key
      {"AGE > 2", true, 0, "35"},                     // the filtered tag is not used
  };
  for (const auto& c : cases) {
    relation->optimise = c.optimise;
    run(relationQuery, {c.query, "F"});
    relation->evaluations = 0;
    EXPECT_EQ(run(countRecords), c.count) << c.query;
    EXPECT_EQ(relation->evaluations, c.evaluations) << c.query;
  }
}

TEST_F(RelationOptimiser, KeysOfRecordsBeyondTheCountAreNoMembers) {
  // Entries for records 0, 7 and 100000 of a table of five records: an
  // append another program has not finished, or a damaged entry.
  const std::string id = table("p", 1, "AGE,N,3,0", {"AGE,1", "AGE,2", "AGE,2", "AGE,3", "AGE,2"},
                               {{"AGE", "AGE", nullptr, 0, {{2, 0}, {2, 7}, {3, 100000}}}});
  ASSERT_EQ(run(relationStart), "1");
  EXPECT_EQ(run(relationQuery, {"AGE = 2", "T"}), "0");
  EXPECT_TRUE(currentRelation()->hasBitmap);
  EXPECT_EQ(walk({id}), (rows{"2", "3", "5"}));
  EXPECT_EQ(run(relationQuery, {"AGE # 2", "T"}), "0");
  EXPECT_EQ(walk({id}), (rows{"1", "4"}));
}

TEST_F(RelationOptimiser, ATwoLevelTagIsNeverUsed) {
  // The expression compares text byte for byte; the two-level keys of
  // "cafe", "CAFE" and "Cafe" are equal at the first level.
  const std::string id = table("g", 1, "NAME,C,8", {"NAME,CAFE", "NAME,cafe", "NAME,zebra", "NAME,Cafe", "NAME,cafe"},
                               {{"NAME", "NAME", nullptr, 0, {}, "GENERAL"}});
  ASSERT_EQ(run(relationStart), "1");
  EXPECT_EQ(run(relationQuery, {"NAME = \"cafe\"", "T"}), answerOf(codeNotOptimised));
  EXPECT_EQ(run(relationQuery, {"NAME = \"cafe\"", "F"}), "0");
  EXPECT_FALSE(currentRelation()->hasBitmap);
  EXPECT_EQ(walk({id}), (rows{"2", "5"}));
  EXPECT_EQ(run(relationQuery, {"NAME >= \"a\" .AND. NAME < \"d\"", "F"}), "0");
  EXPECT_EQ(walk({id}), (rows{"2", "5"}));
}

TEST_F(RelationOptimiser, ATagWhoseKeysAreNotTheComparedValuesIsNeverUsed) {
  // TRIM pads its value with NUL bytes where the key holds blanks: "A" is
  // below "AB " as a value, but its key "A    " is not.
  const std::string id = table("t", 1, "NAME,C,5", {"NAME,AB", "NAME,ABC", "NAME,A"}, {{"TRIMMED", "TRIM(NAME)"}});
  ASSERT_EQ(run(relationStart), "1");
  EXPECT_EQ(run(relationQuery, {"TRIM(NAME) < \"AB \"", "F"}), "0");
  EXPECT_FALSE(currentRelation()->hasBitmap);
  EXPECT_EQ(walk({id}), (rows{"1", "3"}));
}

TEST_F(RelationOptimiser, TheMasterInTagOrderStepsThroughItsBitmap) {
  const std::string id = table("p", 2, "AGE,N,3,0,NAME,C,4",
                               {"AGE,5\rNAME,d", "AGE,1\rNAME,b", "AGE,5\rNAME,a", "AGE,3\rNAME,c", "AGE,5\rNAME,e"},
                               {{"AGE", "AGE"}, {"NAME", "NAME"}});
  ASSERT_EQ(run(selectTag, {"NAME"}), "0");
  ASSERT_EQ(run(relationStart), "1");
  EXPECT_EQ(run(relationQuery, {"AGE >= 3", "T"}), "0");
  EXPECT_EQ(walk({id}), (rows{"3", "4", "1", "5"}));
  EXPECT_EQ(walk({id}, true), (rows{"5", "1", "4", "3"}));
}

TEST_F(RelationCommands, ScanSlavesWithKeysOfDifferentLengths) {
  // The second scan slave's key is longer than the first's: each keeps its own.
  const std::string lg = table("lg", 1, "LID,C,6", {"LID,Bxxxx", "LID,Axxxx", "LID,Bxxxx", "LID,Ayyyy"}, {{"LID", "LID"}});
  start();
  ASSERT_EQ(relate(tw, "ID", "MID", true), "0");
  ASSERT_EQ(run(selectRelation, {"1"}), "0");
  ASSERT_EQ(relate(lg, "TRIM(ID) + \"xxxx\"", "LID", true), "0");
  const rows expected = {"1,1,-1", "1,2,-1", "1,3,-1", "1,5,2", "2,5,1", "2,5,3", "3,4,-1"};
  EXPECT_EQ(walk({mast, tw, lg}), expected);
  EXPECT_EQ(walk({mast, tw, lg}, true), backwardOf(expected, "5"));
}

// Memory running out anywhere in starting a relation with a query and a
// sort answers -920 or the right result, and leaves the engine usable.
TEST_F(RelationCommands, MemoryRunningOutWhileStarting) {
  start();
  ASSERT_EQ(relate(sl, "ID", "MID", true), "0");
  const rows expected = {"1,5", "3,6"};
  int failures = 0;
  // The second query merges bounds and distributes them into an .OR. group.
  for (const char* query : {"(ID = \"A\" .OR. ID = \"C\") .AND. sl->V # 2",
                            "ID >= \"A\" .AND. ID < \"D\" .AND. ID # \"B\" .AND. (ID = \"A\" .OR. ID = \"C\" .OR. "
                            "ID = \"D\") .AND. sl->V # 2"}) {
    for (long n = 1; n < 400; n++) {
      mem4failNth(n);
      const std::string answer = run(relationQuery, {query, "F", "STR(AGE, 3) + ID"});
      mem4failNth(0);
      if (answer == "0") {
        EXPECT_EQ(walk({mast, sl}), expected) << "allocation " << n << " " << query;
      } else {
        failures++;
        // -900: no memory left for the answer text itself.
        EXPECT_TRUE(answer == "-920" || answer == "-900") << answer << " at allocation " << n;
        EXPECT_EQ(run(relationQuery, {query, "F", "STR(AGE, 3) + ID"}), "0") << "allocation " << n;
        EXPECT_EQ(walk({mast, sl}), expected) << "allocation " << n << " " << query;
      }
    }
  }
  EXPECT_GT(failures, 0);
}

}  // namespace

// Tables written through the commands as python3-dbf reads them, and tables
// python3-dbf wrote as the commands read them.
#include <gtest/gtest.h>

#include <string>

#include "commands/tableCommandTesting.h"
#include "kit/testkit.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;

using commandTesting::run;

class PeerCommands : public tableCommandTesting::fixture {
 protected:
  // What python3-dbf prints for each record r of table with print(fields).
  std::string peerRows(const std::string& table, const std::string& fields) {
    std::string out;
    EXPECT_TRUE(testkit::runPeerPython("import dbf\n"
                                       "t = dbf.Table(\"" + path(table) + "\")\n"
                                       "t.open()\n"
                                       "for r in t:\n"
                                       "  print(" + fields + ")\n",
                                       out))
        << out;
    return out;
  }
};

TEST_F(PeerCommands, PeerReadsRecordsWrittenThroughCommands) {
  if (!testkit::peerDbfAvailable()) GTEST_SKIP() << "python3-dbf is not installed for /usr/bin/python3";
  createOpen("goods", 5, "NAME,C,10,PRICE,N,8,2,DAY,D,OK,L,NOTES,M");
  append("NAME,first\rPRICE,12.5\rDAY,20261222\rOK,yes");
  ASSERT_EQ(run(writeMemo, {"NOTES", "a memo written by a command"}), "0");
  globals.setText("NAME", "second");
  globals.setText("PRICE", "-3.256");
  globals.setText("DAY", "19991231");
  globals.setText("OK", "f");
  globals.setText("NOTES", "");
  ASSERT_EQ(run(writeRecord, {"G", "2"}), "0");
  ASSERT_EQ(run(closeAll), "0");
  const std::string out = peerRows("goods.dbf", "r.name.rstrip(), r.price, r.day, r.ok, repr(r.notes.rstrip())");
  EXPECT_EQ(out,
            "first 12.5 2026-12-22 True 'a memo written by a command'\n"
            "second -3.26 1999-12-31 False ''\n")
      << out;
}

TEST_F(PeerCommands, CommandsReadATablePeerWrote) {
  if (!testkit::peerDbfAvailable()) GTEST_SKIP() << "python3-dbf is not installed for /usr/bin/python3";
  std::string out;
  ASSERT_TRUE(testkit::runPeerPython("import dbf, datetime\n"
                        "t = dbf.Table(\"" + path("peer.dbf") +
                            "\", \"NAME C(8); QTY N(6,1); DAY D; OK L; NOTES M\", dbf_type=\"fp\")\n"
                        "t.open(dbf.READ_WRITE)\n"
                        "t.append((\"alpha\", 2.5, datetime.date(2024, 2, 29), True, \"peer memo\"))\n"
                        "t.append((\"beta\", -10, None, False, \"\"))\n"
                        "t.close()\n",
                        out))
      << out;
  ASSERT_EQ(run(openTable, {path("peer")}), "1");
  EXPECT_EQ(run(recordCount), "2");
  EXPECT_EQ(run(describeFields), "5\rNAME,C,8,0\rQTY,N,6,1\rDAY,D,8,0\rOK,L,1,0\rNOTES,M,10,0\r");
  EXPECT_EQ(run(readRecord, {"C"}), "1\rN\rNAME,C,alpha\rQTY,N,2.5\rDAY,D,20240229\rOK,L,T\rNOTES,M\r");
  EXPECT_EQ(run(readMemo, {"NOTES"}), "peer memo");
  EXPECT_EQ(run(sumField, {"QTY"}), "-7.500000");
  EXPECT_EQ(run(goRecord, {"2"}), "0");
  EXPECT_EQ(run(readField, {"QTY"}), "-10.0");
  EXPECT_EQ(run(readMemo, {"NOTES"}), answerOf(codeMemoRead));
  EXPECT_EQ(run(searchMemo, {"notes", "PEER"}), "3");
}

}  // namespace

namespace {

// A pack compacts the memo file: of ten records with memos, nine deleted,
// the memo file keeps only the live record's value (here, in python3-dbf and
// in the other xBase program).
TEST_F(PeerCommands, PackKeepsOnlyTheMemosOfTheRecordsLeft) {
  createOpen("notes", 2, "NAME,C,5,NOTES,M");
  auto memoOf = [](int i) { return "memo of record " + std::to_string(i) + " " + std::string(600, 'a' + i); };
  for (int i = 1; i <= 10; i++) {
    append("NAME,r" + std::to_string(i));
    ASSERT_EQ(run(writeMemo, {"NOTES", memoOf(i)}), "0");
  }
  ASSERT_EQ(run(deleteRange, {"1", "6"}), "0");
  ASSERT_EQ(run(deleteRange, {"8", "10"}), "0");
  ASSERT_EQ(run(pack), "0");
  EXPECT_EQ(run(recordCount), "1");
  ASSERT_EQ(run(goRecord, {"1"}), "0");
  EXPECT_EQ(run(readMemo, {"NOTES"}), memoOf(7));
  ASSERT_EQ(run(closeAll), "0");
  // The header block and the two blocks of the one value left.
  EXPECT_EQ(testkit::readFile(path("notes.fpt")).size(), 512u + 2 * 512u);

  if (testkit::peerDbfAvailable()) {
    EXPECT_EQ(peerRows("notes.dbf", "r.name.rstrip(), r.notes.rstrip()"), "r7 " + memoOf(7) + "\n");
  }
  if (!testkit::hbpeerPath().empty()) {
    std::string out;
    ASSERT_EQ(testkit::runHbpeer({"dump", path("notes.dbf")}, out), 0) << out;
    EXPECT_EQ(out, "1\t \tr7   \t" + memoOf(7) + "\n");
  }
}

}  // namespace

namespace {

// A pack of a table whose production index is open either rebuilds the
// index (the other program then finds every key in order) or, while the
// index layer cannot rebuild one, refuses before any record moves. Either
// way no journal is left that the next open could not finish.
TEST_F(PeerCommands, PackOfAnIndexedTableRebuildsOrRefusesBeforeAnythingMoves) {
  if (testkit::hbpeerPath().empty()) GTEST_SKIP() << "the other xBase program (hbpeer) cannot run here";
  std::string out;
  ASSERT_EQ(testkit::runHbpeer({"create", path("ix"), "NAME,C,8"}, out), 0) << out;
  ASSERT_EQ(testkit::runHbpeer({"append", path("ix"), "5", "NAME=n{i}"}, out), 0) << out;
  ASSERT_EQ(testkit::runHbpeer({"index", path("ix"), "BYNAME", "NAME"}, out), 0) << out;
  ASSERT_EQ(testkit::runHbpeer({"replace", path("ix"), "2", "*=T"}, out), 0) << out;
  ASSERT_EQ(run(openTable, {path("ix.dbf")}), "1");
  const std::string table = testkit::readFile(path("ix.dbf"));
  const bool packed = run(pack) == "0";
  EXPECT_EQ(run(recordCount), packed ? "4" : "5");
  ASSERT_EQ(run(closeAll), "0");
  EXPECT_FALSE(testkit::fileExists(path("ix.dbf.rcv")));
  if (!packed) {
    EXPECT_EQ(testkit::readFile(path("ix.dbf")), table);
  }
  ASSERT_EQ(testkit::runHbpeer({"info", path("ix")}, out), 0) << out;
  EXPECT_NE(out.find(packed ? "keys=4 ordered=1" : "keys=5 ordered=1"), std::string::npos) << out;
  EXPECT_EQ(run(openTable, {path("ix.dbf")}), "1");
  EXPECT_EQ(run(recordCount), packed ? "4" : "5");
}

}  // namespace

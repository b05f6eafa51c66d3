// Fields whose stored form is binary (I, Y, T, B as a double, and the
// classic-family integers, doubles and date-times another xBase program
// writes) through the field and record commands, checked against that
// program (hbpeer) and python3-dbf.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "commands/tableCommandTesting.h"
#include "kit/testkit.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;

using commandTesting::run;

// Nullable fields come first: python3-dbf numbers null bits by field
// position, the other program by nullable field, and the two agree then.
const char* const vfpFields =
    "NCNT,I:N,4;NDBL,B:N,8,2;NAT,T:N,8;NCUR,Y:N,8,4;NAME,C,8;NOTE,M,4;CNT,I,4;AT,T,8;DBL,B,8,2;"
    "CUR,Y,8,4;QTY,N,8,2";

class BinaryFields : public tableCommandTesting::fixture {
 protected:
  void SetUp() override {
    tableCommandTesting::fixture::SetUp();
    if (testkit::hbpeerPath().empty()) GTEST_SKIP() << "the other xBase program (hbpeer) cannot run here";
  }

  // Runs hbpeer, failing the test when it does not succeed; its output.
  std::string hbpeer(const std::vector<std::string>& args) {
    std::string out, err;
    EXPECT_EQ(testkit::runHbpeer(args, out, &err), 0) << args[0] << ": " << err;
    return out;
  }

  // The dump of table name, record lines without the record number.
  std::vector<std::string> dump(const std::string& name) {
    std::istringstream lines(hbpeer({"dump", path(name)}));
    std::vector<std::string> records;
    for (std::string line; std::getline(lines, line);) records.push_back(line.substr(line.find('\t') + 1));
    return records;
  }

  // python3-dbf's view: for every record, the values of the fields named
  // (blank-separated), a null shown as <null>.
  std::string peerRead(const std::string& name, const std::string& fields) {
    std::string out;
    EXPECT_TRUE(testkit::runPeerPython("import dbf\n"
                                       "def v(x): return \"<null>\" if x is dbf.Null else str(x)\n"
                                       "t = dbf.Table(\"" + path(name) + "\")\n"
                                       "t.open()\n"
                                       "for r in t:\n"
                                       "  print(*[v(r[f]) for f in \"" + fields + "\".split()])\n",
                                       out))
        << out;
    return out;
  }

  // The format-30 table "vfp" as the other program makes it, two records,
  // the currency values written by python3-dbf (the other program cannot
  // write them in this format); open and current.
  void makeVfp() {
    hbpeer({"create", path("vfp"), vfpFields, "vfp"});
    hbpeer({"append", path("vfp"), "1", "NAME=one", "NOTE=first", "CNT=100", "AT=20240229123456789", "DBL=-3.25",
            "NCNT=-2147483648", "NDBL=0.1", "NAT=19991231000000000", "QTY=-1.5"});
    hbpeer({"append", path("vfp"), "1", "NAME=two", "CNT=-3", "AT=20000101000001000", "DBL=1234567.125",
            "NCNT=2147483647"});
    if (testkit::peerDbfAvailable()) {
      std::string out;
      ASSERT_TRUE(testkit::runPeerPython("import dbf, decimal\n"
                                         "t = dbf.Table(\"" + path("vfp.dbf") + "\")\n"
                                         "t.open(dbf.READ_WRITE)\n"
                                         "with t[0] as r:\n"
                                         "  r.cur = decimal.Decimal(\"12.5\")\n"
                                         "  r.ncur = decimal.Decimal(\"-0.0001\")\n"
                                         "with t[1] as r:\n"
                                         "  r.cur = decimal.Decimal(\"-98765.4321\")\n"
                                         "t.close()\n",
                                         out))
          << out;
    }
    ASSERT_EQ(run(openTable, {path("vfp")}), "1");
  }

  // The classic-family table "classic" as the other program makes it with
  // binary fields: a memo, a 4-byte integer, a date-time ("@"), a double, a
  // currency (an 8-byte integer with 4 decimals), an 8-byte integer and a
  // 4-byte integer with 2 decimals.
  void makeClassic() {
    hbpeer({"create", path("classic"), "NAME,C,10;NOTE,M,10;CNT,I,4;AT,T,8;DBL,B,8,2;CUR,Y,8,4;BIG,I,8;CENT,I,4,2"});
    hbpeer({"append", path("classic"), "1", "NAME=one", "NOTE=first memo", "CNT=-3", "AT=20240131235959123",
            "DBL=-3.25", "CUR=-12.5", "BIG=-5000000000", "CENT=-0.05"});
    hbpeer({"append", path("classic"), "1", "NAME=two", "NOTE=second memo", "CNT=2147483647",
            "AT=19000101000000000", "DBL=0.1", "CUR=-123456789.1234", "BIG=9223372036854775807",
            "CENT=21474836.47"});
    ASSERT_EQ(run(openTable, {path("classic")}), "1");
  }
};

TEST_F(BinaryFields, Format30TableReadsAsTheOtherProgramStoredIt) {
  ASSERT_NO_FATAL_FAILURE(makeVfp());
  // The other program's view: integers and date-times exactly, doubles
  // with the field's decimals, currency with four.
  const std::vector<std::string> peer = dump("vfp");
  ASSERT_EQ(peer.size(), 2u);
  const bool currencies = testkit::peerDbfAvailable();
  EXPECT_EQ(peer[0], std::string(" \t**********\t0.10\t19991231000000000\t") + (currencies ? "-0.0001" : "0.0000") +
                         "\tone     \tfirst\t100\t20240229123456789\t-3.25\t" + (currencies ? "12.5000" : "0.0000") +
                         "\t-1.50");
  EXPECT_EQ(peer[1], std::string(" \t2147483647\t0.00\t00000000000000000\t0.0000\ttwo     \t\t-3\t") +
                         "20000101000001000\t" +
                         "1234567.13\t" + (currencies ? "-98765.4321" : "0.0000") + "\t0.00");
  if (currencies) {
    // python3-dbf: the doubles in full, the nulls the other program set
    // on the fields it was not given.
    EXPECT_EQ(peerRead("vfp.dbf", "ncnt ndbl nat ncur dbl cur"),
              "-2147483648 0.1 1999-12-31 00:00:00 -0.0001 -3.25 12.5000\n"
              "2147483647 <null> <null> <null> 1234567.125 -98765.4321\n");
  }
  EXPECT_EQ(run(describeFields),
            "11\rNCNT,I,4,0\rNDBL,B,8,2\rNAT,T,8,0\rNCUR,Y,8,4\rNAME,C,8,0\rNOTE,M,4,0\rCNT,I,4,0\rAT,T,8,0\r"
            "DBL,B,8,2\rCUR,Y,8,4\rQTY,N,8,2\r");
  const std::string cur1 = currencies ? "12.5000" : "0.0000";
  const std::string ncur1 = currencies ? "-0.0001" : "";  // null until python3-dbf sets it
  const std::string cur2 = currencies ? "-98765.4321" : "0.0000";
  EXPECT_EQ(run(readRecord, {"C"}), "1\rN\rNCNT,I,-2147483648\rNDBL,B,0.1\rNAT,T,1999123100:00:00\rNCUR,Y," + ncur1 +
                                  "\rNAME,C,one\rNOTE,M\rCNT,I,100\rAT,T,2024022912:34:56.789\rDBL,B,-3.25\rCUR,Y," +
                                  cur1 + "\rQTY,N,-1.50\r");
  EXPECT_EQ(run(readMemo, {"NOTE"}), "first");
  struct Read {
    const char* field;
    const char* number;
    std::string value;
  } reads[] = {{"NCNT", "1", "-2147483648"}, {"NDBL", "2", "0.1"}, {"NAT", "3", "1999123100:00:00"},
               {"NCUR", "4", ncur1},         {"CNT", "7", "100"},  {"AT", "8", "2024022912:34:56.789"},
               {"DBL", "9", "-3.25"},        {"CUR", "10", cur1}};
  for (const Read& r : reads) {
    EXPECT_EQ(run(readField, {r.field}), r.value) << r.field;
    EXPECT_EQ(run(readFieldByNumber, {r.number}), r.value) << r.field;
  }
  ASSERT_EQ(run(goRecord, {"2"}), "0");
  // Fields whose null bit is set read as the empty text.
  EXPECT_EQ(run(readRecord, {"B"}), "2\rN\rNCNT,I,2147483647\rNDBL,B,\rNAT,T,\rNCUR,Y,\rNAME,C,two\rNOTE,M\rCNT,I,-3\r"
                                  "AT,T,2000010100:00:01\rDBL,B,1234567.125\rCUR,Y," + cur2 + "\rQTY,N,\r");
  ASSERT_EQ(run(goRecord, {"1"}), "0");
  ASSERT_EQ(run(readRecord, {"G"}), "0");
  EXPECT_EQ(globals.text("NCNT"), "-2147483648");
  EXPECT_EQ(globals.text("NDBL"), "0.1");
  EXPECT_EQ(globals.text("AT"), "2024022912:34:56.789");
  EXPECT_EQ(globals.text("DBL"), "-3.25");
  EXPECT_EQ(globals.text("CUR"), cur1);
  // Columns of several records, and sums over the binary numbers.
  ASSERT_EQ(run(top), "0");
  EXPECT_EQ(run(columnsToGlobals, {"gA,CNT\rgB,AT\rgC,NDBL\rgD,vfp->DBL", "0"}), "3");
  EXPECT_EQ(globals.text("gA"), "100\r-3");
  EXPECT_EQ(globals.text("gB"), "2024022912:34:56.789\r2000010100:00:01");
  EXPECT_EQ(globals.text("gC"), "0.1\r");  // the null second value is empty
  EXPECT_EQ(globals.text("gD"), "-3.25\r1234567.125");
  struct Sum {
    const char* field;
    std::string answer;
  } sums[] = {{"CNT", "97.000000"},
              {"NCNT", "-1.000000"},
              {"DBL", "1234563.875000"},
              {"NDBL", "0.100000"},
              {"CUR", currencies ? "-98752.932100" : "0.000000"},
              {"AT", "-6"},
              {"NOTE", "-6"}};
  for (const Sum& s : sums) EXPECT_EQ(run(sumField, {s.field}), s.answer) << s.field;
}

TEST_F(BinaryFields, ValuesWrittenThroughCommandsReadBackInBothPeers) {
  ASSERT_NO_FATAL_FAILURE(makeVfp());
  // Text mode over record 1, including nulls set by empty texts.
  ASSERT_EQ(run(writeRecord, {"T", "1",
                 "NCNT,\rNDBL,2.5\rNAT,2000022923:59:59.999\rNCUR,\rCNT,-42\rAT,2026122300:00:00\rDBL,-0.1\r"
                 "CUR,-12.3456\rQTY,3.5\rNAME,w"}),
            "0");
  // Globals mode appending record 3; an empty text stores 0 in a field
  // without a null bit, and an empty date-time.
  const std::vector<std::pair<std::string, std::string>> values = {
      {"NCNT", "7"},   {"NDBL", ""},  {"NAT", "1999123112:00:00"}, {"NCUR", "0.5"},  {"NAME", "g"},
      {"CNT", ""},     {"AT", ""},    {"DBL", "1e+20"},            {"CUR", "-0.0001"}, {"QTY", "-2"},
      {"NOTE", "memo"}};
  for (const auto& [name, value] : values) globals.setText(name, value);
  ASSERT_EQ(run(writeRecord, {"G", "3"}), "0");
  ASSERT_EQ(run(closeAll), "0");
  const std::vector<std::string> peer = dump("vfp");
  ASSERT_EQ(peer.size(), 3u);
  EXPECT_EQ(peer[0],
            " \t0\t2.50\t20000229235959999\t0.0000\tw       \tfirst\t-42\t20261223000000000\t-0.10\t-12.3456\t3.50");
  EXPECT_EQ(peer[2], " \t7\t0.00\t19991231120000000\t0.5000\tg       \tmemo\t0\t00000000000000000\t"
                     "********************\t-0.0001\t-2.00");
  if (testkit::peerDbfAvailable()) {
    EXPECT_EQ(peerRead("vfp.dbf", "ncnt ndbl nat ncur cnt at dbl cur"),
              "<null> 2.5 2000-02-29 23:59:59.999000 <null> -42 2026-12-23 00:00:00 -0.1 -12.3456\n"
              "2147483647 <null> <null> <null> -3 2000-01-01 00:00:01 1234567.125 -98765.4321\n"
              "7 <null> 1999-12-31 12:00:00 0.5000 0 None 1e+20 -0.0001\n");
  }
  // Read back through the commands as written.
  ASSERT_EQ(run(openTable, {path("vfp")}), "1");
  ASSERT_EQ(run(goRecord, {"3"}), "0");
  EXPECT_EQ(run(readRecord, {"C"}), "3\rN\rNCNT,I,7\rNDBL,B,\rNAT,T,1999123112:00:00\rNCUR,Y,0.5000\rNAME,C,g\rNOTE,M\r"
                                  "CNT,I,0\rAT,T,\rDBL,B,1e+20\rCUR,Y,-0.0001\rQTY,N,-2.00\r");
}

TEST_F(BinaryFields, ATextThatIsNoValueOfItsFieldAnswersMinus7) {
  ASSERT_NO_FATAL_FAILURE(makeVfp());
  struct Case {
    const char* field;
    const char* text;
    const char* before;  // the field's value text, which it keeps
  } cases[] = {
      {"CNT", "1.5", "100"},          {"CNT", "2147483648", "100"},     {"CNT", "-2147483649", "100"},
      {"CNT", "abc", "100"},          {"CNT", "12x", "100"},            {"CNT", "-", "100"},
      {"DBL", "abc", "-3.25"},        {"DBL", "1e999", "-3.25"},        {"DBL", "nan", "-3.25"},
      {"DBL", "+-1", "-3.25"},        {"DBL", "1.5.2", "-3.25"},        {"CUR", "1.23456", nullptr},
      {"CUR", "12a", nullptr},        {"AT", "2024023012:00:00", "2024022912:34:56.789"},
      {"AT", "2024022924:00:00", "2024022912:34:56.789"},         {"AT", "20240229", "2024022912:34:56.789"},
      {"AT", "2024022912:00:00.5", "2024022912:34:56.789"},       {"AT", "20240229 12:00:00", "2024022912:34:56.789"},
      {"NCNT", "x", "-2147483648"},
  };
  int changes = 0;
  for (const Case& c : cases) {
    const std::string name = "n" + std::to_string(++changes);
    const std::string before = c.before != nullptr ? c.before : run(readField, {c.field});
    // The field before the bad one is assigned and written; the field
    // after it is not reached.
    EXPECT_EQ(run(writeRecord, {"T", "1", "NAME," + name + "\r" + c.field + "," + c.text + "\rQTY,9"}), answerOf(codeParameter))
        << c.field << " " << c.text;
    EXPECT_EQ(run(readField, {c.field}), before) << c.field << " " << c.text;
    EXPECT_EQ(run(readField, {"QTY"}), "-1.50") << c.field << " " << c.text;
    EXPECT_NE(dump("vfp")[0].find("\t" + name + " "), std::string::npos) << c.field << " " << c.text;
  }
  // Globals mode stops at the field likewise.
  globals.setText("NCNT", "5");
  globals.setText("CNT", "3.5");
  globals.setText("QTY", "9");
  EXPECT_EQ(run(writeRecord, {"G", "1"}), answerOf(codeParameter));
  EXPECT_EQ(run(readField, {"NCNT"}), "5");
  EXPECT_EQ(run(readField, {"CNT"}), "100");
  EXPECT_EQ(run(readField, {"QTY"}), "-1.50");
  // Edges that are values: the 32-bit limits, blanks around a value, a
  // zero fraction, an exponent, ":fff" milliseconds.
  struct Good {
    const char* field;
    const char* text;
    const char* reads;
  } goods[] = {{"CNT", "-2147483648", "-2147483648"}, {"CNT", " 2147483647 ", "2147483647"},
               {"CNT", "+42.00", "42"},               {"DBL", "-2.5E3", "-2500"},
               {"DBL", "+0.125", "0.125"},            {"CUR", " 007.5", "7.5000"},
               {"AT", "2024022912:00:00:007", "2024022912:00:00.007"}};
  for (const Good& g : goods) {
    EXPECT_EQ(run(writeRecord, {"T", "1", std::string(g.field) + "," + g.text}), "0") << g.field << " " << g.text;
    EXPECT_EQ(run(readField, {g.field}), g.reads) << g.field << " " << g.text;
  }
}

TEST_F(BinaryFields, ColumnsAreSizedByTheTextAFieldReadsAs) {
  // 32767 / 24 - 1 = 1364 doubles; by the stored width of 8 it would be
  // 4094, more than the table holds.
  hbpeer({"create", path("many"), "DBL,B,8,2", "vfp"});
  hbpeer({"append", path("many"), "1400", "DBL=-{i}.5"});
  ASSERT_EQ(run(openTable, {path("many")}), "1");
  EXPECT_EQ(run(columnsToGlobals, {"gD,DBL", "0"}), "0");
  const std::string column = globals.text("gD");
  EXPECT_EQ(std::count(column.begin(), column.end(), '\r'), 1363);
  EXPECT_EQ(column.substr(0, 10), "-1.5\r-2.5\r");
  EXPECT_EQ(run(recordNumber), "1365");
}

TEST_F(BinaryFields, ClassicTableWithBinaryFieldsOpensAndReadsAsStored) {
  ASSERT_NO_FATAL_FAILURE(makeClassic());
  const std::vector<std::string> peer = dump("classic");
  ASSERT_EQ(peer.size(), 2u);
  EXPECT_EQ(peer[0], " \tone       \tfirst memo\t-3\t20240131235959123\t-3.25\t-12.5000\t-5000000000\t-0.05");
  EXPECT_EQ(peer[1], " \ttwo       \tsecond memo\t2147483647\t19000101000000000\t0.10\t-123456789.1234\t"
                     "9223372036854775807\t21474836.47");
  // The date-time's own letter ("@") is reported as T; the currency as the
  // 8-byte integer with 4 decimals it is.
  EXPECT_EQ(run(describeFields), "8\rNAME,C,10,0\rNOTE,M,10,0\rCNT,I,4,0\rAT,T,8,0\rDBL,B,8,2\rCUR,I,8,4\rBIG,I,8,0\r"
                           "CENT,I,4,2\r");
  EXPECT_EQ(run(readRecord, {"C"}), "1\rN\rNAME,C,one\rNOTE,M\rCNT,I,-3\rAT,T,2024013123:59:59.123\rDBL,B,-3.25\r"
                                  "CUR,I,-12.5000\rBIG,I,-5000000000\rCENT,I,-0.05\r");
  EXPECT_EQ(run(readMemo, {"NOTE"}), "first memo");
  EXPECT_EQ(run(sumField, {"CUR"}), "-123456801.623400");
  EXPECT_EQ(run(sumField, {"DBL"}), "-3.150000");
  ASSERT_EQ(run(goRecord, {"2"}), "0");
  EXPECT_EQ(run(readRecord, {"C"}), "2\rN\rNAME,C,two\rNOTE,M\rCNT,I,2147483647\rAT,T,1900010100:00:00\rDBL,B,0.1\r"
                                  "CUR,I,-123456789.1234\rBIG,I,9223372036854775807\rCENT,I,21474836.47\r");
  // Expressions take the 4-byte integer and the double, not the 8-byte or
  // scaled integers.
  EXPECT_EQ(run(locate, {"CNT > 0 .AND. DBL > 0"}), "0");
  EXPECT_EQ(run(locate, {"BIG > 0"}), answerOf(codeLocate));
  EXPECT_EQ(run(locate, {"CENT > 0"}), answerOf(codeLocate));
  // Written through the commands, read back by the other program.
  ASSERT_EQ(run(writeRecord, {"T", "1",
                 "CNT,77\rAT,2000022900:00:00.001\rDBL,-0.5\rCUR,1.2345\rBIG,-9000000000\rCENT,-21474836.48"}),
            "0");
  ASSERT_EQ(run(writeRecord, {"T", "3", "NAME,three\rCNT,-1\rCUR,-0.0001\rBIG,1\rDBL,6.75"}), "0");
  EXPECT_EQ(run(writeRecord, {"T", "1", "CUR,1.23456"}), answerOf(codeParameter));
  EXPECT_EQ(run(writeRecord, {"T", "1", "BIG,9223372036854775808"}), answerOf(codeParameter));
  EXPECT_EQ(run(writeRecord, {"T", "1", "CENT,21474836.48"}), answerOf(codeParameter));
  EXPECT_EQ(run(writeRecord, {"T", "1", "CENT,0.001"}), answerOf(codeParameter));
  ASSERT_EQ(run(closeAll), "0");
  const std::vector<std::string> after = dump("classic");
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(after[0], " \tone       \tfirst memo\t77\t20000229000000001\t-0.50\t1.2345\t-9000000000\t-21474836.48");
  EXPECT_EQ(after[2], " \tthree     \t\t-1\t00000000000000000\t6.75\t-0.0001\t1\t0.00");
}

TEST_F(BinaryFields, CompactionLeavesABinaryDoubleOfAClassicTableAlone) {
  // NAME C(10), NOTE M, DBL B(8,2) in the classic family: the double is
  // kept in the record, not a memo reference.
  hbpeer({"create", path("zap"), "NAME,C,10;NOTE,M,10;DBL,B,8,2"});
  hbpeer({"append", path("zap"), "4", "NAME=n{i}", "NOTE=memo {i}", "DBL=-3.25"});
  ASSERT_EQ(run(openTable, {path("zap")}), "1");
  EXPECT_EQ(run(readField, {"DBL"}), "-3.25");
  EXPECT_EQ(run(zapRange, {"1", "1"}), "0");  // zap record 1: the memo file is compacted
  EXPECT_EQ(dump("zap"), (std::vector<std::string>{" \tn2        \tmemo 2\t-3.25", " \tn3        \tmemo 3\t-3.25",
                                                   " \tn4        \tmemo 4\t-3.25"}));
  ASSERT_EQ(run(deleteRange, {"2", "2"}), "0");  // delete record 2, then pack
  EXPECT_EQ(run(pack), "0");
  EXPECT_EQ(dump("zap"), (std::vector<std::string>{" \tn2        \tmemo 2\t-3.25", " \tn4        \tmemo 4\t-3.25"}));
  ASSERT_EQ(run(goRecord, {"2"}), "0");
  EXPECT_EQ(run(readField, {"DBL"}), "-3.25");
  EXPECT_EQ(run(readMemo, {"NOTE"}), "memo 4");
}

}  // namespace

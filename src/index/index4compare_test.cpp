// Walks and seeks compared with the other program on tables made here and
// indexed by it: every key type, ascending and descending, unique and
// filtered tags, compound keys, keys long enough for trees of several
// levels, and a table of a few hundred thousand records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "index/index4_testkit.h"

namespace index4test {
namespace {

// One tag the other program builds and the keys then sought in it by both sides. The expected
// walks and seek results are not written down here; they come from the other program at run time.
struct peerTag {
  const char* name;
  const char* expression;
  // Passed on as one argument of its own, and left out altogether when empty.
  const char* options;  // "", "descend", "unique", "for=..."
  // Only the other program is told the type of the key; table4seek gets the bare text and has to
  // convert it by the tag.
  const char* seekType;
  std::vector<std::string> seeks;
};

// Record i of the generated table.
void fill(table4* t, int i) {
  // Upper and lower case, an inner run of blanks and a name listed twice, so that case, blanks and
  // equal keys all matter to the order.
  static const char* const names[] = {"Keller", "keller", "Novak",  "ortiz", "Quinn", "",
                                      "Adler",  "Hayes",  "Novak",  "Imai",  "Vance", "Lund  x"};
  // Every value follows from i alone, so each run builds the same table. i may not exceed 271181,
  // or i * 7919 below overflows an int.
  char text[160];
  std::snprintf(text, sizeof text, "%s%d", names[i % 12], (i * 7) % 13);
  // Without this case the empty name would still get its number: record 5 would hold "9" and no
  // key would be blank.
  column4assign(table4field(t, "NAME"), i % 12 == 5 ? "" : text);
  // Runs from -2.00 to 2.00 in steps of 0.01: record 1 gives 37 - 200 = -163, stored as -1.63.
  // Negative keys and repeated values both occur in 3000 records.
  std::snprintf(text, sizeof text, "%.2f", ((i * 37) % 401 - 200) / 100.0);
  column4assign(table4field(t, "QTY"), text);
  // Every ninth record gets no date, which gives the date tags empty keys to place. The day stays
  // within 1 to 28, so it is valid in any month; record 1 gets 20030612.
  if (i % 9 != 0) {
    std::snprintf(text, sizeof text, "%04d%02d%02d", 1990 + (i * 13) % 40, 1 + (i * 5) % 12, 1 + (i * 11) % 28);
    column4assign(table4field(t, "SEEN"), text);
  }
  column4assign(table4field(t, "ACTIVE"), i % 3 == 0 ? "T" : "F");
  // Keys of one letter share their first 61 characters and differ only in the five digits after
  // them. Record 1 gives "L", sixty times "B" and "01919".
  std::string longKey = "L" + std::string(60, static_cast<char>('A' + i % 26));
  std::snprintf(text, sizeof text, "%05d", (i * 7919) % 3000);
  longKey += text;
  column4assign(table4field(t, "LONGK"), longKey.c_str());
}

// Tables are filled through our own calls or by the other program, indexed by the other program,
// then opened here, and both sides' walks and seeks are compared.
class PeerCompare : public IndexTest {
 protected:
  std::string makeTable(int records) {
    const std::string file = path("gen.dbf");
    const field4info fields[] = {{"NAME", 'C', 12, 0},  {"QTY", 'N', 9, 2},     {"SEEN", 'D', 8, 0},
                                 {"ACTIVE", 'L', 1, 0}, {"LONGK", 'C', 120, 0}, {nullptr, 0, 0, 0}};
    table4* t = table4create(&engine, file.c_str(), fields, nullptr);
    // EXPECT rather than ASSERT, as a fatal assertion can only be used in a function that returns
    // void.
    EXPECT_NE(t, nullptr);
    for (int i = 1; i <= records; i++) {
      EXPECT_EQ(table4appendStart(t, false), 0);
      fill(t, i);
      EXPECT_EQ(table4append(t), 0);
    }
    // The table is closed before its path is handed out, so the other program indexes a finished
    // file that we no longer hold.
    EXPECT_EQ(table4close(t), 0);
    return file;
  }
};

TEST_F(PeerCompare, EveryKeyTypeWalksAndSeeksAsThePeerDoes) {
  if (!hbpeerUsable()) GTEST_SKIP() << "hbpeer cannot run here";
  const std::string file = makeTable(3000);
  // The seeks mix stored keys, partial keys, gaps and both ends. For QTY, -3 and 3 lie outside the
  // stored range and 0.005 falls between two storable values. The long LONGK key is "L", sixty
  // times "M" and "0", which is the start of a stored key and ends inside its digits.
  const std::vector<peerTag> tags = {
      {"NAME", "NAME", "", "C", {"Novak", "Novak3", "Hb", "", "zzz", "A", "keller1", "Lund  x"}},
      {"NAMED", "NAME", "descend", "C", {"Novak", "Novak3", "Hb", "zzz", "A", "Lund", "ortiz9"}},
      {"UNAME", "UPPER(NAME)", "unique", "C", {"NOVAK", "ORTIZ1", "B", "ZZZ"}},
      {"QTY", "QTY", "", "N", {"-1", "-0.99", "0", "1.5", "-2", "2", "-3", "3", "0.005"}},
      {"QTYD", "QTY", "descend", "N", {"-1", "-0.99", "0", "1.5", "-2", "2", "-3", "3"}},
      {"SEEN", "SEEN", "", "D", {"19950411", "20000229", "19800101", "20400101", ""}},
      {"SEEND", "SEEN", "descend", "D", {"19950411", "20000229", "19800101", "20400101", ""}},
      {"ACTIVE", "ACTIVE", "", "L", {"T", "F"}},
      {"ACTIVED", "ACTIVE", "descend", "L", {"T", "F"}},
      {"LONGK", "LONGK", "", "C", {"LAAAA", "LZ", "LM" + std::string(59, 'M') + "0", "A", "M"}},
      {"LONGD", "LONGK", "descend", "C", {"LAAAA", "LZ", "LQQQ", "A", "M"}},
      {"SN", "DTOS(SEEN)+NAME", "", "C", {"1995", "20000229", "        Keller", "2030"}},
      {"BIG", "NAME", "for=QTY > 0", "C", {"Novak", "Imai", "a"}},
      {"STRQ", "STR(QTY,9,2)", "", "C", {"    -1.00", "     0.", "     1.5"}},
      {"LOWN", "LOWER(NAME)", "", "C", {"novak", "keller1", "b"}},
      {"ATN", "PADR(ALLTRIM(NAME),12)", "descend", "C", {"Novak", "Lund", "b"}},
      {"LTQ", "PADR(LTRIM(STR(QTY,9,2)),9)", "", "C", {"-1", "1.5", "0"}},
      {"SZQ", "STRZERO(QTY,9,2)", "", "C", {"-00001.00", "000001", "00000"}},
      {"PLN", "PADL(RTRIM(NAME),14)", "", "C", {"  Novak", "         Imai", "z"}},
      {"PRN", "PADR(NAME,14)", "", "C", {"Novak", "Hayes1", "b"}},
      {"EMS", "EMPTY(SEEN)", "", "L", {"T", "F"}},
      {"EMN", "IIF(EMPTY(NAME),\"E\",\"F\")+NAME", "", "C", {"E", "FNovak", "G"}},
  };
  // All tags are built before the open below, so one handle serves every comparison.
  for (const peerTag& t : tags) {
    std::vector<std::string> args = {"index", file, t.name, t.expression};
    if (t.options[0] != '\0') args.push_back(t.options);
    peer(args);
  }
  table4* t = open(file);
  ASSERT_NE(t, nullptr);
  for (const peerTag& tag : tags) {
    SCOPED_TRACE(tag.name);
    ASSERT_NE(select(t, tag.name), nullptr);
    const std::vector<int32_t> forward = walk(t);
    EXPECT_EQ(forward, peerOrder(file, tag.name));
    // The backward walk is checked against our own forward one: reversed, it must give the same
    // records, including the order among equal keys.
    std::vector<int32_t> backward = walk(t, true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    for (const std::string& key : tag.seeks) {
      SCOPED_TRACE("seek '" + key + "'");
      const int got = table4seek(t, key.c_str());
      const peerSeek want = peerSoftSeek(file, tag.name, tag.seekType, key);
      EXPECT_EQ(got, want.result);
      // The record is compared after a miss as well, since a soft seek also has to stop at the
      // right place.
      EXPECT_EQ(table4recNo(t), want.record);
    }
  }
}

TEST_F(PeerCompare, AFewHundredThousandRecordsWalkAndSeekAsThePeerDoes) {
  if (!hbpeerUsable()) GTEST_SKIP() << "hbpeer cannot run here";
  const int records = 300000;
  const std::string file = path("big.dbf");
  const field4info fields[] = {{"CODE", 'C', 10, 0}, {"N", 'N', 8, 0}, {nullptr, 0, 0, 0}};
  // Holds for the create and for the later open, so calls to the other program have to fall
  // between the close and that open.
  engine.shareMode = 1;
  table4* t = table4create(&engine, file.c_str(), fields, nullptr);
  ASSERT_NE(t, nullptr);
  char text[32];
  for (int i = 1; i <= records; i++) {
    ASSERT_EQ(table4appendStart(t, false), 0);
    // The product reaches about 31 billion at the last record, hence the 64-bit step. Records i
    // and i + 200000 get the same CODE, so 100000 codes occur twice.
    std::snprintf(text, sizeof text, "C%07d", static_cast<int>((static_cast<int64_t>(i) * 104729) % 200000));
    column4assign(table4field(t, "CODE"), text);
    // N runs from 0 to 100002, and values repeat after 100003 records. The keys 0 and 100002
    // sought below are therefore the two ends of the descending tag.
    column4assignLong(table4field(t, "N"), (i * 31) % 100003);
    ASSERT_EQ(table4append(t), 0);
  }
  ASSERT_EQ(table4close(t), 0);
  peer({"index", file, "CODE", "CODE"});
  peer({"index", file, "N", "N", "descend"});
  const struct {
    const char* tag;
    const char* type;
    const char* key;
  } seeks[] = {{"CODE", "C", "C0123456"}, {"CODE", "C", "C01"}, {"CODE", "C", "C0199999"},
               {"CODE", "C", "C1"},       {"CODE", "C", "B"},   {"N", "N", "50000"},
               {"N", "N", "100002"},      {"N", "N", "0"},      {"N", "N", "777"}};
  // The other program's answers first: the table is then opened exclusively.
  const std::vector<int32_t> codeOrder = peerOrder(file, "CODE"), nOrder = peerOrder(file, "N");
  std::vector<peerSeek> wanted;
  for (const auto& s : seeks) wanted.push_back(peerSoftSeek(file, s.tag, s.type, s.key));
  t = open(file);
  ASSERT_NE(t, nullptr);
  ASSERT_NE(select(t, "CODE"), nullptr);
  EXPECT_EQ(walk(t), codeOrder);
  ASSERT_NE(select(t, "N"), nullptr);
  EXPECT_EQ(walk(t), nOrder);
  for (size_t i = 0; i < std::size(seeks); i++) {
    SCOPED_TRACE(std::string(seeks[i].tag) + " " + seeks[i].key);
    ASSERT_NE(select(t, seeks[i].tag), nullptr);
    EXPECT_EQ(table4seek(t, seeks[i].key), wanted[i].result);
    EXPECT_EQ(table4recNo(t), wanted[i].record);
  }
}

}  // namespace
}  // namespace index4test

namespace index4test {
namespace {

TEST_F(PeerCompare, ATagWithAFunctionWeLackFailsTheOpenWithTheParsersError) {
  if (!hbpeerUsable()) GTEST_SKIP() << "hbpeer cannot run here";
  const std::string file = makeTable(20);
  // A tag that can be parsed stands beside the one that cannot, so the test shows that a single
  // bad expression fails the whole open.
  peer({"index", file, "NAME", "NAME"});
  peer({"index", file, "CODES", "REPLICATE(NAME,2)"});
  EXPECT_EQ(table4open(&engine, file.c_str()), nullptr);
  EXPECT_LT(engine.lastError, 0);
  // A negative code alone would also fit a damaged index; ruling out e4index tells the two apart.
  EXPECT_NE(engine.lastError, e4index) << "the parser's own error";
}

}  // namespace
}  // namespace index4test

namespace index4test {
namespace {

TEST_F(PeerCompare, ChangesThePeerMakesWhileWeHoldTheIndexOpenAreSeen) {
  if (!hbpeerUsable()) GTEST_SKIP() << "hbpeer cannot run here";
  const std::string file = makeTable(400);
  peer({"index", file, "NAME", "NAME"});
  peer({"index", file, "QTYD", "QTY", "descend"});
  table4* t = open(file);
  ASSERT_NE(t, nullptr);
  // Both tags are walked in full before the change, so the later walks come from a handle that has
  // already read the old trees.
  for (const char* tag : {"NAME", "QTYD"}) {
    ASSERT_NE(select(t, tag), nullptr);
    ASSERT_EQ(walk(t).size(), 400u);
  }
  // The other program appends records and changes one while our handle
  // stands on the tags; it keeps the index current.
  peer({"append", file, "30", "NAME=Peer{i}", "QTY={i}"});
  // -99 lies below every other QTY, which makes record 7 the last one of the descending tag.
  peer({"replace", file, "7", "NAME=Aaron", "QTY=-99"});
  for (const char* tag : {"NAME", "QTYD"}) {
    SCOPED_TRACE(tag);
    ASSERT_NE(select(t, tag), nullptr);
    EXPECT_EQ(walk(t), peerOrder(file, tag));
  }
  ASSERT_NE(select(t, "NAME"), nullptr);
  EXPECT_EQ(table4seek(t, "Aaron"), 0);
  EXPECT_EQ(table4recNo(t), 7);
  EXPECT_EQ(table4seek(t, "Peer17"), 0);
  // The appended records follow the 400 made here, so Peer17 is record 400 + 17.
  EXPECT_EQ(table4recNo(t), 417);
  ASSERT_NE(select(t, "QTYD"), nullptr);
  EXPECT_EQ(table4seek(t, "30"), 0);
  EXPECT_EQ(table4recNo(t), 430);
  EXPECT_EQ(table4bottom(t), 0);
  EXPECT_EQ(table4recNo(t), 7);
}

}  // namespace
}  // namespace index4test

namespace index4test {
namespace {

// Format-30 tables with date-time and double fields, indexed by the other
// program.
TEST_F(PeerCompare, DateTimeAndDoubleTagsWalkAndSeekAsThePeerDoes) {
  if (!hbpeerUsable()) GTEST_SKIP() << "hbpeer cannot run here";
  const std::string file = path("t.dbf");
  peer({"create", file, "T,T,8;B,B,8", "vfp"});
  // Nine records keep {i} to a single digit, which the fixed width of the date-time text needs.
  // Record 5 gets 12:00:00 and 500 milliseconds on 5 January 2020, and B = -5.5.
  peer({"append", file, "9", "T=2020010{i}120000{i}00", "B=-{i}.5"});
  peer({"append", file, "9", "T=2019123{i}235959999", "B={i}.25"});
  for (const char* tag : {"T", "B"}) peer({"index", file, tag, tag});
  table4* t = open(file);
  ASSERT_NE(t, nullptr);
  for (const char* tag : {"T", "B"}) {
    SCOPED_TRACE(tag);
    ASSERT_NE(select(t, tag), nullptr);
    EXPECT_EQ(walk(t), peerOrder(file, tag));
  }
  ASSERT_NE(select(t, "B"), nullptr);
  // -3.5 and 2.25 are stored, in records 3 and 11. -3 falls between -3.5 and -2.5, so a soft seek
  // goes on to record 2; 100 and -100 lie beyond the two ends.
  for (const char* key : {"-3.5", "-3", "2.25", "100", "-100"}) {
    SCOPED_TRACE(key);
    const peerSeek want = peerSoftSeek(file, "B", "N", key);
    EXPECT_EQ(table4seek(t, key), want.result);
    EXPECT_EQ(table4recNo(t), want.record);
  }
  // Date-time seek texts: CCYYMMDD, then hh:mm:ss and milliseconds.
  ASSERT_NE(select(t, "T"), nullptr);
  EXPECT_EQ(table4seek(t, "2020010512:00:00:500"), 0);
  EXPECT_EQ(table4recNo(t), 5);
  // One millisecond past the key of record 5 is enough to miss it, and the next key up is that of
  // record 6.
  EXPECT_EQ(table4seek(t, "2020010512:00:00:501"), r4keyNotFound);
  EXPECT_EQ(table4recNo(t), 6);
  // A text of 15 characters or fewer is the zero key, below every date-time.
  EXPECT_EQ(table4seek(t, "short"), r4keyNotFound);
  EXPECT_EQ(table4recNo(t), peerOrder(file, "T").front());
}

}  // namespace
}  // namespace index4test

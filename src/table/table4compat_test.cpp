/*
 * Checks that tables can be exchanged with other xBase programs, in both directions. The reading
 * tests open copied fixture tables and compare each field with known values. The writing tests
 * change or append records through the engine, then let a Python script using the dbf package
 * print the file and compare its output as text. Since that script opens the file by itself, the
 * engine must first have written its buffers out, by a close or, in the compaction test, by a
 * flush. Without the package the peer tests are skipped, while the compaction test drops only its
 * peer steps.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "table/table4_testkit.h"

using table4test::TableTest;

namespace {

using testkit::peerDbfAvailable;
using testkit::runPeerPython;

// Returns the text at full field width, so expected values keep their trailing blanks: "abc" in a
// five-character field compares as "abc  ".
std::string str(table4* t, const char* name) { return column4str(table4field(t, name)); }

TEST_F(TableTest, ReadsAFormat30TableOfAnotherProgram) {
  const std::string file = testkit::copyTestData("table/vfp.dbf", dir.path());
  testkit::copyTestData("table/vfp.fpt", dir.path());
  table4* t = table4open(&engine, file.c_str());
  ASSERT_NE(t, nullptr) << engine.lastError;
  EXPECT_TRUE(table4isFormat30(t));
  EXPECT_EQ(table4fieldCount(t), 10);
  EXPECT_EQ(table4recCount(t), 2);
  EXPECT_EQ(column4type(table4field(t, "MAYBE")), 'C');
  EXPECT_EQ(column4type(table4field(t, "STAMP")), 'T');
  EXPECT_EQ(column4type(table4field(t, "PRICE")), 'Y');
  EXPECT_EQ(column4type(table4field(t, "RATIO")), 'B');
  EXPECT_EQ(column4type(table4field(t, "COUNT")), 'I');

  ASSERT_EQ(table4top(t), 0);
  EXPECT_EQ(str(t, "MAYBE"), "abc  ");
  EXPECT_EQ(column4isNull(table4field(t, "MAYBE")), 0);
  EXPECT_EQ(str(t, "NAME"), "Alpha       ");
  EXPECT_DOUBLE_EQ(column4double(table4field(t, "QTY")), 12.5);
  EXPECT_EQ(column4date(table4field(t, "BORN")), date4dayNumber("19981225"));
  EXPECT_EQ(column4true(table4field(t, "OK")), 1);
  EXPECT_STREQ(column4memoPtr(table4field(t, "NOTES")), "first memo");
  EXPECT_EQ(column4long(table4field(t, "COUNT")), 42);
  // A datetime is a Julian day number plus milliseconds since midnight: 2451545 is 2000-01-01, and
  // 3723000 is 3600000 + 120000 + 3000, or 01:02:03.
  const datetime4 stamp = column4datetime(table4field(t, "STAMP"));
  EXPECT_EQ(stamp.day, 2451545);
  EXPECT_EQ(stamp.ms, 3723000);
  // Currency is an integer with four implied decimals, so 125000 stands for 12.5; the -0.0001
  // expected of the second record is the smallest negative step.
  EXPECT_EQ(column4currencyValue(table4field(t, "PRICE")), 125000);
  EXPECT_DOUBLE_EQ(column4double(table4field(t, "RATIO")), 3.25);

  ASSERT_EQ(table4skip(t, 1), 0);
  EXPECT_EQ(column4isNull(table4field(t, "MAYBE")), 1);
  EXPECT_EQ(str(t, "NAME"), "Beta        ");
  EXPECT_DOUBLE_EQ(column4double(table4field(t, "QTY")), -0.5);
  // An empty date reads as day number 0 rather than as an error.
  EXPECT_EQ(column4date(table4field(t, "BORN")), 0);
  EXPECT_EQ(column4true(table4field(t, "OK")), 0);
  EXPECT_EQ(column4memoLen(table4field(t, "NOTES")), 0u);
  EXPECT_EQ(column4long(table4field(t, "COUNT")), -7);
  EXPECT_EQ(column4datetime(table4field(t, "STAMP")).day, 2440588);
  EXPECT_STREQ(column4currency(table4field(t, "PRICE"), 4), "-0.0001");
  EXPECT_DOUBLE_EQ(column4double(table4field(t, "RATIO")), -1.5e10);
  EXPECT_EQ(table4skip(t, 1), r4eof);
  EXPECT_EQ(table4close(t), 0);
}

TEST_F(TableTest, ReadsAFoxProTableWithAFloatField) {
  const std::string file = testkit::copyTestData("table/fox.dbf", dir.path());
  testkit::copyTestData("table/fox.fpt", dir.path());
  table4* t = table4open(&engine, file.c_str());
  ASSERT_NE(t, nullptr) << engine.lastError;
  // The column pointer is fetched once and stays usable across the skip below, reading whichever
  // record is current.
  column4* amount = table4field(t, "AMOUNT");
  // The field reports type 'N' here, so callers handle it like any other numeric field.
  EXPECT_EQ(column4type(amount), 'N');
  EXPECT_EQ(column4len(amount), 10);
  EXPECT_EQ(column4decimals(amount), 3);
  ASSERT_EQ(table4top(t), 0);
  EXPECT_EQ(str(t, "CODE"), "A1  ");
  EXPECT_DOUBLE_EQ(column4double(amount), 1234.567);
  EXPECT_STREQ(column4memoPtr(table4field(t, "NOTE")), "fox memo");
  ASSERT_EQ(table4skip(t, 1), 0);
  EXPECT_EQ(str(t, "CODE"), "B2  ");
  EXPECT_DOUBLE_EQ(column4double(amount), -0.25);
  EXPECT_EQ(table4close(t), 0);
}

TEST_F(TableTest, PeerReadsTablesWeWrite) {
  if (!peerDbfAvailable()) GTEST_SKIP() << "python3-dbf is not installed for /usr/bin/python3";
  // python3-dbf reads the length of a C field from one byte, so the peer test
  // keeps text fields below 256 characters.
  table4* t = create("ours", {{"name", 'C', 40, 0}, {"qty", 'N', 8, 2}, {"ratio", 'F', 10, 4},
                              {"born", 'D', 0, 0}, {"ok", 'L', 0, 0}, {"whole", 'N', 6, 0}});
  ASSERT_NE(t, nullptr);
  // Closed before the raw append, because appendRaw rewrites the whole file from outside the
  // engine; the reopening then takes the new count from the header.
  ASSERT_EQ(table4close(t), 0);
  // A record is 74 bytes: the deletion mark plus 40 + 8 + 10 + 8 + 1 + 6. Three blank ones add 222
  // bytes and raise the header count from 0 to 3.
  table4test::appendRaw(path("ours.dbf"), 3);
  t = table4open(&engine, path("ours").c_str());
  ASSERT_NE(t, nullptr);
  // Several values fill their fields exactly: 99999.99 takes all 8 places of QTY, -1234.5 is
  // stored as "-1234.5000" in the 10 of RATIO, and 999999 takes the 6 of WHOLE.
  struct Row {
    const char* name;
    double qty, ratio;
    const char* born;
    char ok;
    int32_t whole;
  } rows[] = {{"first", 12.5, 0.1234, "19981225", 'T', -42},
              {"second, with a longer text", -0.5, -1234.5, "        ", 'F', 0},
              {"", 99999.99, 3.0, "20000229", ' ', 999999}};
  int n = 1;
  for (const Row& r : rows) {
    // Nothing in the loop flushes, so the expected dump also proves that moving to another record,
    // and the final close, write the changed buffer.
    ASSERT_EQ(table4go(t, n++), 0);
    ASSERT_EQ(column4assign(table4field(t, "NAME"), r.name), 0);
    ASSERT_EQ(column4assignDouble(table4field(t, "QTY"), r.qty), 0);
    ASSERT_EQ(column4assignDouble(table4field(t, "RATIO"), r.ratio), 0);
    ASSERT_EQ(column4assign(table4field(t, "BORN"), r.born), 0);
    ASSERT_EQ(column4assignChar(table4field(t, "OK"), r.ok), 0);
    ASSERT_EQ(column4assignLong(table4field(t, "WHOLE"), r.whole), 0);
  }
  ASSERT_EQ(table4close(t), 0);
  std::string out;
  ASSERT_TRUE(runPeerPython("import dbf\n"
                        "t = dbf.Table(\"" + path("ours.dbf") + "\")\n"
                        "t.open()\n"
                        "for r in t:\n"
                        "    print(repr(r.name.rstrip()), r.qty, r.ratio, r.born, r.ok, r.whole)\n",
                        out))
      << out;
  // The blank date and the blank logical both come back as None, which keeps a blank logical
  // distinct from the False of the second row.
  EXPECT_EQ(out,
            "'first' 12.5 0.1234 1998-12-25 True -42\n"
            "'second, with a longer text' -0.5 -1234.5 None False 0\n"
            "'' 99999.99 3.0 2000-02-29 None 999999\n");
}

}  // namespace

namespace {

TEST_F(TableTest, PeerReadsAFormat30TableWeUpdated) {
  if (!peerDbfAvailable()) GTEST_SKIP() << "python3-dbf is not installed for /usr/bin/python3";
  const std::string file = testkit::copyTestData("table/vfp.dbf", dir.path());
  testkit::copyTestData("table/vfp.fpt", dir.path());
  table4* t = table4open(&engine, file.c_str());
  ASSERT_NE(t, nullptr);
  // Record numbers start at 1 and Python's index at 0, so this record is t[1] in the script.
  ASSERT_EQ(table4go(t, 2), 0);
  ASSERT_EQ(column4assign(table4field(t, "MAYBE"), "xyz"), 0);  // clears the null bit
  ASSERT_EQ(column4assignLong(table4field(t, "COUNT"), 123456), 0);
  ASSERT_EQ(column4assignCurrency(table4field(t, "PRICE"), "-98765.4321"), 0);
  // 0.015625 is 1/64, exact in binary, so its printed form can be compared as text.
  ASSERT_EQ(column4assignDouble(table4field(t, "RATIO"), 0.015625), 0);
  // Day 2451604 is 59 days after 2000-01-01, hence February 29; 45296789 ms is 43200000 + 2040000
  // + 56789, or 12:34:56.789.
  ASSERT_EQ(column4assignDatetime(table4field(t, "STAMP"), {2451604, 45296789}), 0);
  ASSERT_EQ(column4assignLong(table4field(t, "BORN"), 2451604), 0);
  ASSERT_EQ(table4close(t), 0);
  std::string out;
  ASSERT_TRUE(runPeerPython("import dbf\n"
                        "t = dbf.Table(\"" + file + "\")\n"
                        "t.open()\n"
                        "r = t[1]\n"
                        "print(repr(r.maybe), r.count, r.price, r.ratio, r.stamp, r.born, r.name.rstrip())\n",
                        out))
      << out;
  // NAME was not assigned, so "Beta" shows that the update left the other fields alone.
  EXPECT_EQ(out, "'xyz  ' 123456 -98765.4321 0.015625 2000-02-29 12:34:56.789000 2000-02-29 Beta\n");
}

}  // namespace

namespace {

TEST_F(TableTest, PeerReadsAppendedRecordsWithMemos) {
  if (!peerDbfAvailable()) GTEST_SKIP() << "python3-dbf is not installed for /usr/bin/python3";
  table4* t = create("memos", {{"code", 'C', 6, 0}, {"n", 'N', 7, 3}, {"note", 'M', 0, 0}, {"d", 'D', 0, 0}});
  ASSERT_NE(t, nullptr);
  const std::string longText(600, 'x');
  struct Row {
    const char* code;
    double n;
    std::string note;
    int32_t day;
  } rows[] = {{"one", 1.5, "short memo", 2451545}, {"two", -2.125, longText, 0}, {"three", 0, "", 2440588}};
  for (const Row& r : rows) {
    // Starting an append clears the memo references but does not blank the other fields, so every
    // field is assigned below; otherwise the previous row's values would carry over.
    ASSERT_EQ(table4appendStart(t, false), 0);
    ASSERT_EQ(column4assign(table4field(t, "CODE"), r.code), 0);
    ASSERT_EQ(column4assignDouble(table4field(t, "N"), r.n), 0);
    // The text waits in the memo buffer until table4append writes it and stores its block number.
    // The empty note of the third row gets no block and keeps reference 0.
    ASSERT_EQ(column4memoAssign(table4field(t, "NOTE"), r.note.c_str()), 0);
    ASSERT_EQ(column4assignLong(table4field(t, "D"), r.day), 0);
    ASSERT_EQ(table4append(t), 0) << engine.lastError;
  }
  EXPECT_EQ(table4recCount(t), 3);
  ASSERT_EQ(table4go(t, 2), 0);
  EXPECT_EQ(column4memoLen(table4field(t, "NOTE")), 600u);
  ASSERT_EQ(table4close(t), 0);
  std::string out;
  ASSERT_TRUE(runPeerPython("import dbf\n"
                        "t = dbf.Table(\"" + path("memos.dbf") + "\")\n"
                        "t.open()\n"
                        "for r in t:\n"
                        "    print(r.code.rstrip(), r.n, len(r.note), r.note[:10], r.d)\n",
                        out))
      << out;
  // The two blanks in the last line surround an empty note; day number 0 in the second row was
  // stored as a blank date, hence None.
  EXPECT_EQ(out,
            "one 1.5 10 short memo 2000-01-01\n"
            "two -2.125 600 xxxxxxxxxx None\n"
            "three 0.0 0  1970-01-01\n");
}

}  // namespace

namespace {

// Format-30 references are 4-byte numbers: compaction reads and writes them
// so, and python3-dbf (which wrote the table) reads the same memos after it.
TEST_F(TableTest, Format30MemoCompactionKeepsEveryMemo) {
  const std::string file = path("vfp.dbf");
  table4* t = openFixture("vfp");
  ASSERT_NE(t, nullptr);
  column4* notes = table4field(t, "NOTES");
  ASSERT_EQ(table4go(t, 1), 0);
  ASSERT_EQ(column4memoAssign(notes, std::string(300, 'n').c_str()), 0);  // leaves the old block behind
  std::vector<std::string> before;
  // Runs until the skip past the last record returns nonzero, collecting the new 300-character
  // memo as well as the empty one.
  for (int rc = table4top(t); rc == 0; rc = table4skip(t, 1)) before.push_back(column4memoPtr(notes));
  // The table stays open, so the flush is what lets the peer and the size measurement below see
  // the new memo.
  ASSERT_EQ(table4flush(t), 0);
  const bool peer = testkit::peerDbfAvailable();
  const std::string script =
      "import dbf\nt = dbf.Table(\"" + file + "\")\nt.open()\nfor r in t:\n  print(repr(r.notes))\n";
  std::string dumpBefore, dumpAfter;
  if (peer) {
    ASSERT_TRUE(testkit::runPeerPython(script, dumpBefore)) << dumpBefore;
  }
  const size_t length = testkit::readFile(dir.file("vfp.fpt")).size();
  ASSERT_EQ(table4memoCompact(t), 0);
  std::vector<std::string> after;
  for (int rc = table4top(t); rc == 0; rc = table4skip(t, 1)) after.push_back(column4memoPtr(notes));
  EXPECT_EQ(after, before);
  EXPECT_LT(testkit::readFile(dir.file("vfp.fpt")).size(), length);
  // The first value starts at the first block after the 512-byte header.
  const std::string memo = testkit::readFile(dir.file("vfp.fpt"));
  // The walk above ended past the last record, so record 1 must be read again for its new
  // reference.
  ASSERT_EQ(table4go(t, 1), 0);
  // The block size is a big-endian 16-bit number at offset 6 of the memo header, and a reference
  // counts blocks from the start of the file: with 64-byte blocks the first value would be at 512
  // / 64 = 8.
  EXPECT_EQ(column4long(notes), static_cast<int32_t>(512 / byte4be16(memo.data() + 6)));
  ASSERT_EQ(table4close(t), 0);
  if (peer) {
    ASSERT_TRUE(testkit::runPeerPython(script, dumpAfter)) << dumpAfter;
    EXPECT_EQ(dumpAfter, dumpBefore);
    // Equal dumps alone could both lack the new memo, so its text is looked for as well.
    EXPECT_NE(dumpAfter.find(std::string(300, 'n')), std::string::npos);
  }
}

}  // namespace

/*
 * Runs the field commands, and the record writing, locating, searching and column commands that
 * work with them, against small tables that each test creates. Commands go in through run or
 * runArgs, and the tests compare the answer text, the globals and the current record number. The
 * commands of a test share one open table and its position, so the order of the steps matters:
 * many checks start from the record that an earlier goRecord, locate or search left current.
 * Expected failures are mostly written as answerOf with a code, and some as the number itself.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commandState.h"
#include "commands/tableCommandTesting.h"
#include "commands/textScramble.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;
using commandTesting::codeText;

using commandTesting::run;
using commandTesting::runArgs;

class FieldCommands : public tableCommandTesting::fixture {
 protected:
  // A table of one record: NAME C 10 "abc", PRICE N 8 2 12.50, DAY D, OK L,
  // NOTES M (empty).
  void oneRecord() {
    // The number is the count of fields in the list. N carries a length and decimals, while D, L
    // and M carry neither.
    createOpen("goods", 5, "NAME,C,10,PRICE,N,8,2,DAY,D,OK,L,NOTES,M");
    // NOTES is not given a value, which leaves the empty memo that several tests rely on.
    append("NAME,abc\rPRICE,12.5\rDAY,20261222\rOK,y");
    // A failed ASSERT here ends only this helper, not the test that called it.
    ASSERT_EQ(run(goRecord, {"1"}), "0");
  }
};

TEST_F(FieldCommands, FieldValuesCutByType) {
  oneRecord();
  // Names match in either case, and a value comes without padding: 12.5 in a field of width 8
  // reads as "12.50", and "y" in a logical field as "T". Field number 6 is one past the five
  // fields. An option with the wrong letter and a D without a key get the same answer as a missing
  // parameter.
  struct readCase {
    std::vector<std::string> args;
    std::string answer;
  } cases[] = {
      {{codeText(readField), "NAME"}, "abc"},
      {{codeText(readField), "price"}, "12.50"},
      {{codeText(readField), "DAY"}, "20261222"},
      {{codeText(readField), "OK"}, "T"},
      {{codeText(readField), "NONE"}, answerOf(codeFieldName)},
      {{codeText(readField)}, answerOf(codeParameter)},
      {{codeText(readFieldByNumber), "1"}, "abc"},
      {{codeText(readFieldByNumber), "2"}, "12.50"},
      {{codeText(readFieldByNumber), "6"}, answerOf(codeFieldName)},
      {{codeText(readFieldByNumber), "0"}, answerOf(codeFieldName)},
      {{codeText(readFieldByNumber), "a"}, answerOf(codeParameter)},
      {{codeText(readField), "NAME", "X", "k"}, answerOf(codeParameter)},
      {{codeText(readField), "NAME", "D"}, answerOf(codeParameter)},
      {{codeText(readField), "NAME", "D", ""}, answerOf(codeKeyEmpty)},
      {{codeText(readMemo), "NOTES"}, answerOf(codeMemoRead)},
      {{codeText(readMemo), "NAME"}, answerOf(codeNotMemo)},
      {{codeText(readMemo), "NONE"}, answerOf(codeFieldName)},
      {{codeText(writeMemo), "NONE", "x"}, answerOf(codeNoCurrent)},
      {{codeText(writeMemo), "NAME", "x"}, answerOf(codeNotMemo)},
      {{codeText(writeMemo), "NOTES"}, answerOf(codeParameter)},
  };
  for (const readCase& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    // The marker shows whether a command touched the flag. Only answers that do not begin with
    // '-', the sign of an error, must leave it alone.
    globals.setText("gDBErrorFlag", "before");
    EXPECT_EQ(runArgs(c.args), c.answer);
    if (c.answer[0] != '-') {
      EXPECT_EQ(globals.text("gDBErrorFlag"), "before");
    }
  }
}

TEST_F(FieldCommands, MemosScrambledAndBack) {
  oneRecord();
  EXPECT_EQ(run(writeMemo, {"NOTES", "Secret text", "E", "key"}), "0");
  EXPECT_EQ(run(goRecord, {"1"}), "0");
  const std::string stored = run(readMemo, {"NOTES"});
  EXPECT_NE(stored, "Secret text");
  // "Secret text" has 11 characters, so scrambling keeps the length.
  EXPECT_EQ(stored.size(), 11u);
  EXPECT_EQ(run(readMemo, {"NOTES", "d", "key"}), "Secret text");
  EXPECT_EQ(run(writeMemo, {"NOTES", "x", "Q", "key"}), answerOf(codeParameter));
  EXPECT_EQ(run(writeMemo, {"NOTES", "x", "E"}), answerOf(codeParameter));
}

TEST_F(FieldCommands, RecordTextAndGlobals) {
  oneRecord();
  EXPECT_EQ(run(readRecord, {"C"}),
            "1\rN\rNAME,C,abc\rPRICE,N,12.50\rDAY,D,20261222\rOK,L,T\rNOTES,M\r");
  // B and C give the same text, and the D beside B changes nothing.
  EXPECT_EQ(run(readRecord, {"bD"}), run(readRecord, {"C"}));
  EXPECT_EQ(run(readRecord, {"D"}), answerOf(codeOptionLetters));
  EXPECT_EQ(run(readRecord), answerOf(codeParameter));
  // Mode G stops at the empty memo, after the fields before it were set.
  EXPECT_EQ(run(readRecord, {"G"}), answerOf(codeMemoRead));
  EXPECT_EQ(globals.text("NAME"), "abc");
  EXPECT_EQ(globals.text("OK"), "T");
  ASSERT_EQ(run(writeMemo, {"NOTES", "note"}), "0");
  EXPECT_EQ(run(readRecord, {"g"}), "0");
  EXPECT_EQ(globals.text("NOTES"), "note");
  EXPECT_EQ(globals.text("PRICE"), "12.50");
  // DAY, OK and NOTES were created without a length and are described with 8, 1 and 10.
  EXPECT_EQ(run(describeFields), "5\rNAME,C,10,0\rPRICE,N,8,2\rDAY,D,8,0\rOK,L,1,0\rNOTES,M,10,0\r");
}

TEST_F(FieldCommands, WriteRecordThroughGlobalsScrambled) {
  oneRecord();
  globals.setText("NAME", "plain");
  globals.setText("PRICE", "3.25");
  globals.setText("DAY", "20200101");
  globals.setText("OK", "no");
  globals.setText("NOTES", "hidden note");
  // G takes the values from the globals named like the fields, and E scrambles the fields in the
  // list with the key. Record 2 is one past the only record, so the write appends.
  EXPECT_EQ(run(writeRecord, {"GE", "2", "NOTES,NAME", "k1"}), "0");
  EXPECT_EQ(run(recordCount), "2");
  EXPECT_EQ(run(goRecord, {"2"}), "0");
  EXPECT_NE(run(readField, {"NAME"}), "plain");
  EXPECT_EQ(run(readField, {"NAME", "D", "k1"}), "plain");
  // PRICE is not in the list, so it is stored as given.
  EXPECT_EQ(run(readField, {"PRICE"}), "3.25");
  EXPECT_EQ(run(readField, {"OK"}), "F");
  EXPECT_EQ(run(readMemo, {"NOTES", "D", "k1"}), "hidden note");
  EXPECT_EQ(run(readRecord, {"GD", "NOTES,NAME", "k1"}), "0");
  EXPECT_EQ(globals.text("NOTES"), "hidden note");
  EXPECT_EQ(globals.text("NAME"), "plain");
  EXPECT_EQ(run(writeRecord, {"E", "2", "x"}), answerOf(codeOptionLetters));
  EXPECT_EQ(run(writeRecord, {"GE", "2", "NAME"}), answerOf(codeParameter));
}

TEST_F(FieldCommands, WriteRecordAsText) {
  oneRecord();
  // The cases run in order on one table, each starting from what the last one left. With one
  // record, "2" appends; with two, "4" would leave a gap and is refused. Lines may end in "\r" or
  // "\r\n". An unknown name stops the write but keeps the fields already set, so NAME becomes
  // "partial", while a line without a comma ends the text with no error.
  struct writeCase {
    std::string record, text, answer, count, name;  // count and NAME of record 1 after
  } cases[] = {
      {"2", "NAME,two", "0", "2", "abc"},
      {"4", "NAME,four", "-7", "2", "abc"},
      {"x", "NAME,four", "-7", "2", "abc"},
      {"1", "NAME,first\r\nPRICE,1\r\nNOTES,skipped", "0", "2", "first"},
      {"1", "NAME,partial\rNOPE,1\rPRICE,9", "-4", "2", "partial"},
      {"1", "NAME,stop\rno comma\rNAME,never", "0", "2", "stop"},
      {"1", "NAMEISLONGERTHANTEN,cut", "-4", "2", "stop"},
  };
  for (const writeCase& c : cases) {
    SCOPED_TRACE(c.record + " " + c.text);
    EXPECT_EQ(run(writeRecord, {"T", c.record, c.text}), c.answer);
    EXPECT_EQ(run(recordCount), c.count);
    ASSERT_EQ(run(goRecord, {"1"}), "0");
    EXPECT_EQ(run(readField, {"NAME"}), c.name);
  }
  EXPECT_EQ(run(readField, {"PRICE"}), "1.00");  // the partial write stopped before PRICE,9
  EXPECT_EQ(run(writeRecord, {"T", "1"}), answerOf(codeParameter));
  EXPECT_EQ(run(writeRecord, {"T"}), answerOf(codeParameter));
}

TEST_F(FieldCommands, LocateSumAndSearch) {
  tenPeople();
  ASSERT_EQ(run(goRecord, {"1"}), "0");
  EXPECT_EQ(run(locate, {"AGE = 4"}), "0");
  EXPECT_EQ(run(recordNumber), "4");
  EXPECT_EQ(run(locate, {"AGE = 4"}), "0");  // the current record is tested first
  // With no match the table is left at its end position, 11 for ten records.
  EXPECT_EQ(run(locate, {"AGE > 100"}), "3");
  EXPECT_EQ(run(recordNumber), "11");
  EXPECT_EQ(run(locate, {"  "}), "0");
  EXPECT_EQ(run(locate, {"AGE = 1"}), "3");  // the end position is tested and left
  ASSERT_EQ(run(goRecord, {"12"}), "-140");
  EXPECT_EQ(run(locate, {"AGE = 1"}), answerOf(codeNoCurrent));  // no current record
  ASSERT_EQ(run(goRecord, {"1"}), "0");
  EXPECT_EQ(run(locate, {"AGE +"}), answerOf(codeLocate));
  EXPECT_EQ(run(locate, {"NAME"}), answerOf(codeLocate));  // not logical
  EXPECT_EQ(run(locate), answerOf(codeParameter));
  // Starts away from both ends, so the next check shows that the sum puts the current record back.
  ASSERT_EQ(run(goRecord, {"7"}), "0");
  // The ages run from 1 to 10, which add up to 55.
  EXPECT_EQ(run(sumField, {"AGE"}), "55.000000");
  EXPECT_EQ(run(recordNumber), "7");
  EXPECT_EQ(run(sumField, {"NAME"}), answerOf(codeNotNumericField));
  EXPECT_EQ(run(sumField, {"NONE"}), answerOf(codeFieldName));
  EXPECT_EQ(run(sumField), answerOf(codeParameter));

  createOpen("sums", 1, "V,N,6,2");
  EXPECT_EQ(run(sumField, {"V"}), answerOf(codeNoRecord));
  append("V,1.5");
  append("V,2");
  EXPECT_EQ(run(sumField, {"V"}), "3.500000");
}

TEST_F(FieldCommands, SearchMemoOverEmptyMemosToTheEnd) {
  createOpen("notes", 2, "NAME,C,5,NOTES,M");
  // Only records 2 and 4 get a memo, so a search has to pass over empty ones.
  const char* memos[] = {"", "first note", "", "a Second Note", ""};
  for (int i = 0; i < 5; i++) {
    append("NAME,r" + std::to_string(i + 1));
    if (memos[i][0] != '\0') {
      ASSERT_EQ(run(writeMemo, {"NOTES", memos[i]}), "0");
    }
  }
  // A search begins at the record in start and ignores case. A miss answers "3" and leaves the end
  // position, 6 for five records.
  struct searchCase {
    std::string start, text, answer, record;
  } cases[] = {
      {"1", "note", "0", "2"},      {"3", "NOTE", "0", "4"},  {"1", "second", "0", "4"},
      {"5", "note", "3", "6"},      {"1", "absent", "3", "6"}, {"1", "", "0", "1"},
      {"4", std::string(300, 'x'), "3", "6"},
  };
  for (const searchCase& c : cases) {
    SCOPED_TRACE(c.start + " " + c.text.substr(0, 10));
    ASSERT_EQ(run(goRecord, {c.start}), "0");
    EXPECT_EQ(run(searchMemo, {"NOTES", c.text}), c.answer);
    EXPECT_EQ(run(recordNumber), c.record);
  }
  ASSERT_EQ(run(goRecord, {"4"}), "0");
  // This memo holds exactly 255 letters y and then "tail". The search text below is 262 characters
  // long and goes on with "no tail", so it is found only if the part after 255 is dropped.
  ASSERT_EQ(run(writeMemo, {"NOTES", "A Second Note" + std::string(255, 'y') + "tail"}), "0");
  ASSERT_EQ(run(goRecord, {"1"}), "0");
  // Only the first 255 characters of the search text take part.
  EXPECT_EQ(run(searchMemo, {"NOTES", std::string(255, 'Y') + "no tail"}), "0");
  EXPECT_EQ(run(recordNumber), "4");
  EXPECT_EQ(run(searchMemo, {"NAME", "x"}), answerOf(codeNotMemo));
  EXPECT_EQ(run(searchMemo, {"NONE", "x"}), answerOf(codeFieldName));
  EXPECT_EQ(run(searchMemo, {"NOTES"}), answerOf(codeParameter));
}

TEST_F(FieldCommands, ColumnsToGlobals) {
  tenPeople();
  ASSERT_EQ(run(goRecord, {"8"}), "0");
  // Each line pairs a global with a field, and blanks after either name are dropped. Two records
  // from 8 on give the values of 8 and 9 and leave 10 current.
  EXPECT_EQ(run(columnsToGlobals, {"gNames,NAME  \rgAges ,AGE", "2"}), "0");
  EXPECT_EQ(globals.text("gNames"), "P8\rP9");
  EXPECT_EQ(globals.text("gAges "), "");
  EXPECT_EQ(globals.text("gAges"), "8\r9");
  EXPECT_EQ(run(recordNumber), "10");
  // Five records are asked for but only record 10 is left, so the answer is "3" and each global
  // gets one value. A field may be named with its table, as in people->AGE.
  EXPECT_EQ(run(columnsToGlobals, {"gNames,NAME\rgOther,people->AGE", "5"}), "3");
  EXPECT_EQ(globals.text("gNames"), "P10");
  EXPECT_EQ(globals.text("gOther"), "10");
  ASSERT_EQ(run(goRecord, {"1"}), "0");
  EXPECT_EQ(run(columnsToGlobals, {"gNames,nosuch->NAME", "5"}), answerOf(codeNoRecord));
  EXPECT_EQ(run(columnsToGlobals, {"gNames,NONE", "5"}), answerOf(codeFieldName));
  EXPECT_EQ(run(columnsToGlobals, {"gNames,NAME", "x"}), answerOf(codeParameter));
  EXPECT_EQ(run(columnsToGlobals, {"gNames,NAME"}), answerOf(codeParameter));
}

TEST_F(FieldCommands, ColumnsToGlobalsTakesAtMost3275RecordsOfWidth10) {
  createOpen("wide", 1, "CODE,C,10");
  for (int i = 0; i < 3300; i++) ASSERT_EQ(run(writeRecord, {"T", std::to_string(i + 1), "CODE,ABCDEFGHIJ"}), "0");
  ASSERT_EQ(run(goRecord, {"1"}), "0");
  // A count of 0 sets no number, so the command's own limit ends the run: 3275 of the 3300
  // records, with record 3276 left current.
  EXPECT_EQ(run(columnsToGlobals, {"gCodes,CODE", "0"}), "0");
  const std::string codes = globals.text("gCodes");
  EXPECT_EQ(codes.size(), 3275u * 11 - 1);  // 3275 values and the 3274 line ends between them
  EXPECT_EQ(run(recordNumber), "3276");
  ASSERT_EQ(run(goRecord, {"1"}), "0");
  // A count given outright goes beyond that limit, and all 3300 values arrive.
  EXPECT_EQ(run(columnsToGlobals, {"gCodes,CODE", "3300"}), "0");
  EXPECT_EQ(globals.text("gCodes").size(), 3300u * 11 - 1);
}

}  // namespace

// The index commands (7, 8, 9) and the seek-active modes of seeking,
// skipping and collecting columns (13, 14, 97), through dispatchCommand.
#include <gtest/gtest.h>


#include "commands/tableCommandTesting.h"
#include "index/index4_testkit.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;

using tableCommandTesting::run;

// Writes its index files directly with index4writeFile, so the tests of opening and seeking do not
// depend on the create command.
class IndexCommands : public tableCommandTesting::fixture {
 protected:
  // The ten people of tenPeople with an index file name.cdx holding the
  // tag NAME (ascending) and NAMED (descending).
  void writeIndex(const std::string& name) {
    index4test::keyList names;
    // The keys go in by record number, which is not key order: sorted as text, P10 stands between
    // P1 and P2. Several expectations below rest on this.
    for (uint32_t i = 1; i <= 10; i++) {
      std::string key = "P" + std::to_string(i);
      // Padded with spaces to the key length of 10 given to tagSource, as the values of a
      // ten-character field would be.
      key.resize(10, ' ');
      names.keys.push_back({key, i});
    }
    index4test::keyList descending = names;
    const index4tagSource tags[] = {index4test::tagSource("NAME", "NAME", names, 10, ' '),
                                    index4test::tagSource("NAMED", "NAME", descending, 10, ' ', true)};
    ASSERT_EQ(index4writeFile(&commandEngine(), path(name + ".cdx").c_str(), tags, 2), 0);
  }
};

TEST_F(IndexCommands, OpenSelectAndCloseIndexes) {
  tenPeople();
  writeIndex("names");
  EXPECT_EQ(run(openIndex), answerOf(codeParameter));
  EXPECT_EQ(run(openIndex, {path("nosuch.cdx")}), answerOf(codeOpen));
  EXPECT_EQ(run(openIndex, {"names.cdx", "ab"}), answerOf(codePrefixShort));
  // The second parameter is a directory put before the name, so this opens the same file as
  // path("names.cdx") in the next line.
  EXPECT_EQ(run(openIndex, {"names.cdx", dir.path() + "/"}), "1");
  EXPECT_EQ(run(openIndex, {path("names.cdx")}), answerOf(codeOpen)) << "the same index twice on one table";
  EXPECT_EQ(run(selectTag), answerOf(codeParameter));
  EXPECT_EQ(run(selectTag, {"nosuch"}), answerOf(codeTagName));
  // Lower case finds the tag NAMED, so tag names are matched without regard to case.
  EXPECT_EQ(run(selectTag, {"named"}), "0");
  EXPECT_EQ(run(top), "0");
  // Compared as text, "P9" is above "P10", so the descending order begins at record 9 and not at
  // record 10.
  EXPECT_EQ(run(recordNumber), "9") << "P9 is the greatest name";
  EXPECT_EQ(run(selectTag, {""}), "0");
  EXPECT_EQ(run(top), "0");
  EXPECT_EQ(run(recordNumber), "1") << "record-number order again";
  EXPECT_EQ(run(selectTag, {"NAME"}), "0");
  EXPECT_EQ(run(closeIndex, {"x"}), answerOf(codeParameter));
  EXPECT_EQ(run(closeIndex, {"1"}), "0");
  EXPECT_EQ(run(closeIndex, {"1"}), "-905") << "the ID is released";
  // The tag went with its index: seeking finds no tag.
  EXPECT_EQ(run(seek, {"P1"}), "-345");
  EXPECT_EQ(run(openIndex, {path("names.cdx")}), "1") << "the released ID is taken again";
}

TEST_F(IndexCommands, ClosingATableReleasesItsIndexIds) {
  const std::string table = tenPeople();
  writeIndex("names");
  ASSERT_EQ(run(openIndex, {path("names.cdx")}), "1");
  ASSERT_EQ(run(closeTable, {table}), "0");
  EXPECT_EQ(run(closeIndex, {"1"}), "-905");
  // names.cdx does not share the table's name, so opening the table leaves it closed and ID 1 free
  // for the next line.
  run(openTable, {path("people")});
  EXPECT_EQ(run(openIndex, {path("names.cdx")}), "1");
  EXPECT_EQ(run(closeAll), "0");
  EXPECT_EQ(run(closeIndex, {"1"}), "-905") << "close-all empties the index list";
}

TEST_F(IndexCommands, SeekAndTheSeekActiveSkip) {
  const std::string first = tenPeople();
  EXPECT_EQ(run(seek, {"P1"}), "-345") << "a table without any tag";
  writeIndex("people");  // the production index name: opened with the table from now on
  // The index was written while the table was open. Only reopening the table brings it in, and
  // with it the tag NAME.
  ASSERT_EQ(run(closeTable, {first}), "0");
  ASSERT_EQ(run(openTable, {path("people")}), "1");
  ASSERT_EQ(run(selectTag, {"NAME"}), "0");
  EXPECT_EQ(run(seek), answerOf(codeParameter));
  EXPECT_EQ(run(seek, {"P1"}), "0");
  EXPECT_EQ(globals.text("gDBseekActive"), "1");
  EXPECT_EQ(run(recordNumber), "1");
  // While a seek is active only forward skips are allowed, even though the record before might
  // exist.
  EXPECT_EQ(run(skip, {"-1"}), answerOf(codeSeekSkip));
  // Zero is refused before the seek state is looked at, so the answer is the same with and without
  // an active seek.
  EXPECT_EQ(run(skip, {"0"}), answerOf(codeNoCurrent));
  // The key matches as a prefix: "P1" fits both P1 and P10, which are neighbours in this order.
  EXPECT_EQ(run(skip, {"1"}), "0");
  EXPECT_EQ(run(recordNumber), "10") << "P10 also starts with P1";
  // P2 no longer starts with P1, so the skip goes to the bottom of the tag, P9 in record 9, and
  // answers 3.
  EXPECT_EQ(run(skip, {"1"}), "3") << "no further record: the last of the tag";
  EXPECT_EQ(run(recordNumber), "9");
  // A key no record carries: 2, seek active, and a skip ends at once.
  EXPECT_EQ(run(seek, {"P55"}), "2");
  // P55 would stand between P5 and P6, so the seek stops at the next greater key, P6 in record 6.
  EXPECT_EQ(run(recordNumber), "6");
  EXPECT_EQ(run(skip, {"1"}), "3");
  // Q lies above every key in the tag, so there is no next greater key to stop at and the answer
  // is 3 and not 2.
  EXPECT_EQ(run(seek, {"Q"}), "3");
  // Selecting a tag keeps seek active; an empty name clears it.
  ASSERT_EQ(run(seek, {"P3"}), "0");
  EXPECT_EQ(run(selectTag, {"NAMED"}), "0");
  EXPECT_EQ(globals.text("gDBseekActive"), "1");
  EXPECT_EQ(run(selectTag, {""}), "0");
  EXPECT_EQ(globals.text("gDBseekActive"), "0");
  // Descending: the equal keys in descending order.
  ASSERT_EQ(run(selectTag, {"NAMED"}), "0");
  EXPECT_EQ(run(seek, {"P1"}), "0");
  // The prefix matches P10 and P1 again, but descending order reaches P10 first and the skip then
  // leads to record 1.
  EXPECT_EQ(run(recordNumber), "10");
  EXPECT_EQ(run(skip, {"1"}), "0");
  EXPECT_EQ(run(recordNumber), "1");
  EXPECT_EQ(globals.text("gDBseekExpr"), "4");
}

TEST_F(IndexCommands, ColumnsToGlobalsFollowTheSeekKey) {
  tenPeople();
  writeIndex("names");
  ASSERT_EQ(run(openIndex, {path("names.cdx")}), "1");
  ASSERT_EQ(run(selectTag, {"NAME"}), "0");
  ASSERT_EQ(run(seek, {"P1"}), "0");
  // With "0" the command collects until the key stops matching and answers 3. Each global gets one
  // value per record, separated by carriage returns.
  EXPECT_EQ(run(columnsToGlobals, {"gNames,NAME\rgAges,AGE", "0"}), "3");
  EXPECT_EQ(globals.text("gNames"), "P1\rP10");
  EXPECT_EQ(globals.text("gAges"), "1\r10");
  // The collection above ran past the matches, so a new seek is needed to start from P1 again.
  ASSERT_EQ(run(seek, {"P1"}), "0");
  // With "1" a single record is collected although P10 matches too, and the answer is 0 because
  // the walk did not run out.
  EXPECT_EQ(run(columnsToGlobals, {"gNames,NAME", "1"}), "0");
  EXPECT_EQ(globals.text("gNames"), "P1");
}

}  // namespace

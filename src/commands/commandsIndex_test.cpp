// The index commands (7, 8, 9) and the seek-active modes of seeking,
// skipping and collecting columns (13, 14, 97), through dispatchCommand.
#include <gtest/gtest.h>


#include "commands/tableCommandTesting.h"
#include "index/index4_testkit.h"

namespace {

using tableCommandTesting::run;

class IndexCommands : public tableCommandTesting::fixture {
 protected:
  // The ten people of tenPeople with an index file name.cdx holding the
  // tag NAME (ascending) and NAMED (descending).
  void writeIndex(const std::string& name) {
    index4test::keyList names;
    for (uint32_t i = 1; i <= 10; i++) {
      std::string key = "P" + std::to_string(i);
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
  EXPECT_EQ(run({"7"}), "-7");
  EXPECT_EQ(run({"7", path("nosuch.cdx")}), "-120");
  EXPECT_EQ(run({"7", "names.cdx", "ab"}), "-962");
  EXPECT_EQ(run({"7", "names.cdx", dir.path() + "/"}), "1");
  EXPECT_EQ(run({"7", path("names.cdx")}), "-120") << "the same index twice on one table";
  EXPECT_EQ(run({"9"}), "-7");
  EXPECT_EQ(run({"9", "nosuch"}), "-320");
  EXPECT_EQ(run({"9", "named"}), "0");
  EXPECT_EQ(run({"11"}), "0");
  EXPECT_EQ(run({"21"}), "9") << "P9 is the greatest name";
  EXPECT_EQ(run({"9", ""}), "0");
  EXPECT_EQ(run({"11"}), "0");
  EXPECT_EQ(run({"21"}), "1") << "record-number order again";
  EXPECT_EQ(run({"9", "NAME"}), "0");
  EXPECT_EQ(run({"8", "x"}), "-7");
  EXPECT_EQ(run({"8", "1"}), "0");
  EXPECT_EQ(run({"8", "1"}), "-905") << "the ID is released";
  // The tag went with its index: seeking finds no tag.
  EXPECT_EQ(run({"13", "P1"}), "-345");
  EXPECT_EQ(run({"7", path("names.cdx")}), "1") << "the released ID is taken again";
}

TEST_F(IndexCommands, ClosingATableReleasesItsIndexIds) {
  const std::string table = tenPeople();
  writeIndex("names");
  ASSERT_EQ(run({"7", path("names.cdx")}), "1");
  ASSERT_EQ(run({"4", table}), "0");
  EXPECT_EQ(run({"8", "1"}), "-905");
  run({"3", path("people")});
  EXPECT_EQ(run({"7", path("names.cdx")}), "1");
  EXPECT_EQ(run({"6"}), "0");
  EXPECT_EQ(run({"8", "1"}), "-905") << "close-all empties the index list";
}

TEST_F(IndexCommands, SeekAndTheSeekActiveSkip) {
  const std::string first = tenPeople();
  EXPECT_EQ(run({"13", "P1"}), "-345") << "a table without any tag";
  writeIndex("people");  // the production index name: opened with the table from now on
  ASSERT_EQ(run({"4", first}), "0");
  ASSERT_EQ(run({"3", path("people")}), "1");
  ASSERT_EQ(run({"9", "NAME"}), "0");
  EXPECT_EQ(run({"13"}), "-7");
  EXPECT_EQ(run({"13", "P1"}), "0");
  EXPECT_EQ(globals.text("gDBseekActive"), "1");
  EXPECT_EQ(run({"21"}), "1");
  EXPECT_EQ(run({"14", "-1"}), "-300");
  EXPECT_EQ(run({"14", "0"}), "-5");
  EXPECT_EQ(run({"14", "1"}), "0");
  EXPECT_EQ(run({"21"}), "10") << "P10 also starts with P1";
  EXPECT_EQ(run({"14", "1"}), "3") << "no further record: the last of the tag";
  EXPECT_EQ(run({"21"}), "9");
  // A key no record carries: 2, seek active, and a skip ends at once.
  EXPECT_EQ(run({"13", "P55"}), "2");
  EXPECT_EQ(run({"21"}), "6");
  EXPECT_EQ(run({"14", "1"}), "3");
  EXPECT_EQ(run({"13", "Q"}), "3");
  // Selecting a tag keeps seek active; an empty name clears it.
  ASSERT_EQ(run({"13", "P3"}), "0");
  EXPECT_EQ(run({"9", "NAMED"}), "0");
  EXPECT_EQ(globals.text("gDBseekActive"), "1");
  EXPECT_EQ(run({"9", ""}), "0");
  EXPECT_EQ(globals.text("gDBseekActive"), "0");
  // Descending: the equal keys in descending order.
  ASSERT_EQ(run({"9", "NAMED"}), "0");
  EXPECT_EQ(run({"13", "P1"}), "0");
  EXPECT_EQ(run({"21"}), "10");
  EXPECT_EQ(run({"14", "1"}), "0");
  EXPECT_EQ(run({"21"}), "1");
  EXPECT_EQ(globals.text("gDBseekExpr"), "4");
}

TEST_F(IndexCommands, ColumnsToGlobalsFollowTheSeekKey) {
  tenPeople();
  writeIndex("names");
  ASSERT_EQ(run({"7", path("names.cdx")}), "1");
  ASSERT_EQ(run({"9", "NAME"}), "0");
  ASSERT_EQ(run({"13", "P1"}), "0");
  EXPECT_EQ(run({"97", "gNames,NAME\rgAges,AGE", "0"}), "3");
  EXPECT_EQ(globals.text("gNames"), "P1\rP10");
  EXPECT_EQ(globals.text("gAges"), "1\r10");
  ASSERT_EQ(run({"13", "P1"}), "0");
  EXPECT_EQ(run({"97", "gNames,NAME", "1"}), "0");
  EXPECT_EQ(globals.text("gNames"), "P1");
}

}  // namespace

// Record writes through the commands on a table with a unique tag: a
// duplicate left out silently (mode 25) is a written record answered "0";
// a refusing mode answers the refusal and writes nothing.
#include <gtest/gtest.h>

#include "commands/tableCommandTesting.h"
#include "index/index4_testkit.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;

using tableCommandTesting::run;

class KeyCommands : public tableCommandTesting::fixture {
 protected:
  // people.cdx: the unique tag UNAME over NAME holding the ten people.
  void writeUniqueIndex() {
    index4test::keyList names;
    for (uint32_t i = 1; i <= 10; i++) {
      std::string key = "P" + std::to_string(i);
      key.resize(10, ' ');
      names.keys.push_back({key, i});
    }
    const index4tagSource tags[] = {index4test::tagSource("UNAME", "NAME", names, 10, ' ', false, index4optUnique)};
    ASSERT_EQ(index4writeFile(&commandEngine(), path("people.cdx").c_str(), tags, 1), 0);
  }
};

TEST_F(KeyCommands, ADuplicateLeftOutSilentlyIsAWrittenRecord) {
  tenPeople();
  writeUniqueIndex();
  ASSERT_EQ(run(openIndex, {path("people.cdx")}), "1");
  commandEngine().uniqueDefault = 25;
  ASSERT_EQ(run(selectTag, {"UNAME"}), "0");
  // The index was opened with the engine's default; a second open takes 25.
  ASSERT_EQ(run(closeIndex, {"1"}), "0");
  ASSERT_EQ(run(openIndex, {path("people.cdx")}), "1");
  ASSERT_EQ(run(selectTag, {"UNAME"}), "0");
  EXPECT_EQ(run(writeRecord, {"T", "11", "NAME,P3\rAGE,77"}), "0");
  EXPECT_EQ(run(recordCount), "11");
  EXPECT_EQ(run(seek, {"P3"}), "0");
  EXPECT_EQ(run(recordNumber), "3") << "the tag keeps the first record's key";
  // A record changed to a key another record holds is written too.
  EXPECT_EQ(run(writeRecord, {"T", "5", "NAME,P4"}), "0");
  EXPECT_EQ(run(seek, {"P5"}), "2") << "P5 left the tag with record 5's change";
}

TEST_F(KeyCommands, ARefusingModeWritesNothing) {
  tenPeople();
  writeUniqueIndex();
  commandEngine().uniqueDefault = 20;
  ASSERT_EQ(run(openIndex, {path("people.cdx")}), "1");
  ASSERT_EQ(run(selectTag, {"UNAME"}), "0");
  EXPECT_EQ(run(writeRecord, {"T", "5", "NAME,P4"}), "-340");
  // Nothing written: record 5 still holds P5 and only record 4 holds P4.
  const std::string bytes = testkit::readFile(path("people.dbf"));
  EXPECT_NE(bytes.find("P5 "), std::string::npos);
  EXPECT_EQ(bytes.find("P4 "), bytes.rfind("P4 "));
}

}  // namespace

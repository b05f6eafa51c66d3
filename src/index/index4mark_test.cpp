// The rebuild mark beside an index file: a mark left set (a change or copy
// of a process that died or failed) makes the next open rebuild the index
// from the table, in either share mode; the check answers damage while a
// file is marked; a read-only open leaves the file alone.
#include <gtest/gtest.h>

#include "index/index4build.h"
#include "index/index4build_testkit.h"
#include "index/index4check.h"
#include "support/path4.h"

namespace index4test {
namespace {

class RebuildMark : public BuildTest {
 protected:
  void SetUp() override {
    BuildTest::SetUp();
    table4* t = makeTable("marked.dbf", 3000);
    ASSERT_NE(t, nullptr);
    const tag4info tags[] = {{"NAME", "NAME", nullptr, 0, 0}, {"AGE", "AGE", nullptr, 0, 10}, {nullptr, nullptr, nullptr, 0, 0}};
    ASSERT_NE(index4create(t, nullptr, tags), nullptr);
    ASSERT_EQ(table4close(t), 0);
    sound = testkit::readFile(index());
  }
  std::string table() const { return path("marked.dbf"); }
  std::string index() const { return path("marked.cdx"); }
  std::string markName() const { return index() + ".rcv"; }
  // The mark as another process leaves it: set with state (1 a change, 2 a copy).
  void writeMark(int state) {
    std::string mark(16 + path4size, '\0');
    mark.replace(0, 8, "NVIDXMRK");
    mark[8] = static_cast<char>(state);
    testkit::writeFile(markName(), mark);
  }
  int markState() const {
    if (!testkit::fileExists(markName())) return -1;
    return static_cast<unsigned char>(testkit::readFile(markName())[8]);
  }
  // The last block (the root of the last tag built) zeroed: the file still
  // opens, its check fails.
  void damage() {
    std::string bytes = sound;
    bytes.replace(bytes.size() - 512, 512, std::string(512, '\0'));
    testkit::writeFile(index(), bytes);
  }
  std::string sound;
};

TEST_F(RebuildMark, AMarkLeftSetMakesTheNextOpenRebuildTheIndex) {
  struct markCase {
    const char* name;
    int32_t shareMode;
    int state;
    int stateAfter;  // -1: no mark left
  };
  const markCase cases[] = {
      {"exclusive, change", share4exclusive, 1, -1},
      {"exclusive, copy whose scratch is gone", share4exclusive, 2, -1},
      {"shared, change", share4shared, 1, 0},
      {"shared, copy whose scratch is gone", share4shared, 2, 0},
  };
  for (const markCase& c : cases) {
    SCOPED_TRACE(c.name);
    damage();
    writeMark(c.state);
    engine.shareMode = c.shareMode;
    table4* t = open(table());
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(index4checkTable(t), 0) << engine.lastError;
    ASSERT_EQ(table4close(t), 0);
    EXPECT_EQ(markState(), c.stateAfter);
    if (hbpeerUsable()) {
      const std::string info = peer({"info", table()});
      EXPECT_EQ(info.find("ordered=0"), std::string::npos) << info;
      EXPECT_NE(info.find("keys=3000 ordered=1"), std::string::npos) << info;
    }
    std::remove(markName().c_str());
  }
  // Without the mark the same damage stays and the check finds it.
  damage();
  engine.shareMode = share4shared;
  table4* t = open(table());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(index4checkTable(t), e4index);
  engine4errorSet(engine, 0);
  ASSERT_EQ(table4close(t), 0);
}

TEST_F(RebuildMark, TheCheckAnswersDamageWhileTheFileIsMarked) {
  engine.shareMode = share4shared;
  table4* t = open(table());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(index4checkTable(t), 0);
  writeMark(1);
  EXPECT_EQ(index4checkTable(t), e4index);
  engine4errorSet(engine, 0);
  ASSERT_EQ(table4close(t), 0);
  // The next open rebuilds the index and clears the mark.
  t = open(table());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(markState(), 0);
  EXPECT_EQ(index4checkTable(t), 0);
  ASSERT_EQ(table4close(t), 0);
}

TEST_F(RebuildMark, AReadOnlyOpenLeavesAMarkedFileAlone) {
  damage();
  writeMark(1);
  engine.shareMode = share4shared;
  engine.openReadOnly = 1;
  table4* t = open(table());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4close(t), 0);
  EXPECT_EQ(markState(), 1);
  EXPECT_EQ(testkit::readFile(index()).substr(sound.size() - 512), std::string(512, '\0'));
}

}  // namespace
}  // namespace index4test

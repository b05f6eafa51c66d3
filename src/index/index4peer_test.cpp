// Compound indexes made by the other program: the fixtures of
// tests/data/index walked both ways and sought with keys of every type,
// landing where the other program's own walk and seek land.
#include <gtest/gtest.h>

#include <algorithm>

#include "index/index4_testkit.h"

namespace index4test {
namespace {

struct fixtureTag {
  const char* name;
  size_t keys;
};

class PeerFixture : public IndexTest {};

TEST_F(PeerFixture, EveryTagWalksBothWaysInThePeersOrder) {
  const std::string file = copyFixture("peertags");
  table4* t = open(file);
  ASSERT_NE(t, nullptr);
  const fixtureTag tags[] = {{"NAME", 300}, {"QTY", 300}, {"SEEN", 300}, {"UNAME", 300},
                             {"SN", 300},   {"UNIQ", 50}, {"BIG", 119},  {"ACTIVE", 300}};
  for (const fixtureTag& f : tags) {
    SCOPED_TRACE(f.name);
    ASSERT_NE(select(t, f.name), nullptr);
    const std::vector<int32_t> forward = walk(t);
    EXPECT_EQ(forward.size(), f.keys);
    std::vector<int32_t> backward = walk(t, true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    if (hbpeerUsable()) {
      EXPECT_EQ(forward, peerOrder(file, f.name));
    }
  }
}

TEST_F(PeerFixture, DeepTreesWalkInThePeersOrder) {
  const std::string file = copyFixture("peerdeep");
  table4* t = open(file);
  ASSERT_NE(t, nullptr);
  for (const char* name : {"CODE", "N"}) {
    SCOPED_TRACE(name);
    ASSERT_NE(select(t, name), nullptr);
    const std::vector<int32_t> forward = walk(t);
    EXPECT_EQ(forward.size(), 5000u);
    std::vector<int32_t> backward = walk(t, true);
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(backward, forward);
    if (hbpeerUsable()) {
      EXPECT_EQ(forward, peerOrder(file, name));
    }
  }
}

struct seekCase {
  const char* table;
  const char* tag;
  const char* type;  // the other program's key type
  const char* key;
};

TEST_F(PeerFixture, SeeksOfEveryTypeLandWhereThePeerLands) {
  if (!hbpeerUsable()) GTEST_SKIP() << "hbpeer cannot run here";
  const seekCase cases[] = {
      {"peertags", "NAME", "C", "Novak3"},        // whole key
      {"peertags", "NAME", "C", "Ort"},           // partial key
      {"peertags", "NAME", "C", "Hb"},            // between two keys
      {"peertags", "NAME", "C", "AAA"},           // before the first
      {"peertags", "NAME", "C", "zzz"},           // after the last
      {"peertags", "NAME", "C", "keller"},        // lower case sorts after upper
      {"peertags", "UNAME", "C", "NOVAK"},        // descending, partial
      {"peertags", "UNAME", "C", "KELLER2"},      // descending, whole
      {"peertags", "UNAME", "C", "M"},            // descending, between
      {"peertags", "UNAME", "C", "ZZZ"},          // descending, above every key
      {"peertags", "UNAME", "C", "A"},            // descending, below every key
      {"peertags", "SEEN", "D", "19950411"},      // a date present
      {"peertags", "SEEN", "D", "19960101"},      // a date between
      {"peertags", "SEEN", "D", "19000101"},      // before every date
      {"peertags", "SEEN", "D", "20990101"},      // after every date
      {"peertags", "QTY", "N", "-20"},            // the smallest number
      {"peertags", "QTY", "N", "25.5"},
      {"peertags", "QTY", "N", "3.3"},            // between
      {"peertags", "QTY", "N", "1000"},           // after every number
      {"peertags", "ACTIVE", "L", "T"},
      {"peertags", "ACTIVE", "L", "F"},
      {"peertags", "SN", "C", "19950411"},        // compound key, partial
      {"peertags", "UNIQ", "C", "Lund"},
      {"peertags", "BIG", "C", "Imai"},
      {"peerdeep", "CODE", "C", "K01234"},
      {"peerdeep", "CODE", "C", "K04999X"},
      {"peerdeep", "CODE", "C", "K05"},
      {"peerdeep", "N", "N", "2500"},             // descending numbers
      {"peerdeep", "N", "N", "0"},
      {"peerdeep", "N", "N", "99999"},
  };
  for (const seekCase& c : cases) {
    SCOPED_TRACE(std::string(c.table) + " " + c.tag + " " + c.key);
    const std::string file = path(std::string(c.table) + ".dbf");
    if (!testkit::fileExists(file)) copyFixture(c.table);
    table4* t = open(file);
    ASSERT_NE(t, nullptr);
    ASSERT_NE(select(t, c.tag), nullptr);
    const int got = table4seek(t, c.key);
    const peerSeek want = peerSoftSeek(file, c.tag, c.type, c.key);
    EXPECT_EQ(got, want.result);
    EXPECT_EQ(table4recNo(t), want.record);
    table4close(t);
  }
}

}  // namespace
}  // namespace index4test

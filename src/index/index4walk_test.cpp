// Walking and seeking tags written by the index writer: the format's edge
// cases, the walk's edge cases on ascending, descending and empty tags, the
// table's seeks and moves in tag order, and the faults mended in seeking.
#include <gtest/gtest.h>

#include <cstdio>

#include "engine/error4testing.h"
#include "expr/key4.h"
#include "index/index4_testkit.h"
#include "support/byte4.h"
#include "support/mem4.h"

namespace index4test {
namespace {

// --- The format ------------------------------------------------------------------

TEST(IndexFormat, LeafWidthsFollowKeyLengthAndRecordCount) {
  const struct {
    int keyLength;
    int32_t records;
    int r, d, n;
  } cases[] = {{10, 1000, 16, 4, 3}, {10, 0, 16, 4, 3}, {8, 1000000, 24, 4, 4}, {240, 300, 16, 8, 4},
               {1, 5, 14, 1, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.keyLength);
    const index4widths w = index4widthsChoose(c.keyLength, c.records);
    EXPECT_EQ(w.recordBits, c.r);
    EXPECT_EQ(w.duplicateBits, c.d);
    EXPECT_EQ(w.trailingBits, c.d);
    EXPECT_EQ(w.bytes, c.n);
  }
}

TEST(IndexFormat, LeafKeysCompressAndDecodeBack) {
  unsigned char block[index4blockSize];
  index4leafWriter w;
  index4leafWriterStart(&w, block, index4widthsChoose(10, 1000), 10, ' ');
  const char* keys[] = {"          ", "ABC       ", "ABC       ", "ABD       ", "ABDE      ", "ZZZZZZZZZZ"};
  for (int i = 0; i < 6; i++) ASSERT_TRUE(index4leafWriterAdd(&w, reinterpret_cast<const unsigned char*>(keys[i]), 100 + i));
  index4leaf leaf;
  ASSERT_TRUE(index4leafCheck(block, 10, &leaf));
  EXPECT_EQ(leaf.count, 6);
  // Only pad bytes: nothing stored, trailing the whole key.
  EXPECT_EQ(index4leafEntry(block, leaf, 0).trailing, 10);
  EXPECT_EQ(index4leafEntry(block, leaf, 0).duplicate, 0);
  // The same key again: duplicate = key length - trailing, nothing stored.
  EXPECT_EQ(index4leafEntry(block, leaf, 2).duplicate, 3);
  EXPECT_EQ(index4leafEntry(block, leaf, 2).trailing, 7);
  EXPECT_EQ(byte4le16(block + 12), 488 - 6 * 3 - leaf.storedBytes);
  unsigned char key[10];
  int stored = index4blockSize;
  for (int i = 0; i < 6; i++) {
    const index4entry e = index4leafDecode(block, leaf, i, 10, ' ', key, &stored);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 10), keys[i]);
    EXPECT_EQ(e.record, 100u + i);
  }
  // A record number beyond the record bits does not fit.
  EXPECT_FALSE(index4leafWriterAdd(&w, reinterpret_cast<const unsigned char*>("ZZZZZZZZZZ"), 1u << 16));
}

TEST(IndexFormat, InteriorBlocksHoldWhatFits) {
  unsigned char block[index4blockSize];
  index4interiorStart(block);
  const unsigned char key[20] = {'K'};
  int added = 0;
  while (index4interiorAdd(block, 20, key, 7, 1024)) added++;
  EXPECT_EQ(added, 500 / 28);
  EXPECT_TRUE(index4interiorCheck(block, 20));
  EXPECT_EQ(index4interiorChild(block, 20, 3), 1024);
  EXPECT_EQ(index4interiorRecord(block, 20, 3), 7u);
}

// --- Tags over a small table ---------------------------------------------------------

struct row {
  const char* name;
  double n;
};
const row rows[] = {{"Adler", 5},  {"Novak", -1},   {"Hayes", -0.99}, {"Novak", 2}, {"", 0},
                    {"Quinn", 12}, {"Novak", -1.5}, {"Imai", 7},      {"Lund", -1}, {"Hayes", 3}};
constexpr int rowCount = 10;

class TagWalk : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    const field4info fields[] = {{"NAME", 'C', 10, 0}, {"N", 'N', 8, 2}, {nullptr, 0, 0, 0}};
    table4* t = table4create(&engine, path("w.dbf").c_str(), fields, nullptr);
    ASSERT_NE(t, nullptr);
    for (const row& r : rows) {
      ASSERT_EQ(table4appendStart(t, false), 0);
      column4assign(table4field(t, "NAME"), r.name);
      column4assignDouble(table4field(t, "N"), r.n);
      ASSERT_EQ(table4append(t), 0);
    }
    ASSERT_EQ(table4close(t), 0);
    writeIndex(path("w.cdx"));
  }
  // The NAME keys of the rows.
  static keyList nameKeys() {
    keyList names;
    for (int i = 0; i < rowCount; i++) {
      std::string k(10, ' ');
      std::memcpy(k.data(), rows[i].name, std::strlen(rows[i].name));
      names.keys.push_back({k, static_cast<uint32_t>(i + 1)});
    }
    return names;
  }
  void writeIndex(const std::string& file) {
    keyList names = nameKeys(), namesD, numbers, numbersD, none;
    for (int i = 0; i < rowCount; i++) {
      std::string d(8, '\0');
      key4fromDouble(d.data(), rows[i].n);
      numbers.keys.push_back({d, static_cast<uint32_t>(i + 1)});
    }
    namesD = names;
    numbersD = numbers;
    const index4tagSource tags[] = {tagSource("NAME", "NAME", names, 10, ' '),
                                    tagSource("NAMED", "NAME", namesD, 10, ' ', true),
                                    tagSource("N", "N", numbers, 8, 0),
                                    tagSource("ND", "N", numbersD, 8, 0, true),
                                    tagSource("NONE", "NAME", none, 10, ' ', false, 0, ".F.")};
    ASSERT_EQ(index4writeFile(&engine, file.c_str(), tags, 5), 0);
  }
  // Another program writes name (5 characters) over the start of record's
  // NAME, leaving the index as it was.
  void renameElsewhere(int record, const char* name) {
    std::string bytes = testkit::readFile(path("w.dbf"));
    const uint32_t header = byte4le16(bytes.data() + 8), length = byte4le16(bytes.data() + 10);
    std::memcpy(bytes.data() + header + (record - 1) * length + 1, name, 5);
    testkit::writeFile(path("w.dbf"), bytes);
  }
  table4* openTable() {
    table4* t = open(path("w.dbf"));
    EXPECT_NE(t, nullptr);
    EXPECT_EQ(t->indexes.count, 1u);  // the production index beside it
    return t;
  }
};

TEST_F(TagWalk, TheProductionIndexOpensWithTheTableWithoutTheHeaderFlag) {
  table4* t = openTable();
  ASSERT_NE(t, nullptr);
  tag4description* info = index4tagInfo(reinterpret_cast<index4*>(chain4first(t->indexes)));
  ASSERT_NE(info, nullptr);
  std::vector<std::string> names;
  for (tag4description* d = info; d->name != nullptr; d++) names.push_back(d->name);
  EXPECT_EQ(names, (std::vector<std::string>{"N", "NAME", "NAMED", "ND", "NONE"}));
  EXPECT_STREQ(info[4].filter, ".F.");
  EXPECT_EQ(info[3].descending, 10);
  mem4free(info);
}

TEST_F(TagWalk, OrdersAscendingAndDescending) {
  table4* t = openTable();
  ASSERT_NE(t, nullptr);
  const struct {
    const char* tag;
    std::vector<int32_t> order;
  } cases[] = {{"NAME", {5, 1, 3, 10, 8, 9, 2, 4, 7, 6}},
               {"NAMED", {6, 7, 4, 2, 9, 8, 10, 3, 1, 5}},
               {"N", {7, 2, 9, 3, 5, 4, 10, 1, 8, 6}},
               {"ND", {6, 8, 1, 10, 4, 5, 3, 9, 2, 7}},
               {"NONE", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag);
    ASSERT_NE(select(t, c.tag), nullptr);
    EXPECT_EQ(walk(t), c.order);
    std::vector<int32_t> back = walk(t, true);
    std::reverse(back.begin(), back.end());
    EXPECT_EQ(back, c.order);
  }
}

TEST_F(TagWalk, SeeksLandAsTheEdgeCasesSay) {
  table4* t = openTable();
  ASSERT_NE(t, nullptr);
  const struct {
    const char* tag;
    const char* key;
    int result;
    int32_t record;
  } cases[] = {
      {"NAME", "Novak", 0, 2},     // the first of equal keys
      {"NAME", "Nov", 0, 2},       // a partial key
      {"NAME", "Ja", 2, 9},        // between two keys: the greater
      {"NAME", "Zed", 3, 11},      // beyond the last: the end position
      {"NAME", "", 0, 5},          // an empty text finds the first key
      {"NAMED", "Novak", 0, 7},    // descending: the last in key order that starts with it
      {"NAMED", "Ja", 2, 8},       // descending, between: the next in descending order
      {"NAMED", "Zed", 2, 6},      // descending, above every key: the greatest
      {"NAMED", "A", 0, 1},
      {"NAMED", "AA", 2, 5},       // descending: the blank key is the next below
      {"N", "-1", 0, 2},
      {"N", "-1.2", 2, 2},
      {"N", "100", 3, 11},
      {"ND", "-1", 0, 9},          // -1.0 beside -0.99: the raised key clears what follows
      {"ND", "-0.99", 0, 3},
      {"ND", "-1.6", 3, 11},
      {"ND", "1000", 2, 6},
      {"NONE", "A", 3, 11},        // an empty tag
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " '" + c.key + "'");
    ASSERT_NE(select(t, c.tag), nullptr);
    EXPECT_EQ(table4seek(t, c.key), c.result);
    EXPECT_EQ(table4recNo(t), c.record);
  }
}

TEST_F(TagWalk, SeekNextStepsThroughEqualKeysThenAnswers5) {
  table4* t = openTable();
  ASSERT_NE(t, nullptr);
  for (const char* tag : {"NAME", "NAMED"}) {
    SCOPED_TRACE(tag);
    ASSERT_NE(select(t, tag), nullptr);
    ASSERT_EQ(table4seek(t, "Novak"), 0);
    std::vector<int32_t> found = {table4recNo(t)};
    int rc;
    while ((rc = table4seekNext(t, "Novak")) == 0) found.push_back(table4recNo(t));
    EXPECT_EQ(rc, r4noRecord);
    std::vector<int32_t> want = {2, 4, 7};
    if (std::strcmp(tag, "NAMED") == 0) want = {7, 4, 2};
    EXPECT_EQ(found, want);
    // With another text it seeks as a first seek does.
    EXPECT_EQ(table4seekNext(t, "Imai"), 0);
    EXPECT_EQ(table4recNo(t), 8);
  }
}

TEST_F(TagWalk, TagLevelEdges) {
  table4* t = openTable();
  ASSERT_NE(t, nullptr);
  indexTag4* tag = select(t, "NAME");
  ASSERT_NE(tag, nullptr);
  EXPECT_EQ(indexTag4recno(tag), -2);  // no position yet
  ASSERT_EQ(indexTag4top(tag), 0);
  EXPECT_EQ(indexTag4position(tag), 0.0);
  ASSERT_EQ(indexTag4bottom(tag), 0);
  EXPECT_EQ(indexTag4position(tag), 1.0);
  EXPECT_EQ(indexTag4skip(tag, 1), 0);  // on the last key a step forward moves nothing
  EXPECT_EQ(indexTag4recno(tag), 6);
  EXPECT_EQ(indexTag4skip(tag, -3), -3);
  EXPECT_EQ(indexTag4skip(tag, -30), -6);
  EXPECT_EQ(indexTag4recno(tag), 5);
  ASSERT_EQ(indexTag4positionSet(tag, 0.5), 0);
  EXPECT_EQ(indexTag4recno(tag), 9);
  indexTag4* descending = select(t, "NAMED");
  ASSERT_EQ(indexTag4top(descending), 0);
  EXPECT_EQ(indexTag4position(descending), 0.0);
  EXPECT_EQ(indexTag4recno(descending), 6);
  indexTag4* empty = select(t, "NONE");
  EXPECT_EQ(indexTag4top(empty), r4eof);
  EXPECT_EQ(indexTag4recno(empty), 0);
  EXPECT_EQ(indexTag4eof(empty), 1);
  EXPECT_EQ(indexTag4seek(empty, reinterpret_cast<const unsigned char*>("A"), 1), r4keyNotFound);
  // Seeking with the record number.
  const unsigned char novak[] = "Novak     ";
  EXPECT_EQ(indexTag4seekRecord(tag, novak, 4, false), 0);
  EXPECT_EQ(indexTag4recno(tag), 4);
  EXPECT_EQ(indexTag4seekRecord(tag, novak, 3, false), 1);
  EXPECT_EQ(indexTag4recno(tag), 4);
  EXPECT_EQ(indexTag4seekRecord(tag, novak, 9, true), 1);
  EXPECT_EQ(indexTag4seekRecord(tag, reinterpret_cast<const unsigned char*>("Nz        "), 1, false), 2);
  EXPECT_EQ(indexTag4recno(tag), 6);
}

TEST_F(TagWalk, SelectionFindsAndRefuses) {
  table4* t = openTable();
  ASSERT_NE(t, nullptr);
  EXPECT_NE(table4tag(t, "named"), nullptr);
  EXPECT_EQ(table4tag(t, "NOSUCH"), nullptr);
  expectRefused(engine, engine.lastError, e4tagName);
  // Selecting does not move; the default is the first tag of the first index.
  ASSERT_EQ(table4go(t, 3), 0);
  table4tagSelect(t, table4tag(t, "ND"));
  EXPECT_EQ(table4recNo(t), 3);
  table4tagSelect(t, nullptr);
  EXPECT_EQ(table4tagDefault(t), table4tag(t, "N"));
  // The same index twice on one table.
  EXPECT_EQ(index4openFile(t, path("w.cdx").c_str()), nullptr);
  EXPECT_EQ(engine.lastError, e4openTwice);
}

TEST_F(TagWalk, ClosingAnIndexDeselectsItsTags) {
  table4* t = openTable();
  ASSERT_NE(t, nullptr);
  testkit::copyTestData("index/peertags.cdx", dir.path());
  index4* other = index4openFile(t, path("peertags.cdx").c_str());
  ASSERT_EQ(other, nullptr) << "the peer's tags name fields this table lacks";
  engine4errorSet(engine, 0);
  auto* index = reinterpret_cast<index4*>(chain4first(t->indexes));
  table4tagSelect(t, index4tagByName(index, "NAMED"));
  ASSERT_EQ(index4close(index), 0);
  EXPECT_EQ(table4tagSelected(t), nullptr);
  EXPECT_EQ(table4top(t), 0);
  EXPECT_EQ(table4recNo(t), 1);
  EXPECT_EQ(table4seek(t, "A"), r4noTag);
}

TEST_F(TagWalk, RecordsAppendedElsewhereButNotSeenAreSteppedOver) {
  // The index names records 11 and 12 that the table's count does not hold yet.
  keyList names = nameKeys();
  names.keys.push_back({"Zack      ", 11});
  names.keys.push_back({"AAA       ", 12});
  const index4tagSource tags[] = {tagSource("NAME", "NAME", names, 10, ' ')};
  ASSERT_EQ(index4writeFile(&engine, path("w.cdx").c_str(), tags, 1), 0);
  table4* t = openTable();
  ASSERT_NE(t, nullptr);
  ASSERT_NE(select(t, "NAME"), nullptr);
  EXPECT_EQ(walk(t), (std::vector<int32_t>{5, 1, 3, 10, 8, 9, 2, 4, 7, 6}));
  std::vector<int32_t> back = walk(t, true);
  EXPECT_EQ(back.front(), 6);
  EXPECT_EQ(back.back(), 5);
  EXPECT_EQ(table4seek(t, "Zack"), r4eof);
  EXPECT_EQ(table4seek(t, "AAA"), r4keyNotFound);
  EXPECT_EQ(table4recNo(t), 1);
}

TEST_F(TagWalk, ATagWrittenAfterALargeOneIsFoundInTheDirectory) {
  // The directory's entries hold the byte offsets of the tag headers, which
  // lie far beyond the block count once a large tag comes first.
  keyList big;
  for (uint32_t r = 1; r <= 20000; r++) {
    char key[11];
    std::snprintf(key, sizeof key, "%010u", r);
    big.keys.push_back({key, 10 + r});
  }
  keyList names = nameKeys();
  const index4tagSource tags[] = {tagSource("BIG", "NAME", big, 10, ' '), tagSource("NAME", "NAME", names, 10, ' ')};
  ASSERT_EQ(index4writeFile(&engine, path("w.cdx").c_str(), tags, 2), 0);
  table4* t = openTable();
  ASSERT_NE(t, nullptr);
  ASSERT_NE(select(t, "NAME"), nullptr);
  EXPECT_EQ(walk(t), (std::vector<int32_t>{5, 1, 3, 10, 8, 9, 2, 4, 7, 6}));
}

// --- Faults mended in seeking ----------------------------------------------------------

TEST_F(TagWalk, ASharedSeekSkipsAStaleEntryAndReportsTheKeyItLandsOn) {
  // Another program changed record 8 ("Imai") to "Zoe" without the index.
  table4* t = openTable();
  ASSERT_NE(t, nullptr);
  renameElsewhere(8, "Zoe  ");
  ASSERT_NE(select(t, "NAME"), nullptr);
  // The stale entry is passed; the next valid one holds a greater key: 2.
  EXPECT_EQ(table4seek(t, "Imai"), r4keyNotFound);
  EXPECT_EQ(table4recNo(t), 9);
  // Descending: past the stale entry the next one in descending order.
  ASSERT_NE(select(t, "NAMED"), nullptr);
  EXPECT_EQ(table4seek(t, "Imai"), r4keyNotFound);
  EXPECT_EQ(table4recNo(t), 10);
}

TEST_F(TagWalk, ADescendingSeekLeavesTheCallersTextAsItWas) {
  table4* t = openTable();
  ASSERT_NE(t, nullptr);
  ASSERT_NE(select(t, "NAMED"), nullptr);
  char text[] = "Novak";
  EXPECT_EQ(table4seek(t, text), 0);
  EXPECT_STREQ(text, "Novak");
  // A text far longer than the key is cut to it.
  const std::string longText = "Novak" + std::string(60, ' ') + "tail";
  EXPECT_EQ(table4seek(t, longText.c_str()), 0);
  EXPECT_EQ(table4recNo(t), 7);
}

TEST_F(TagWalk, SeekingWithoutAnyTagAnswers80) {
  ASSERT_EQ(std::remove(path("w.cdx").c_str()), 0);
  table4* t = open(path("w.dbf"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(table4seek(t, "A"), r4noTag);
  EXPECT_EQ(table4seekNext(t, "A"), r4noTag);
}

}  // namespace
}  // namespace index4test

namespace index4test {
namespace {

// A "GENERAL" tag written here: its keys are the collation's, and walks and
// seeks follow the two-level order.
class GeneralTag : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    const field4info fields[] = {{"NAME", 'C', 8, 0}, {nullptr, 0, 0, 0}};
    table4* t = table4create(&engine, path("g.dbf").c_str(), fields, nullptr);
    ASSERT_NE(t, nullptr);
    keyList keys, keysD;
    collation4 general{};
    ASSERT_EQ(collation4select(&general, "GENERAL"), 0);
    uint32_t record = 0;
    for (const char* name : names) {
      ASSERT_EQ(table4appendStart(t, false), 0);
      column4assign(table4field(t, "NAME"), name);
      ASSERT_EQ(table4append(t), 0);
      std::string field(8, ' ');
      std::memcpy(field.data(), name, std::strlen(name));
      std::string key(16, '\0');
      ASSERT_EQ(collation4buildKey(reinterpret_cast<unsigned char*>(key.data()),
                                   reinterpret_cast<const unsigned char*>(field.data()), 8, 16, &general), 16);
      keys.keys.push_back({key, ++record});
    }
    ASSERT_EQ(table4close(t), 0);
    keysD = keys;
    index4tagSource tags[] = {tagSource("NAME", "NAME", keys, 16, 0), tagSource("NAMED", "NAME", keysD, 16, 0, true)};
    tags[0].collation = tags[1].collation = "GENERAL";
    ASSERT_EQ(index4writeFile(&engine, path("g.cdx").c_str(), tags, 2), 0);
  }
  const std::vector<const char*> names = {"cafe", "CAFE", "caf\xE9", "zebra", "\xC6sop", "aesop", "apple", "Cafe"};
};

TEST_F(GeneralTag, WalksAndSeeksFollowTheTwoLevelOrder) {
  table4* t = open(path("g.dbf"));
  ASSERT_NE(t, nullptr);
  ASSERT_NE(select(t, "NAME"), nullptr);
  const std::vector<int32_t> order = walk(t);
  ASSERT_EQ(order.size(), names.size());
  // Primary weights first: aesop and Æsop together, apple, the four cafes,
  // zebra; café after the plain ones.
  EXPECT_EQ(order.front() == 5 || order.front() == 6, true);
  EXPECT_EQ(order[2], 7);
  EXPECT_EQ(order[6], 3);
  EXPECT_EQ(order[7], 4);
  ASSERT_NE(select(t, "NAMED"), nullptr);
  std::vector<int32_t> descending = walk(t);
  std::reverse(descending.begin(), descending.end());
  EXPECT_EQ(descending, order);
  // A short text gives a primary-only key: found ignoring case and accents.
  const struct {
    const char* tag;
    const char* text;
    int result;
    int32_t record;
  } seeks[] = {{"NAME", "CAF", 0, order[3]}, {"NAME", "caf\xE9", 0, order[3]}, {"NAME", "b", 2, order[3]},
               {"NAME", "\xC6", 0, order[0]}, {"NAME", "zz", 3, 9},           {"NAMED", "cafe", 0, 3},
               {"NAMED", "b", 2, 7}};
  for (const auto& s : seeks) {
    SCOPED_TRACE(std::string(s.tag) + " " + s.text);
    ASSERT_NE(select(t, s.tag), nullptr);
    EXPECT_EQ(table4seek(t, s.text), s.result);
    EXPECT_EQ(table4recNo(t), s.record);
  }
}

}  // namespace
}  // namespace index4test

namespace index4test {
namespace {

// A format-30 table (made by the other program) with a nullable C(10): its
// keys carry the null marker.
TEST_F(IndexTest, ALongSeekTextOnANullableTagIsCutToTheKey) {
  if (!hbpeerUsable()) GTEST_SKIP() << "hbpeer cannot run here";
  const std::string file = path("nul.dbf");
  peer({"create", file, "NAME,C:N,10;N,N,5,0", "vfp"});
  peer({"append", file, "3", "NAME=Abc{i}", "N={i}"});
  keyList keys;
  for (uint32_t i = 1; i <= 3; i++) keys.keys.push_back({"\x80" "Abc" + std::to_string(i) + "      ", i});
  keyList descending = keys;
  const index4tagSource tags[] = {tagSource("NAME", "NAME", keys, 11, ' '),
                                  tagSource("NAMED", "NAME", descending, 11, ' ', true)};
  ASSERT_EQ(index4writeFile(&engine, path("nul.cdx").c_str(), tags, 2), 0);
  table4* t = open(file);
  ASSERT_NE(t, nullptr);
  const std::string longText = "Abc2" + std::string(36, 'z');
  for (const char* tag : {"NAME", "NAMED"}) {
    SCOPED_TRACE(tag);
    ASSERT_NE(select(t, tag), nullptr);
    EXPECT_EQ(walk(t).size(), 3u);
    EXPECT_EQ(table4seek(t, "Abc2"), 0);
    EXPECT_EQ(table4recNo(t), 2);
    // Forty characters against a key of ten (and the marker).
    EXPECT_EQ(table4seek(t, longText.c_str()), r4keyNotFound);
    EXPECT_EQ(table4recNo(t), std::strcmp(tag, "NAME") == 0 ? 3 : 2);
  }
}

}  // namespace
}  // namespace index4test

namespace index4test {
namespace {

TEST_F(TagWalk, AnAnnouncedProductionIndexThatIsMissingFailsTheOpen) {
  std::string bytes = testkit::readFile(path("w.dbf"));
  bytes[28] = 1;
  testkit::writeFile(path("w.dbf"), bytes);
  ASSERT_EQ(std::remove(path("w.cdx").c_str()), 0);
  EXPECT_EQ(table4open(&engine, path("w.dbf").c_str()), nullptr);
  EXPECT_EQ(engine.lastError, e4openNotFound);
  // With openProductionIndex 0 the table opens without it.
  engine4errorSet(engine, 0);
  engine.openProductionIndex = 0;
  EXPECT_NE(table4open(&engine, path("w.dbf").c_str()), nullptr);
}

TEST_F(TagWalk, LockingTheTableLocksItsIndexAndARecordChangeMovesItsKey) {
  table4* t = openTable();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(table4lockAll(t), 0);
  auto* index = reinterpret_cast<index4*>(chain4first(t->indexes));
  EXPECT_GT(index->file->lockCount, 0);
  EXPECT_EQ(table4unlock(t), 0);
  EXPECT_EQ(index->file->lockCount, 0);
  ASSERT_EQ(table4go(t, 1), 0);
  ASSERT_EQ(column4assign(table4field(t, "NAME"), "ZZZ"), 0);
  EXPECT_EQ(table4flushRecord(t, false), 0);
  select(t, "NAME");
  EXPECT_EQ(walk(t), (std::vector<int32_t>{5, 3, 10, 8, 9, 2, 4, 7, 6, 1}));
}

}  // namespace
}  // namespace index4test

namespace index4test {
namespace {

TEST_F(TagWalk, AFailedAllocationWhileOpeningOrWalkingLeavesTheEngineUsable) {
  engine.openProductionIndex = 0;
  table4* t = open(path("w.dbf"));
  ASSERT_NE(t, nullptr);
  bool opened = false;
  for (long n = 1; n < 200 && !opened; n++) {
    engine4errorSet(engine, 0);
    mem4failNth(n);
    index4* index = index4openFile(t, path("w.cdx").c_str());
    indexTag4* tag = index != nullptr ? index4tagByName(index, "NAMED") : nullptr;
    int rc = tag != nullptr ? indexTag4top(tag) : -1;
    mem4failNth(0);
    if (index != nullptr && rc == 0) {
      opened = true;
      EXPECT_EQ(indexTag4recno(tag), 6);
      break;
    }
    EXPECT_LT(engine.lastError, 0) << n;
    if (index == nullptr) {
      EXPECT_EQ(t->indexes.count, 0u) << n;
      EXPECT_EQ(t->dataFile->indexFiles.count, 0u) << n;
    } else {
      engine4errorSet(engine, 0);
      EXPECT_EQ(index4close(index), 0);
    }
  }
  EXPECT_TRUE(opened);
}

}  // namespace
}  // namespace index4test

namespace index4test {
namespace {

// A record whose key another program changed without the index: a skip
// starts from where the record's present key would stand.
TEST_F(TagWalk, ASkipFromARecordMissingFromTheTagStartsWhereItsKeyWouldStand) {
  table4* t = openTable();
  ASSERT_NE(t, nullptr);
  renameElsewhere(8, "Kim  ");  // record 8 "Imai" becomes "Kim"
  const struct {
    const char* tag;
    int32_t count;
    int result;
    int32_t record;
  } cases[] = {
      {"NAME", 1, 0, 9},     // Kim would stand before Lund
      {"NAME", -1, 0, 8},    // and after the entry still holding Imai
      {"NAME", 2, 0, 2},
      {"NAMED", 1, 0, 8},    // descending: the entry of Imai follows Kim
      {"NAMED", -1, 0, 9},   // Lund precedes it
      {"NAMED", -2, 0, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + " " + std::to_string(c.count));
    ASSERT_NE(select(t, c.tag), nullptr);
    ASSERT_EQ(table4go(t, 8), 0);
    EXPECT_EQ(table4skip(t, c.count), c.result);
    EXPECT_EQ(table4recNo(t), c.record);
  }
}

}  // namespace
}  // namespace index4test

namespace index4test {
namespace {

TEST_F(TagWalk, UniqueModesFollowTheEngineSetting) {
  keyList a = nameKeys(), b = nameKeys(), c = nameKeys();
  const index4tagSource tags[] = {tagSource("PLAIN", "NAME", a, 10, ' '),
                                  tagSource("UNIQUE", "NAME", b, 10, ' ', false, 1),
                                  tagSource("CAND", "NAME", c, 10, ' ', false, 4)};
  ASSERT_EQ(index4writeFile(&engine, path("w.cdx").c_str(), tags, 3), 0);
  const struct {
    int32_t setting;
    int plain, unique, candidate;
  } cases[] = {{25, 0, 25, 15}, {20, 0, 20, 15}, {e4unique, 0, e4unique, -360}};
  for (const auto& m : cases) {
    SCOPED_TRACE(m.setting);
    engine.uniqueDefault = m.setting;
    table4* t = openTable();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(indexTag4uniqueMode(table4tag(t, "PLAIN")), m.plain);
    EXPECT_EQ(indexTag4uniqueMode(table4tag(t, "UNIQUE")), m.unique);
    EXPECT_EQ(indexTag4uniqueMode(table4tag(t, "CAND")), m.candidate);
    // A non-unique tag reports 0 whatever its handle holds.
    EXPECT_EQ(indexTag4uniqueModeSet(table4tag(t, "PLAIN"), 20), 0);
    EXPECT_EQ(indexTag4uniqueMode(table4tag(t, "PLAIN")), 0);
    expectRefused(engine, indexTag4uniqueModeSet(table4tag(t, "UNIQUE"), 7), e4parm);
    ASSERT_EQ(table4close(t), 0);
  }
}

}  // namespace
}  // namespace index4test

namespace index4test {
namespace {

TEST_F(TagWalk, AFreedBlockIsTheNextOneHandedOut) {
  engine.openProductionIndex = 0;
  table4* t = open(path("w.dbf"));
  ASSERT_NE(t, nullptr);
  index4* index = index4openFile(t, path("w.cdx").c_str());
  ASSERT_NE(index, nullptr);
  const int32_t end = index->file->end;
  EXPECT_EQ(index4extend(index->file), end) << "no free block: the end of the file";
  EXPECT_EQ(index->file->end, end + 512);
  ASSERT_EQ(index4freeBlock(index->file, 1024), 0);
  ASSERT_EQ(index4freeBlock(index->file, 1536), 0);
  EXPECT_EQ(index4extend(index->file), 1536);
  EXPECT_EQ(index4extend(index->file), 1024);
  EXPECT_EQ(index4extend(index->file), end + 512);
  EXPECT_EQ(index4freeBlock(index->file, 1000), e4parm);
}

}  // namespace
}  // namespace index4test

// Key maintenance: the edge cases of adding and removing keys (splits at
// every level, the root of a shared file keeping its offset, record bits
// widening, emptied blocks freed and reused, unique modes), record writes
// and appends keeping every tag current with their refusals and failures
// putting every tag back, and a seeded random mix of changes checked
// against a model of the records.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>

#include "engine/error4testing.h"
#include "expr/expr4.h"
#include "index/index4_testkit.h"
#include "index/index4tree_testkit.h"
#include "support/mem4.h"
#include "file/file4.h"
#include "platform/sys4.h"
#include <memory>

namespace index4test {
namespace {

// One row serves both sides of a test: makeTable builds the tag from it, and the tree reader takes
// its pad to restore the same keys from the file. A null filter lets every record into the tag,
// and options holds just the bits wanted beyond those of a plain tag.
struct tagSpec {
  const char* name;
  const char* expression;
  // Counted in key bytes, not in characters of the field: AGE is N(5) but has keys of 8 bytes, and
  // the 10 characters of NAME make keys of 20 bytes under the general collation.
  int keyLength;
  // The byte that fills the trailing part a leaf leaves out of its compressed keys: blank for the
  // character tags, 0 for the others. Read with another pad, the same block would give different
  // keys.
  unsigned char pad;
  bool descending;
  uint8_t options;
  const char* filter;
  bool general;
};

// Every kind of tag over NAME C(10), AGE N(5), BORN D, OK L, CITY C(8).
const tagSpec everyKind[] = {
    {"NAME", "NAME", 10, ' ', false, 0, nullptr, false},
    {"AGE", "AGE", 8, 0, false, 0, nullptr, false},
    {"BORN", "BORN", 8, 0, false, 0, nullptr, false},
    {"OK", "OK", 1, 0, false, 0, nullptr, false},
    {"COMP", "CITY+NAME", 18, ' ', false, 0, nullptr, false},
    {"DESC", "NAME", 10, ' ', true, 0, nullptr, false},
    {"UNIQ", "CITY", 8, ' ', false, index4optUnique, nullptr, false},
    {"OLD", "AGE", 8, 0, false, 0, "AGE > 50", false},
    {"LIVE", "NAME", 10, ' ', false, 0, ".NOT. DELETED()", false},
    {"GEN", "NAME", 20, 0, false, 0, nullptr, true},
};

// The entry with the null name ends the list; table4create is given no count.
const field4info peopleFields[] = {{"NAME", 'C', 10, 0}, {"AGE", 'N', 5, 0}, {"BORN", 'D', 8, 0},
                                   {"OK", 'L', 1, 0},    {"CITY", 'C', 8, 0}, {nullptr, 0, 0, 0}};

// Each test makes an empty table with its index, changes it through a handle, and then judges the
// index from the bytes on disk, so that a mistake in the handle's own reading of blocks cannot
// hide a damaged tree.
class KeyMaintenance : public IndexTest {
 public:
  // Creates base over the people fields with tags and the five people
  // appended (unique tags leaving duplicates out), closed: the table's path.
  std::string makePeople(const std::string& base, const tagSpec* tags, size_t count);
  // Creates table base with fields and an empty production index of tags.
  void makeTable(const std::string& base, const field4info* fields, const tagSpec* tags, size_t count) {
    // The table is created without an index and closed at once. Its production index is written
    // beside it under the same base name, where a later open finds it.
    table4* t = table4create(&engine, path(base + ".dbf").c_str(), fields, nullptr);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(table4close(t), 0);
    // All lists exist before the first source is made and live until the index is written, so a
    // source that refers to its list never sees it move. They stay empty: the keys come later,
    // from the changes under test.
    std::vector<keyList> lists(count);
    std::vector<index4tagSource> sources;
    for (size_t i = 0; i < count; i++) {
      const tagSpec& s = tags[i];
      index4tagSource src = tagSource(s.name, s.expression, lists[i], s.keyLength, s.pad, s.descending, s.options, s.filter);
      // The collation is set after tagSource has filled the rest, since the helper takes no
      // argument for it.
      if (s.general) src.collation = "GENERAL";
      sources.push_back(src);
    }
    ASSERT_EQ(index4writeFile(&engine, path(base + ".cdx").c_str(), sources.data(), static_cast<int>(count)), 0);
  }
  // The share mode belongs to the engine and stays set for later opens in the same test. Mode 0 is
  // the shared one, used wherever a second process or handle joins in; under mode 1 changed blocks
  // may wait in the cache of the file.
  table4* openShared(const std::string& base, int shareMode) {
    engine.shareMode = shareMode;
    return open(path(base + ".dbf"));
  }
  static std::map<std::string, unsigned char> padsOf(const tagSpec* tags, size_t count) {
    std::map<std::string, unsigned char> pads;
    for (size_t i = 0; i < count; i++) pads[tags[i].name] = tags[i].pad;
    return pads;
  }
  // Reads the file afresh and sees nothing of the handle's cache, so a caller with an open handle
  // has to run table4flush first; otherwise blocks of an unshared file may still be unwritten.
  treeReport tree(const std::string& base, const tagSpec* tags, size_t count) {
    return treeReader(path(base + ".cdx")).read(padsOf(tags, count));
  }
};

// The key and filter result of tag for the handle's current record.
std::pair<std::string, bool> keyOfCurrent(table4* t, indexTag4* tag) {
  // The same steps as key maintenance takes for a record: bind, test the filter, build the key.
  // Here the handle's own buffer is used as it stands, so the result includes changes that are not
  // written yet.
  EXPECT_EQ(expression4bind(tag->expression, t), 0);
  bool pass = true;
  if (tag->filter != nullptr) {
    EXPECT_EQ(expression4bind(tag->filter, t), 0);
    pass = expression4true(tag->filter) == 1;
  }
  const char* key = nullptr;
  EXPECT_GE(indexTag4keyFromRecord(tag, &key), 0);
  // Copied with an explicit length, because keys of numbers and dates may contain zero bytes that
  // would end a C string early.
  return {std::string(key, static_cast<size_t>(tag->keyLength)), pass};
}

// The keys every tag should hold: every record's key where its filter
// passes, in key and record order (unique tags: per key the record kept).
std::set<std::pair<std::string, uint32_t>> recordKeys(table4* t, indexTag4* tag) {
  // The set orders by key bytes and then by record number, which is the order of entries in a
  // tree, so its contents can be compared with a tree's list directly.
  std::set<std::pair<std::string, uint32_t>> keys;
  const int32_t count = table4recCount(t);
  for (int32_t r = 1; r <= count; r++) {
    // The handle moves along: after this walk it stands on the last record, and callers that go on
    // with another record must position again.
    EXPECT_EQ(table4go(t, r), 0);
    const auto k = keyOfCurrent(t, tag);
    // Every passing record goes in, for a unique tag as well. There the set is the choice from
    // which the tag may hold one record per key, which is how expectCurrent uses it.
    if (k.second) keys.insert({k.first, static_cast<uint32_t>(r)});
  }
  return keys;
}

indexTag4* tagOf(table4* t, const char* name) { return table4tag(t, name); }

// --- Adding and removing keys directly ---------------------------------------------

// Keys of 100 bytes: an interior block holds 4 entries, so a few hundred
// keys make a tree of several levels.
const tagSpec longKey[] = {{"LONG", "TEXT", 100, ' ', false, 0, nullptr, false}};
// An interior entry takes the key and 8 bytes more, so 108 bytes here, and 500 / 108 gives the 4
// entries per block.
const field4info longFields[] = {{"TEXT", 'C', 100, 0}, {nullptr, 0, 0, 0}};

// Makes a key that depends on i alone, so a test can make it again to remove it. As 10007 is
// prime, the numbers differ for every i below it, and they jump about: 1, 2 and 3 give K07919,
// K05831 and K03743. Keys therefore arrive all over the tree and not just at its right edge.
std::string longText(int i) {
  char head[32];
  std::snprintf(head, sizeof head, "K%05d", (i * 7919) % 10007);
  std::string s(100, ' ');
  std::memcpy(s.data(), head, std::strlen(head));
  // From 0 to 59 letters follow at byte 20, so the count of trailing blanks varies: i = 1 leaves
  // 79 of them, i = 60 leaves 94. Leaves then hold unequal numbers of keys, and splits cannot
  // count on equal halves.
  for (int j = 0; j < i % 60; j++) s[20 + j] = static_cast<char>('a' + j % 26);
  return s;
}

// Both share modes get the same 400 keys, added straight through the tag without any record behind
// them. The set of expected entries is kept alongside and compared with what the file holds at the
// end.
TEST_F(KeyMaintenance, SplitsAtEveryLevelKeepTheTreeSoundAndTheSharedRootInPlace) {
  for (int shareMode : {0, 1}) {
    SCOPED_TRACE(shareMode);
    const std::string base = "long" + std::to_string(shareMode);
    makeTable(base, longFields, longKey, 1);
    // Taken from the file before the handle opens it, while the tag is still one empty leaf, so
    // that the comparison below spans every split of the root.
    const int32_t rootBefore = tree(base, longKey, 1).roots["LONG"];
    table4* t = openShared(base, shareMode);
    ASSERT_NE(t, nullptr);
    indexTag4* tag = tagOf(t, "LONG");
    ASSERT_NE(tag, nullptr);
    std::set<std::pair<std::string, uint32_t>> expected;
    // Record writes lock the table's indexes themselves before the first key changes. A test that
    // calls indexTag4addKey directly has to take that lock and give it back.
    ASSERT_EQ(index4lockTable(t), 0);
    for (int i = 1; i <= 400; i++) {
      const std::string k = longText(i);
      // Unique mode 0 adds the entry without regard to an equal key already there.
      ASSERT_EQ(indexTag4addKey(tag, reinterpret_cast<const unsigned char*>(k.data()), static_cast<uint32_t>(i), 0), 0);
      expected.insert({k, static_cast<uint32_t>(i)});
    }
    ASSERT_EQ(index4unlockTable(t), 0);
    ASSERT_EQ(table4flush(t), 0);
    treeReport r = tree(base, longKey, 1);
    ASSERT_TRUE(r.sound) << r.fault;
    // Three levels reach at most 4 * 4 = 16 leaves, too few for 400 keys of which many store some
    // 50 bytes in leaves with room for 488. A depth of 4 therefore proves that interior blocks
    // were split too, not just leaves.
    EXPECT_GE(r.depths["LONG"], 4);
    EXPECT_EQ(r.tags["LONG"], treeKeys(expected.begin(), expected.end()));
    // In a shared file the tag's root must stay at its offset however often it splits: its
    // contents move out to other blocks. An unshared file may give the tag a new root block.
    if (shareMode == 0) EXPECT_EQ(r.roots["LONG"], rootBefore);
    else EXPECT_NE(r.roots["LONG"], rootBefore);
    ASSERT_EQ(table4close(t), 0);
  }
}

// Keys of 200 bytes: an interior block holds two entries.
const tagSpec wide[] = {{"WIDE", "TEXT", 200, ' ', false, 0, nullptr, false}};
// An entry takes 208 bytes here, and 500 / 208 is 2, the fewest an interior block may hold if
// trees are to narrow toward the root.
const field4info wideFields[] = {{"TEXT", 'C', 200, 0}, {nullptr, 0, 0, 0}};

// Keys of unequal lengths: a leaf of two long keys and three short ones
// splits into the two long ones with a short one and the other two; a
// long key that goes in front of them finds no room in its half either, so
// that half splits again before the key is placed.
TEST_F(KeyMaintenance, AKeyTheHalfOfASplitLeafCannotHoldSplitsThatHalfToo) {
  // With a letter as fill a key has no trailing blanks to leave out and takes its full 200 bytes
  // in the leaf. With a blank as fill just the text is stored.
  auto keyOf = [](const std::string& text, char fill) {
    std::string k(200, ' ');
    std::memcpy(k.data(), text.data(), text.size());
    if (fill != ' ') std::memset(k.data() + text.size(), fill, 200 - text.size());
    return k;
  };
  // The first five keys share one leaf: B and C store 200 bytes each, D1 two, D2 and D3 one each
  // after the shared D, 404 in all beside their descriptors. A needs 200 more and forces the
  // split. The half with B, C and D1 already stores 402 of 488 bytes, so it cannot take A either
  // and has to split again.
  const std::vector<std::string> keys = {keyOf("B", 'b'), keyOf("C", 'c'), keyOf("D1", ' '), keyOf("D2", ' '),
                                         keyOf("D3", ' '), keyOf("A", 'a')};
  for (int shareMode : {0, 1}) {
    SCOPED_TRACE(shareMode);
    const std::string base = "halves" + std::to_string(shareMode);
    makeTable(base, wideFields, wide, 1);
    table4* t = openShared(base, shareMode);
    ASSERT_NE(t, nullptr);
    indexTag4* tag = tagOf(t, "WIDE");
    ASSERT_NE(tag, nullptr);
    std::set<std::pair<std::string, uint32_t>> expected;
    ASSERT_EQ(index4lockTable(t), 0);
    for (size_t i = 0; i < keys.size(); i++) {
      const uint32_t record = static_cast<uint32_t>(i + 1);
      ASSERT_EQ(indexTag4addKey(tag, reinterpret_cast<const unsigned char*>(keys[i].data()), record, 0), 0)
          << "key " << i << " error " << engine.lastError;
      expected.insert({keys[i], record});
    }
    ASSERT_EQ(index4unlockTable(t), 0);
    ASSERT_EQ(table4flush(t), 0);
    treeReport r = tree(base, wide, 1);
    ASSERT_TRUE(r.sound) << r.fault;
    EXPECT_EQ(r.tags["WIDE"], treeKeys(expected.begin(), expected.end()));
    ASSERT_EQ(table4close(t), 0);
  }
}

// With two entries per block, a block that receives a third must hand one to a neighbour or split,
// so nearly every change of a leaf's last key or number of leaves reaches the levels above.
// Removals mixed in leave gaps that later additions can use.
TEST_F(KeyMaintenance, InteriorBlocksOfTwoEntriesPassOneToANeighbourOrSplit) {
  for (int shareMode : {0, 1}) {
    SCOPED_TRACE(shareMode);
    const std::string base = "two" + std::to_string(shareMode);
    makeTable(base, wideFields, wide, 1);
    table4* t = openShared(base, shareMode);
    ASSERT_NE(t, nullptr);
    indexTag4* tag = tagOf(t, "WIDE");
    std::set<std::pair<std::string, uint32_t>> expected;
    // A fixed seed, so that a failure comes back on the next run.
    std::mt19937 random(3);
    ASSERT_EQ(index4lockTable(t), 0);
    for (uint32_t i = 1; i <= 300; i++) {
      std::string k(200, ' ');
      const std::string head = std::to_string(random() % 100000);
      // The first 180 bytes are letters shifted by i, so neighbouring keys share little beyond
      // some leading digits. Three such keys would need about 540 bytes, more than the 488 of a
      // leaf, so a leaf holds about two and the tree grows deep quickly.
      for (size_t c = 0; c < 180; c++) k[c] = static_cast<char>('a' + (i + c) % 26);
      std::memcpy(k.data(), head.data(), head.size());
      ASSERT_EQ(indexTag4addKey(tag, reinterpret_cast<const unsigned char*>(k.data()), i, 0), 0);
      expected.insert({k, i});
      // One removal follows every third addition, so 200 of the 300 keys remain. The victim comes
      // from the expected set, which makes it an entry the tree must contain.
      if (i % 3 == 0) {
        const auto victim = std::next(expected.begin(), static_cast<long>(random() % expected.size()));
        ASSERT_EQ(indexTag4removeKey(tag, reinterpret_cast<const unsigned char*>(victim->first.data()), victim->second), 0);
        // Erased last, since the removal above still reads the key's bytes through this iterator.
        expected.erase(victim);
      }
    }
    ASSERT_EQ(index4unlockTable(t), 0);
    ASSERT_EQ(table4flush(t), 0);
    treeReport r = tree(base, wide, 1);
    ASSERT_TRUE(r.sound) << r.fault;
    // At two entries per interior block a depth of 4 reaches no more than 8 leaves, far short of
    // what 200 keys of this size need.
    EXPECT_GE(r.depths["WIDE"], 5);
    EXPECT_EQ(r.tags["WIDE"], treeKeys(expected.begin(), expected.end()));
    ASSERT_EQ(table4close(t), 0);
  }
}

// Grows a tree, empties it in two passes and grows it again with the same keys. The block counts
// of the file show whether emptied blocks reach the free list and are taken from it again.
TEST_F(KeyMaintenance, RemovingEveryKeyLeavesAnEmptyRootAndFreesTheBlocksForReuse) {
  for (int shareMode : {0, 1}) {
    SCOPED_TRACE(shareMode);
    const std::string base = "empty" + std::to_string(shareMode);
    makeTable(base, longFields, longKey, 1);
    table4* t = openShared(base, shareMode);
    ASSERT_NE(t, nullptr);
    indexTag4* tag = tagOf(t, "LONG");
    ASSERT_EQ(index4lockTable(t), 0);
    for (int i = 1; i <= 300; i++) {
      const std::string k = longText(i);
      ASSERT_EQ(indexTag4addKey(tag, reinterpret_cast<const unsigned char*>(k.data()), static_cast<uint32_t>(i), 0), 0);
    }
    // Removing an entry that is not there changes nothing.
    EXPECT_EQ(indexTag4removeKey(tag, reinterpret_cast<const unsigned char*>(longText(5).data()), 6), r4noRecord);
    ASSERT_EQ(index4unlockTable(t), 0);
    ASSERT_EQ(table4flush(t), 0);
    // The size of the file with the full tree, kept to compare with its size after the second
    // growth.
    const int32_t grown = tree(base, longKey, 1).blocks;
    ASSERT_EQ(index4lockTable(t), 0);
    // Every second key first (leaves emptied in the middle), then the rest.
    for (int pass = 0; pass < 2; pass++)
      for (int i = 1 + pass; i <= 300; i += 2) {
        // Key and record number together name an entry, and longText gives the same bytes as when
        // it was added. The first pass removes records 1, 3, 5 and so on, the second the even
        // ones, so leaves shrink on all sides before they empty.
        const std::string k = longText(i);
        ASSERT_EQ(indexTag4removeKey(tag, reinterpret_cast<const unsigned char*>(k.data()), static_cast<uint32_t>(i)), 0) << i;
      }
    ASSERT_EQ(index4unlockTable(t), 0);
    ASSERT_EQ(table4flush(t), 0);
    treeReport r = tree(base, longKey, 1);
    ASSERT_TRUE(r.sound) << r.fault;
    EXPECT_TRUE(r.tags["LONG"].empty());
    // The tree is one leaf again, its root, which stays although it is empty. A header takes two
    // blocks, so the two headers and the two roots make the 6 blocks that cannot be free.
    EXPECT_EQ(r.depths["LONG"], 1);
    // Headers (directory and tag), the directory's root, the tag's root.
    EXPECT_EQ(r.freeBlocks, r.blocks - 6);
    ASSERT_EQ(index4lockTable(t), 0);
    // The same keys in the same order as before need the same number of blocks. A block lost from
    // the free list would show as a larger file.
    for (int i = 1; i <= 300; i++) {
      const std::string k = longText(i);
      ASSERT_EQ(indexTag4addKey(tag, reinterpret_cast<const unsigned char*>(k.data()), static_cast<uint32_t>(i), 0), 0);
    }
    ASSERT_EQ(index4unlockTable(t), 0);
    ASSERT_EQ(table4flush(t), 0);
    r = tree(base, longKey, 1);
    ASSERT_TRUE(r.sound) << r.fault;
    EXPECT_EQ(r.blocks, grown);  // the freed blocks served the splits
    EXPECT_EQ(r.tags["LONG"].size(), 300u);
    ASSERT_EQ(table4close(t), 0);
  }
}

// A leaf's descriptors have a fixed number of bits for the record number. One that does not fit
// makes the leaf be written anew with wider descriptors, and the entries already there must
// survive it.
TEST_F(KeyMaintenance, ARecordNumberBeyondTheRecordBitsWidensTheLeaf) {
  // Keys of 3 bytes in an empty table: 12 record bits, 2-byte descriptors.
  const tagSpec shortKey[] = {{"S", "CODE", 3, ' ', false, 0, nullptr, false}};
  const field4info fields[] = {{"CODE", 'C', 3, 0}, {nullptr, 0, 0, 0}};
  makeTable("wide", fields, shortKey, 1);
  table4* t = openShared("wide", 1);
  ASSERT_NE(t, nullptr);
  indexTag4* tag = tagOf(t, "S");
  const auto* a = reinterpret_cast<const unsigned char*>("AB ");
  const auto* b = reinterpret_cast<const unsigned char*>("ABC");
  // The later key goes in first, so the second addition has to place its entry in front and
  // compress the first key again behind it.
  ASSERT_EQ(indexTag4addKey(tag, b, 7, 0), 0);
  ASSERT_EQ(indexTag4addKey(tag, a, 9, 0), 0);
  // With so few keys the root is the leaf itself, so its widths can be read from the block at the
  // root's offset. The flush comes first because this file is unshared and the changed leaf may
  // still be in the cache.
  auto rootLeaf = [&](index4leaf* leaf) {
    ASSERT_EQ(table4flush(t), 0);
    const std::string bytes = testkit::readFile(path("wide.cdx"));
    const int32_t root = tree("wide", shortKey, 1).roots["S"];
    ASSERT_TRUE(index4leafCheck(reinterpret_cast<const unsigned char*>(bytes.data()) + root, 3, leaf));
  };
  index4leaf leaf;
  rootLeaf(&leaf);
  EXPECT_EQ(leaf.widths.recordBits, 12);
  EXPECT_EQ(leaf.widths.bytes, 2);
  // Twelve bits reach 4095, so 4096 is the first number that does not fit. The old descriptor was
  // full: 12 + 2 + 2 bits for keys of 3 bytes make 2 bytes. With 20 record bits the same counts
  // make 24 bits, thus 3 bytes.
  ASSERT_EQ(indexTag4addKey(tag, b, 4096, 0), 0);
  rootLeaf(&leaf);
  EXPECT_EQ(leaf.widths.recordBits, 20);
  EXPECT_EQ(leaf.widths.bytes, 3);
  treeReport r = tree("wide", shortKey, 1);
  ASSERT_TRUE(r.sound) << r.fault;
  EXPECT_EQ(r.tags["S"], (treeKeys{{"AB ", 9}, {"ABC", 7}, {"ABC", 4096}}));
  ASSERT_EQ(table4close(t), 0);
}

// The mode passed with a key decides what a duplicate does: 20 refuses it, 25 leaves it out, and
// e4unique reports an error. In each case the entry first added stays the sole holder of the key.
TEST_F(KeyMaintenance, UniqueModesRefuseSkipOrFailOnADuplicate) {
  const tagSpec u[] = {{"U", "TEXT", 100, ' ', false, index4optUnique, nullptr, false}};
  makeTable("uniq", longFields, u, 1);
  table4* t = openShared("uniq", 1);
  ASSERT_NE(t, nullptr);
  indexTag4* tag = tagOf(t, "U");
  const std::string a = longText(1);
  const auto* k = reinterpret_cast<const unsigned char*>(a.data());
  ASSERT_EQ(indexTag4addKey(tag, k, 3, 20), 0);
  EXPECT_EQ(indexTag4addKey(tag, k, 9, 20), r4uniqueRefused);
  // Record 1 is lower than the holder's 3 and is still left out: the first to arrive keeps the
  // key, not the lowest number.
  EXPECT_EQ(indexTag4addKey(tag, k, 1, 25), r4uniqueSkipped);
  // Refusing and skipping are plain answers and leave no error on the engine. The next call
  // differs in this.
  EXPECT_EQ(engine.lastError, 0);
  EXPECT_EQ(indexTag4addKey(tag, k, 9, e4unique), e4unique);
  expectRefused(engine, engine.lastError, e4unique);
  ASSERT_EQ(table4flush(t), 0);
  treeReport r = tree("uniq", u, 1);
  ASSERT_TRUE(r.sound) << r.fault;
  EXPECT_EQ(r.tags["U"], (treeKeys{{a, 3}}));
  // The header's options byte follows a new unique mode at once.
  const int32_t header = tag->headerOffset;
  // 96 is the compact bit 32 with the compound bit 64, which stay whatever the mode. Modes 15 and
  // -360 add the candidate bit 4, modes 20, 25 and e4unique the unique bit 1, and mode 0 clears
  // both.
  const struct {
    int mode;
    int options;
  } flags[] = {{15, 96 | 4}, {-360, 96 | 4}, {20, 96 | 1}, {25, 96 | 1}, {e4unique, 96 | 1}, {0, 96}};
  for (const auto& f : flags) {
    // The header is read straight from the file with no flush between. The options byte lies at
    // 14, after root, free list head and version of 4 bytes each and the key length of 2.
    ASSERT_EQ(index4setUniqueFlags(tag, f.mode), 0);
    EXPECT_EQ(static_cast<unsigned char>(testkit::readFile(path("uniq.cdx"))[static_cast<size_t>(header) + 14]), f.options)
        << f.mode;
  }
  EXPECT_EQ(index4setUniqueFlags(tag, 30), e4parm);
  ASSERT_EQ(table4close(t), 0);
}

TEST_F(KeyMaintenance, ACandidateTagRefusesNullKeysAndDuplicates) {
  // MAYBE C(5) of the format-30 fixture may hold null: a candidate tag's
  // keys have no null marker and refuse a null value.
  for (const char* ext : {".dbf", ".fpt"}) testkit::copyTestData(std::string("table/vfp") + ext, dir.path());
  // The index starts without keys although the table has records, so at the end the tag holds just
  // what this test appended.
  keyList none;
  const index4tagSource tags[] = {tagSource("CAND", "MAYBE", none, 5, ' ', false, index4optCandidate)};
  ASSERT_EQ(index4writeFile(&engine, path("vfp.cdx").c_str(), tags, 1), 0);
  // Both rounds use the same table and index file, so the key appended in the first is still held
  // in the second.
  for (int uniqueDefault : {25, e4unique}) {
    SCOPED_TRACE(uniqueDefault);
    engine.uniqueDefault = uniqueDefault;
    const int refusal = uniqueDefault == e4unique ? e4unique : r4uniqueRefused;
    table4* t = open(path("vfp.dbf"));
    ASSERT_NE(t, nullptr);
    indexTag4* tag = table4tag(t, "CAND");
    ASSERT_NE(tag, nullptr);
    // A candidate tag turns the engine's default into a mode of its own: -360 where duplicates are
    // errors, 15 where they are refused. Thus the default 25, which lets a unique tag skip
    // duplicates, still makes a candidate tag refuse them.
    EXPECT_EQ(indexTag4uniqueMode(tag), uniqueDefault == e4unique ? -360 : 15);
    const int32_t count = table4recCount(t);
    ASSERT_EQ(table4appendStart(t, false), 0);
    ASSERT_EQ(column4assignNull(table4field(t, "MAYBE")), 0);
    // No other record matters here: the null value alone is the reason for the refusal, and the
    // count below shows that no record was appended.
    EXPECT_EQ(table4append(t), refusal);
    // In the round where the refusal is an error the engine holds it, and it has to be cleared
    // before the next append is tried.
    engine4errorSet(engine, 0);
    EXPECT_EQ(table4recCount(t), count);
    // A different value in each round, since the second would otherwise be refused because of the
    // first round's key.
    const std::string value = uniqueDefault == e4unique ? "first" : "other";
    ASSERT_EQ(table4appendStart(t, false), 0);
    ASSERT_EQ(column4assign(table4field(t, "MAYBE"), value.c_str()), 0);
    EXPECT_EQ(table4append(t), 0);
    ASSERT_EQ(table4appendStart(t, false), 0);
    ASSERT_EQ(column4assign(table4field(t, "MAYBE"), value.c_str()), 0);
    EXPECT_EQ(table4append(t), refusal);
    engine4errorSet(engine, 0);
    EXPECT_EQ(table4recCount(t), count + 1);
    ASSERT_EQ(table4close(t), 0);
  }
  treeReport r = treeReader(path("vfp.cdx")).read();
  ASSERT_TRUE(r.sound) << r.fault;
  // Two rounds with one successful append each; the four refused ones left no key behind.
  EXPECT_EQ(r.tags["CAND"].size(), 2u);
}

// --- Record writes and appends -------------------------------------------------------

struct person {
  const char* name;
  int age;
  const char* city;
};

// Birthday and OK are the same for everyone, so the BORN and OK tags consist of equal keys, and
// the record number alone decides the order of their entries.
void putPerson(table4* t, const person& p) {
  column4assign(table4field(t, "NAME"), p.name);
  column4assignLong(table4field(t, "AGE"), p.age);
  column4assign(table4field(t, "BORN"), "19900101");
  column4assign(table4field(t, "OK"), "T");
  column4assign(table4field(t, "CITY"), p.city);
}

// Passes on the code of the append itself, so that a test can expect a refusal by a unique tag as
// well as success.
int appendPerson(table4* t, const person& p) {
  int rc = table4appendStart(t, false);
  if (rc != 0) return rc;
  putPerson(t, p);
  return table4append(t);
}

// Every tag of the table holds exactly the keys of its records (unique
// tags: one entry per key present, and only keys of records).
void expectCurrent(table4* t, const tagSpec* tags, size_t count, const std::string& cdx) {
  // Brings cached blocks to the file before the tree is read from it.
  ASSERT_EQ(table4flush(t), 0);
  std::map<std::string, unsigned char> pads;
  for (size_t i = 0; i < count; i++) pads[tags[i].name] = tags[i].pad;
  treeReport r = treeReader(cdx).read(pads);
  ASSERT_TRUE(r.sound) << r.fault;
  for (size_t i = 0; i < count; i++) {
    SCOPED_TRACE(tags[i].name);
    indexTag4* tag = table4tag(t, tags[i].name);
    ASSERT_NE(tag, nullptr);
    // This walks all records, so the handle stands on the last one when expectCurrent returns.
    const auto expected = recordKeys(t, tag);
    const treeKeys& held = r.tags[tags[i].name];
    if ((tags[i].options & index4optUnique) == 0) {
      // Both sides are in tree order, so this compares the order of the entries as well as their
      // presence.
      EXPECT_EQ(held, treeKeys(expected.begin(), expected.end()));
    } else {
      // One entry per key, each a record's own; a key whose holder moved
      // away stays out until the tag is rebuilt (as in the other program).
      for (size_t k = 1; k < held.size(); k++) EXPECT_NE(held[k - 1].first, held[k].first);
      // Each entry must belong to a record that has this very key now. An entry left over from a
      // record's former value fails here. In a sound tree equal keys lie side by side, which is
      // why the loop above needs to compare neighbours alone.
      for (const auto& h : held) EXPECT_TRUE(expected.count(h) == 1) << h.first << " " << h.second;
    }
  }
}

// Adler and Keller share Bern, so five records give the unique city tag four keys. Novak with 61
// and Quinn with 55 are the two that pass AGE > 50.
const person people[] = {{"Adler", 34, "Bern"}, {"Novak", 61, "Graz"}, {"Keller", 17, "Bern"},
                         {"Quinn", 55, "Oslo"}, {"Imai", 42, "Lund"}};

std::string KeyMaintenance::makePeople(const std::string& base, const tagSpec* tags, size_t count) {
  makeTable(base, peopleFields, tags, count);
  // Under this default the second Bern is left out of the unique tag and its record still
  // appended. The setting stays on the engine for the rest of the test.
  engine.uniqueDefault = 25;
  table4* t = openShared(base, 0);
  EXPECT_NE(t, nullptr);
  if (t == nullptr) return "";
  for (const person& p : people) EXPECT_EQ(appendPerson(t, p), 0);
  EXPECT_EQ(table4close(t), 0);
  return path(base + ".dbf");
}

TEST_F(KeyMaintenance, WritesAppendsDeletionMarksAndRecallsKeepEveryTagCurrent) {
  const size_t n = std::size(everyKind);
  for (int shareMode : {0, 1}) {
    SCOPED_TRACE(shareMode);
    const std::string base = "every" + std::to_string(shareMode);
    makeTable(base, peopleFields, everyKind, n);
    table4* t = openShared(base, shareMode);
    ASSERT_NE(t, nullptr);
    for (const person& p : people) ASSERT_EQ(appendPerson(t, p), 0);
    expectCurrent(t, everyKind, n, path(base + ".cdx"));
    // No flush follows the changes below: moving on to the next record is what writes the changed
    // one together with its keys.
    ASSERT_EQ(table4go(t, 2), 0);
    // Record 2 was Novak, 61, Graz. With 12 it leaves the tag of ages over 50, and Graz disappears
    // from the unique tag with it.
    putPerson(t, {"Zoller", 12, "Bern"});  // a city already held: the unique tag keeps record 1's
    ASSERT_EQ(table4go(t, 3), 0);
    // A deletion mark changes no field, so of all tags just the one filtered by .NOT. DELETED()
    // has to drop its entry. The others go on holding deleted records.
    ASSERT_EQ(table4delete(t), 0);
    ASSERT_EQ(table4go(t, 4), 0);
    ASSERT_EQ(table4delete(t), 0);
    ASSERT_EQ(table4top(t), 0);
    expectCurrent(t, everyKind, n, path(base + ".cdx"));
    ASSERT_EQ(table4go(t, 4), 0);
    // The key did not change, but the filter passes again, so the entry taken out by the deletion
    // has to come back.
    ASSERT_EQ(table4recall(t), 0);
    ASSERT_EQ(table4go(t, 1), 0);
    expectCurrent(t, everyKind, n, path(base + ".cdx"));
    ASSERT_EQ(table4close(t), 0);
  }
}

TEST_F(KeyMaintenance, ADuplicateUnderMode25IsLeftOutAndTheRecordWritten) {
  makeTable("m25", peopleFields, everyKind, std::size(everyKind));
  engine.uniqueDefault = 25;
  table4* t = openShared("m25", 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(appendPerson(t, people[0]), 0);
  EXPECT_EQ(appendPerson(t, people[2]), 0);  // Bern again
  EXPECT_EQ(table4recCount(t), 2);
  expectCurrent(t, everyKind, std::size(everyKind), path("m25.cdx"));
  ASSERT_EQ(table4flush(t), 0);
  treeReport r = tree("m25", everyKind, std::size(everyKind));
  EXPECT_EQ(r.tags["UNIQ"].size(), 1u);
  EXPECT_EQ(r.tags["NAME"].size(), 2u);
  ASSERT_EQ(table4close(t), 0);
}

// Runs a refused append and a refused rewrite with the engine's two refusing defaults. Tags
// changed before the unique one answers have to be put back, so all ten are compared, not just the
// unique one.
TEST_F(KeyMaintenance, ARefusingUniqueModeStopsTheWriteAndPutsEveryTagBack) {
  for (int mode : {20, e4unique}) {
    SCOPED_TRACE(mode);
    const std::string base = "refuse" + std::to_string(-mode);
    makeTable(base, peopleFields, everyKind, std::size(everyKind));
    engine.uniqueDefault = mode;
    table4* t = openShared(base, 0);
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 2; i++) ASSERT_EQ(appendPerson(t, people[i]), 0);
    ASSERT_EQ(table4flush(t), 0);
    // Taken after the flush, when the file holds both people; every later comparison refers to
    // this state.
    const std::string before = testkit::readFile(path(base + ".cdx"));
    // An append whose city is held: refused, nothing appended, tags as before.
    EXPECT_EQ(appendPerson(t, {"Vance", 70, "Graz"}), mode);
    engine4errorSet(engine, 0);
    EXPECT_EQ(table4recCount(t), 2);
    // A write whose city is held.
    ASSERT_EQ(table4go(t, 1), 0);
    // Record 1 leaves Bern for the Graz of record 2. The unique tag first loses its Bern entry and
    // then refuses Graz, so putting it back means adding Bern again, even though the tag never
    // took the new key.
    putPerson(t, {"Lund", 80, "Graz"});
    EXPECT_EQ(table4flushRecord(t, false), mode);
    engine4errorSet(engine, 0);
    // The refused record stays in the buffer as changed, so the caller may correct it and write
    // again, or give it up.
    EXPECT_TRUE(t->recordChanged);
    // Keys are compared, not the bytes of the file: adding and taking out an entry may leave a
    // block laid out differently with the same entries in it.
    treeReport was = treeReader::readText(before, padsOf(everyKind, std::size(everyKind)));
    treeReport now = tree(base, everyKind, std::size(everyKind));
    ASSERT_TRUE(now.sound) << now.fault;
    EXPECT_EQ(now.tags, was.tags);
    // The change given up, the table moves on as before.
    t->recordChanged = false;
    // With the changed flag cleared, this move has nothing to write. With it set, the move would
    // try the refused record again.
    ASSERT_EQ(table4go(t, 2), 0);
    expectCurrent(t, everyKind, std::size(everyKind), path(base + ".cdx"));
    ASSERT_EQ(table4close(t), 0);
  }
}

// --- A seeded random mix against a model of the records --------------------------------

const char* const names[] = {"Adler", "adler", "Novak", "Ortiz", "Quinn", "Hayes", "Imai", "Vance",
                             "Lund", "Keller", "", "Zz", "Novakova", "O'Hara"};
// Seven cities for hundreds of records keep the unique tag full of collisions. Bern and Bergen
// share three leading letters, which gives the key compression something to leave out.
const char* const cities[] = {"Bern", "Graz", "Oslo", "Lund", "", "Riga", "Bergen"};

// The model: per tag the entries it must hold. A record's entry changes as
// the table layer changes it: removed when its old key passed the filter,
// added when the new one does (a unique tag keeps the first holder).
struct tagModel {
  bool unique;
  std::set<std::pair<std::string, uint32_t>> entries;
  // Key to holding record, so that add can tell at once whether a key is taken. It is maintained
  // together with entries and used for unique tags alone.
  std::map<std::string, uint32_t> holders;  // unique tags
  void remove(const std::string& key, uint32_t record) {
    // The erase finds nothing when this record was left out as a duplicate, and the true holder
    // then stays. When the holder itself leaves, nobody moves up: if records 1 and 3 are both from
    // Bern and 1 moves away, Bern is missing until another change adds it.
    if (entries.erase({key, record}) > 0 && unique) holders.erase(key);
  }
  void add(const std::string& key, uint32_t record) {
    if (unique) {
      if (holders.count(key) > 0) return;
      holders[key] = record;
    }
    entries.insert({key, record});
  }
};

// A new record gets every field; a rewrite changes each field by chance, sometimes none at all,
// which also covers writes that must leave the index alone.
void randomValues(table4* t, std::mt19937& random, bool all) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  if (all || pick(2) == 0) column4assign(table4field(t, "NAME"), names[pick(static_cast<int>(std::size(names)))]);
  if (all || pick(2) == 0) column4assignLong(table4field(t, "AGE"), pick(100));
  if (all || pick(3) == 0) {
    char date[40];
    // Days stop at 28, so that each combination is a real date in any month.
    std::snprintf(date, sizeof date, "%04d%02d%02d", 1950 + pick(60), 1 + pick(12), 1 + pick(28));
    // One date in ten is blank, which needs a key as well.
    column4assign(table4field(t, "BORN"), pick(10) == 0 ? "        " : date);
  }
  if (all || pick(3) == 0) column4assign(table4field(t, "OK"), pick(2) == 0 ? "T" : "F");
  if (all || pick(2) == 0) column4assign(table4field(t, "CITY"), cities[pick(static_cast<int>(std::size(cities)))]);
}

// Applies the same changes to the table and to the model and compares them at intervals. Nothing
// is read back from the tags into the model, so the two can agree just when key maintenance did
// what the model says.
TEST_F(KeyMaintenance, ARandomMixOfChangesLeavesEveryTagAsTheModelPredicts) {
  const size_t n = std::size(everyKind);
  for (int shareMode : {1, 0}) {
    for (unsigned seed : {7u, 1234u}) {
      SCOPED_TRACE(testing::Message() << "share mode " << shareMode << " seed " << seed);
      const std::string base = "mix" + std::to_string(shareMode) + "_" + std::to_string(seed);
      makeTable(base, peopleFields, everyKind, n);
      engine.uniqueDefault = 25;
      table4* t = openShared(base, shareMode);
      ASSERT_NE(t, nullptr);
      std::vector<indexTag4*> tags;
      std::vector<tagModel> models(n);
      for (size_t i = 0; i < n; i++) {
        tags.push_back(table4tag(t, everyKind[i].name));
        ASSERT_NE(tags.back(), nullptr);
        models[i].unique = (everyKind[i].options & index4optUnique) != 0;
      }
      std::mt19937 random(seed);
      // A shared file takes each changed block at once, while an unshared one collects them in its
      // cache, so a shared step costs more and fewer are run.
      const int steps = shareMode == 1 ? 3000 : 1200;
      for (int step = 0; step < steps; step++) {
        const int32_t count = table4recCount(t);
        // A table below five records just grows. After that, of ten draws two append, five change
        // fields, two delete and one recalls.
        const int op = count < 5 ? 0 : static_cast<int>(random() % 10);
        int32_t record = 0;
        std::vector<std::pair<std::string, bool>> before(n);
        if (op == 0 || op == 1) {
          ASSERT_EQ(table4appendStart(t, false), 0);
          randomValues(t, random, true);
          record = count + 1;
        } else {
          record = 1 + static_cast<int32_t>(random() % static_cast<unsigned>(count));
          ASSERT_EQ(table4go(t, record), 0);
          // The old keys must be read before the buffer changes, since keyOfCurrent looks at the
          // buffer.
          for (size_t i = 0; i < n; i++) before[i] = keyOfCurrent(t, tags[i]);
          if (op <= 6) randomValues(t, random, false);
          else if (op <= 8) table4delete(t);
          else table4recall(t);
        }
        const int rc = op <= 1 ? table4append(t) : table4flushRecord(t, false);
        // Duplicates in the unique tag are common here, but mode 25 skips them without telling, so
        // each write must answer 0.
        ASSERT_EQ(rc, 0) << "step " << step << " error " << engine.lastError;
        ASSERT_EQ(table4go(t, record), 0);
        for (size_t i = 0; i < n; i++) {
          const auto after = keyOfCurrent(t, tags[i]);
          // Mirrors the rule of the maintenance code: with key and filter result unchanged the tag
          // is not touched. This matters for the unique tag, where a record left out earlier must
          // not slip in by a rewrite that kept its city.
          if (op > 1 && before[i] == after) continue;
          // Removal comes before addition, as in the table layer.
          if (op > 1 && before[i].second) models[i].remove(before[i].first, static_cast<uint32_t>(record));
          if (after.second) models[i].add(after.first, static_cast<uint32_t>(record));
        }
        // Checks after each 500 steps and after the last: 1200 steps are checked at 499, 999 and
        // 1199. Reading the whole tree at every step would take far longer.
        if (step % 500 == 499 || step == steps - 1) {
          ASSERT_EQ(table4flush(t), 0);
          treeReport r = tree(base, everyKind, n);
          ASSERT_TRUE(r.sound) << r.fault << " at step " << step;
          for (size_t i = 0; i < n; i++)
            ASSERT_EQ(r.tags[everyKind[i].name], treeKeys(models[i].entries.begin(), models[i].entries.end()))
                << everyKind[i].name << " at step " << step;
        }
      }
      // The table walks every tag in order, both ways, as the tree holds it.
      for (size_t i = 0; i < n; i++) {
        SCOPED_TRACE(everyKind[i].name);
        table4tagSelect(t, tags[i]);
        std::vector<int32_t> expected;
        for (const auto& e : models[i].entries) expected.push_back(static_cast<int32_t>(e.second));
        // A descending tag stores its keys in rising order and is walked from the end, so records
        // with equal keys also come in falling order.
        if (everyKind[i].descending) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(walk(t), expected);
        // A second turn of the same list gives what a backward walk must find.
        std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(walk(t, true), expected);
      }
      ASSERT_EQ(table4close(t), 0);
    }
  }
}

TEST_F(KeyMaintenance, ADirectoryOfTagsWithLargeTreesHoldsTheirHeaderOffsets) {
  // The second tag's header lies beyond 64 KB: the directory's record bits
  // must hold that offset.
  keyList a, b;
  for (uint32_t i = 1; i <= 40000; i++) {
    char k[40];
    // Leading zeros make the order of the bytes that of the numbers, so the keys are already
    // sorted as the index writer receives them.
    std::snprintf(k, sizeof k, "%010u", i);
    a.keys.push_back({std::string(k, 10), i});
    b.keys.push_back({std::string(k, 10), i});
  }
  const field4info fields[] = {{"CODE", 'C', 10, 0}, {nullptr, 0, 0, 0}};
  table4* t = table4create(&engine, path("big.dbf").c_str(), fields, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4close(t), 0);
  // Record number 40000 needs 16 bits, so the descriptors of tag A alone take over 80000 bytes.
  // The table stays empty, which does not matter: the tree reader looks at the index file and
  // never at records.
  index4tagSource tags[] = {tagSource("A", "CODE", a, 10, ' '), tagSource("B", "CODE", b, 10, ' ')};
  ASSERT_EQ(index4writeFile(&engine, path("big.cdx").c_str(), tags, 2), 0);
  treeReport r = treeReader(path("big.cdx")).read();
  ASSERT_TRUE(r.sound) << r.fault;
  EXPECT_EQ(r.tags["A"].size(), 40000u);
  EXPECT_EQ(r.tags["B"].size(), 40000u);
}

// --- Failures part-way and several processes ---------------------------------------------

const tagSpec padded[] = {{"NAME", "NAME", 10, ' ', false, 0, nullptr, false},
                          {"UCITY", "CITY", 8, ' ', false, index4optUnique, nullptr, false}};
// PAD belongs to no tag. It makes the records wide, so that the table file outgrows its index,
// which the test with the full disk depends on.
const field4info paddedFields[] = {{"NAME", 'C', 10, 0}, {"CITY", 'C', 8, 0}, {"PAD", 'C', 200, 0},
                                   {"NOTES", 'M', 10, 0}, {nullptr, 0, 0, 0}};

// A child process works with an engine of its own, never with the one it inherited from the test.
// Null tells that the start or the open failed, and callers answer that with exit code 10.
table4* openInChild(engine4& engine, const std::string& file) {
  if (engine4start(&engine, engine4version) != 0) return nullptr;
  engine.lockRetryPause = 1;
  engine.uniqueDefault = 25;
  return table4open(&engine, file.c_str());
}

// The keys of an append reach the index before its record reaches the table. Here the index still
// has room when the record fails, so keys already added have to be taken out again.
TEST_F(KeyMaintenance, AnAppendThatFindsTheDiskFullLeavesEveryTagAsBefore) {
  makeTable("full", paddedFields, padded, 2);
  table4* t = openShared("full", 0);
  ASSERT_NE(t, nullptr);
  char name[40];
  for (int i = 0; i < 2000; i++) {
    ASSERT_EQ(table4appendStart(t, false), 0);
    // 37 shares no factor with 2000, so each name occurs once, in scattered order: 0, 37, 74 and,
    // at i = 55, 35. The cities rise and are all different, so the unique tag takes every one.
    std::snprintf(name, sizeof name, "N%05d", (i * 37) % 2000);
    column4assign(table4field(t, "NAME"), name);
    std::snprintf(name, sizeof name, "C%04d", i);
    column4assign(table4field(t, "CITY"), name);
    ASSERT_EQ(table4append(t), 0);
  }
  ASSERT_EQ(table4close(t), 0);
  const std::string before = testkit::readFile(path("full.cdx"));
  const std::string dbf = path("full.dbf");
  // The limit is the table's present size: a further record goes beyond it, while writes to the
  // smaller index stay below.
  const auto limit = static_cast<rlim_t>(testkit::readFile(dbf).size());
  // Without this margin the index could hit the limit first, and the test would pass without
  // undoing any key.
  ASSERT_GT(limit, before.size() + 8192);
  testkit::Child child([dbf, limit] {
    // Going beyond the file size limit raises this signal, which ends a process by default.
    // Ignored, it lets the write fail with an error that the engine can handle.
    std::signal(SIGXFSZ, SIG_IGN);
    static engine4 e;
    table4* c = openInChild(e, dbf);
    if (c == nullptr) return 10;
    // Set in the child alone and after the table is open, so the test's own process can write
    // files of any size afterwards.
    rlimit r{limit, limit};
    if (setrlimit(RLIMIT_FSIZE, &r) != 0) return 11;
    if (table4appendStart(c, false) != 0) return 12;
    column4assign(table4field(c, "NAME"), "AAAAA");
    column4assign(table4field(c, "CITY"), "NEWCITY");
    const int rc = table4append(c);
    // The error of the failed append is cleared so that the close can do its work.
    engine4errorSet(e, 0);
    table4close(c);
    return rc < 0 ? 0 : 13;
  });
  ASSERT_EQ(child.wait(), 0);
  treeReport was = treeReader::readText(before, padsOf(padded, 2));
  treeReport now = tree("full", padded, 2);
  ASSERT_TRUE(now.sound) << now.fault;
  EXPECT_EQ(now.tags, was.tags);
  t = openShared("full", 0);
  ASSERT_NE(t, nullptr);
  // The table is opened anew, so this counts what other programs would see: the failed record is
  // not among them.
  EXPECT_EQ(table4recCount(t), 2000);
  ASSERT_EQ(table4close(t), 0);
}

// Here the keys are in place when the memo turns out to be locked. The write must undo them and
// still keep the record in the buffer, so that the same call succeeds once the lock is gone.
TEST_F(KeyMaintenance, AWriteWhoseMemoIsRefusedPutsItsKeysBackAndARetrySucceeds) {
  makeTable("memo", paddedFields, padded, 2);
  table4* t = openShared("memo", 0);
  ASSERT_NE(t, nullptr);
  for (const char* city : {"Bern", "Graz"}) {
    ASSERT_EQ(table4appendStart(t, false), 0);
    column4assign(table4field(t, "NAME"), city);
    column4assign(table4field(t, "CITY"), city);
    ASSERT_EQ(table4append(t), 0);
  }
  ASSERT_EQ(table4unlock(t), 0);
  const std::string before = testkit::readFile(path("memo.cdx"));
  // Another process holds the memo file's lock: the memo cannot be written.
  testkit::Signal held, done;
  const std::string fpt = path("memo.fpt");
  // The lock is held by a process with its own engine, which keeps it until told to end. The wait
  // inside has a limit, so the child does not linger when the test stops early.
  testkit::Child holder([&] {
    static engine4 e;
    engine4start(&e, engine4version);
    file4 f;
    if (file4openPath(&f, &e, fpt.c_str(), true) != 0) return 10;
    if (file4rangeLock(&f, 0x40000000, 1) != 0) return 11;
    held.notify();
    done.wait(20000);
    return 0;
  });
  ASSERT_TRUE(held.wait());
  // A small count makes the write give up with r4locked; the holder lets go after the test has
  // seen that answer, so waiting longer would gain nothing.
  engine.lockRetryCount = 2;
  ASSERT_EQ(table4go(t, 1), 0);
  column4assign(table4field(t, "NAME"), "Changed");
  column4assign(table4field(t, "CITY"), "Oslo");
  ASSERT_EQ(column4memoAssign(table4field(t, "NOTES"), "a note"), 0);
  EXPECT_EQ(table4flushRecord(t, false), r4locked);
  EXPECT_TRUE(t->recordChanged);
  treeReport was = treeReader::readText(before, padsOf(padded, 2));
  treeReport now = tree("memo", padded, 2);
  ASSERT_TRUE(now.sound) << now.fault;
  EXPECT_EQ(now.tags, was.tags);
  done.notify();
  // The holder has ended here and its lock with it, so the retry below meets a free memo file.
  EXPECT_EQ(holder.wait(), 0);
  engine.lockRetryCount = -1;
  EXPECT_EQ(table4flushRecord(t, false), 0);
  expectCurrent(t, padded, 2, path("memo.cdx"));
  treeReport after = tree("memo", padded, 2);
  // Graz and Oslo. A Bern left behind by the first attempt or an Oslo added twice would change the
  // count.
  EXPECT_EQ(after.tags["UCITY"].size(), 2u);
  EXPECT_EQ(after.tags["NAME"].size(), 2u);
  ASSERT_EQ(table4close(t), 0);
}

// Four processes change one shared table at once. Each has to take in the blocks the others wrote
// before it changes a tree itself, or entries would be lost or doubled.
TEST_F(KeyMaintenance, SeveralProcessesAppendingAndChangingKeysLeaveEveryTagCurrent) {
  const std::string dbf = makePeople("many", everyKind, std::size(everyKind));
  table4* t = nullptr;
  constexpr int workers = 4;
  std::vector<std::unique_ptr<testkit::Signal>> start;
  std::vector<std::unique_ptr<testkit::Child>> children;
  // Signals are made before any child, one for each, and held by pointer, so that their addresses
  // stay the same while the vector grows.
  for (int w = 0; w < workers; w++) start.push_back(std::make_unique<testkit::Signal>());
  for (int w = 0; w < workers; w++) {
    testkit::Signal* go = start[static_cast<size_t>(w)].get();
    children.push_back(std::make_unique<testkit::Child>([go, dbf, w] {
      static engine4 e;
      table4* c = openInChild(e, dbf);
      // Each child opens the table first and then waits, so the changes begin together and not in
      // the order of the process starts.
      if (c == nullptr || !go->wait()) return 10;
      std::mt19937 random(static_cast<unsigned>(100 + w));
      for (int k = 0; k < 60; k++) {
        int rc = 0;
        if (random() % 2 == 0) {
          rc = table4appendStart(c, false);
          if (rc == 0) randomValues(c, random, true);
          if (rc == 0) rc = table4append(c);
        } else {
          const int32_t count = table4recCount(c);
          rc = table4go(c, 1 + static_cast<int32_t>(random() % static_cast<unsigned>(count)));
          if (rc == 0) rc = table4lockRecord(c, table4recNo(c));
          // Between the first read and the lock another process may have changed the record.
          // Without this second read its values would be overwritten, and the old keys to remove
          // would be worked out from a record that no longer exists.
          if (rc == 0) rc = table4go(c, table4recNo(c));  // read again under the lock
          if (rc == 0) randomValues(c, random, false);
          if (rc == 0 && random() % 4 == 0) rc = table4delete(c);
          if (rc == 0) rc = table4flushRecord(c, true);
        }
        // The exit code carries the last digit of the failing step: 27 means step 7, 17, 27 and so
        // on.
        if (rc != 0) return 20 + k % 10;
      }
      return table4close(c) == 0 ? 0 : 12;
    }));
  }
  for (auto& s : start) s->notify();
  for (auto& c : children) EXPECT_EQ(c->wait(), 0);
  t = openShared("many", 0);
  ASSERT_NE(t, nullptr);
  // About half of the 240 steps append. The exact number hangs on the random draws, so the bound
  // is set well below it.
  EXPECT_GT(table4recCount(t), 5 + 60);
  expectCurrent(t, everyKind, std::size(everyKind), path("many.cdx"));
  ASSERT_EQ(table4close(t), 0);
}

TEST_F(KeyMaintenance, LockAllHoldsTheIndexByteUntilUnlockAndAnotherProcesssKeysAreTakenIn) {
  makeTable("lock", peopleFields, everyKind, 3);
  table4* t = openShared("lock", 0);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(appendPerson(t, people[0]), 0);
  ASSERT_EQ(table4unlock(t), 0);
  const std::string cdx = path("lock.cdx"), dbf = path("lock.dbf");
  // The probe asks for the lock from a process of its own and retries just once, so a held byte
  // shows as r4locked and not as a long wait. A lock it does get goes away with the process.
  auto tryIndexByte = [&] {
    testkit::Child probe([cdx] {
      static engine4 e;
      engine4start(&e, engine4version);
      e.lockRetryCount = 1;
      file4 f;
      if (file4openPath(&f, &e, cdx.c_str(), true) != 0) return 10;
      return file4rangeLock(&f, 0x7FFFFFFE, 1);
    });
    return probe.wait();
  };
  ASSERT_EQ(table4lockAll(t), 0);
  EXPECT_EQ(tryIndexByte(), r4locked);
  // Another process appends once we unlock; its key is in the tags we then change.
  testkit::Signal started;
  testkit::Child appender([&] {
    static engine4 e;
    table4* c = openInChild(e, dbf);
    if (c == nullptr) return 10;
    started.notify();
    const int rc = appendPerson(c, people[1]);
    table4close(c);
    return rc;
  });
  ASSERT_TRUE(started.wait());
  // Gives the appender time to reach the lock. That it still runs afterwards shows it is waiting
  // and did not append past the lock.
  sys4sleepMillis(300);
  EXPECT_TRUE(appender.running());
  ASSERT_EQ(table4unlock(t), 0);
  EXPECT_EQ(appender.wait(), 0);
  EXPECT_EQ(tryIndexByte(), 0);
  // The other process's key is taken in when we next change keys.
  ASSERT_EQ(table4go(t, 1), 0);
  // The tree has grown by the other process's key since this handle last changed it. Working on
  // remembered blocks would write that key away.
  putPerson(t, {"Zed", 3, "Oslo"});
  ASSERT_EQ(table4flushRecord(t, true), 0);
  expectCurrent(t, everyKind, 3, cdx);
  treeReport r = tree("lock", everyKind, 3);
  // Zed and Novak: the change replaced record 1's key and kept the one from the other process.
  EXPECT_EQ(r.tags["NAME"].size(), 2u);
  ASSERT_EQ(table4close(t), 0);
}

// Two handles of one engine share one thread of control: while one waits, the other can never
// unlock. Such a wait would not end, so the lock is refused at once.
TEST_F(KeyMaintenance, AnIndexLockHeldByAnotherHandleOfTheEngineIsNeverWaitedFor) {
  makePeople("two", everyKind, 3);
  // Allows the same table to be opened by two handles of this engine.
  engine.refuseSecondOpen = 0;
  table4* a = openShared("two", 0);
  table4* b = openShared("two", 0);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(index4lockTable(a), 0);
  ASSERT_EQ(table4go(b, 1), 0);
  putPerson(b, {"Other", 1, "Oslo"});
  // With the retry setting left as it was this is reported as an error; with a limited retry count
  // below it becomes the plain answer r4locked.
  expectRefused(engine, table4flushRecord(b, false), e4lock);
  engine.lockRetryCount = 3;
  EXPECT_EQ(table4flushRecord(b, false), r4locked);
  ASSERT_EQ(index4unlockTable(a), 0);
  // Both refused attempts left the changed record in the buffer, so the same call now writes it.
  EXPECT_EQ(table4flushRecord(b, false), 0);
  expectCurrent(b, everyKind, 3, path("two.cdx"));
  ASSERT_EQ(table4close(b), 0);
  ASSERT_EQ(table4close(a), 0);
}

// --- The other program reading and changing what we maintain ------------------------------

const tagSpec peerTags[] = {
    {"NAME", "NAME", 10, ' ', false, 0, nullptr, false},
    {"AGE", "AGE", 8, 0, true, 0, nullptr, false},
    {"BORN", "BORN", 8, 0, false, 0, nullptr, false},
    {"COMP", "CITY+NAME", 18, ' ', false, 0, nullptr, false},
    {"OLD", "AGE", 8, 0, false, 0, "AGE > 50", false},
    {"UCITY", "CITY", 8, ' ', false, index4optUnique, nullptr, false},
};
constexpr size_t peerTagCount = std::size(peerTags);

// The other program's key count of each tag, after checking it walks every
// tag in order.
std::map<std::string, int> peerInfo(const std::string& table) {
  std::map<std::string, int> counts;
  std::istringstream lines(peer({"info", table}));
  for (std::string line; std::getline(lines, line);) {
    // A search backwards from position 0 can match there alone, so this tests whether the line
    // begins with the text.
    if (line.rfind("tag=", 0) != 0) continue;
    // The name runs from after the four characters of the mark to the first blank: a line
    // beginning "tag=AGE " has its blank at 7, which leaves three characters.
    const std::string name = line.substr(4, line.find(' ') - 4);
    EXPECT_NE(line.find("ordered=1"), std::string::npos) << line;
    const size_t k = line.rfind("keys=");
    counts[name] = std::stoi(line.substr(k + 5));
  }
  return counts;
}

// Both programs walk every tag alike, and each tag holds its records' keys.
void expectBothAlike(table4* t, const std::string& table, const std::string& cdx) {
  // First the entries are compared with the records, then the order with the other program.
  // Agreement between the programs alone would not notice a key that both find missing.
  expectCurrent(t, peerTags, peerTagCount, cdx);
  ASSERT_EQ(table4flush(t), 0);
  const std::map<std::string, int> counts = peerInfo(table);
  for (const tagSpec& s : peerTags) {
    SCOPED_TRACE(s.name);
    table4tagSelect(t, table4tag(t, s.name));
    const std::vector<int32_t> ours = walk(t);
    EXPECT_EQ(ours, peerOrder(table, s.name));
    // Looking up a tag the other program did not list throws, so a missing tag fails the test and
    // does not pass as a count of zero.
    EXPECT_EQ(counts.at(s.name), static_cast<int>(ours.size()));
  }
  // Callers go on in record order; the last tag of the loop would otherwise stay selected.
  table4tagSelect(t, nullptr);
}

TEST_F(KeyMaintenance, TheOtherProgramReadsTagsWeMaintainAndWeReadItsChanges) {
  if (!hbpeerUsable()) GTEST_SKIP() << "hbpeer cannot run here";
  makeTable("peer", peopleFields, peerTags, peerTagCount);
  engine.uniqueDefault = 25;
  table4* t = openShared("peer", 0);
  ASSERT_NE(t, nullptr);
  std::mt19937 random(99);
  for (int i = 0; i < 1500; i++) {
    // The first 300 steps just append, so later changes meet trees of more than one leaf. After
    // that, two of three still append.
    if (i < 300 || random() % 3 != 0) {
      ASSERT_EQ(table4appendStart(t, false), 0);
      randomValues(t, random, true);
      ASSERT_EQ(table4append(t), 0);
    } else {
      ASSERT_EQ(table4go(t, 1 + static_cast<int32_t>(random() % static_cast<unsigned>(table4recCount(t)))), 0);
      randomValues(t, random, false);
      if (random() % 5 == 0) table4delete(t);
      ASSERT_EQ(table4flushRecord(t, true), 0);
    }
  }
  // Locks are given up before the other program runs, as it has to read and later write the same
  // files.
  ASSERT_EQ(table4unlock(t), 0);
  const std::string table = path("peer.dbf");
  expectBothAlike(t, table, path("peer.cdx"));
  // The other program appends and changes keys; we read its changes.
  peer({"append", table, "150", "NAME=P{i}", "AGE={i}", "BORN=20010203", "CITY=C{i}"});
  // Four records get the same name, age and city, so the other program's own handling of
  // duplicates in the unique tag is part of what is read back.
  for (const char* r : {"3", "77", "300", "1000"}) peer({"replace", table, r, "NAME=Aaron", "AGE=99", "CITY=Zurich"});
  peer({"replace", table, "5", "*=T"});
  ASSERT_EQ(table4top(t), 0);
  expectBothAlike(t, table, path("peer.cdx"));
  // And we change its keys again.
  for (int32_t r : {3, table4recCount(t) - 100, table4recCount(t)}) {
    // Record 3 was changed by the other program, and the two near the end were appended by it, as
    // its 150 are the newest. Their old keys in the tree are thus of its making, and we must find
    // them to remove them.
    ASSERT_EQ(table4go(t, r), 0);
    putPerson(t, {"Young", 4, "Graz"});
    ASSERT_EQ(table4flushRecord(t, true), 0);
  }
  ASSERT_EQ(table4unlock(t), 0);
  expectBothAlike(t, table, path("peer.cdx"));
  ASSERT_EQ(table4close(t), 0);
}

TEST_F(KeyMaintenance, BothProgramsChangingOneSharedTableAtOnceWalkItAlike) {
  if (!hbpeerUsable()) GTEST_SKIP() << "hbpeer cannot run here";
  const std::string dbf = makePeople("both", peerTags, peerTagCount);
  table4* t = nullptr;
  std::vector<std::unique_ptr<testkit::Child>> children;
  for (int w = 0; w < 2; w++) {
    children.push_back(std::make_unique<testkit::Child>([dbf, w] {
      std::string out, err;
      // Each of these processes numbers its cities behind a prefix of its own, so they do not
      // collide with each other in the unique tag.
      return testkit::runHbpeer({"append", dbf, "80", "NAME=H{pid}", "AGE={i}", "CITY=P" + std::to_string(w) + "{i}"},
                                out, &err);
    }));
    children.push_back(std::make_unique<testkit::Child>([dbf, w] {
      static engine4 e;
      table4* c = openInChild(e, dbf);
      if (c == nullptr) return 10;
      std::mt19937 random(static_cast<unsigned>(500 + w));
      for (int k = 0; k < 80; k++) {
        int rc = 0;
        if (k % 3 != 0) {
          rc = table4appendStart(c, false);
          if (rc == 0) randomValues(c, random, true);
          if (rc == 0) rc = table4append(c);
        } else {
          // Just the first five records are changed, those present before any process began, so
          // both of our processes meet on the same few records and have to lock and read them
          // again.
          rc = table4go(c, 1 + static_cast<int32_t>(random() % 5));
          if (rc == 0) rc = table4lockRecord(c, table4recNo(c));
          if (rc == 0) rc = table4go(c, table4recNo(c));
          if (rc == 0) randomValues(c, random, false);
          if (rc == 0) rc = table4flushRecord(c, true);
        }
        if (rc != 0) return 20 + k % 10;
      }
      return table4close(c) == 0 ? 0 : 12;
    }));
  }
  for (auto& c : children) EXPECT_EQ(c->wait(), 0);
  t = openShared("both", 0);
  ASSERT_NE(t, nullptr);
  // Of 80 steps the 27 with k divisible by 3 change a record and 53 append. With the 5 people and
  // 80 from each run of the other program that makes 271, so an append lost by any process shows.
  EXPECT_EQ(table4recCount(t), 5 + 2 * 80 + 2 * 53);
  expectBothAlike(t, dbf, path("both.cdx"));
  ASSERT_EQ(table4close(t), 0);
}

// --- The other program's files maintained here -------------------------------------------

TEST_F(KeyMaintenance, TheOtherProgramsIndexesStayInOrderAsWeChangeTheirKeys) {
  // These tags and their trees were made by the other program, so the changes here start from
  // blocks our own writer did not lay out.
  const struct {
    const char* name;
    unsigned char pad;
    bool unique;
    bool descending;
  } tags[] = {{"NAME", ' ', false, false}, {"QTY", 0, false, false},  {"SEEN", 0, false, false},
              {"UNAME", ' ', false, true}, {"SN", ' ', false, false}, {"UNIQ", ' ', true, false},
              {"BIG", ' ', false, false},  {"ACTIVE", 0, false, false}};
  std::map<std::string, unsigned char> pads;
  for (const auto& g : tags) pads[g.name] = g.pad;
  for (int shareMode : {0, 1}) {
    SCOPED_TRACE(shareMode);
    engine.shareMode = shareMode;
    // A fresh copy for each share mode, so the second round does not start from the first one's
    // changes.
    const std::string file = copyFixture("peertags");
    table4* t = open(file);
    ASSERT_NE(t, nullptr);
    std::mt19937 random(static_cast<unsigned>(shareMode + 5));
    for (int i = 0; i < 400; i++) {
      // 0 appends, 1 and 2 rewrite fields, 3 sets or lifts a deletion mark.
      const int op = static_cast<int>(random() % 4);
      char name[40];
      std::snprintf(name, sizeof name, "%s%d", names[random() % std::size(names)], static_cast<int>(random() % 7));
      if (op == 0) {
        ASSERT_EQ(table4appendStart(t, false), 0);
      } else {
        ASSERT_EQ(table4go(t, 1 + static_cast<int32_t>(random() % static_cast<unsigned>(table4recCount(t)))), 0);
      }
      if (op != 3) {
        column4assign(table4field(t, "NAME"), name);
        // Gives -20.00 to 59.99 in steps of 0.01, so number keys of both signs have to sort in the
        // right order.
        column4assignDouble(table4field(t, "QTY"), static_cast<double>(random() % 8000) / 100.0 - 20.0);
        column4assign(table4field(t, "ACTIVE"), random() % 2 ? "T" : "F");
      } else if (random() % 2 == 0) {
        table4delete(t);
      } else {
        table4recall(t);
      }
      ASSERT_EQ(op == 0 ? table4append(t) : table4flushRecord(t, true), 0) << i;
    }
    ASSERT_EQ(table4unlock(t), 0);
    ASSERT_EQ(table4flush(t), 0);
    std::string cdx = file;
    // Table and index differ in the last three letters of the path.
    cdx.replace(cdx.size() - 3, 3, "cdx");
    treeReport r = treeReader(cdx).read(pads);
    ASSERT_TRUE(r.sound) << r.fault;
    for (const auto& g : tags) {
      SCOPED_TRACE(g.name);
      indexTag4* tag = table4tag(t, g.name);
      ASSERT_NE(tag, nullptr);
      const auto expected = recordKeys(t, tag);
      // The unique tag is left out: a key whose holder moved away is missing until a rebuild, so
      // the records do not tell exactly what it holds.
      if (!g.unique) {
        EXPECT_EQ(r.tags[g.name], treeKeys(expected.begin(), expected.end()));
      }
      table4tagSelect(t, tag);
      std::vector<int32_t> order;
      // The order comes from the tree as read from disk, so the walk is measured against the file
      // and not against the handle's own view of it.
      for (const auto& e : r.tags[g.name]) order.push_back(static_cast<int32_t>(e.second));
      if (g.descending) std::reverse(order.begin(), order.end());
      EXPECT_EQ(walk(t), order);
      // Asked in the shared round alone, because our handle is still open here. After the close
      // below the other program can check the file of either round.
      if (hbpeerUsable() && shareMode == 0) {
        EXPECT_EQ(order, peerOrder(file, g.name));
      }
    }
    table4tagSelect(t, nullptr);
    ASSERT_EQ(table4close(t), 0);
    if (hbpeerUsable()) {
      std::istringstream lines(peer({"info", file}));
      for (std::string line; std::getline(lines, line);)
        if (line.rfind("tag=", 0) == 0) {
          EXPECT_NE(line.find("ordered=1"), std::string::npos) << line;
        }
    }
  }
}

}  // namespace
}  // namespace index4test

// Damaged index files: a corpus made from a sound file by breaking one
// structure at a time (roots, leaves, widths, collation names, key lengths,
// sibling and child links, blocks beyond the end, the free list) and by
// random byte changes. Each must give -310 or another clean failure, never
// a crash, a read outside the block or a walk without end.
#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "expr/key4.h"
#include "index/index4_testkit.h"
#include "support/byte4.h"

namespace index4test {
namespace {

// Writes a table and a two-tag index file for each test, keeps the index bytes in sound, and runs
// the library on altered copies of them. The helpers headerOf, rootOf, childOf and firstLeaf read
// sound to find the offsets worth breaking. A test copies sound, changes some bytes and usually
// hands the copy to exercise, which stores it as bad.cdx, opens it on the table and returns the
// first negative code, or 0. The record count also bounds the walks there, so a ring of blocks
// ends the loop instead of hanging the test.
constexpr int records = 1500;

class DamagedIndex : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    engine.shareMode = 1;  // a stale block is an error at once
    const field4info fields[] = {{"CODE", 'C', 40, 0}, {"N", 'N', 8, 0}, {nullptr, 0, 0, 0}};
    table4* t = table4create(&engine, path("dmg.dbf").c_str(), fields, nullptr);
    ASSERT_NE(t, nullptr);
    keyList codes, numbers;
    for (int i = 1; i <= records; i++) {
      ASSERT_EQ(table4appendStart(t, false), 0);
      char text[48];
      // 7 and 1500 share no factor, so every record gets a different number, in scattered order.
      // The tail varies the length, which gives the leaves differing duplicate and trailing
      // counts. Record 31 gives "K00217F". The longest text has 35 characters and fits the field
      // of 40.
      std::snprintf(text, sizeof text, "K%05d%s", (i * 7) % records, std::string(i % 30, 'A' + i % 26).c_str());
      column4assign(table4field(t, "CODE"), text);
      column4assignLong(table4field(t, "N"), i);
      ASSERT_EQ(table4append(t), 0);
      // The keys are made by hand in the form the index stores, since index4writeFile takes
      // finished keys and does not evaluate expressions on the table. The code is filled with
      // spaces to the field's width.
      std::string key(40, ' ');
      std::memcpy(key.data(), text, std::strlen(text));
      codes.keys.push_back({key, static_cast<uint32_t>(i)});
      std::string number(8, '\0');
      key4fromDouble(number.data(), i);
      numbers.keys.push_back({number, static_cast<uint32_t>(i)});
    }
    ASSERT_EQ(table4close(t), 0);
    const index4tagSource tags[] = {tagSource("CODE", "CODE", codes, 40, ' '),
                                    tagSource("N", "N", numbers, 8, 0, true)};
    ASSERT_EQ(index4writeFile(&engine, path("sound.cdx").c_str(), tags, 2), 0);
    // Tests change copies of these bytes, so one broken structure does not carry over into the
    // next case.
    sound = testkit::readFile(path("sound.cdx"));
  }

  // Offsets of the sound file's structures.
  // The header of a tag, from the directory's one leaf (CODE, then N).
  int32_t headerOf(const char* tag) const {
    // The header at offset 0 belongs to the directory, a tree whose keys are tag names of 10 bytes
    // and whose record numbers are the offsets of the tag headers. 0 means that the directory is
    // not the single leaf of two entries expected here, so tests check for it first.
    const auto* directory = reinterpret_cast<const unsigned char*>(sound.data()) + rootOf(0);
    index4leaf leaf;
    if (!index4leafCheck(directory, 10, &leaf) || leaf.count != 2) return 0;
    return static_cast<int32_t>(index4leafEntry(directory, leaf, std::strcmp(tag, "CODE") == 0 ? 0 : 1).record);
  }
  int32_t rootOf(int32_t header) const { return static_cast<int32_t>(byte4le32(sound.data() + header)); }
  int32_t childOf(int32_t interior, int i) const {
    // An interior entry of CODE has 40 key bytes, a 4-byte record and a 4-byte child, 48 in all,
    // after a head of 12. Child 1 is therefore at byte 104. The widths are fixed, so this does not
    // suit tag N.
    return static_cast<int32_t>(byte4be32(sound.data() + interior + 12 + i * 48 + 40 + 4));
  }
  // The first leaf of CODE (going down entry 0).
  int32_t firstLeaf() const {
    // Bit 2 of the attribute marks a leaf. The descent reads the sound bytes, so it ends even when
    // the test is about to break this path.
    int32_t at = rootOf(headerOf("CODE"));
    while ((byte4le16(sound.data() + at) & 2) == 0) at = childOf(at, 0);
    return at;
  }

  // Opens the damaged copy and walks and seeks every tag; every result
  // must be an answer or a clean error. Returns the first negative code met.
  int exercise(const std::string& bytes) {
    testkit::writeFile(path("bad.cdx"), bytes);
    // An error left by an earlier case would make later calls refuse to work.
    engine4errorSet(engine, 0);
    table4* t = table4open(&engine, path("dmg.dbf").c_str());
    EXPECT_NE(t, nullptr);
    if (t == nullptr) return -1;
    index4* index = index4openFile(t, path("bad.cdx").c_str());
    int first = 0;
    // Keeps the first negative code, preferring the engine's own error to the returned one, and
    // clears the error so that the next call really runs. Positive results such as end of file or
    // key not found count as answers.
    auto note = [&](int rc) {
      if (rc < 0 && first == 0) first = engine.lastError != 0 ? engine.lastError : rc;
      engine4errorSet(engine, 0);
    };
    if (index == nullptr) {
      note(engine.lastError != 0 ? engine.lastError : -1);
    } else {
      for (chain4node* n = chain4first(index->file->tags); n != nullptr; n = chain4next(index->file->tags, n)) {
        auto* tag = reinterpret_cast<indexTag4*>(n);
        table4tagSelect(t, tag);
        int rc = table4top(t);
        // A sound tag ends after 1500 records. The limit of ten more steps stops a walk that
        // siblings have turned into a ring.
        for (int steps = 0; rc == 0 && steps <= records + 10; steps++) rc = table4skip(t, 1);
        note(rc);
        rc = table4bottom(t);
        for (int steps = 0; rc == 0 && steps <= records + 10; steps++) rc = table4skip(t, -1);
        note(rc);
        // A prefix of record 500's key, a prefix shared by all codes, a text after all of them, an
        // empty text, and a number meant for N.
        for (const char* key : {"K00500", "K", "Z", "", "750"}) note(table4seek(t, key));
        note(indexTag4positionSet(tag, 0.37));
        indexTag4position(tag);
        // 40 bytes cover the longer of the two key lengths, so the call does not read past the
        // string with either tag.
        note(indexTag4seekRecord(tag, reinterpret_cast<const unsigned char*>(std::string(40, 'K').c_str()), 9, false));
      }
    }
    engine4errorSet(engine, 0);
    table4close(t);
    return first;
  }

  std::string sound;
};

TEST_F(DamagedIndex, TheSoundFileWalksCleanly) { EXPECT_EQ(exercise(sound), 0); }

// One case of the corpus: a label for the failure message and the change to make to a copy of the
// sound bytes.
struct damage {
  const char* what;
  std::function<void(std::string&, const DamagedIndex&)> apply;
};

TEST_F(DamagedIndex, EachBrokenStructureGivesMinus310) {
  ASSERT_NE(headerOf("CODE"), 0);
  ASSERT_NE(headerOf("N"), 0);
  // Roots, free list and sibling links are little-endian. Child links in interior entries are
  // big-endian, which is why the case that changes one does not use this helper.
  auto put32 = [](std::string& b, size_t at, uint32_t v) { byte4putLe32(b.data() + at, v); };
  const int32_t leaf = firstLeaf();
  const int32_t codeRoot = rootOf(headerOf("CODE"));
  // In a header the root is at 0, the key length at 12, the options at 14 and the collation at
  // 494. In a node the attribute is at 0, the count at 2 and the right sibling at 8, and a leaf
  // has its widths at 20 to 23. An interior count of 40 would need 40 * 48 = 1920 bytes, far more
  // than a block of 512.
  const damage cases[] = {
      {"directory root 0", [&](std::string& b, const DamagedIndex&) { put32(b, 0, 0); }},
      {"directory without the compact bit", [&](std::string& b, const DamagedIndex&) { b[14] = static_cast<char>(224 - 32); }},
      {"tag root 0", [&](std::string& b, const DamagedIndex&) { put32(b, headerOf("CODE"), 0); }},
      {"tag root beyond the end", [&](std::string& b, const DamagedIndex&) { put32(b, headerOf("CODE"), 0x7FFF0000); }},
      {"tag root not on a block", [&](std::string& b, const DamagedIndex&) { put32(b, headerOf("CODE"), 1030); }},
      {"unknown collation name", [&](std::string& b, const DamagedIndex&) { std::memcpy(b.data() + headerOf("CODE") + 494, "MACHINE", 7); }},
      {"key length disagreeing with the expression", [&](std::string& b, const DamagedIndex&) { byte4putLe16(b.data() + headerOf("CODE") + 12, 39); }},
      {"key length beyond a block", [&](std::string& b, const DamagedIndex&) { byte4putLe16(b.data() + headerOf("N") + 12, 600); }},
      {"expression without its end", [&](std::string& b, const DamagedIndex&) { byte4putLe16(b.data() + headerOf("CODE") + 510, 2); }},
      {"leaf without its leaf bit", [&](std::string& b, const DamagedIndex&) { byte4putLe16(b.data() + leaf, 0); }},
      {"leaf count beyond the block", [&](std::string& b, const DamagedIndex&) { byte4putLe16(b.data() + leaf + 2, 400); }},
      {"descriptor width 0", [&](std::string& b, const DamagedIndex&) { b[leaf + 23] = 0; }},
      {"descriptor width 9", [&](std::string& b, const DamagedIndex&) { b[leaf + 23] = 9; }},
      {"bit widths beyond the descriptor", [&](std::string& b, const DamagedIndex&) { b[leaf + 20] = 30; }},
      {"duplicate count beyond the key", [&](std::string& b, const DamagedIndex&) {
         // Every duplicate and trailing bit of the first descriptors set.
         const int bytes = b[leaf + 23];
         // The last byte of a descriptor holds its highest bits. For a 40-byte key the trailing
         // count has 6 bits and lies on top, so it becomes 63, more than the key has.
         for (int i = 0; i < 4; i++) b[leaf + 24 + i * bytes + bytes - 1] = static_cast<char>(0xFF);
       }},
      {"sibling into nowhere", [&](std::string& b, const DamagedIndex&) { put32(b, leaf + 8, 0x40000000); }},
      {"sibling not on a block", [&](std::string& b, const DamagedIndex&) { put32(b, leaf + 8, 777); }},
      {"sibling onto itself", [&](std::string& b, const DamagedIndex&) { put32(b, leaf + 8, static_cast<uint32_t>(leaf)); }},
      {"sibling onto a header", [&](std::string& b, const DamagedIndex&) { put32(b, leaf + 8, 1024); }},
      {"interior child onto the root", [&](std::string& b, const DamagedIndex& d) {
         // Entry 0 of the root now leads back to the root, so going down without a check would
         // never reach a leaf.
         byte4putBe32(b.data() + codeRoot + 12 + 40 + 4, static_cast<uint32_t>(codeRoot));
       }},
      {"interior count beyond a block", [&](std::string& b, const DamagedIndex&) { byte4putLe16(b.data() + codeRoot + 2, 40); }},
      {"interior count 0", [&](std::string& b, const DamagedIndex&) { byte4putLe16(b.data() + codeRoot + 2, 0); }},
      {"blocks beyond the end", [&](std::string& b, const DamagedIndex&) { b.resize(b.size() - 512 * 6); }},
      {"file cut inside the directory", [&](std::string& b, const DamagedIndex&) { b.resize(700); }},
  };
  for (const damage& d : cases) {
    // Names the broken structure when a case fails, since all cases share one expectation.
    SCOPED_TRACE(d.what);
    std::string bytes = sound;
    d.apply(bytes, *this);
    EXPECT_EQ(exercise(bytes), e4index);
  }
}

// The root block of N serves as the free block, and its first four bytes are overwritten with its
// own offset. No tag is walked here, so only the handling of the free list is tested.
TEST_F(DamagedIndex, ALoopingFreeListHandsOutBlocksWithoutHanging) {
  std::string bytes = sound;
  const int32_t block = rootOf(headerOf("N"));
  byte4putLe32(bytes.data() + 4, static_cast<uint32_t>(block));  // the free list starts at a block...
  byte4putLe32(bytes.data() + block, static_cast<uint32_t>(block));  // ...that links to itself
  testkit::writeFile(path("bad.cdx"), bytes);
  table4* t = table4open(&engine, path("dmg.dbf").c_str());
  ASSERT_NE(t, nullptr);
  index4* index = index4openFile(t, path("bad.cdx").c_str());
  ASSERT_NE(index, nullptr);
  // Each call takes the head of the list and follows its link, which gives the same block again.
  for (int i = 0; i < 5; i++) EXPECT_EQ(index4extend(index->file), block);
}

TEST_F(DamagedIndex, RandomByteChangesNeverCrash) {
  // The fixed seed makes a failing round repeat exactly.
  std::mt19937 random(20261223);
  const size_t nodes = 1024;  // past the directory's header
  for (int round = 0; round < 150; round++) {
    std::string bytes = sound;
    const int changes = 1 + static_cast<int>(random() % 8);
    for (int c = 0; c < changes; c++)
      bytes[nodes + random() % (bytes.size() - nodes)] = static_cast<char>(random());
    // A change may hit unused bytes or write the value already there, so 0 is as acceptable as an
    // error. What matters is that every call in exercise comes back.
    const int rc = exercise(bytes);
    EXPECT_TRUE(rc == 0 || rc < 0) << rc;
  }
}

TEST_F(DamagedIndex, ADamagedProductionIndexFailsTheTableOpen) {
  std::string bytes = sound;
  byte4putLe32(bytes.data(), 0);
  // The damaged bytes go beside the table under its own base name, so table4open meets them
  // itself. The other tests open bad.cdx by its path.
  testkit::writeFile(path("dmg.cdx"), bytes);
  EXPECT_EQ(table4open(&engine, path("dmg.dbf").c_str()), nullptr);
  EXPECT_EQ(engine.lastError, e4index);
}

TEST_F(DamagedIndex, ASharedDamagedIndexEndsAfterThreeWaits) {
  // Shared, a stale block is waited out; a file whose change counter does
  // not move is damaged, not being written.
  std::string bytes = sound;
  byte4putLe32(bytes.data() + firstLeaf() + 8, 0x40000000);
  // Set before exercise opens the table and the index, replacing the mode chosen in SetUp.
  engine.shareMode = 0;
  EXPECT_EQ(exercise(bytes), e4index);
}

}  // namespace
}  // namespace index4test

// Memo files shared with another program: python3-dbf writes FoxPro and
// Visual FoxPro tables (the fixtures of tests/data/memo, made by its
// make_fixtures.py) and reads what is written here. The memo references are
// taken from and put into the record bytes directly.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "engine/engine4.h"
#include "kit/testkit.h"
#include "memo/memo4.h"
#include "support/byte4.h"

namespace {


// The layout of a table's records as far as the memo references go.
struct Table {
  std::string path;
  std::string bytes;
  size_t headerLength = 0, recordLength = 0, records = 0;
  std::vector<size_t> memoOffsets;   // offsets of the M fields in a record
  std::vector<size_t> memoLengths;   // 10: text reference, 4: binary

  // Collects the memo fields from the table's header: record count at byte 4, header length at 8
  // and record length at 10, all little-endian, then field descriptors of 32 bytes each from byte
  // 32 until the 0x0D terminator.
  explicit Table(const std::string& p) : path(p), bytes(testkit::readFile(p)) {
    records = byte4le32(bytes.data() + 4);
    headerLength = byte4le16(bytes.data() + 8);
    recordLength = byte4le16(bytes.data() + 10);
    // Byte 0 of a record is its deletion flag, so the first field starts at 1.
    size_t offset = 1;
    for (size_t d = 32; d + 32 <= headerLength && bytes[d] != 0x0D; d += 32) {
      // Through uint8_t, because a length above 127 in a signed char would turn into a huge
      // size_t.
      const size_t length = static_cast<uint8_t>(bytes[d + 16]);
      if (bytes[d + 11] == 'M') {
        memoOffsets.push_back(offset);
        memoLengths.push_back(length);
      }
      offset += length;
    }
  }
  // Records count from 1 and fields from 0, among the memo fields alone. With a 100-byte header,
  // 20-byte records and a memo field at offset 11, record 2 has its reference at 100 + 20 + 11 =
  // 131.
  size_t at(size_t record, size_t field) const {
    return headerLength + (record - 1) * recordLength + memoOffsets[field];
  }
  // A 4-byte reference is a little-endian integer; a longer one is decimal text whose blanks are
  // skipped, so an all-blank field gives 0, meaning no memo.
  int32_t ref(size_t record, size_t field) const {
    const size_t where = at(record, field);
    if (memoLengths[field] == 4) return static_cast<int32_t>(byte4le32(bytes.data() + where));
    int32_t v = 0;
    for (size_t i = 0; i < memoLengths[field]; ++i) {
      const char c = bytes[where + i];
      if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
    }
    return v;
  }
  // The text form is right-aligned and exactly as wide as the field, so later offsets stay valid:
  // block 12 becomes eight blanks and "12" in a 10-byte field, and block 0 becomes all blanks. The
  // digits must fit the width; a positive int32_t has at most 10.
  void setRef(size_t record, size_t field, int32_t block) {
    const size_t where = at(record, field);
    if (memoLengths[field] == 4) {
      byte4putLe32(bytes.data() + where, static_cast<uint32_t>(block));
      return;
    }
    std::string text = block == 0 ? std::string() : std::to_string(block);
    text.insert(0, memoLengths[field] - text.size(), ' ');
    bytes.replace(where, memoLengths[field], text);
  }
  void save() { testkit::writeFile(path, bytes); }
};

// The values of make_fixtures.py.
const size_t lengths[] = {0, 1, 56, 120, 121, 504, 505, 1000, 3000};
// Repeats a seed naming the record and field, then cuts it to length, so a value read from the
// wrong place differs: value(1, 1, 10) is "r1 f1|r1 f".
std::string value(size_t record, size_t field, size_t length) {
  std::string seed = "r";
  seed += std::to_string(record);
  seed += " f";
  seed += std::to_string(field);
  seed += '|';
  std::string text;
  while (text.size() < length) text += seed;
  return text.substr(0, length);
}

// An empty value becomes "-" so that it still fills a column of the dump; "r1" becomes "7231". The
// unsigned char keeps both digit indexes within 0 to 15.
std::string hex(const std::string& s) {
  if (s.empty()) return "-";
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// The environment variable, when set, wins over the directory compiled in under the same name.
std::string script() {
  const char* data = std::getenv("NORVALIS_TEST_DATA");
  return std::string(data ? data : NORVALIS_TEST_DATA) + "/memo/make_fixtures.py";
}

class MemoPeer : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(engine4start(&engine, 6300), 0); }
  void TearDown() override {
    memo4fileClose(&memo);
    memo4bufferFree(&buffer);
    engine4stop(&engine, false);
  }
  std::string read(int32_t block) {
    EXPECT_EQ(memo4fileRead(&memo, block, &buffer, 0, memo4countAll, nullptr), 0);
    return std::string(memo4bufferText(&buffer), buffer.length);
  }
  engine4 engine{};
  testkit::TempDir dir;
  memo4file memo;
  memo4buffer buffer;
};

TEST_F(MemoPeer, ReadsWhatPythonDbfWrote) {
  struct Case {
    const char* table;
    const char* memoFile;
    uint16_t blockSize;
    size_t referenceLength;
  } cases[] = {{"fox.dbf", "fox.fpt", 64, 10}, {"vfp.dbf", "vfp.fpt", 128, 4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.table);
    Table table(testkit::copyTestData(std::string("memo/") + c.table, dir.path()));
    const std::string memoPath = testkit::copyTestData(std::string("memo/") + c.memoFile, dir.path());
    ASSERT_EQ(table.memoOffsets.size(), 2u);
    EXPECT_EQ(table.memoLengths[0], c.referenceLength);
    // Has to hold before the loop, which indexes lengths by record number.
    ASSERT_EQ(table.records, std::size(lengths));
    ASSERT_EQ(memo4fileOpen(&memo, &engine, memoPath.c_str()), 0);
    EXPECT_EQ(memo.blockSize, c.blockSize);
    for (size_t r = 1; r <= table.records; ++r) {
      SCOPED_TRACE(r);
      const size_t length = lengths[r - 1];
      EXPECT_EQ(read(table.ref(r, 0)), value(r, 1, length));
      // The second memo has half the length, rounded down: record 2 has 1 byte in its first memo
      // and 1 / 2 = 0 in its second.
      EXPECT_EQ(read(table.ref(r, 1)), value(r, 2, length / 2));
      EXPECT_EQ(memo4fileValueLength(&memo, table.ref(r, 0)), static_cast<int64_t>(length));
    }
    ASSERT_EQ(memo4fileClose(&memo), 0);
  }
}

// python3-dbf reads the values written here: several blocks long, rewritten
// shorter (in place) and longer (appended), and emptied.
TEST_F(MemoPeer, PythonDbfReadsWhatWeWrite) {
  if (!testkit::peerDbfAvailable()) GTEST_SKIP() << "python3-dbf is not available";
  for (const char* kind : {"fp", "vfp"}) {
    SCOPED_TRACE(kind);
    const std::string base = dir.file(std::string("peer_") + kind);
    const std::string make = std::string(testkit::peerPython) + " " + script() + " blank " + base + ".dbf " +
                             kind + " 4";
    ASSERT_EQ(std::system(make.c_str()), 0);
    Table table(base + ".dbf");
    ASSERT_EQ(memo4fileOpen(&memo, &engine, (base + ".fpt").c_str()), 0);

    // The second round covers each kind of change. Record 4 goes from 129 to 120 bytes, which with
    // the 8-byte value header makes 128, an exact fill of 64- or 128-byte blocks.
    const std::vector<std::vector<std::string>> rounds = {
        {value(1, 1, 3000), value(2, 1, 700), value(3, 1, 50), value(4, 1, 129)},
        {value(1, 1, 10), value(2, 1, 2500), "", value(4, 1, 120)},
    };
    std::vector<int32_t> blocks(4, 0);
    for (size_t r = 1; r <= 4; ++r) blocks[r - 1] = table.ref(r, 0);
    std::vector<int32_t> firstRound;
    for (const auto& round : rounds) {
      for (size_t r = 1; r <= 4; ++r) {
        const std::string& v = round[r - 1];
        // The write takes the value's current block and puts the resulting one in its place, so
        // round two starts from the blocks of round one.
        ASSERT_EQ(memo4fileWrite(&memo, &blocks[r - 1], v.data(), static_cast<uint32_t>(v.size())), 0);
        table.setRef(r, 0, blocks[r - 1]);
      }
      // Holds after round one alone, keeping those blocks for the comparisons below.
      if (firstRound.empty()) firstRound = blocks;
    }
    EXPECT_EQ(blocks[0], firstRound[0]);   // shorter: rewritten in place
    // Record 4 was written last in round one, so a block beyond its own shows that record 2 moved
    // to the end.
    EXPECT_GT(blocks[1], firstRound[3]);   // longer: appended after the rest
    EXPECT_EQ(blocks[2], 0);
    // Until here the new references exist just in memory; the table must be saved and the memo
    // file closed before the other program opens them.
    table.save();
    ASSERT_EQ(memo4fileClose(&memo), 0);

    const std::string out = dir.file("dump.txt");
    const std::string dump = std::string(testkit::peerPython) + " " + script() + " dump " + base + ".dbf >" + out;
    ASSERT_EQ(std::system(dump.c_str()), 0);
    std::string expected;
    // One line per record: the first memo in hex, then "-" for the second, which this test leaves
    // empty. The emptied record 3 gives "- -".
    for (const std::string& v : rounds.back()) expected += hex(v) + " -\n";
    EXPECT_EQ(testkit::readFile(out), expected);
  }
}

}  // namespace

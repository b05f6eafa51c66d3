/*
 * Builds table files byte by byte, opens them through the engine and checks which are accepted and
 * what they then hold. rawTable composes the image from field descriptions without validating
 * them, so a test can describe a faulty table as easily as a good one. Tests that need just the
 * outcome of an open pass the image to openBytes; the others write the file themselves and keep
 * the table open to read, append or move. The same engine serves a whole test, so its error code
 * and share mode are reset between opens.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/error4testing.h"
#include "table/table4_testkit.h"

using table4test::TableTest;

namespace {

// The values go into the descriptor as they are, including lengths and letters the engine refuses.
struct RawField {
  std::string name;
  char type;
  int length;
  int decimals;
  unsigned char flags;
};

// A table file as another program writes it.
std::string rawTable(unsigned char version, const std::vector<RawField>& fields, int records,
                     int declaredCount, int tail = 0) {
  // The record length is the sum of whatever lengths were given, so an integer of 3 bytes gives a
  // consistent record of 4 and is refused for its type's length alone.
  int recordLength = 1;
  for (const RawField& f : fields) recordLength += f.length;
  // tail bytes lie between the end mark and record 1 and count as part of the header.
  const int headerLength = 32 * (static_cast<int>(fields.size()) + 1) + 1 + tail;
  std::string b(32, '\0');
  b[0] = static_cast<char>(version);
  // The declared count is independent of the records written; -1 is stored as four 0xFF bytes.
  byte4putLe32(b.data() + 4, static_cast<uint32_t>(declaredCount));
  byte4putLe16(b.data() + 8, static_cast<uint16_t>(headerLength));
  byte4putLe16(b.data() + 10, static_cast<uint16_t>(recordLength));
  for (const RawField& f : fields) {
    std::string d(32, '\0');
    std::memcpy(d.data(), f.name.data(), std::min<size_t>(f.name.size(), 11));
    d[11] = f.type;
    d[16] = static_cast<char>(f.length & 0xFF);
    // For a C field this byte is the high half of the length, for the others the decimals.
    d[17] = static_cast<char>(f.type == 'C' ? f.length >> 8 : f.decimals);
    d[18] = static_cast<char>(f.flags);
    b += d;
  }
  b += '\x0D';
  b += std::string(static_cast<size_t>(tail), '\0');
  // The blanks fill the deletion byte too, so the records are not deleted.
  for (int i = 0; i < records; i++) b += std::string(static_cast<size_t>(recordLength), ' ');
  b += '\x1A';
  return b;
}

class TableFormat : public TableTest {
 protected:
  // Returns 0 when the table opens, otherwise the engine's error. The share mode applies to this
  // open alone, and the table is closed again so that the next call can replace raw.dbf.
  int openBytes(const std::string& bytes, int shareMode = 0) {
    testkit::writeFile(path("raw.dbf"), bytes);
    engine4errorSet(engine, 0);
    engine.shareMode = shareMode;
    table4* t = table4open(&engine, path("raw").c_str());
    engine.shareMode = 0;
    const int code = t != nullptr ? 0 : engine.lastError;
    if (t != nullptr) table4close(t);
    return code;
  }
};

TEST_F(TableFormat, RecordCountChecksByShareMode) {
  const std::vector<RawField> fields = {{"A", 'C', 4, 0, 0}};
  // shared is the code expected in mode 0, exclusive the one in modes 1 and 2. With 3 records in
  // the file, a count of 4 is tolerated only in mode 0, where another program may be appending.
  struct Case {
    int records, declared, shared, exclusive;
  } cases[] = {
      {3, 3, 0, 0}, {3, 4, 0, e4data}, {3, 5, e4data, e4data}, {0, 0, 0, 0}, {0, -1, e4data, e4data},
      // One whole record beyond the count: an append cut short; more is damage.
      {3, 2, 0, 0}, {1, 0, 0, 0}, {3, 1, 0, e4data},
  };
  for (const Case& c : cases) {
    const std::string bytes = rawTable(0x03, fields, c.records, c.declared);
    EXPECT_EQ(openBytes(bytes, 0), c.shared) << c.records << "/" << c.declared;
    EXPECT_EQ(openBytes(bytes, 1), c.exclusive) << c.records << "/" << c.declared;
    EXPECT_EQ(openBytes(bytes, 2), c.exclusive) << c.records << "/" << c.declared;
  }
}

// A record cut short beyond the count (an append killed before its header
// was written): every share mode keeps the header's count, and the next
// append writes over the cut-short bytes.
TEST_F(TableFormat, RecordCutShortBeyondTheCountIsOverwrittenByTheNextAppend) {
  for (const int mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    std::string bytes = rawTable(0x03, {{"A", 'C', 4, 0, 0}}, 3, 2);
    // The last six bytes are record 3, a deletion byte and four characters, and the end-of-file
    // byte.
    bytes.replace(bytes.size() - 6, 5, " LOST");  // record 3's bytes
    testkit::writeFile(path("cut.dbf"), bytes);
    engine.shareMode = mode;
    table4* t = table4open(&engine, path("cut").c_str());
    engine.shareMode = 0;
    ASSERT_NE(t, nullptr) << engine.lastError;
    EXPECT_EQ(table4recCount(t), 2);
    // The bytes of record 3 are in the file, but the header's count of 2 decides what can be
    // reached.
    expectRefused(engine, table4go(t, 3), e4read);
    // In mode 2 nothing is appended, and the checks after the close expect the count and the
    // leftover bytes unchanged.
    if (mode != 2) {
      ASSERT_EQ(table4appendStart(t, false), 0);
      ASSERT_EQ(column4assign(table4field(t, "A"), "NEW"), 0);
      ASSERT_EQ(table4append(t), 0);
      EXPECT_EQ(table4recNo(t), 3);
    }
    ASSERT_EQ(table4close(t), 0);
    const std::string after = testkit::readFile(path("cut.dbf"));
    EXPECT_EQ(byte4le32(after.data() + 4), mode != 2 ? 3u : 2u);
    // The new record takes exactly the place of the old bytes: a blank deletion byte, "NEW" and
    // one blank of padding. The end mark is still the last byte.
    EXPECT_EQ(after.substr(after.size() - 6), mode != 2 ? std::string(" NEW \x1A") : std::string(" LOST\x1A"));
  }
}

TEST_F(TableFormat, TypesAcceptedByFamily) {
  // Each row becomes a table with that one field, one record and a matching count, so the code
  // depends on the version and the field.
  struct Case {
    unsigned char version;
    RawField field;
    int code;
  } cases[] = {
      {0x03, {"N", 'I', 4, 0, 0}, e4data},
      {0x30, {"N", 'I', 4, 0, 0}, 0},
      {0x30, {"N", 'I', 3, 0, 0}, e4data},  // an integer is 4 bytes
      {0x03, {"N", 'T', 8, 0, 0}, e4data},
      {0x30, {"N", 'T', 8, 0, 0}, 0},
      {0x30, {"N", 'Y', 8, 4, 0}, 0},
      {0x30, {"N", 'Y', 9, 4, 0}, e4data},
      {0x30, {"N", 'B', 8, 2, 0}, 0},
      {0x30, {"N", 'B', 4, 0, 0}, e4data},
      {0x03, {"N", 'B', 10, 0, 0}, 0},      // memo-type in the classic family
      // The classic family's binary values, as another program writes them.
      {0x03, {"N", 'I', 4, 0, field4flagBinary}, 0},
      {0x03, {"N", 'I', 8, 4, field4flagBinary}, 0},
      {0x03, {"N", 'I', 2, 0, field4flagBinary}, e4data},
      {0x03, {"N", 'B', 8, 2, field4flagBinary}, 0},
      {0x03, {"N", '@', 8, 0, field4flagBinary}, 0},
      {0x03, {"N", '@', 8, 0, 0}, e4data},
      {0x30, {"N", '@', 8, 0, field4flagBinary}, e4data},
      {0x03, {"N", 'T', 8, 0, field4flagBinary}, e4data},
      {0x03, {"N", 'Y', 8, 4, field4flagBinary}, e4data},
      {0x03, {"N", 'D', 8, 0, 0}, 0},
      {0x03, {"N", 'D', 6, 0, 0}, e4data},
      {0x03, {"N", 'C', 0, 0, 0}, e4data},
      {0x03, {"N", 'X', 4, 0, 0}, e4data},
      {0x43, {"N", 'c', 4, 0, 0}, 0},       // letters read upper-cased; any version byte
      {0x83, {"N", 'C', 4, 0, 0}, e4openNotFound},  // announces a memo file that is missing
      {0x30, {"NOTFLAGS", '0', 1, 0, 0}, e4data},
      {0x03, {"_NullFlags", '0', 1, 0, 0}, e4data},
      {0x30, {"_NullFlags", '0', 1, 0, 5}, 0},
      {0x30, {"_NULLFLAGS", '0', 1, 0, 5}, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(openBytes(rawTable(c.version, {c.field}, 1, 1)), c.code)
        << std::hex << int(c.version) << " " << c.field.type << std::dec << c.field.length;
}

TEST_F(TableFormat, NullFlagsMustCoverNullableFieldsAndComeLast) {
  const RawField nullable = {"A", 'C', 2, 0, field4flagNullable};
  // Flags 5 are the system and binary bits. Without the nullable bit the field does not count
  // among those that need a null bit.
  const RawField flags = {"_NullFlags", '0', 1, 0, 5};
  EXPECT_EQ(openBytes(rawTable(0x30, {nullable, flags}, 1, 1)), 0);
  EXPECT_EQ(openBytes(rawTable(0x30, {nullable}, 1, 1)), e4data);
  EXPECT_EQ(openBytes(rawTable(0x30, {flags, nullable}, 1, 1)), e4data);
  // Nine nullable fields need nine bits, and the single flag byte holds 8.
  std::vector<RawField> nine(9, nullable);
  nine.push_back(flags);
  EXPECT_EQ(openBytes(rawTable(0x30, nine, 1, 1)), e4data);
  // Two bytes give 16 bits, enough for the nine.
  nine.back().length = 2;
  EXPECT_EQ(openBytes(rawTable(0x30, nine, 1, 1)), 0);
}

TEST_F(TableFormat, Format30TrailingAreaAndDeletionBytes) {
  std::string bytes = rawTable(0x30, {{"A", 'C', 2, 0, 0}}, 2, 2, 263);
  // Header 32, descriptor 32, end mark 1 and 263 trailing bytes put record 1 at offset 328, where
  // its deletion byte is.
  const size_t first = 32 * 2 + 1 + 263;
  bytes[first] = '#';  // neither blank nor "*"
  testkit::writeFile(path("raw.dbf"), bytes);
  table4* t = table4open(&engine, path("raw").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(table4top(t), 0);
  // Anything but a blank counts as deleted here; record 2 still has its blank and does not.
  EXPECT_EQ(table4deleted(t), 1);
  EXPECT_EQ(table4skip(t, 1), 0);
  EXPECT_EQ(table4deleted(t), 0);
  EXPECT_EQ(table4close(t), 0);
}

// A classic table whose binary-flagged fields hold an integer, a scaled
// 8-byte integer, a date-time and a double: read as those values, the
// double never taken for a memo reference, a blank record all zero bytes.
TEST_F(TableFormat, ClassicBinaryFlaggedFieldsAreValues) {
  const unsigned char binary = field4flagBinary;
  std::string bytes = rawTable(0xF5,
                               {{"I", 'I', 4, 0, binary}, {"Y", 'I', 8, 4, binary}, {"T", '@', 8, 0, binary},
                                {"B", 'B', 8, 2, binary}, {"M", 'M', 10, 0, 0}},
                               1, 1);
  const size_t record = 32 * 6 + 1;
  byte4putLe32(bytes.data() + record + 1, static_cast<uint32_t>(-7));
  // With 4 decimals this stands for -12.5.
  byte4putLe64(bytes.data() + record + 5, static_cast<uint64_t>(-125000));
  // The date-time is two 4-byte integers, the day number and then the milliseconds.
  byte4putLe32(bytes.data() + record + 13, 2451545);
  byte4putLe32(bytes.data() + record + 17, 1500);
  byte4putLeDouble(bytes.data() + record + 21, -3.25);
  testkit::writeFile(path("raw.dbf"), bytes);
  table4* memoMaker = create("raw-memo", {{"M", 'M', 10, 0}});  // an empty memo file for raw.dbf
  ASSERT_NE(memoMaker, nullptr);
  ASSERT_EQ(table4close(memoMaker), 0);
  // raw.dbf has a memo field, so it needs a memo file of its own name to open; the one made with
  // raw-memo is moved into place.
  ASSERT_EQ(std::rename(path("raw-memo.fpt").c_str(), path("raw.fpt").c_str()), 0);
  table4* t = table4open(&engine, path("raw").c_str());
  ASSERT_NE(t, nullptr) << engine.lastError;
  ASSERT_EQ(table4top(t), 0);
  column4* i = table4field(t, "I");
  column4* y = table4field(t, "Y");
  column4* dt = table4field(t, "T");
  column4* b = table4field(t, "B");
  EXPECT_EQ(column4long(i), -7);
  EXPECT_EQ(column4integer(y), -125000);
  EXPECT_EQ(column4decimals(y), 4);
  EXPECT_DOUBLE_EQ(column4double(y), -12.5);
  // The fraction is dropped toward zero: -12.5 gives -12, not -13.
  EXPECT_EQ(column4long(y), -12);
  // The descriptor says '@', but the column reports the date-time letter.
  EXPECT_EQ(column4type(dt), 'T');
  EXPECT_EQ(column4datetime(dt).day, 2451545);
  EXPECT_EQ(column4datetime(dt).ms, 1500);
  EXPECT_EQ(column4type(b), 'B');
  EXPECT_DOUBLE_EQ(column4double(b), -3.25);
  EXPECT_EQ(column4memoLen(b), 8u);  // no memo buffer: the field itself
  for (column4* f : {i, y, dt, b}) EXPECT_TRUE(column4isBinaryValue(f)) << column4name(f);
  EXPECT_FALSE(column4isBinaryValue(table4field(t, "M")));
  EXPECT_EQ(column4assignDouble(y, 1.23456), 0);
  // 1.23456 scaled by 10000 is 12345.6, which is rounded to 12346.
  EXPECT_EQ(column4integer(y), 12346);
  EXPECT_EQ(column4assignLong(y, -3), 0);
  // A whole number is scaled too: -3 becomes -30000.
  EXPECT_EQ(column4integer(y), -30000);
  EXPECT_EQ(table4appendBlank(t), 0);
  const char* blank = table4recordBuffer(t);
  // The 28 bytes are the four binary fields, 4 + 8 + 8 + 8, after the deletion byte. The memo
  // field behind them is left out.
  EXPECT_EQ(std::string(blank + 1, 28), std::string(28, '\0'));
  EXPECT_EQ(table4close(t), 0);
}

TEST_F(TableFormat, StructuralFaultsAreRefused) {
  // This image has a header of 97 bytes with its end mark at 96, and two records of 8 bytes. The
  // cases below change one byte of it or cut it short.
  const std::string good = rawTable(0x03, {{"A", 'C', 4, 0, 0}, {"B", 'N', 3, 0, 0}}, 2, 2);
  EXPECT_EQ(openBytes(good), 0);
  auto with = [&](size_t at, unsigned char value) {
    std::string b = good;
    b[at] = static_cast<char>(value);
    return b;
  };
  // Setting byte 8 to 60 leaves 28 bytes of descriptor area, less than one descriptor. Setting
  // byte 9 to 0x40 makes the header length 0x4061, far beyond the 114 bytes of the file.
  struct Case {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty file", ""},
      {"short header", good.substr(0, 20)},
      {"header only", good.substr(0, 32)},
      {"no terminator", with(96, 'X')},
      {"record length 0", with(10, 0)},
      {"record length disagrees", with(10, 9)},
      {"field length disagrees", with(32 + 16, 5)},
      {"header length 32", with(8, 32)},
      {"header length beyond file", with(9, 0x40)},
      {"header length cuts descriptors", with(8, 60)},
      {"huge count", with(7, 0x40)},
      {"negative count", with(7, 0x80)},
  };
  for (const Case& c : cases) EXPECT_EQ(openBytes(c.bytes), e4data) << c.what;
}

// Damaged and hostile files: every one is refused with -200 or opened and
// read through without a fault.
TEST_F(TableFormat, HostileCorpus) {
  // The fixed seed gives the same corpus on every run, so a failure can be repeated.
  std::mt19937 random(20261222);
  std::vector<std::string> corpus;
  const std::string base = rawTable(0x30,
                                    {{"C", 'C', 5, 0, 2}, {"N", 'N', 6, 2, 0}, {"D", 'D', 8, 0, 0},
                                     {"I", 'I', 4, 0, 0}, {"T", 'T', 8, 0, 0}, {"Y", 'Y', 8, 4, 0},
                                     {"B", 'B', 8, 2, 0}, {"M", 'M', 4, 0, 0}, {"L", 'L', 1, 0, 0},
                                     {"_NullFlags", '0', 1, 0, 5}},
                                    3, 3);
  // Cuts of the good file at every seventh length, beginning with the empty file.
  for (size_t cut = 0; cut < base.size(); cut += 7) corpus.push_back(base.substr(0, cut));
  for (int i = 0; i < 300; i++) {
    std::string b = base;
    // One to four bytes are overwritten, which keeps many files close enough to valid to get past
    // the first checks.
    const int flips = 1 + static_cast<int>(random() % 4);
    for (int k = 0; k < flips; k++) b[random() % b.size()] = static_cast<char>(random());
    corpus.push_back(b);
  }
  for (int i = 0; i < 50; i++) {
    std::string b(static_cast<size_t>(random() % 2000), '\0');
    for (char& c : b) c = static_cast<char>(random());
    corpus.push_back(b);
  }
  std::string many(32, '\0');  // a header announcing 65535 bytes of descriptors
  many[0] = 0x30;
  byte4putLe16(many.data() + 8, 0xFFFF);
  byte4putLe16(many.data() + 10, 1);
  // No byte is an end mark, so the search stops at the last slot, where fewer than 32 bytes
  // remain, and the table is refused.
  many += std::string(0xFFFF - 32, 'A');
  corpus.push_back(many);

  int opened = 0;
  for (const std::string& bytes : corpus) {
    testkit::writeFile(path("raw.dbf"), bytes);
    engine4errorSet(engine, 0);
    table4* t = table4open(&engine, path("raw").c_str());
    if (t == nullptr) {
      EXPECT_LT(engine.lastError, 0);
      continue;
    }
    opened++;
    // Values read from a damaged record are not compared with anything; the reads just have to
    // finish.
    for (int rc = table4top(t); rc == 0; rc = table4skip(t, 1)) {
      for (int j = 1; j <= table4fieldCount(t); j++) {
        column4* f = table4fieldByNumber(t, j);
        column4str(f);
        column4long(f);
        column4double(f);
        column4isNull(f);
        column4memoLen(f);
        // An accessor may leave an error in the engine, which must not carry over into the next
        // field or the skip.
        engine4errorSet(engine, 0);
      }
    }
    engine4errorSet(engine, 0);
    EXPECT_EQ(table4close(t), 0);
  }
  // If nothing opened, the reading loop above would never have run and the test would prove
  // little.
  EXPECT_GT(opened, 0);
}

}  // namespace

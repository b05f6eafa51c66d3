// Test fixture of the expression tests: a started engine and two small
// tables written byte for byte into a temporary directory, one classic table
// with a memo file (text, numeric, float, date, logical and memo fields) and
// one format-30 table (currency, date-time, integer, double and a nullable
// integer), opened through the table layer; and stand-in tags for the index
// layer's part in key building.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

#include "engine/engine4.h"
#include "expr/expr4.h"
#include "kit/testkit.h"
#include "support/byte4.h"
#include "table/table4.h"

namespace expr4test {

struct fieldSpec {
  const char* name;
  char type;
  int length;
  int decimals;
  unsigned char flags;
};

// The bytes of a table file: header, descriptors, terminator, records.
inline std::string tableBytes(unsigned char version, const std::vector<fieldSpec>& fields,
                              const std::vector<std::string>& records) {
  int recordLength = 1;
  for (const auto& f : fields) recordLength += f.length;
  const int headerLength = 32 * (static_cast<int>(fields.size()) + 1) + 1;
  std::string out(static_cast<size_t>(headerLength), '\0');
  out[0] = static_cast<char>(version);
  out[1] = 126, out[2] = 1, out[3] = 1;
  byte4putLe32(&out[4], static_cast<uint32_t>(records.size()));
  byte4putLe16(&out[8], static_cast<uint16_t>(headerLength));
  byte4putLe16(&out[10], static_cast<uint16_t>(recordLength));
  int offset = 1;
  for (size_t i = 0; i < fields.size(); i++) {
    char* d = &out[32 + 32 * i];
    std::memcpy(d, fields[i].name, std::strlen(fields[i].name));
    d[11] = fields[i].type;
    byte4putLe32(d + 12, static_cast<uint32_t>(offset));
    d[16] = static_cast<char>(fields[i].length);
    d[17] = static_cast<char>(fields[i].decimals);
    d[18] = static_cast<char>(fields[i].flags);
    offset += fields[i].length;
  }
  out[static_cast<size_t>(headerLength) - 1] = 0x0D;
  for (const auto& r : records) {
    EXPECT_EQ(static_cast<int>(r.size()), recordLength) << r;
    out += r;
  }
  out += '\x1A';
  return out;
}

// A memo file of 64-byte blocks holding one text at block 8.
inline std::string memoBytes(const std::string& text) {
  std::string out(512, '\0');
  const uint32_t blocks = static_cast<uint32_t>((text.size() + 8 + 63) / 64);
  byte4putBe32(&out[0], 8 + blocks);
  byte4putBe16(&out[6], 64);
  std::string value(8, '\0');
  byte4putBe32(&value[0], 1);
  byte4putBe32(&value[4], static_cast<uint32_t>(text.size()));
  value += text;
  value.resize(64 * blocks, '\0');
  return out + value;
}

inline std::string le32(int32_t v) {
  std::string s(4, '\0');
  byte4putLe32(&s[0], static_cast<uint32_t>(v));
  return s;
}
inline std::string le64(int64_t v) {
  std::string s(8, '\0');
  byte4putLe64(&s[0], static_cast<uint64_t>(v));
  return s;
}
inline std::string leDouble(double v) {
  std::string s(8, '\0');
  byte4putLeDouble(&s[0], v);
  return s;
}

constexpr const char* memoText = "Hello memo";

inline std::string nul(int n) { return std::string(static_cast<size_t>(n), '\0'); }

// One expression's expected result on one record of the table it is parsed
// against.
struct valueCase {
  const char* text;
  char type;
  int length;
  std::string value;  // as ExprFixture::shown gives it
  int record = 1;
  bool peerAgrees = true;  // false where the other xBase program's rule differs
};

// Stand-ins for the index layer: a tag is a small record of its collation
// kind and options byte.
struct fakeTag {
  int twoLevel;  // 1: two-level collation
  int options;   // options byte
};
inline const collation4* fakeCollation(const indexTag4* tag) {
  return reinterpret_cast<const collation4*>(tag);
}
inline const expression4indexOps fakeOps = {
    [](const collation4* c) { return reinterpret_cast<const fakeTag*>(c)->twoLevel != 0; },
    [](const collation4*, char* out, int width, const char* text, int length) {
      // Primary bytes: the text upper-cased; then one 0x01 per character.
      for (int i = 0; i < width; i++)
        out[i] = i < length ? static_cast<char>(std::toupper(static_cast<unsigned char>(text[i]))) : '\x01';
      return 0;
    },
    fakeCollation,
    [](const indexTag4* tag) { return reinterpret_cast<const fakeTag*>(tag)->options; },
};

class ExprFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(engine4start(&engine, engine4version), 0);
    // PEOPLE: NAME C(10), CITY C(8), AGE N(3), PRICE N(8,2), RATE F(6,2),
    // BORN D, MARRIED L, NOTES M.
    std::vector<fieldSpec> people = {{"NAME", 'C', 10, 0, 0},  {"CITY", 'C', 8, 0, 0},
                                     {"AGE", 'N', 3, 0, 0},    {"PRICE", 'N', 8, 2, 0},
                                     {"RATE", 'F', 6, 2, 0},   {"BORN", 'D', 8, 0, 0},
                                     {"MARRIED", 'L', 1, 0, 0}, {"NOTES", 'M', 10, 0, 0}};
    testkit::writeFile(dir.file("people.dbf"),
                       tableBytes(0xF5, people,
                                  {" ALICE     CITY0001 42   12.50  1.2519800115T         8",
                                   " bob       CITY0002 17   -2.50 -1.00        F          ",
                                   "*Carol     CITY0001 70    0.00  0.0020000229Y          "}));
    testkit::writeFile(dir.file("people.fpt"), memoBytes(memoText));
    // MONEY (format 30): NAME C(5), AMT Y, WHEN T, CNT I, RATIO B, OPT I
    // nullable, null flags.
    std::vector<fieldSpec> money = {{"NAME", 'C', 5, 0, 0},  {"AMT", 'Y', 8, 4, 0},
                                    {"WHEN", 'T', 8, 0, 0},  {"CNT", 'I', 4, 0, 0},
                                    {"RATIO", 'B', 8, 2, 0}, {"OPT", 'I', 4, 0, 2},
                                    {"_NullFlags", '0', 1, 0, 1}};
    testkit::writeFile(dir.file("money.dbf"),
                       tableBytes(0x30, money,
                                  {" ab   " + le64(125000) + le32(2451545) + le32(3600000) + le32(-5) +
                                       leDouble(2.5) + le32(7) + std::string(1, '\0'),
                                   " cd   " + le64(-15000) + le32(2451545) + le32(60000) + le32(3) +
                                       leDouble(-1.0) + le32(0) + std::string(1, '\1')}));
    table = table4open(&engine, dir.file("people.dbf").c_str());
    ASSERT_NE(table, nullptr) << engine.lastError << " at " << engine.lastErrorLocation;
    money30 = table4open(&engine, dir.file("money.dbf").c_str());
    ASSERT_NE(money30, nullptr) << engine.lastError << " at " << engine.lastErrorLocation;
    ASSERT_EQ(table4go(table, 1), 0);
    ASSERT_EQ(table4go(money30, 1), 0);
  }
  void TearDown() override {
    for (expression4* e : made) expression4free(e);
    engine4stop(&engine, true);
  }

  expression4* parse(const char* text, table4* on = nullptr) {
    expression4* e = expression4parse(on != nullptr ? on : table, text, nullptr);
    if (e != nullptr) made.push_back(e);
    return e;
  }

  // The parse error of text: the code left in the engine (then cleared).
  int parseError(const char* text, table4* on = nullptr, indexTag4* tag = nullptr) {
    expression4* e = expression4parse(on != nullptr ? on : table, text, tag);
    if (e != nullptr) made.push_back(e);
    const int code = engine.lastError;
    engine4errorSet(engine, 0);
    return e != nullptr ? 0 : code;
  }

  // The result bytes of an expression on the current record.
  std::string value(expression4* e) {
    const char* result = nullptr;
    const int length = expression4evaluate(e, &result);
    if (length < 0) return "<error " + std::to_string(length) + ">";
    return std::string(result, static_cast<size_t>(length));
  }

  // The result shown as text: C and D bytes as they are, numbers in their
  // shortest form, logicals as .T. / .F.
  std::string shown(expression4* e) {
    const std::string bytes = value(e);
    switch (expression4type(e)) {
      case 'n':
      case 'd': {
        double v;
        std::memcpy(&v, bytes.data(), sizeof v);
        char text[64];
        auto r = std::to_chars(text, text + sizeof text, v);
        return std::string(text, r.ptr);
      }
      case 'L': return bytes[0] != 0 ? ".T." : ".F.";
      default: return bytes;
    }
  }

  // Parses c.text against on (the people table when null) and checks its
  // type, length and value on record c.record.
  void expectValue(const valueCase& c, table4* on = nullptr) {
    SCOPED_TRACE(c.text);
    table4* t = on != nullptr ? on : table;
    ASSERT_EQ(table4go(t, c.record), 0);
    expression4* e = parse(c.text, t);
    ASSERT_NE(e, nullptr) << engine.lastError;
    EXPECT_EQ(expression4type(e), c.type);
    EXPECT_EQ(expression4length(e), c.length);
    EXPECT_EQ(shown(e), c.value);
  }

  std::string key(expression4* e) {
    const char* k = nullptr;
    const int length = expression4key(e, nullptr, &k);
    if (length < 0) return "<error>";
    return std::string(k, static_cast<size_t>(length));
  }

  engine4 engine{};
  testkit::TempDir dir;
  table4* table = nullptr;
  table4* money30 = nullptr;
  std::vector<expression4*> made;
};

}  // namespace expr4test

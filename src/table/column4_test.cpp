/*
 * These tests run the column4 functions on real table files and compare the stored bytes, the
 * return codes and the engine's last error. The first fixture creates a table, adds a record to
 * the file while the table is closed, and reopens it, so its tests start on record 1. The last
 * test writes a format-30 file byte by byte instead and opens that. Many calls leave an error in
 * the shared engine, so the tests check and clear it between steps.
 */
#include <gtest/gtest.h>

#include "engine/error4testing.h"
#include "table/table4_testkit.h"

using table4test::TableTest;

namespace {

class Fields : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    // Field numbers follow this order, and the lookup test relies on it: n62 is field 4, f is
    // field 9, and with twelve fields 13 is out of range.
    table4* t = create("fields", {{"c5", 'C', 5, 0}, {"n50", 'N', 5, 0}, {"n30", 'N', 3, 0}, {"n62", 'N', 6, 2},
                                  {"n82", 'N', 8, 2}, {"n52", 'N', 5, 2}, {"n20", 'N', 2, 0}, {"n42", 'N', 4, 2},
                                  {"f", 'F', 7, 1}, {"d", 'D', 0, 0}, {"l", 'L', 0, 0}, {"m", 'M', 0, 0}});
    ASSERT_NE(t, nullptr);
    table4close(t);
    // The record is added through the file's path, so this runs after the close and before the
    // reopen; table4go then has a record 1 to find.
    table4test::appendRaw(path("fields.dbf"), 1);
    table = table4open(&engine, path("fields").c_str());
    ASSERT_NE(table, nullptr);
    ASSERT_EQ(table4go(table, 1), 0);
  }
  column4* field(const char* name) { return table4field(table, name); }
  std::string text(const char* name) { return column4str(field(name)); }
  table4* table = nullptr;
};

TEST_F(Fields, AssignmentsAndTheirText) {
  // Numbers are right-aligned in the field's width. -999 needs four characters, so n30 fills with
  // stars, yet the long path returns 0 where the double path returns -440. In n42, -0.5 loses its
  // leading zero to fit as "-.50". The character field cuts 12.5 to 12 and the date field cuts
  // 2451545.9 to its whole day; day numbers of 0 or below store blanks.
  struct Case {
    const char* field;
    double value;
    bool asLong;
    int result;
    const char* stored;
  } cases[] = {
      {"n50", 42, true, 0, "   42"},        {"n50", -42, true, 0, "  -42"},
      {"n30", -999, true, 0, "***"},         {"n30", 999, true, 0, "999"},
      {"n62", 2.5, false, 0, "  2.50"},      {"n62", 2, true, 0, "  2.00"},
      {"n82", 3.14159, false, 0, "    3.14"}, {"n62", -0.5, false, 0, " -0.50"},
      {"n52", 0, false, 0, " 0.00"},         {"n20", 123, false, -440, "**"},
      {"n42", -0.5, false, 0, "-.50"},       {"n42", 0.05, false, 0, "0.05"},
      {"n42", -10, false, -440, "****"},     {"n62", 2.345, false, 0, "  2.35"},
      {"f", -12.26, false, 0, "  -12.3"},    {"c5", 12.5, false, 0, "   12"},
      {"d", 2451545, true, 0, "20000101"},   {"d", 0, true, 0, "        "},
      {"d", 2451545.9, false, 0, "20000101"}, {"d", -3, true, 0, "        "},
  };
  for (const Case& c : cases) {
    // An error left by the previous case must not be taken for this one's.
    engine4errorSet(engine, 0);
    column4* f = field(c.field);
    const int rc = c.asLong ? column4assignLong(f, static_cast<int32_t>(c.value)) : column4assignDouble(f, c.value);
    EXPECT_EQ(rc, c.result) << c.field << " " << c.value;
    EXPECT_EQ(engine.lastError, c.result);
    // The field is looked up again below, so the expected -440 is cleared first.
    engine4errorSet(engine, 0);
    EXPECT_EQ(text(c.field), c.stored) << c.field << " " << c.value;
  }
}

TEST_F(Fields, ReadingAsNumbersAndDates) {
  // Reading stops at the first character that cannot belong to the number, so "  1x2" gives 1.
  // Integers are cut toward zero: -2.75 gives -2. 1900 was not a leap year, so 19000229 is invalid
  // and reads as -1, while eight blanks read as 0.
  struct Case {
    const char* field;
    const char* stored;
    int32_t asLong;
    double asDouble;
  } cases[] = {
      {"n62", "  2.50", 2, 2.5},     {"n62", " -2.75", -2, -2.75}, {"n50", "     ", 0, 0},
      {"n50", "  1x2", 1, 1},        {"c5", "+17ab", 17, 17},      {"d", "        ", 0, 0},
      {"d", "20000229", 2451604, 2451604}, {"d", "19000229", -1, -1}, {"f", "   -.5 ", 0, -0.5},
  };
  for (const Case& c : cases) {
    // Text is stored without checking it against the field type; otherwise the invalid date could
    // not get in.
    ASSERT_EQ(column4assign(field(c.field), c.stored), 0);
    EXPECT_EQ(column4long(field(c.field)), c.asLong) << c.stored;
    EXPECT_DOUBLE_EQ(column4double(field(c.field)), c.asDouble) << c.stored;
  }
  // The date field still holds 19000229 from the loop's last date case.
  EXPECT_EQ(column4date(field("d")), -1);
}

TEST_F(Fields, TextCharsAndLogicals) {
  // Short text is padded with blanks to the field's width and long text is cut to it; both count
  // as success.
  EXPECT_EQ(column4assign(field("c5"), "abc"), 0);
  EXPECT_EQ(text("c5"), "abc  ");
  EXPECT_EQ(column4assign(field("c5"), "abcdefg"), 0);
  EXPECT_EQ(text("c5"), "abcde");
  EXPECT_EQ(column4assignChar(field("c5"), 'x'), 0);
  EXPECT_EQ(text("c5"), "x    ");
  for (char c : {'T', 't', 'Y', 'y'}) {
    ASSERT_EQ(column4assignChar(field("l"), c), 0);
    EXPECT_EQ(column4true(field("l")), 1);
  }
  for (char c : {'F', 'n', ' ', '?'}) {
    ASSERT_EQ(column4assignChar(field("l"), c), 0);
    EXPECT_EQ(column4true(field("l")), 0);
  }
  // A single character is accepted by the character and logical fields but refused by the numeric
  // one.
  expectRefused(engine, column4assignChar(field("n50"), '1'), e4parm);
  // Here the return value is -1 and not the error code, so the code is checked through lastError
  // on the next line.
  EXPECT_EQ(column4long(field("l")), -1);
  expectRefused(engine, engine.lastError, e4parm);
  expectRefused(engine, column4assignLong(field("l"), 1), e4parm);
  char out[4];
  // One of the four bytes goes to the terminating zero, so three characters are copied and
  // counted.
  EXPECT_EQ(column4copyOut(field("c5"), out, sizeof out), 3);
  EXPECT_STREQ(out, "x  ");
  EXPECT_EQ(column4copyOut(field("c5"), out, 0), 0);
}

TEST_F(Fields, LookupAndProperties) {
  EXPECT_EQ(table4fieldNumber(table, "n62"), 4);
  // Lookup ignores case and trailing blanks.
  EXPECT_EQ(table4fieldNumber(table, "N62   "), 4);
  EXPECT_EQ(table4fieldNumber(table, "nope"), e4fieldName);
  expectRefused(engine, engine.lastError, e4fieldName);
  // With this switch off, an unknown name still gives nullptr but leaves no error behind.
  engine.reportUnknownField = 0;
  EXPECT_EQ(table4field(table, "nope"), nullptr);
  EXPECT_EQ(engine.lastError, 0);
  EXPECT_EQ(table4fieldByNumber(table, 13), nullptr);
  expectRefused(engine, engine.lastError, e4parm);
  EXPECT_EQ(table4fieldByNumber(table, 0), nullptr);
  engine4errorSet(engine, 0);
  column4* f = field("f");
  // The field was created as 'F' but reports type 'N'.
  EXPECT_EQ(column4type(f), 'N');
  EXPECT_EQ(column4len(f), 7);
  EXPECT_EQ(column4decimals(f), 1);
  EXPECT_EQ(column4number(f), 9);
  EXPECT_EQ(column4table(f), table);
  EXPECT_EQ(column4type(field("m")), 'M');
}

TEST_F(Fields, MemoBuffers) {
  column4* m = field("m");
  EXPECT_EQ(column4memoLen(m), 0u);
  // An empty memo gives an empty string, not a null pointer.
  EXPECT_STREQ(column4memoPtr(m), "");
  EXPECT_EQ(column4memoAssign(m, "hello memo"), 0);
  EXPECT_TRUE(table->recordChanged);
  EXPECT_EQ(column4memoLen(m), 10u);
  char out[10];
  EXPECT_EQ(column4memoCopyOut(m, out, sizeof out), 9);  // a buffer of the memo's length
  EXPECT_STREQ(out, "hello mem");
  // The length is 128 bytes below 2^32 while the source holds only "x", so the call has to refuse
  // before it copies anything.
  expectRefused(engine, column4memoAssignBytes(m, "x", 0xFFFFFF80u), e4memory);
  // A field without memo buffer acts on its bytes.
  EXPECT_EQ(column4memoAssign(field("c5"), "zz"), 0);
  // The length is the field's full width of 5, not the two characters assigned.
  EXPECT_EQ(column4memoLen(field("c5")), 5u);
  EXPECT_EQ(text("c5"), "zz   ");
  // Moving on forgets the unwritten memo contents.
  table->recordChanged = false;
  // Even going to the record that is already current drops the memo contents.
  EXPECT_EQ(table4go(table, 1), 0);
  EXPECT_EQ(column4memoLen(m), 0u);
}

TEST_F(Fields, RequireLockToEditRefusesAssignments) {
  engine.requireLockToEdit = 1;
  expectRefused(engine, column4assign(field("c5"), "abc"), e4lock);
  expectRefused(engine, column4memoAssign(field("m"), "abc"), e4lock);
  // The field is still blank, so the refusal came before any byte was changed.
  EXPECT_EQ(text("c5"), "     ");
  engine.requireLockToEdit = 0;
}

// Format-30 fields, built as another program writes them (no binary flags).
class Format30Fields : public TableTest {};

TEST_F(Format30Fields, BinaryTypesBlankToZeroBytes) {
  // The 32-byte header is followed by one 32-byte descriptor per field, with the type at byte 11,
  // length at 16, decimals at 17 and flags at 18.
  std::string b(32, '\0');
  b[0] = 0x30;
  struct F {
    const char* name;
    char type;
    int length, decimals, flags;
  } fields[] = {{"I", 'I', 4, 0, 2}, {"T", 'T', 8, 0, 0}, {"Y", 'Y', 8, 4, 0}, {"B", 'B', 8, 2, 0},
                {"C", 'C', 3, 0, 0}, {"_NullFlags", '0', 1, 0, 5}};
  // Starts at 1 for the deletion mark in front of the fields; the six lengths add 32, so a record
  // is 33 bytes.
  int recordLength = 1;
  for (const F& f : fields) {
    std::string d(32, '\0');
    std::memcpy(d.data(), f.name, std::strlen(f.name));
    d[11] = f.type;
    d[16] = static_cast<char>(f.length);
    d[17] = static_cast<char>(f.decimals);
    d[18] = static_cast<char>(f.flags);
    b += d;
    recordLength += f.length;
  }
  // The extra 1 counts the 0x0D terminator, which is appended only below: 32 + 6 × 32 + 1 = 225.
  byte4putLe16(b.data() + 8, static_cast<uint16_t>(b.size() + 1));
  byte4putLe16(b.data() + 10, static_cast<uint16_t>(recordLength));
  byte4putLe32(b.data() + 4, 1);
  b += '\x0D';
  std::string record(static_cast<size_t>(recordLength), 'Q');  // garbage everywhere
  record[0] = ' ';
  // The last byte of the record is _NullFlags. Its lowest bit belongs to I, the only field whose
  // flags are 2.
  record[recordLength - 1] = '\x01';  // the integer field is null
  b += record;
  testkit::writeFile(path("f30.dbf"), b);
  table4* t = table4open(&engine, path("f30").c_str());
  ASSERT_NE(t, nullptr);
  // The count leaves out _NullFlags, although the next line still finds it by name as field 6.
  EXPECT_EQ(table4fieldCount(t), 5);
  EXPECT_EQ(table4fieldNumber(t, "_nullflags"), 6);
  // The blank record: zero bytes in binary fields, blanks in text.
  std::string blank(t->blankRecord, static_cast<size_t>(recordLength));
  // One deletion mark, 4 + 8 + 8 + 8 = 28 zero bytes, three blanks for C and one zero byte of null
  // flags make up the 33 bytes.
  EXPECT_EQ(blank, std::string(" ") + std::string(28, '\0') + "   " + std::string(1, '\0'));
  ASSERT_EQ(table4go(t, 1), 0);
  column4* i = table4field(t, "I");
  EXPECT_EQ(column4isNull(i), 1);
  EXPECT_EQ(column4isNull(table4field(t, "C")), 0);
  for (int j = 1; j <= 5; j++) {
    column4* f = table4fieldByNumber(t, j);
    ASSERT_EQ(column4blank(f), 0);
    // Built with an explicit length because the zero bytes would end a C string.
    const std::string bytes(column4ptr(f), static_cast<size_t>(column4len(f)));
    EXPECT_EQ(bytes, std::string(bytes.size(), f->type == 'C' ? ' ' : '\0')) << f->type;
  }
  EXPECT_EQ(column4isNull(i), 0);  // assigning clears the null bit
  EXPECT_EQ(column4long(i), 0);

  column4* y = table4field(t, "Y");
  EXPECT_EQ(column4assignCurrency(y, "12.5"), 0);
  EXPECT_EQ(column4currencyValue(y), 125000);
  EXPECT_STREQ(column4currency(y, 2), "12.50");
  EXPECT_EQ(column4long(y), 12);
  // Sixteen digits are allowed, but the scaled amount passes 2^63. The failed assignment leaves 0
  // in the field, not the old 12.5.
  EXPECT_EQ(column4assignCurrency(y, "9999999999999999"), -1);  // beyond the 64-bit range
  EXPECT_EQ(column4currencyValue(y), 0);
  // A double is rounded to four decimals, whereas currency4fromText refuses text with more than
  // four.
  EXPECT_EQ(column4assignDouble(y, -1.23456), 0);
  EXPECT_EQ(column4currencyValue(y), -12346);
  EXPECT_STREQ(column4currency(y, 4), "-1.2346");
  EXPECT_EQ(column4assignDouble(y, 1e20), -1);  // too wide for 20 characters
  EXPECT_EQ(column4currencyValue(y), 0);
  ASSERT_EQ(column4assignCurrency(y, "-922337203685477.5808"), 0);
  EXPECT_STREQ(column4currency(y, 4), "-922337203685477.5808");
  // Five decimals are refused here, while currency4toText would count them as four.
  EXPECT_EQ(column4currency(y, 5), nullptr);
  expectRefused(engine, engine.lastError, e4parm);

  column4* b8 = table4field(t, "B");
  EXPECT_EQ(column4assignLong(b8, -7), 0);
  EXPECT_DOUBLE_EQ(column4double(b8), -7.0);
  // Doubles are cut toward zero when read or stored as integers: 2.99 gives 2 and -3.9 gives -3.
  EXPECT_EQ(column4assignDouble(b8, 2.99), 0);
  EXPECT_EQ(column4long(b8), 2);
  EXPECT_EQ(column4assignDouble(i, -3.9), 0);
  EXPECT_EQ(column4long(i), -3);
  column4* ts = table4field(t, "T");
  // 3723000 ms is 01:02:03: 3600000 + 120000 + 3000.
  EXPECT_EQ(column4assignDatetime(ts, {2451545, 3723000}), 0);
  EXPECT_EQ(column4date(ts), 2451545);
  EXPECT_EQ(column4datetime(ts).ms, 3723000);
  expectRefused(engine, column4assignLong(ts, 5), e4parm);
  EXPECT_EQ(table4close(t), 0);
}

}  // namespace

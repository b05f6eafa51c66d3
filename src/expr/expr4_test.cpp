// Expressions compiled against real tables: results by type, length and
// value, the parser's error codes, keys and binding.

#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/error4testing.h"
#include "expr/expr4fixture.h"
#include "expr/key4.h"
#include "support/mem4.h"

using expr4test::ExprFixture;
using expr4test::nul;
using expr4test::valueCase;

TEST(ExprTable, HasEveryRowThenTheEndRow) {
  // The end row sits at index expression4rowCount, so the array holds one entry more than the
  // count and the loops over real rows stop before it.
  EXPECT_EQ(expression4operators[expression4rowCount].code, 0xFFFF);
  EXPECT_STREQ(expression4operators[23].name, "+");
  EXPECT_STREQ(expression4operators[72].name, "CHR");
  EXPECT_STREQ(expression4operators[107].name, "DESCEND");
  EXPECT_STREQ(expression4operators[114].name, "ASCEND");
  EXPECT_EQ(expression4operators[120].code, 430);
  for (int r = 0; r < expression4rowCount; r++) {
    EXPECT_NE(expression4operators[r].handler, nullptr) << r;
    // An unnamed row is an operand row or an overload of the row above.
    if (r >= expr4row::logicalFirst && expression4operators[r].name == nullptr) {
      // Below row 104 an unnamed row must share the code of the row above it, which makes it an
      // overload; from row 104 on a different code is accepted.
      EXPECT_TRUE(expression4operators[r].code == expression4operators[r - 1].code || r >= 104) << r;
    }
  }
}

// Ties the expr4row constants to the table's contents. Inserting or moving a row shifts each index
// behind it, and this list shows which constants no longer point at the operator they stand for.
TEST(ExprTable, EveryNamedRowHoldsItsOperator) {
  const struct {
    int row;
    const char* name;  // null for an operand row or an overload
    uint16_t code;
    char result;
    const char* args;
  } rows[] = {
      {expr4row::textField, nullptr, 0, 'C', ""},
      {expr4row::textFieldCopy, nullptr, 1, 'C', ""},
      {expr4row::logicalField, nullptr, 2, 'L', ""},
      {expr4row::dateFieldDays, nullptr, 3, 'd', ""},
      {expr4row::dateField, nullptr, 4, 'D', ""},
      {expr4row::numericFieldValue, nullptr, 5, 'n', ""},
      {expr4row::numericField, nullptr, 6, 'N', ""},
      {expr4row::currencyField, nullptr, 440, 'Y', ""},
      {expr4row::doubleField, nullptr, 441, 'n', ""},
      {expr4row::integerField, nullptr, 442, 'I', ""},
      {expr4row::dateTimeField, nullptr, 443, 'T', ""},
      {expr4row::integerFieldValue, nullptr, 444, 'n', ""},
      {expr4row::currencyFieldValue, nullptr, 445, 'n', ""},
      {expr4row::memoField, nullptr, 7, 'C', ""},
      {expr4row::numberConstant, nullptr, 8, 'n', ""},
      {expr4row::textConstant, nullptr, 9, 'C', ""},
      {expr4row::logicalFirst, ".TRUE.", 14, 'L', ""},
      {expr4row::notRow, ".NOT.", 18, 'L', "L"},
      {expr4row::binaryFirst, ".OR.", 20, 'L', "L"},
      {expr4row::orRow, ".OR.", 20, 'L', "L"},
      {expr4row::andRow, ".AND.", 22, 'L', "L"},
      {expr4row::concat, "+", 25, 'C', "CC"},
      {expr4row::concatSqueeze, nullptr, 25, 'C', "CC"},
      {expr4row::concatBlanks, "-", 30, 'C', "CC"},
      {expr4row::comparisonFirst, "#", 50, 'L', "CC"},
      {expr4row::greaterEqualText, ">=", 60, 'L', "CC"},
      {expr4row::greaterEqualText2, "=>", 60, 'L', "CC"},
      {expr4row::lessEqualText, "<=", 70, 'L', "CC"},
      {expr4row::lessEqualText2, "=<", 70, 'L', "CC"},
      {expr4row::greaterText, ">", 80, 'L', "CC"},
      {expr4row::lessText, "<", 90, 'L', "CC"},
      {expr4row::comparisonLast, nullptr, 90, 'L', "TT"},
      {expr4row::contains, "$", 110, 'L', "CC"},
      {expr4row::binaryLast, "$", 110, 'L', "CC"},
      {expr4row::functionFirst, "CHR", 120, 'C', "n"},
      {expr4row::dtosStored, "DTOS", 180, 'C', "D"},
      {expression4rowCount, nullptr, 0xFFFF, 0, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.row);
    // These two are assertions because the row indexes the array just below, and a bad value must
    // end the test first. The upper bound is inclusive since the list also names the end row.
    ASSERT_GE(r.row, 0);
    ASSERT_LE(r.row, expression4rowCount);
    const expression4operator& op = expression4operators[r.row];
    if (r.name == nullptr) {
      EXPECT_EQ(op.name, nullptr);
    } else {
      EXPECT_STREQ(op.name, r.name);
    }
    EXPECT_EQ(op.code, r.code);
    EXPECT_EQ(op.resultType, r.result);
    // strnlen keeps the read inside argTypes, so an array filled to its last byte without a
    // terminating NUL still compares correctly.
    EXPECT_EQ(std::string(op.argTypes, strnlen(op.argTypes, sizeof op.argTypes)), r.args);
  }
  // The groups the parser searches hold only what it looks for there.
  for (int r = expr4row::binaryFirst; r <= expr4row::binaryLast; r++)
    EXPECT_GT(expression4operators[r].priority, 0) << r;
  for (int r = expr4row::comparisonFirst; r <= expr4row::comparisonLast; r++)
    EXPECT_EQ(expression4operators[r].priority, 6) << r;
  // Functions carry priority 0 while the binary rows checked above are greater than 0, so the two
  // groups stay distinct by priority as well as by row range.
  for (int r = expr4row::functionFirst; r < expression4rowCount; r++)
    EXPECT_EQ(expression4operators[r].priority, 0) << r;
}

TEST_F(ExprFixture, ValuesByTypeLengthAndValue) {
  // The length is the declared width, which can exceed the text: TRIM(NAME) + CITY is 10 + 8 = 18
  // wide, but "ALICE" and "CITY0001" fill 13, leaving five NULs. Other worked values: 2 ^ 3 ^ 2
  // groups as (2 ^ 3) ^ 2 = 64, CHR(321) keeps 321 - 256 = 65, and STR(5, 5, 4) has room for just
  // three decimals in five characters.
  const valueCase cases[] = {
      // Names, constants and operators in any case.
      {"name", 'C', 10, "ALICE     "},
      {"Name", 'C', 10, "ALICE     "},
      {".t.", 'L', 4, ".T."},
      {".True. .and. .F.", 'L', 4, ".F."},
      {"substr(name, 2, 3)", 'C', 3, "LIC"},
      // Concatenation: "+" keeps blanks, "-" moves them behind the second.
      {"NAME + CITY + NAME", 'C', 28, "ALICE     CITY0001ALICE     "},
      {"NAME - CITY", 'C', 18, "ALICECITY0001     "},
      {"TRIM(NAME) + CITY", 'C', 18, "ALICECITY0001" + nul(5)},
      {"NOTES + 'x'", 'C', 1025, std::string(expr4test::memoText) + "x" + nul(1014)},
      {"[br] + \"x\" + ''", 'C', 3, "brx"},
      // Numeric and date conversions of fields.
      {"AGE * 2", 'n', 8, "84"},
      {"PRICE + RATE", 'n', 8, "13.75"},
      {"DTOS(BORN)", 'C', 8, "19800115"},
      {"DTOS(BORN + 30)", 'C', 8, "19800214"},
      {"DTOS(BORN - 15)", 'C', 8, "19791231"},
      {"BORN - STOD('19800101')", 'n', 8, "14"},
      {"YEAR(BORN) + MONTH(BORN) + DAY(BORN)", 'n', 8, "1996"},
      // Arithmetic: left association, power, division by zero, signs.
      {"8 - 2 - 1", 'n', 8, "5"},
      {"2 ^ 3 ^ 2", 'n', 8, "64"},
      {"2 ** 3 * 2", 'n', 8, "16"},
      {"7 / 0", 'n', 8, "0"},
      {"-2.5 + 1", 'n', 8, "-1.5"},
      {"1.2.3", 'n', 8, "1.2"},
      {"0 * -1 = 0 .AND. .NOT. 0 * -1 # 0", 'L', 4, ".T."},
      {"AGE>40.AND.AGE<50", 'L', 4, ".T."},
      // Blank dates in arithmetic.
      {"DTOS(BORN + 30)", 'C', 8, "        ", 2},
      {"BORN - STOD('20000101')", 'n', 8, "0", 2},
      {"DTOS(BORN)", 'C', 8, "        ", 2},
      // .NOT. scope and n-ary .AND.
      {".NOT. AGE > 50", 'L', 4, ".T."},
      {".NOT. MARRIED .OR. AGE > 40", 'L', 4, ".T."},
      {".NOT. (MARRIED .OR. AGE > 40)", 'L', 4, ".F."},
      {".NOT. .NOT. MARRIED", 'L', 4, ".T."},
      {"AGE > 18 .AND. AGE < 99 .AND. MARRIED", 'L', 4, ".T."},
      // SUBSTR, LEFT and RIGHT folding.
      {"SUBSTR(NAME, 2)", 'C', 0, ""},
      {"SUBSTR(NAME, 9, 5)", 'C', 2, "  "},
      {"LEFT(NAME, 2)", 'C', 2, "AL"},
      {"RIGHT('abcdef', 2)", 'C', 2, "ef"},
      {"RIGHT(CITY, 4)", 'C', 4, "0001"},
      {"RIGHT(TRIM(NAME), 2)", 'C', 2, "AL"},
      {"RIGHT('abc', 10)", 'C', 3, "abc"},
      // STR widths, decimals and asterisks.
      {"STR(3.14159, 6, 2)", 'C', 6, "  3.14"},
      {"STR(123456, 4)", 'C', 4, "****"},
      {"STR(5, 5, 4)", 'C', 5, "5.000"},
      {"STR(AGE)", 'C', 10, "        42"},
      {"STR(-0.5, 6, 2)", 'C', 6, " -0.50"},
      {"STR(2.7, -3)", 'C', 10, "         3"},
      {"STR(0 * -1, 4)", 'C', 4, "   0"},
      {"STR(1, 1, 3)", 'C', 1, "1"},
      // DTOC with one and two arguments.
      {"DTOC(BORN)", 'C', 8, "01/15/80"},
      {"DTOC(BORN, 1)", 'C', 8, "19800115"},
      {"DTOC(STOD('19981225'))", 'C', 8, "12/25/98"},
      {"DTOS(CTOD('12/25/98'))", 'C', 8, "20981225"},
      // A stray ")" ends the expression.
      {"AGE = 42) .AND. .F.", 'L', 4, ".T."},
      {"NAME, CITY", 'C', 10, "ALICE     "},
      // Text comparison by the shorter length and the ">"/"<" tie rule.
      {"NAME = 'AL'", 'L', 4, ".T."},
      {"NAME # 'AL'", 'L', 4, ".F."},
      {"'ab' = 'abc'", 'L', 4, ".T."},
      {"'abc' = 'ab'", 'L', 4, ".T."},
      {"'ab' < 'abc'", 'L', 4, ".T."},
      {"'abc' < 'ab'", 'L', 4, ".F."},
      {"'abc' > 'ab'", 'L', 4, ".T."},
      {"'ab' > 'abc'", 'L', 4, ".F."},
      {"'ab' >= 'abc'", 'L', 4, ".F."},
      {"'abc' => 'ab'", 'L', 4, ".T."},
      {"'ab' <= 'abc'", 'L', 4, ".T."},
      {"'abc' =< 'ab'", 'L', 4, ".F."},
      {"'abd' > 'abc'", 'L', 4, ".T."},
      // "$".
      {"'LIC' $ NAME", 'L', 4, ".T."},
      {"'ALICE TOO LONG' $ NAME", 'L', 4, ".F."},
      {"'' $ NAME", 'L', 4, ".T."},
      // CHR truncates and keeps the low 8 bits.
      {"CHR(65.9)", 'C', 1, "A"},
      {"CHR(321)", 'C', 1, "A"},
      {"CHR(-191)", 'C', 1, "A"},
      // IIF with every branch type.
      {"IIF(AGE > 18, 'adult', 'minor')", 'C', 5, "adult"},
      {"IIF(AGE > 50, 'adult', 'minor')", 'C', 5, "minor"},
      {"IIF(.T., 1, 2)", 'n', 8, "1"},
      {"DTOS(IIF(.F., BORN, BORN + 1))", 'C', 8, "19800116"},
      {"IIF(.F., .F., MARRIED)", 'L', 4, ".T."},
      // Functions over the record.
      {"UPPER(NAME)", 'C', 10, "BOB       ", 2},
      {"UPPER(CITY + 'ab')", 'C', 10, "CITY0001AB"},
      {"UPPER('ab' + CHR(0) + 'cd')", 'C', 5, std::string("AB\0cd", 5)},
      {"VAL('12.50')", 'n', 8, "12.5"},
      {"VAL(' -3x')", 'n', 8, "-3"},
      {"RECNO()", 'n', 8, "2", 2},
      {"RECCOUNT()", 'n', 8, "3"},
      {"DELETED()", 'L', 4, ".F."},
      {"DELETED()", 'L', 4, ".T.", 3},
      {"DEL()", 'C', 1, "*", 3},
      {"MARRIED", 'L', 4, ".T.", 3},
      {"ALLTRIM('  ab  ')", 'C', 6, "ab" + nul(4)},
      {"LTRIM('  ab')", 'C', 4, "ab" + nul(2)},
      {"NOTES", 'C', 1024, std::string(expr4test::memoText) + nul(1014)},
      {"NOTES", 'C', 1024, nul(1024), 2},
  };
  // expectValue moves the table to the case's record before it parses, so a case that names record
  // 2 or 3 doesn't affect the next one, and cases can be added or reordered freely.
  for (const valueCase& c : cases) expectValue(c);
}

TEST_F(ExprFixture, FormatThirtyFieldsConvertToNumbersAndCompare) {
  // Currency is a 64-bit integer scaled by 10000, so the stored 125000 is 12.5 and doubling it
  // gives 25. Fields taken unchanged keep their stored bytes, which is why AMT and WHEN are
  // compared with little-endian images, while arithmetic turns them into doubles.
  const valueCase cases[] = {
      {"AMT", 'Y', 8, expr4test::le64(125000)},
      {"AMT * 2", 'n', 8, "25"},
      {"AMT > AMT", 'L', 4, ".F."},
      {"CNT + 1", 'n', 8, "-4"},
      {"RATIO * 2", 'n', 8, "5"},
      {"OPT + CNT", 'n', 8, "2"},
      {"WHEN", 'T', 8, expr4test::le32(2451545) + expr4test::le32(3600000)},
      {"STR(AMT, 8, 2)", 'C', 8, "   12.50"},
  };
  for (const valueCase& c : cases) expectValue(c, money30);
  // The currency mark describes what the expression reads, not its result: AMT * 2 has type n, yet
  // it still reports currency.
  EXPECT_EQ(expression4hasCurrency(parse("AMT * 2", money30)), 1);
  EXPECT_EQ(expression4hasCurrency(parse("CNT * 2", money30)), 0);
}

TEST_F(ExprFixture, ThreeConditionsMakeOneAndInstruction) {
  expression4* e = parse("AGE > 1 .AND. AGE < 99 .AND. MARRIED .OR. .F.");
  ASSERT_NE(e, nullptr);
  // Keeps the last .AND. found, or -1 for none. If the chain were compiled as two nested pairs,
  // that last one would have two arguments and the count of 3 below would fail.
  int andRow = -1;
  for (int i = 0; i < e->itemCount; i++)
    if (e->items[i].row == expr4row::andRow) andRow = i;
  ASSERT_GE(andRow, 0);
  EXPECT_EQ(e->items[andRow].argCount, 3);
  // Instructions are in postfix order, operands before their operator, so the last item is the
  // outermost operation. Here it is .OR., taking the .AND. result and .F. as its two arguments.
  EXPECT_EQ(e->items[e->itemCount - 1].row, expr4row::orRow);
  EXPECT_EQ(e->items[e->itemCount - 1].argCount, 2);
  // ".NOT." before a field followed by ".AND." takes the field only.
  e = parse(".NOT. MARRIED .AND. AGE > 1");
  ASSERT_NE(e, nullptr);
  // Item 0 is MARRIED and .NOT. follows it directly. Had .NOT. covered the whole condition, the
  // AGE comparison and the .AND. would have come before it.
  EXPECT_EQ(e->items[1].row, expr4row::notRow);
}

TEST_F(ExprFixture, PendingValuesStopAtNineteen) {
  // Each IIF level keeps two values waiting; the innermost operand adds one
  // (19 in all) or two (20).
  std::string nineteen, twenty;
  // Each level opens an IIF whose third argument is left unfinished, so the condition and the
  // first branch of each level are still waiting when the innermost operand is reached: 9 * 2 =
  // 18.
  for (int i = 0; i < 9; i++) nineteen += "IIF(.T., 1, ";
  // Must be built while nineteen still holds just the open prefix; the following lines add its own
  // operand and closing brackets.
  twenty = nineteen + "1 + 1" + std::string(9, ')');
  nineteen += '1';
  nineteen.append(9, ')');
  EXPECT_EQ(parseError(nineteen.c_str()), 0);
  EXPECT_EQ(parseError(twenty.c_str()), -440);
}

TEST_F(ExprFixture, EveryParseErrorFromAMalformedText) {
  // These two strings are named variables because the table below stores their c_str() pointers,
  // which must stay valid until the loop has finished.
  const std::string longConstant = "'" + std::string(513, 'x') + "'";
  const std::string deepGroups = std::string(40, '(') + "1" + std::string(40, ')');
  // A non-null pointer that refers to the engine and not to a tag. It can serve only a row whose
  // parse doesn't look inside the tag.
  indexTag4* someTag = reinterpret_cast<indexTag4*>(&engine);
  const struct {
    const char* text;
    int code;
    indexTag4* tag = nullptr;
  } cases[] = {
      {"NOSUCH", -210},
      {"NAME + NOSUCH", -210},
      {"NOWHERE->NAME", -420},
      {"IIF(.T., 'a', 'bc')", -422},
      {"STR(AGE, AGE)", -425},
      {"SUBSTR(NAME, 1, AGE)", -425},
      {"UPPER(NAME, NAME)", -430},
      {"DATE(1)", -430},
      {"LEFT(NAME, -1)", -440},
      {"(AGE", -450},
      {"UPPER(NAME", -450},
      {"NAME + 1", -460},
      {"DTOS(AGE)", -460},
      {"FOO(1)", -470},
      {"SUBSTRINGX(NAME)", -470},
      {"AGE AGE", -480},
      {"AGE & 1", -480},
      // An argument always ends at the operator reader, which accepts only
      // ",", ")" or the end of text there: anything else after an argument
      // is a missing operator.
      {"UPPER(NAME NAME)", -480},
      {"SUBSTR(NAME 1, 2)", -480},
      {"ABCDEFGHIJK", -490},
      {"-AGE", -490},
      {"*", -490},
      {"", -490},
      {"'abc", -500},
      {"[abc", -500},
      {"PEOPLE->NAME = MONEY->NAME", -510, someTag},
      {longConstant.c_str(), -920},
      {deepGroups.c_str(), -920},
      {"DTOC(BORN, DTOS(BORN))", -950},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // parseError takes the code out of the engine and clears it, so a row isn't affected by the
    // error of the row before it.
    EXPECT_EQ(parseError(c.text, nullptr, c.tag), c.code);
  }
  // The parser returns a pointer, so a null text shows up as a null expression and the reason has
  // to be read from lastError.
  EXPECT_EQ(expression4parse(table, nullptr, nullptr), nullptr);
  expectRefused(engine, engine.lastError, e4parmNull);
  // An alias reaches the other table; an unknown alias before "." is a field.
  EXPECT_EQ(parseError("MONEY->NAME + PEOPLE.NAME"), 0);
  // The alias and the field are both written in lower case here, so this also checks that neither
  // lookup depends on case.
  EXPECT_EQ(parseError("money.cnt * 2"), 0);
  // An unknown field is this parser's error whatever reportUnknownField says.
  engine.reportUnknownField = 0;
  EXPECT_EQ(parseError("NOSUCH"), e4fieldName);
  engine.reportUnknownField = 1;
  // With reportErrors 0 nothing is recorded.
  engine.reportErrors = 0;
  // Calls the parser directly because parseError returns 0 both for a successful parse and for a
  // failure that recorded no code, and so couldn't tell the two apart.
  EXPECT_EQ(expression4parse(table, "NOSUCH", nullptr), nullptr);
  EXPECT_EQ(engine.lastError, 0);
}

TEST_F(ExprFixture, FieldsOfAnotherTableFollowItsRecord) {
  expression4* e = parse("MONEY->NAME + NAME");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(value(e), "ab   ALICE     ");
  // Moves the money table alone. The same compiled expression then gives the new MONEY name next
  // to the unchanged people name, without being parsed again.
  ASSERT_EQ(table4go(money30, 2), 0);
  EXPECT_EQ(value(e), "cd   ALICE     ");
}

TEST_F(ExprFixture, DescendAndAscendOrderEveryType) {
  // The first value is the smaller one: ASCEND keeps that order, DESCEND
  // reverses it.
  const struct {
    const char* small;
    const char* large;
    table4* on;
    int smallRecord, largeRecord;
  } pairs[] = {
      {"'ab'", "'ac'", table, 1, 1},
      {"NAME", "NAME", table, 1, 3},
      {"-2.5", "-1", table, 1, 1},
      {"-1", "0.5", table, 1, 1},
      {".F.", ".T.", table, 1, 1},
      {"STOD('19991231')", "STOD('20000101')", table, 1, 1},
      {"BORN", "BORN", table, 1, 3},
      {"PRICE", "PRICE", table, 2, 3},  // N field: -2.50, 0.00
      {"PRICE", "PRICE", table, 3, 1},  // 0.00, 12.50
      {"RATE", "RATE", table, 2, 1},    // -1.00, 1.25
      {"WHEN", "WHEN", money30, 2, 1},  // same day, 60000 and 3600000 ms
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(std::string(p.small) + " < " + p.large);
    // The four expressions are parsed before either table move. Where both sides have the same
    // text, as with BORN, the difference between them comes entirely from the record they are
    // evaluated on.
    expression4* a = parse(("ASCEND(" + std::string(p.small) + ")").c_str(), p.on);
    expression4* b = parse(("ASCEND(" + std::string(p.large) + ")").c_str(), p.on);
    expression4* da = parse(("DESCEND(" + std::string(p.small) + ")").c_str(), p.on);
    expression4* db = parse(("DESCEND(" + std::string(p.large) + ")").c_str(), p.on);
    ASSERT_TRUE(a && b && da && db) << engine.lastError;
    EXPECT_EQ(expression4type(a), 'C');
    EXPECT_EQ(expression4type(da), 'C');
    ASSERT_EQ(table4go(p.on, p.smallRecord), 0);
    // Both results for the smaller record are taken before the table moves on. value copies the
    // bytes into a string, which matters because evaluations share one work area in the engine.
    const std::string va = value(a), vda = value(da);
    ASSERT_EQ(table4go(p.on, p.largeRecord), 0);
    const std::string vb = value(b), vdb = value(db);
    // Keys being compared must have equal width, or the order could be decided by length instead
    // of by value. The string comparison below works on unsigned bytes, so 0x80 and above sort
    // after the lower ones.
    EXPECT_EQ(va.size(), vb.size());
    EXPECT_LT(va, vb);
    EXPECT_GT(vda, vdb);
  }
  ASSERT_EQ(table4go(table, 1), 0);
  // The explicit length keeps the three NUL bytes after the "1"; building the string from the bare
  // literal would stop at the first of them.
  EXPECT_EQ(value(parse("ASCEND(MARRIED)")), std::string("1\0\0\0", 4));
  // AGE is three characters wide and stored as " 42". The leading blank becomes a zero, so that
  // the result orders as digits.
  EXPECT_EQ(value(parse("ASCEND(AGE)")), "042");
  EXPECT_EQ(value(parse("ASCEND(BORN)")), "19800115");
  EXPECT_EQ(expression4length(parse("DESCEND(.T.)")), 4);
  // DESCEND of a number complements the number's key.
  char k[8];
  key4fromDouble(k, 2.5);
  std::string complemented(k, 8);
  // Inverting each byte reverses the order, since a smaller byte becomes a larger one: 0x00 turns
  // into 0xFF and 0x80 into 0x7F.
  for (char& c : complemented) c = static_cast<char>(~c);
  EXPECT_EQ(value(parse("DESCEND(2.5)")), complemented);
}

TEST_F(ExprFixture, RecnoFollowsTheTableLastBound) {
  // SetUp already has people.dbf open, so the engine must be told to accept a second open of the
  // same file.
  engine.refuseSecondOpen = 0;
  table4* second = table4open(&engine, dir.file("people.dbf").c_str());
  ASSERT_NE(second, nullptr) << engine.lastError;
  // The second table stands on record 3 and the first stays on record 1, so both RECNO() and NAME
  // reveal which table the expression is reading.
  ASSERT_EQ(table4go(second, 3), 0);
  expression4* e = parse("STR(RECNO(), 2) + NAME");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(value(e), " 1ALICE     ");
  ASSERT_EQ(expression4bind(e, second), 0);
  EXPECT_EQ(value(e), " 3Carol     ");
  ASSERT_EQ(expression4bind(e, table), 0);
  EXPECT_EQ(value(e), " 1ALICE     ");
  // A table whose fields lie elsewhere is refused and the binding kept.
  expectRefused(engine, expression4bind(e, money30), e4parm);
  // NAME is 10 wide in people and 5 in money, so expression4bind refuses in its checking pass.
  // That pass runs over the fields before the table or a record reference is changed, which leaves
  // nothing half bound.
  EXPECT_EQ(value(e), " 1ALICE     ");
}

TEST_F(ExprFixture, TypedViewsOfAResult) {
  const char* text = nullptr;
  EXPECT_EQ(expression4text(parse("NAME"), &text), 10);
  // The string is built from the returned length, because a result is a run of bytes for which no
  // terminating NUL is promised.
  EXPECT_EQ(std::string(text, 10), "ALICE     ");
  expectRefused(engine, expression4text(parse("AGE * 1"), &text), e4parm);
  EXPECT_EQ(expression4true(parse("AGE > 40")), 1);
  // A result that isn't logical gives an error code, not 0, so a caller must not treat every
  // nonzero return as true.
  expectRefused(engine, expression4true(parse("NAME")), e4result);
  EXPECT_EQ(expression4number(parse("'12.50'")), 12.5);
  EXPECT_EQ(expression4number(parse("AGE")), 42.0);
  EXPECT_EQ(expression4number(parse("BORN")), date4dayNumber("19800115"));
  // A logical result has no numeric view and falls to the default of 0.0, even for .T.; a failed
  // evaluation also gives 0.0, so the number alone doesn't show success.
  EXPECT_EQ(expression4number(parse(".T.")), 0.0);
  // Compiles to AGE, 10, 5, +, > as instructions 0 to 4. The sum at index 3 has a subtree of three
  // instructions, so evaluating that part starts at 3 + 1 - 3 = 1 and touches neither AGE nor the
  // comparison.
  expression4* part = parse("AGE > 10 + 5");
  const char* result = nullptr;
  // Instruction 2 is the constant 5; 3 the sum.
  ASSERT_EQ(expression4evaluatePart(part, 3, &result), 0);
  double v;
  // The result is a plain byte pointer with no promised alignment, so the double is copied out
  // instead of being read through a cast.
  std::memcpy(&v, result, 8);
  EXPECT_EQ(v, 15.0);
  EXPECT_STREQ(expression4source(part), "AGE > 10 + 5");
  EXPECT_STREQ(expression4source(nullptr), "");
  // A held error refuses evaluation.
  engine4errorSet(engine, e4data);
  // The held error is checked before an instruction runs, so even an expression that has just
  // evaluated without trouble is refused.
  expectRefused(engine, expression4evaluate(part, &result), e4errorHeld);
}

TEST_F(ExprFixture, KeysSortAsTheirValues) {
  // Each expression's key on the records in the order given must rise.
  const struct {
    const char* text;
    table4* on;
    int records[3];
  } cases[] = {
      {"PRICE", table, {2, 3, 1}},          // N field: -2.50, 0.00, 12.50
      {"AGE * -1", table, {3, 1, 2}},       // -70, -42, -17
      {"BORN", table, {2, 1, 3}},           // blank, 1980, 2000
      {"AMT", money30, {2, 1, 0}},          // currency -1.5, 12.5
      {"AMT * 1", money30, {2, 1, 0}},      // as currency from a double
      {"CNT", money30, {1, 2, 0}},          // integers -5, 3
      {"WHEN", money30, {2, 1, 0}},         // date-times by milliseconds
      {"RATIO", money30, {2, 1, 0}},        // doubles -1.0, 2.5
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    expression4* e = parse(c.text, c.on);
    ASSERT_NE(e, nullptr) << engine.lastError;
    std::string previous;
    for (int r : c.records) {
      // Zero pads the lists for the money table, which has two records. Skipping it leaves
      // previous untouched.
      if (r == 0) continue;
      ASSERT_EQ(table4go(c.on, r), 0);
      const std::string k = key(e);
      // A key has the fixed width announced for its expression whatever the record holds, blank
      // dates included.
      EXPECT_EQ(static_cast<int>(k.size()), expression4keyLength(e));
      if (!previous.empty()) {
        EXPECT_LT(previous, k) << "record " << r;
      }
      previous = k;
    }
  }
  ASSERT_EQ(table4go(table, 1), 0);
  // The key of a logical is the single character T, although its evaluated result is four bytes
  // long.
  EXPECT_EQ(key(parse("MARRIED")), "T");
  EXPECT_EQ(key(parse("NAME")), "ALICE     ");
  // 0 * -1 is negative zero in floating point. Its key must be that of plain zero, or two equal
  // numbers would land at different places in an index.
  EXPECT_EQ(key(parse("0 * -1")), std::string("\x80\0\0\0\0\0\0\0", 8));
}

TEST_F(ExprFixture, NullableFieldKeysCarryAMarker) {
  expression4* e = parse("OPT", money30);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(expression4nullable(e, 0), 1);
  EXPECT_EQ(expression4keyLength(e), 5);
  EXPECT_EQ(expression4nullable(e, 1), 0);
  const std::string present = key(e);
  // One marker byte 0x80 comes first, then the integer with its high byte first and its sign bit
  // flipped: 7 becomes 80 00 00 07. The flip puts negative integers below positive ones.
  EXPECT_EQ(present, std::string("\x80\x80\0\0\x07", 5));
  ASSERT_EQ(table4go(money30, 2), 0);
  // With 1 as the second argument the question is whether the current record's value is null, so
  // the answer changes with the move; with 0 it is whether the expression can be null at all.
  EXPECT_EQ(expression4nullable(e, 1), 1);
  const std::string null = key(e);
  // A null clears the marker and the value bytes alike, so it differs from a stored zero, whose
  // marker would still be 0x80.
  EXPECT_EQ(null, std::string(5, '\0'));
  EXPECT_LT(null, present);  // nulls sort first
  EXPECT_EQ(expression4nullable(parse("CNT", money30), 0), 0);
}

TEST_F(ExprFixture, EvaluationAllocatesNothing) {
  expression4* e = parse("AGE > 50 .AND. CITY = \"CITY0001\"");
  expression4* k = parse("UPPER(TRIM(NAME)) + DTOS(BORN + 1) + STR(PRICE, 8, 2)");
  ASSERT_TRUE(e && k);
  int matches = 0;
  for (int round = 0; round < 50; round++) {
    for (int r = 1; r <= 3; r++) {
      ASSERT_EQ(table4go(table, r), 0);
      // Counted after the move, so whatever table4go allocates is left out and just the two
      // evaluations are measured. They can run without allocating because the parser has already
      // sized the engine's work area.
      const long atMove = mem4allocations();
      matches += expression4true(e);
      const char* key = nullptr;
      EXPECT_GT(expression4key(k, nullptr, &key), 0);
      EXPECT_EQ(mem4allocations(), atMove);
    }
  }
  EXPECT_EQ(matches, 50);  // record 3 only: age 70 in CITY0001
}

TEST_F(ExprFixture, FailedAllocationLeavesTheEngineUsable) {
  // Fails the first, second and third allocation in turn. A parse that makes fewer than n
  // allocations succeeds, so both outcomes are accepted.
  for (long n = 1; n <= 3; n++) {
    mem4failNth(n);
    expression4* e = expression4parse(table, "UPPER(NAME) + CITY + STR(AGE, 30)", nullptr);
    // Switched off before the outcome is examined, so that the failure can't strike the checks or
    // the next parse.
    mem4failNth(0);
    if (e == nullptr) {
      expectRefused(engine, engine.lastError, e4memory);
    } else {
      // This expression came straight from the parser and isn't in made, so TearDown won't free
      // it.
      expression4free(e);
    }
  }
  expression4* e = parse("UPPER(NAME) + CITY + STR(AGE, 30)");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(value(e).substr(0, 18), "ALICE     CITY0001");
}

using expr4test::fakeOps;
using expr4test::fakeTag;

TEST_F(ExprFixture, TagExpressionsFollowTheTagsCollationAndOptions) {
  // The operations are set without naming an engine, so they outlast this fixture and have to be
  // taken out again at the end of the test.
  expression4setIndexOps(&fakeOps);
  fakeTag plain{0, 0}, general{1, 0}, noNulls{0, 4};
  // Tags are opaque here: the fakeTag is passed as an indexTag4 pointer and cast back inside
  // fakeOps. Successful parses go into made, so TearDown frees them.
  auto parseFor = [&](const char* text, fakeTag& tag, table4* on) {
    expression4* e = expression4parse(on, text, reinterpret_cast<indexTag4*>(&tag));
    if (e != nullptr) made.push_back(e);
    return e;
  };
  auto keyFor = [&](expression4* e, fakeTag& tag) {
    const char* k = nullptr;
    const int length = expression4key(e, reinterpret_cast<indexTag4*>(&tag), &k);
    // A negative length is an error code; converting it to size_t would ask for an enormous
    // string, so it becomes a text that matches no expected key.
    return length < 0 ? std::string("<error>") : std::string(k, static_cast<size_t>(length));
  };
  // A memo is 240 bytes wide in a tag expression.
  EXPECT_EQ(expression4length(parseFor("NOTES", plain, table)), 240);
  // TRIM under a single-byte collation: the key ends in blanks, not NULs.
  expression4* trimmed = parseFor("TRIM(NAME) + 'x'", plain, table);
  ASSERT_NE(trimmed, nullptr);
  // NAME and the constant give a width of 10 + 1 = 11. "ALICEx" fills six bytes and the remaining
  // five are blanks.
  EXPECT_EQ(keyFor(trimmed, plain), "ALICEx     ");
  // Without a tag the NULs stay.
  expression4* untagged = parse("TRIM(NAME) + 'x'");
  EXPECT_EQ(key(untagged), "ALICEx" + std::string(5, '\0'));
  // Two-level keys are twice as wide and built by the collation.
  expression4* twoLevel = parseFor("TRIM(CITY)", general, table);
  ASSERT_NE(twoLevel, nullptr);
  EXPECT_EQ(expression4keyLength(twoLevel), 16);
  EXPECT_EQ(keyFor(twoLevel, general), "CITY0001" + std::string(8, '\x01'));
  // The options bit drops the null marker of a nullable field.
  expression4* opt = parseFor("OPT", noNulls, money30);
  ASSERT_NE(opt, nullptr);
  EXPECT_EQ(expression4nullable(opt, 0), 0);
  // Four bytes are the integer alone; with the marker the same field's key takes five.
  EXPECT_EQ(expression4keyLength(opt), 4);
  expression4setIndexOps(nullptr);
}

// The functions that tags written by other xBase programs use (LOWER,
// RTRIM, STRZERO, PADL, PADR, EMPTY): their values, widths and parse errors,
// checked against the other program itself (hbpeer evaluates them in FOR
// conditions and index keys) where it can run.

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "expr/expr4fixture.h"
#include "table/date4.h"

using expr4test::ExprFixture;
using expr4test::nul;
using expr4test::fakeOps;
using expr4test::fakeTag;
using expr4test::valueCase;

namespace {

std::string withoutTrailingNuls(std::string text) {
  while (!text.empty() && text.back() == '\0') text.pop_back();
  return text;
}

// The bytes of text as an expression of the other program: quoted runs of
// printable characters and CHR() for the rest, joined by "+".
std::string peerLiteral(const std::string& text) {
  std::string out, run;
  auto flush = [&] {
    if (run.empty()) return;
    out += (out.empty() ? "\"" : "+\"") + run + "\"";
    run.clear();
  };
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 32 && b < 127 && c != '"') {
      run += c;
    } else {
      flush();
      out += (out.empty() ? "CHR(" : "+CHR(") + std::to_string(b) + ")";
    }
  }
  flush();
  return out.empty() ? "\"\"" : out;
}

// The record numbers of lines of `order` output.
std::vector<int> recordList(const std::string& out) {
  std::vector<int> records;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    if (end > at) records.push_back(std::stoi(out.substr(at, end - at)));
    at = end + 1;
  }
  return records;
}

// The other program's view of a table: tag X on expression (and condition)
// built in its production index, then the records in tag order. Empty with
// the failure in *error when it refuses.
std::vector<int> peerOrder(const std::string& table, const std::string& expression,
                           const std::string& condition, std::string* error) {
  std::vector<std::string> args = {"index", table, "X", expression};
  if (!condition.empty()) args.push_back("for=" + condition);
  std::string out, err;
  if (testkit::runHbpeer(args, out, &err) != 0) {
    *error = err;
    return {};
  }
  if (testkit::runHbpeer({"order", table, "X"}, out, &err) != 0) {
    *error = err;
    return {};
  }
  return recordList(out);
}

// Where the other program finds condition true: the records in record order.
std::vector<int> peerWhere(const std::string& table, const std::string& condition,
                           std::string* error) {
  return peerOrder(table, "RECNO()", condition, error);
}

}  // namespace

TEST_F(ExprFixture, FunctionsOfOtherProgramsGiveTheirValues) {
  const valueCase cases[] = {
      // LOWER: ASCII letters up to the first NUL, the width unchanged.
      {"LOWER(NAME)", 'C', 10, "alice     "},
      {"LOWER('AbC' + CHR(0) + 'D')", 'C', 5, std::string("abc\0D", 5), 1, false},
      {"LOWER(TRIM(NAME)) + 'x'", 'C', 11, "alicex" + nul(5)},
      {"LOWER(CHR(196)) + UPPER(CHR(228))", 'C', 2, "\xC4\xE4"},
      // RTRIM is TRIM: trailing blanks go, the width stays (NUL-padded).
      {"RTRIM(NAME)", 'C', 10, "ALICE" + nul(5)},
      {"RTRIM(NAME) + CITY", 'C', 18, "ALICECITY0001" + nul(5)},
      {"RTRIM('  a  ')", 'C', 5, "  a" + nul(2)},
      {"RTRIM('a' + CHR(9))", 'C', 2, "a\t"},
      // STRZERO: STR with zeros for the leading blanks, the sign in front.
      {"STRZERO(PRICE, 8, 2)", 'C', 8, "00012.50"},
      {"STRZERO(PRICE, 8, 2)", 'C', 8, "-0002.50", 2},
      {"STRZERO(PRICE, 8, 2)", 'C', 8, "00000.00", 3},
      {"STRZERO(-5, 5)", 'C', 5, "-0005"},
      {"STRZERO(-0.5, 5, 1)", 'C', 5, "-00.5"},
      {"STRZERO(-12, 3)", 'C', 3, "-12"},
      {"STRZERO(-123, 3)", 'C', 3, "***"},
      {"STRZERO(123456, 4)", 'C', 4, "****"},
      {"STRZERO(5)", 'C', 10, "0000000005"},
      {"STRZERO(5, -2)", 'C', 10, "0000000005"},
      {"STRZERO(0 * -1, 3)", 'C', 3, "000"},
      {"STRZERO(AGE * 10, 6)", 'C', 6, "000420"},
      // STR's rounding holds: a half is rounded to even (the other program
      // rounds it away from zero: "0003").
      {"STRZERO(2.5, 4)", 'C', 4, "0002", 1, false},
      {"STRZERO(-1.25, 6, 1)", 'C', 6, "-001.2", 1, false},
      // Without a width STR's default of 10 holds, also for a field (the
      // other program takes a field's own width: "042").
      {"STRZERO(AGE)", 'C', 10, "0000000042", 1, false},
      // PADL and PADR: the text (up to its first NUL) cut to the width from
      // its start, or filled to it; the fill is a blank, or the first
      // character of the fill text (NUL for an empty one).
      {"PADL(TRIM(NAME), 8)", 'C', 8, "   ALICE"},
      {"PADR(TRIM(NAME), 8, '*')", 'C', 8, "ALICE***"},
      {"PADL(TRIM(NAME), 3)", 'C', 3, "ALI"},
      {"PADR(NAME, 3)", 'C', 3, "ALI"},
      {"PADL(ALLTRIM('  ab  '), 6, 'xy')", 'C', 6, "xxxxab"},
      {"PADR(LTRIM('  ab'), 5, '0')", 'C', 5, "ab000"},
      // LTRIM takes blanks (and NULs) only; the other program also takes
      // tabs, carriage returns and line feeds.
      {"PADR(LTRIM(CHR(9) + 'a'), 3)", 'C', 3, "\ta ", 1, false},
      {"PADL('ab', 4, '')", 'C', 4, std::string("\0\0ab", 4)},
      {"PADR(NAME, 12)", 'C', 12, "bob         ", 2},
      {"PADR(NAME, 12) + CITY", 'C', 20, "ALICE       CITY0001"},
      {"PADL(NAME, 0) + 'x'", 'C', 1, "x"},
      {"PADL(NAME, -2) + 'x'", 'C', 1, "x"},
      {"PADL(NOTES, 12)", 'C', 12, "  Hello memo"},
      {"PADL(UPPER(CITY), 10, '-') + PADR(RTRIM(NAME), 7, '.')", 'C', 17, "--CITY0001ALICE.."},
      // EMPTY of every type.
      {"EMPTY(NAME)", 'L', 4, ".F."},
      {"EMPTY('  ')", 'L', 4, ".T."},
      {"EMPTY('')", 'L', 4, ".T."},
      {"EMPTY(CHR(9) + CHR(13) + CHR(10) + ' ')", 'L', 4, ".T."},
      {"EMPTY(CHR(11))", 'L', 4, ".F."},
      {"EMPTY(CHR(12))", 'L', 4, ".F."},
      {"EMPTY(TRIM(SUBSTR(NAME, 6, 5)))", 'L', 4, ".T."},
      {"EMPTY(ALLTRIM(CITY))", 'L', 4, ".F."},
      // A NUL ends a text here, so a lone NUL is empty (not so for the
      // other program, whose texts have no such end).
      {"EMPTY(CHR(0))", 'L', 4, ".T.", 1, false},
      {"EMPTY(AGE)", 'L', 4, ".F."},
      {"EMPTY(PRICE)", 'L', 4, ".T.", 3},
      {"EMPTY(RATE)", 'L', 4, ".F.", 2},
      {"EMPTY(0 * -1)", 'L', 4, ".T."},
      {"EMPTY(BORN)", 'L', 4, ".F."},
      {"EMPTY(BORN)", 'L', 4, ".T.", 2},
      // A blank date plus days stays blank here; the other program counts
      // from its day zero.
      {"EMPTY(BORN + 1)", 'L', 4, ".T.", 2, false},
      {"EMPTY(STOD(''))", 'L', 4, ".T."},
      {"EMPTY(DATE())", 'L', 4, ".F."},
      {"EMPTY(MARRIED)", 'L', 4, ".F."},
      {"EMPTY(MARRIED)", 'L', 4, ".T.", 2},
      {"EMPTY(AGE > 50)", 'L', 4, ".T."},
      {"EMPTY(NOTES)", 'L', 4, ".F."},
      {"EMPTY(NOTES)", 'L', 4, ".T.", 2},
      {"EMPTY(DTOS(BORN))", 'L', 4, ".T.", 2},
      {"empty(name) .OR. lower(rtrim(name)) = 'bob'", 'L', 4, ".T.", 2},
  };
  for (const valueCase& c : cases) expectValue(c);
  // The currency, date-time, integer and double fields of format 30.
  const valueCase thirty[] = {
      {"EMPTY(AMT)", 'L', 4, ".F."},  {"EMPTY(WHEN)", 'L', 4, ".F."},
      {"EMPTY(CNT)", 'L', 4, ".F."},  {"EMPTY(RATIO)", 'L', 4, ".F."},
      {"EMPTY(AMT * 0)", 'L', 4, ".T."},
      {"STRZERO(AMT, 8, 2)", 'C', 8, "00012.50"},
      {"STRZERO(CNT, 4)", 'C', 4, "-005"},
  };
  for (const valueCase& c : thirty) expectValue(c, money30);

  // The other program finds the same values on the same records.
  if (testkit::hbpeerPath().empty()) GTEST_SKIP() << "the other xBase program cannot run here";
  const std::string peer = dir.file("peer.dbf");
  testkit::writeFile(peer, testkit::readFile(dir.file("people.dbf")));
  testkit::writeFile(dir.file("peer.fpt"), testkit::readFile(dir.file("people.fpt")));
  for (const valueCase& c : cases) {
    SCOPED_TRACE(c.text);
    const std::string text = std::string("(") + c.text + ")";
    std::string condition;
    if (c.type == 'L')
      condition = c.value == ".T." ? text : ".NOT. " + text;
    else
      condition = text + " == " + peerLiteral(withoutTrailingNuls(c.value));
    std::string error;
    const std::vector<int> where = peerWhere(peer, condition, &error);
    EXPECT_TRUE(error.empty()) << condition << ": " << error;
    const bool found = std::find(where.begin(), where.end(), c.record) != where.end();
    EXPECT_EQ(found, c.peerAgrees) << condition;
  }
}

TEST_F(ExprFixture, FunctionsOfOtherProgramsRefuseMalformedCalls) {
  const struct {
    const char* text;
    int code;
  } cases[] = {
      // Functions still unknown fail as any unknown function does.
      {"LEN(NAME)", e4exprFunction},
      {"PADC(NAME, 12)", e4exprFunction},
      {"STRTRAN(NAME, 'A', 'B')", e4exprFunction},
      {"PADL(NAME)", e4exprArgCount},
      {"PADR(NAME, 3, 'a', 1)", e4exprArgCount},
      {"EMPTY()", e4exprArgCount},
      {"EMPTY(NAME, NAME)", e4exprArgCount},
      {"LOWER(NAME, 1)", e4exprArgCount},
      {"RTRIM()", e4exprArgCount},
      {"PADL(NAME, AGE)", e4exprNotConstant},
      {"PADL(NAME, 3, CITY)", e4exprNotConstant},
      {"PADR(NAME, 3, 4)", e4exprNotConstant},
      {"PADR(NAME, 'a')", e4exprNotConstant},
      {"STRZERO(AGE, AGE)", e4exprNotConstant},
      {"STRZERO(AGE, 5, AGE)", e4exprNotConstant},
      {"LOWER(AGE)", e4exprType},
      {"RTRIM(BORN)", e4exprType},
      {"PADL(AGE, 3)", e4exprType},
      {"STRZERO(NAME)", e4exprType},
      {"PADL(NAME, 2000000)", e4exprOverflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseError(c.text), c.code);
  }
}

TEST_F(ExprFixture, FunctionsOfOtherProgramsKeepFixedKeyWidths) {
  // A tag's keys all have one width, fixed when its expression is parsed:
  // the TRIM family keeps its argument's width and its keys end in blanks
  // under a single-byte collation, so RTRIM(NAME) keys as NAME does and
  // ALLTRIM moves the text to the front of the same width.
  expression4setIndexOps(&fakeOps);
  fakeTag plain{0, 0};
  const struct {
    const char* text;
    int width;
    std::string key;
    int record = 1;
  } cases[] = {
      {"RTRIM(NAME)", 10, "ALICE     "},
      {"RTRIM(NAME) + CITY", 18, "ALICECITY0001     "},
      {"ALLTRIM('  ab ')", 5, "ab   "},
      {"LTRIM('  ab')", 4, "ab  "},
      {"LOWER(RTRIM(NAME)) + 'x'", 11, "alicex     "},
      {"PADL(TRIM(NAME), 12)", 12, "       ALICE"},
      {"PADR(RTRIM(NAME), 4)", 4, "ALIC"},
      {"PADR(TRIM(NAME), 7, '_')", 7, "ALICE__"},
      {"STRZERO(PRICE, 8, 2)", 8, "-0002.50", 2},
      {"EMPTY(NAME)", 1, "F"},
      {"EMPTY(BORN)", 1, "T", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ASSERT_EQ(table4go(table, c.record), 0);
    expression4* e = expression4parse(table, c.text, reinterpret_cast<indexTag4*>(&plain));
    ASSERT_NE(e, nullptr) << engine.lastError;
    made.push_back(e);
    EXPECT_EQ(expression4keyLength(e), c.width);
    const char* k = nullptr;
    const int length = expression4key(e, reinterpret_cast<indexTag4*>(&plain), &k);
    ASSERT_EQ(length, c.width);
    EXPECT_EQ(std::string(k, static_cast<size_t>(length)), c.key);
  }
  expression4setIndexOps(nullptr);
}

namespace {

// A table of varied records for comparing walks: names with leading
// blanks, mixed case, empty and full-width ones; codes of digits with and
// without leading blanks; numbers negative, zero, fractional and too wide
// for some widths; blank and set dates; true, false and blank logicals.
std::string walkTable(int records) {
  const char* const names[] = {"Keller",      "keller", "  Novak", "ortiz", "QUINN",
                               "",            "Adler",  "  adler", "Hayes-Smith",
                               "abcdefghijkl", "Imai",  " Vance",  "lund",  "Zed", "a"};
  const int nameCount = static_cast<int>(std::size(names));
  const int32_t firstDay = date4dayNumber("19950301");
  std::vector<std::string> rows;
  for (int i = 1; i <= records; i++) {
    std::string name = names[(i * 7) % nameCount];
    if (i % 4 != 2) name += std::to_string(i % 10);
    name.resize(12, ' ');
    std::string code = std::to_string((i * 31) % 997);
    if (i % 4 == 0) code = "  " + code;
    code.resize(6, ' ');
    double qty = ((i * 53) % 400) / 4.0 - 20;
    if (i % 17 == 0) qty = 0;
    if (i % 29 == 0) qty = 1234567.25;
    char number[32];
    std::snprintf(number, sizeof number, "%10.2f", qty);
    char seen[9] = "        ";
    if (i % 5 != 0) date4fromDayNumber(firstDay + i * 41, seen);
    const char ok = i % 9 == 0 ? ' ' : (i % 4 == 1 ? 'T' : 'F');
    rows.push_back(" " + name + code + number + std::string(seen, 8) + ok);
  }
  return expr4test::tableBytes(0x03,
                               {{"NAME", 'C', 12, 0, 0},
                                {"CODE", 'C', 6, 0, 0},
                                {"QTY", 'N', 10, 2, 0},
                                {"SEEN", 'D', 8, 0, 0},
                                {"OK", 'L', 1, 0, 0}},
                               rows);
}

}  // namespace

TEST_F(ExprFixture, TagsOnFunctionsOfOtherProgramsWalkInTheirOrder) {
  if (testkit::hbpeerPath().empty()) GTEST_SKIP() << "the other xBase program cannot run here";
  const int records = 150;
  const std::string bytes = walkTable(records);
  testkit::writeFile(dir.file("walk.dbf"), bytes);
  table4* walk = table4open(&engine, dir.file("walk.dbf").c_str());
  ASSERT_NE(walk, nullptr) << engine.lastError;
  expression4setIndexOps(&fakeOps);
  fakeTag plain{0, 0};
  auto* tag = reinterpret_cast<indexTag4*>(&plain);

  // Key expressions: our keys of every record, sorted (equal keys by
  // record number, as the other program keeps them), against its tag order.
  // The TRIM family has a fixed width only inside PADL and PADR there: it
  // takes a key's width from a blank record, so TRIM(NAME) alone cannot be
  // indexed by it at all.
  const char* const keys[] = {
      "LOWER(NAME)",
      "LOWER(NAME) + CODE",
      "PADL(RTRIM(NAME), 14)",
      "PADR(ALLTRIM(NAME), 12, '*')",
      "PADL(ALLTRIM(CODE), 8, '0')",
      "PADR(LOWER(LTRIM(NAME)), 5)",
      "PADL(TRIM(NAME), 6) + DTOS(SEEN)",
      "STRZERO(QTY, 10, 2)",
      "STRZERO(QTY, 9, 2)",
      "STRZERO(QTY * 4, 8)",
      "STRZERO(VAL(CODE), 5)",
      "IIF(EMPTY(SEEN), '0', '1') + DTOS(SEEN)",
      "IIF(EMPTY(ALLTRIM(NAME)), 'zzz', LOWER(LEFT(NAME, 3)))",
      "EMPTY(NAME)",
      "EMPTY(QTY)",
      "EMPTY(SEEN)",
      "EMPTY(OK)",
  };
  for (const char* text : keys) {
    SCOPED_TRACE(text);
    expression4* e = expression4parse(walk, text, tag);
    ASSERT_NE(e, nullptr) << engine.lastError;
    made.push_back(e);
    std::vector<std::pair<std::string, int>> ours;
    for (int r = 1; r <= records; r++) {
      ASSERT_EQ(table4go(walk, r), 0);
      const char* k = nullptr;
      const int length = expression4key(e, tag, &k);
      ASSERT_EQ(length, expression4keyLength(e));
      ours.emplace_back(std::string(k, static_cast<size_t>(length)), r);
    }
    std::sort(ours.begin(), ours.end());
    std::vector<int> ourOrder;
    for (const auto& entry : ours) ourOrder.push_back(entry.second);
    const std::string copy = dir.file("walkpeer.dbf");
    testkit::writeFile(copy, bytes);
    std::remove(dir.file("walkpeer.cdx").c_str());
    std::string error;
    const std::vector<int> theirs = peerOrder(copy, text, "", &error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(ourOrder, theirs);
  }

  // Conditions: the records where ours holds against the other program's
  // filtered tag.
  const char* const conditions[] = {
      "EMPTY(NAME)",
      ".NOT. EMPTY(LTRIM(NAME))",
      "EMPTY(QTY) .OR. EMPTY(SEEN)",
      "EMPTY(OK) .AND. .NOT. EMPTY(CODE)",
      "PADR(LOWER(TRIM(NAME)), 6) = 'keller'",
      "STRZERO(QTY, 9, 2) = '-'",
      "STRZERO(QTY, 9, 2) = '*'",
      "PADL(ALLTRIM(CODE), 6, '0') = '0000'",
      "LOWER(NAME) = UPPER(NAME)",
      "EMPTY(RTRIM(NAME) + LTRIM(SUBSTR(CODE, 6, 1)))",
  };
  for (const char* text : conditions) {
    SCOPED_TRACE(text);
    expression4* e = parse(text, walk);
    ASSERT_NE(e, nullptr) << engine.lastError;
    std::vector<int> ours;
    for (int r = 1; r <= records; r++) {
      ASSERT_EQ(table4go(walk, r), 0);
      if (expression4true(e) == 1) ours.push_back(r);
    }
    EXPECT_FALSE(ours.empty());
    EXPECT_LT(ours.size(), static_cast<size_t>(records));
    const std::string copy = dir.file("walkpeer.dbf");
    testkit::writeFile(copy, bytes);
    std::remove(dir.file("walkpeer.cdx").c_str());
    std::string error;
    const std::vector<int> theirs = peerWhere(copy, text, &error);
    ASSERT_TRUE(error.empty()) << error;
    EXPECT_EQ(ours, theirs);
  }
  expression4setIndexOps(nullptr);
}

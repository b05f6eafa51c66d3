// The operator and function table and the evaluation routine of every row.
// Handlers trust the parser: overloads, field conversions, lengths and
// work-area places were fixed when the expression was compiled.

#include <cmath>
#include <cstring>

#include "expr/expr4state.h"
#include "expr/key4.h"
#include "support/byte4.h"
#include "support/service4.h"
#include "table/currency4.h"
#include "table/date4.h"
#include "table/table4.h"

namespace {

using state = expression4state;

// --- Shared steps ----------------------------------------------------------

const char* fieldBytes(const state& s) { return *s.item->reference.record + s.item->extra; }

// Instruction that produced argument `index` (0-based) of the current
// instruction, found through the subtree sizes of the postfix program.
const expression4item* argItem(const state& s, int index) {
  // The last argument's instruction stands directly before the current one, and each step back
  // skips a whole argument. For 'A' $ TRIM(NAME) the program is 'A', NAME, TRIM, $: p starts at
  // TRIM, whose subtree size is 2, and stepping back by 2 lands on 'A', argument 0.
  const expression4item* p = s.item - 1;
  for (int k = s.item->argCount - 1; k > index; k--) p -= p->subtreeSize;
  return p;
}

// A day number held in a double as a 32-bit day number: out-of-range values
// (beyond the calendar's dates) count as invalid.
int32_t dayOf(double value) {
  // The negated test also catches NaN, which a power can produce, so the cast below is reached
  // with a value in range.
  if (!(value > 0.0)) return 0;
  if (value > 5373484.0) return -1;  // 31 December 9999
  return static_cast<int32_t>(value);
}

// The value is converted before out is written, so out may be the very place the double was read
// from; ascendInPlace relies on that.
void storedOfDays(double value, char* out) { date4fromDayNumber(dayOf(value), out); }

// A date-time is 8 bytes: the day number in the first four and the milliseconds in the last four.
int32_t msOf(const char* t) { return static_cast<int32_t>(byte4le32(t + 4)); }
int32_t dayOfT(const char* t) { return static_cast<int32_t>(byte4le32(t)); }
int64_t amountOf(const char* y) { return static_cast<int64_t>(byte4le64(y)); }

// Takes the finished value, because this instruction's place can be the one its first operand lies
// in. Callers must have read their operands before the place is written.
void putLogical(state& s, bool v) {
  char* out = expr4own(s);
  expr4putLogical(out, v ? 1 : 0);
  expr4push(s, out);
}
// The same order as in putLogical: the operands are read by the caller, then the place is
// overwritten, then its address is pushed for the next instruction.
void putNumber(state& s, double v) {
  char* out = expr4own(s);
  expr4putDouble(out, v);
  expr4push(s, out);
}

// Texts "$" and comparisons: the compare-length bytes as unsigned bytes.
int compareText(const state& s, const char* a, const char* b) {
  // Bytes beyond the compare length don't take part, so 0 means equal up to there and not that
  // both texts have the same length.
  return std::memcmp(a, b, static_cast<size_t>(s.item->extra));
}
int compareDatetime(const char* a, const char* b) {
  return datetime4compare(datetime4{dayOfT(a), msOf(a)}, datetime4{dayOfT(b), msOf(b)});
}

// --- Operand rows ----------------------------------------------------------

void fieldReference(state& s) { expr4push(s, fieldBytes(s)); }

// The handlers that work in place change the bytes they are given. A pushed pointer into the
// record, as fieldReference hands on, would let them alter the record itself, so they need this
// copy.
void fieldCopy(state& s) {
  char* out = expr4own(s);
  std::memcpy(out, fieldBytes(s), static_cast<size_t>(s.item->length));
  expr4push(s, out);
}

// Other bytes, a blank among them, count as false.
void logicalField(state& s) {
  const char c = *fieldBytes(s);
  putLogical(s, c == 'T' || c == 't' || c == 'Y' || c == 'y');
}

// A stored date becomes a day number held in a double, the form in which date arithmetic and
// comparisons work. 0.0 stands for a blank date in those handlers.
void dateFieldDays(state& s) { putNumber(s, date4dayNumber(fieldBytes(s))); }

void numericFieldValue(state& s) {
  // The digits in the record have no terminator, so the column's length bounds the conversion.
  putNumber(s, expr4textToDouble(fieldBytes(s), s.item->column->length));
}

// A double holds each 32-bit integer exactly, so nothing is lost here.
void integerFieldValue(state& s) {
  putNumber(s, static_cast<int32_t>(byte4le32(fieldBytes(s))));
}

// Goes through the decimal text with four places, so the amount is rounded by the same conversion
// as a numeric field.
void currencyFieldValue(state& s) {
  char text[currency4textMax];
  currency4toText(text, sizeof text, amountOf(fieldBytes(s)), 4);
  putNumber(s, expr4textToDouble(text, std::strlen(text)));
}

// The result has the fixed width the parser chose: a longer memo is cut and a shorter one is
// filled with NULs. textBytes later finds the end of the text by the first of these NULs.
void memoField(state& s) {
  char* out = expr4own(s);
  const size_t width = static_cast<size_t>(s.item->length);
  column4* field = s.item->column;
  size_t length = column4memoLen(field);
  const char* text = column4memoPtr(field);
  // Without a text pointer the length is not used, and the whole place becomes NULs.
  if (text == nullptr) length = 0;
  if (length > width) length = width;
  if (length > 0) std::memcpy(out, text, length);
  std::memset(out + length, 0, width - length);
  expr4push(s, out);
}

// The constant is stored as the 8 bytes of a double at offset extra; memcpy puts no demand on its
// alignment.
void numberConstant(state& s) {
  char* out = expr4own(s);
  std::memcpy(out, s.constants + s.item->extra, 8);
  expr4push(s, out);
}

// Copied for the same reason as fieldCopy: a handler working in place would otherwise change the
// constant for the next evaluation.
void textConstant(state& s) {
  char* out = expr4own(s);
  std::memcpy(out, s.constants + s.item->extra, static_cast<size_t>(s.item->length));
  expr4push(s, out);
}

// --- Logical ---------------------------------------------------------------

void logicalTrue(state& s) { putLogical(s, true); }
void logicalFalse(state& s) { putLogical(s, false); }

void logicalNot(state& s) {
  const char** a = expr4args(s, 1);
  putLogical(s, expr4logical(a[0]) == 0);
}

// One instruction can join more than two operands, so the count comes from the item. All operands
// have been evaluated by now; stopping early in the loop spares reads and skips no evaluation.
void logicalOr(state& s) {
  const int n = s.item->argCount;
  const char** a = expr4args(s, n);
  bool any = false;
  for (int i = 0; i < n; i++) any = any || expr4logical(a[i]) != 0;
  putLogical(s, any);
}

// Takes a variable number of operands like logicalOr, and likewise runs after all of them have
// been evaluated.
void logicalAnd(state& s) {
  const int n = s.item->argCount;
  const char** a = expr4args(s, n);
  bool all = true;
  for (int i = 0; i < n; i++) all = all && expr4logical(a[i]) != 0;
  putLogical(s, all);
}

// --- Arithmetic ------------------------------------------------------------

// Both operands lie side by side at this instruction's place.
void concat(state& s) {
  // Called to take the two operands off the stack; the pointers aren't needed. As the first
  // operand starts at this instruction's place and the second follows it, pushing the place yields
  // the joined text without a copy.
  expr4args(s, 2);
  expr4push(s, expr4own(s));
}

// Moves the second operand up behind the first operand's last byte that is
// not pad, and puts the pad bytes at the end.
void concatMovingPad(state& s, char pad) {
  // The operands lie side by side as for concat, and extra holds the width of the first. With pad
  // ' ', "AB   " and "CD " have first 5 and second 3; kept drops to 2, "CD " moves to offset 2,
  // and three blanks fill offsets 5 to 7. The total width stays 8.
  expr4args(s, 2);
  char* out = expr4own(s);
  const size_t first = static_cast<size_t>(s.item->extra);
  const size_t second = static_cast<size_t>(s.item->length) - first;
  size_t kept = first;
  while (kept > 0 && out[kept - 1] == pad) kept--;
  // With no pad at the end of the first operand the bytes are already in place. If it is nothing
  // but pad, kept is 0 and the second operand moves to the very start.
  if (kept < first) {
    // The two ranges can overlap, so this has to be memmove. The pad is written afterwards because
    // it covers bytes the second operand may still occupy.
    std::memmove(out + kept, out + first, second);
    std::memset(out + kept + second, pad, first - kept);
  }
  expr4push(s, out);
}
// Used for "+" where the first operand can end in NULs, as trimmed texts and memos do. They move
// to the end, so the fixed width is kept.
void concatSqueeze(state& s) { concatMovingPad(s, '\0'); }
// The "-" of two texts: blanks at the end of the first operand move behind the second.
void concatBlanks(state& s) { concatMovingPad(s, ' '); }

double arg0(const char** a) { return expr4double(a[0]); }
double arg1(const char** a) { return expr4double(a[1]); }

void addNumbers(state& s) {
  const char** a = expr4args(s, 2);
  putNumber(s, arg0(a) + arg1(a));
}
// A blank date is 0.0 and stays blank, where plain addition would turn it into a date shortly
// after day 0. Here the date is the second operand. Day 2451545 (1 January 2000) plus 30 gives
// 2451575.
void addDaysToDate(state& s) {  // n + d
  const char** a = expr4args(s, 2);
  putNumber(s, arg1(a) == 0.0 ? 0.0 : arg0(a) + arg1(a));
}
// The same rule with the date as the first operand.
void addDateAndDays(state& s) {  // d + n
  const char** a = expr4args(s, 2);
  putNumber(s, arg0(a) == 0.0 ? 0.0 : arg0(a) + arg1(a));
}
void subtractNumbers(state& s) {
  const char** a = expr4args(s, 2);
  putNumber(s, arg0(a) - arg1(a));
}
// If either date is blank the difference is 0, not the full day number of the other one.
void subtractDates(state& s) {
  const char** a = expr4args(s, 2);
  putNumber(s, arg0(a) == 0.0 || arg1(a) == 0.0 ? 0.0 : arg0(a) - arg1(a));
}
void subtractDays(state& s) {
  const char** a = expr4args(s, 2);
  putNumber(s, arg0(a) == 0.0 ? 0.0 : arg0(a) - arg1(a));
}
// Can give NaN or infinity, for instance for a negative base with a fractional exponent. Later
// handlers meet these values, which is why chr and dayOf test for them.
void power(state& s) {
  const char** a = expr4args(s, 2);
  putNumber(s, std::pow(arg0(a), arg1(a)));
}
void multiply(state& s) {
  const char** a = expr4args(s, 2);
  putNumber(s, arg0(a) * arg1(a));
}
// Dividing by zero, -0.0 included, gives 0 instead of infinity or NaN, so the result can go on
// into texts and keys.
void divide(state& s) {
  const char** a = expr4args(s, 2);
  putNumber(s, arg1(a) == 0.0 ? 0.0 : arg0(a) / arg1(a));
}

// --- Comparisons -----------------------------------------------------------
// One template per operand kind; the relation is chosen by a small functor
// over the three-way result. Numbers compare as doubles, so -0.0 equals 0.0.

enum class rel { ne, ge, le, eq, gt, lt };

// Turns a three-way result into the answer for one relation. R is fixed at compile time, so each
// table row gets its own handler without a choice at run time.
template <rel R>
bool holds(int c) {
  switch (R) {
    case rel::ne: return c != 0;
    case rel::ge: return c >= 0;
    case rel::le: return c <= 0;
    case rel::eq: return c == 0;
    case rel::gt: return c > 0;
    case rel::lt: return c < 0;
  }
  return false;
}

template <rel R>
void compareTexts(state& s) {
  const char** a = expr4args(s, 2);
  const int c = compareText(s, a[0], a[1]);
  // Equal bytes up to the compare length don't settle an ordering, since the lengths may differ.
  // Lengths are fixed when the expression is compiled, so the answer was worked out there and lies
  // in tie. For = and # the equal bytes alone decide.
  if (c == 0 && (R == rel::gt || R == rel::lt || R == rel::ge || R == rel::le))
    putLogical(s, s.item->reference.tie != 0);
  else
    putLogical(s, holds<R>(c));
}

template <rel R>
void compareNumbers(state& s) {
  const char** a = expr4args(s, 2);
  const double x = arg0(a), y = arg1(a);
  bool v = false;
  // Works on the doubles directly, not on a three-way result, so the outcome with NaN follows from
  // each operator. As <= is written as the negation of >, it comes out true when an operand is
  // NaN.
  switch (R) {
    case rel::ne: v = x != y; break;
    case rel::ge: v = x >= y; break;
    case rel::le: v = !(x > y); break;
    case rel::eq: v = x == y; break;
    case rel::gt: v = x > y; break;
    case rel::lt: v = x < y; break;
  }
  putLogical(s, v);
}

// The result is 0 for equal and 1 for different, with no order between the two values. The table
// therefore has rows for equality and inequality, and none for the ordering relations.
template <rel R>
void compareLogicals(state& s) {
  const char** a = expr4args(s, 2);
  putLogical(s, holds<R>(expr4logical(a[0]) == expr4logical(a[1]) ? 0 : 1));
}

// Compares the 64-bit amounts as integers; going through doubles could make large neighbouring
// amounts look equal.
template <rel R>
void compareAmounts(state& s) {
  const char** a = expr4args(s, 2);
  putLogical(s, holds<R>(currency4compare(amountOf(a[0]), amountOf(a[1]))));
}

template <rel R>
void compareDatetimes(state& s) {
  const char** a = expr4args(s, 2);
  putLogical(s, holds<R>(compareDatetime(a[0], a[1])));
}

void contains(state& s) {
  const char** a = expr4args(s, 2);
  // The operands come without their lengths, so these are read from the instructions that produced
  // them. They are full widths: blanks at the end of a field on the left take part in the search.
  const size_t needle = static_cast<size_t>(argItem(s, 0)->length);
  const size_t hay = static_cast<size_t>(argItem(s, 1)->length);
  bool found = false;
  // Tests each start at which the needle still fits. For 'BC' in 'ABC' i runs from 0 to 1 and
  // matches at 1. An empty needle matches at once, and a needle longer than the text isn't found.
  if (needle <= hay) {
    for (size_t i = 0; i + needle <= hay && !found; i++)
      found = std::memcmp(a[1] + i, a[0], needle) == 0;
  }
  putLogical(s, found);
}

// --- Functions -------------------------------------------------------------

void chr(state& s) {
  const char** a = expr4args(s, 1);
  // Reduces the number to one byte in double arithmetic, as casting an out-of-range double is
  // undefined. 321 gives 65, the letter A; -1 leaves -1 after fmod and becomes 255; NaN and
  // infinity give 0.
  double v = std::trunc(arg0(a));
  v = std::isfinite(v) ? std::fmod(v, 256.0) : 0.0;
  if (v < 0) v += 256.0;
  char* out = expr4own(s);
  out[0] = static_cast<char>(static_cast<unsigned char>(v));
  expr4push(s, out);
}

// Gives the first byte of the record as a one-byte text, the same byte that deleted compares with
// '*'.
void del(state& s) {
  char* out = expr4own(s);
  out[0] = (*s.item->reference.record)[0];
  expr4push(s, out);
}

// The item's length is the width and extra the number of decimals, both fixed by the parser. The
// number is read before the text overwrites the place.
void str(state& s) {
  const char** a = expr4args(s, 1);
  const double v = arg0(a) == 0.0 ? 0.0 : arg0(a);  // no "-0" for a zero computed as -0.0
  char* out = expr4own(s);
  field4doubleText(out, s.item->length, s.item->extra, v);
  expr4push(s, out);
}

// SUBSTR, LEFT and RIGHT: the bytes from the fixed start, in place.
void substr(state& s) {
  // The argument already lies at this instruction's place, so the call serves to take it off the
  // stack. Source and target overlap whenever the start is above 0 and the piece is longer than
  // the start, hence memmove. LEFT needs no move at all, since its start is 0.
  expr4args(s, 1);
  char* out = expr4own(s);
  if (s.item->extra > 0)
    std::memmove(out, out + s.item->extra, static_cast<size_t>(s.item->length));
  expr4push(s, out);
}

void timeNow(state& s) {
  // The local buffer has room for the eight characters and a terminator. Eight bytes are copied
  // on, so the byte behind the result stays untouched.
  char text[9];
  date4timeNow(text);
  char* out = expr4own(s);
  std::memcpy(out, text, 8);
  expr4push(s, out);
}

// UPPER and LOWER: in place, a NUL written after the value, then the
// letters changed up to the first NUL.
template <char (*Change)(char)>
void changeCase(state& s) {
  // The place must have one byte more than the item's length, because the NUL goes behind the
  // value. It stops the loop when the text holds no NUL of its own; bytes after an earlier NUL are
  // left as they are.
  expr4args(s, 1);
  char* out = expr4own(s);
  out[s.item->length] = '\0';
  for (char* p = out; *p != '\0'; p++) *p = Change(*p);
  expr4push(s, out);
}

// The stored date is already the eight digits wanted. memmove allows for the argument lying in the
// same place.
void dtosStored(state& s) {
  const char** a = expr4args(s, 1);
  char* out = expr4own(s);
  std::memmove(out, a[0], 8);
  expr4push(s, out);
}
// The number must be read before the place is taken and filled with the eight digits, as both may
// be the same bytes.
void dtosDays(state& s) {
  const char** a = expr4args(s, 1);
  const double v = arg0(a);
  char* out = expr4own(s);
  storedOfDays(v, out);
  expr4push(s, out);
}

// Formats into a local buffer and copies just the item's length, so anything the formatter writes
// beyond that stays out of the work area. The picture is a constant of the expression at offset
// extra.
void formatStored(state& s, const char* stored) {
  char text[256];
  date4format(stored, text, s.constants + s.item->extra);
  char* out = expr4own(s);
  std::memcpy(out, text, static_cast<size_t>(s.item->length));
  expr4push(s, out);
}
void dtocStored(state& s) {
  const char** a = expr4args(s, 1);
  char stored[8];
  std::memcpy(stored, a[0], 8);
  formatStored(s, stored);
}
// Turns the day number back into eight stored digits first, so both forms of DTOC share one
// formatting step.
void dtocDays(state& s) {
  const char** a = expr4args(s, 1);
  char stored[8];
  storedOfDays(arg0(a), stored);
  formatStored(s, stored);
}

// Looks for the first NUL, then changes the blanks before it to NULs: "AB  " becomes "AB" and two
// NULs. The width doesn't change; the NULs mark the new end. The last line writes behind the text,
// so out needs length + 1 bytes.
void trimTail(char* out, size_t length) {
  size_t end = 0;
  while (end < length && out[end] != '\0') end++;
  while (end > 0 && out[end - 1] == ' ') out[--end] = '\0';
  out[length] = '\0';
}
// Skips NULs as well as blanks at the front, moves the rest down and fills the end with NULs: "
// AB" becomes "AB" and two NULs. With nothing but blanks, skip reaches length and the whole text
// becomes NULs.
void trimHead(char* out, size_t length) {
  size_t skip = 0;
  while (skip < length && (out[skip] == ' ' || out[skip] == '\0')) skip++;
  if (skip > 0) {
    std::memmove(out, out + skip, length - skip);
    std::memset(out + length - skip, 0, skip);
  }
}
void trim(state& s) {
  expr4args(s, 1);
  char* out = expr4own(s);
  trimTail(out, static_cast<size_t>(s.item->length));
  expr4push(s, out);
}
void ltrim(state& s) {
  expr4args(s, 1);
  char* out = expr4own(s);
  trimHead(out, static_cast<size_t>(s.item->length));
  expr4push(s, out);
}
// After the head is trimmed the text may end in blanks followed by the NULs that trimHead put
// there. trimTail starts from the first NUL, so it still finds those blanks.
void alltrim(state& s) {
  expr4args(s, 1);
  char* out = expr4own(s);
  trimHead(out, static_cast<size_t>(s.item->length));
  trimTail(out, static_cast<size_t>(s.item->length));
  expr4push(s, out);
}

// Both branches have been evaluated before this runs; the condition merely picks one of the
// results. The chosen value may overlap this instruction's place, so it is moved with memmove.
void iif(state& s) {
  const char** a = expr4args(s, 3);
  char* out = expr4own(s);
  const char* chosen = expr4logical(a[0]) != 0 ? a[1] : a[2];
  std::memmove(out, chosen, static_cast<size_t>(s.item->length));
  expr4push(s, out);
}

// A text argument of at most `width` bytes, blank-padded to width.
void padArgument(const state& s, const char* text, char* padded, size_t width) {
  // The caller's buffer needs width + 1 bytes because of the final NUL. An argument longer than
  // width is cut, a shorter one gets blanks behind it.
  size_t length = static_cast<size_t>(argItem(s, 0)->length);
  if (length > width) length = width;
  std::memset(padded, ' ', width);
  std::memcpy(padded, text, length);
  padded[width] = '\0';
}

void stod(state& s) {
  const char** a = expr4args(s, 1);
  char stored[9];
  // Brings the argument to exactly the eight characters of a stored date, so that a shorter text
  // can't make the conversion read past its end.
  padArgument(s, a[0], stored, 8);
  putNumber(s, date4dayNumber(stored));
}

void ctod(state& s) {
  const char** a = expr4args(s, 1);
  const char* picture = s.constants + s.item->extra;
  // The text is padded to the length of the picture, so both can be walked together. With the
  // final NUL the picture may be at most 63 characters long.
  char text[64];
  padArgument(s, a[0], text, std::strlen(picture));
  char stored[8];
  date4parse(stored, text, picture);
  putNumber(s, date4dayNumber(stored));
}

void today(state& s) {
  char stored[8];
  date4today(stored);
  putNumber(s, date4dayNumber(stored));
}

// DAY, MONTH and YEAR: the digits at `from` of the stored date, as a number.
void datePart(state& s, const char* stored, size_t from, size_t count) {
  // A stored date reads year, month, day without separators. In "20240315" four digits from 0 give
  // 2024, two from 4 give 3 and two from 6 give 15.
  putNumber(s, static_cast<double>(field4textToLong(stored + from, count)));
}
void dayStored(state& s) { datePart(s, expr4args(s, 1)[0], 6, 2); }
void monthStored(state& s) { datePart(s, expr4args(s, 1)[0], 4, 2); }
void yearStored(state& s) { datePart(s, expr4args(s, 1)[0], 0, 4); }
// A day number has no digits to pick from, so it is written out as a stored date first and then
// read like one.
void partOfDays(state& s, size_t from, size_t count) {
  char stored[8];
  storedOfDays(arg0(expr4args(s, 1)), stored);
  datePart(s, stored, from, count);
}
void dayDays(state& s) { partOfDays(s, 6, 2); }
void monthDays(state& s) { partOfDays(s, 4, 2); }
void yearDays(state& s) { partOfDays(s, 0, 4); }

void deleted(state& s) { putLogical(s, (*s.item->reference.record)[0] == '*'); }
// Table and record position are taken at the time of evaluation, so the same compiled expression
// follows the table as it moves.
void reccount(state& s) { putNumber(s, table4recCount(s.expression->table)); }
void recno(state& s) { putNumber(s, table4recNo(s.expression->table)); }

void val(state& s) {
  const char** a = expr4args(s, 1);
  // The argument has no terminator to rely on, so its length comes from the instruction that
  // produced it.
  putNumber(s, expr4textToDouble(a[0], static_cast<size_t>(argItem(s, 0)->length)));
}

void unused(state& s) { putNumber(s, 0.0); }

// --- Functions of the other xBase programs' tags -----------------------------

// STRZERO: STR's text with the leading blanks turned into zeros and a minus
// sign moved to the front ("-0005"); a number that does not fit stays "*".
void strzero(state& s) {
  // str has already pushed the address of this place, so the edits below change the pushed value
  // and nothing more is pushed. For -5 in width 5: "   -5" loses its sign to "    5", becomes
  // "00005" and then "-0005". A result of asterisks holds neither blanks nor a minus and passes
  // through unchanged.
  str(s);
  char* out = expr4own(s);
  const size_t width = static_cast<size_t>(s.item->length);
  char* minus = static_cast<char*>(std::memchr(out, '-', width));
  if (minus != nullptr) *minus = ' ';
  for (size_t i = 0; i < width && out[i] == ' '; i++) out[i] = '0';
  if (minus != nullptr) out[0] = '-';
}

// Bytes of a text argument up to its first NUL: the TRIM family and memos
// end their text there.
size_t textBytes(const state& s, const char* text) {
  // Without a NUL the whole width counts; a NUL in first position makes the text empty.
  const size_t length = static_cast<size_t>(argItem(s, 0)->length);
  const void* nul = std::memchr(text, '\0', length);
  return nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - text) : length;
}

// PADL and PADR: the text cut to the fixed width (keeping its start) or
// filled to it with the fill byte, on the left or on the right.
template <bool Left>
void pad(state& s) {
  const char** a = expr4args(s, 1);
  char* out = expr4own(s);
  const size_t width = static_cast<size_t>(s.item->length);
  // Cutting keeps the start of the text for PADL as well as PADR. An empty text leaves have at 0,
  // and the whole width is filled.
  size_t have = textBytes(s, a[0]);
  if (have > width) have = width;
  if (a[0] != out) std::memmove(out, a[0], have);
  if (have < width) {
    const char fill = static_cast<char>(s.item->extra);
    // The text is moved to the right before the fill is written, or the fill would overwrite it.
    // PADL of '7' to width 3 with '0' has have 1: the 7 moves to offset 2 and two zeros go in
    // front, giving "007".
    if (Left) {
      std::memmove(out + width - have, out, have);
      std::memset(out, fill, width - have);
    } else {
      std::memset(out + have, fill, width - have);
    }
  }
  expr4push(s, out);
}

// EMPTY: blank text (only blanks, tabs, carriage returns and line feeds),
// a zero number, a blank date or date-time, a false logical.
void emptyText(state& s) {
  const char** a = expr4args(s, 1);
  // Stops at the first NUL, so a trimmed text or a missing memo has length 0 and counts as blank
  // without entering the loop.
  const size_t length = textBytes(s, a[0]);
  bool blank = true;
  for (size_t i = 0; i < length && blank; i++) {
    const char c = a[0][i];
    blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
  }
  putLogical(s, blank);
}
// Serves numbers and dates alike, as a blank date is the day number 0.0. A -0.0 also counts as
// empty.
void emptyNumber(state& s) { putLogical(s, arg0(expr4args(s, 1)) == 0.0); }
void emptyLogical(state& s) { putLogical(s, expr4logical(expr4args(s, 1)[0]) == 0); }
// Both halves must be zero: a time of day without a date is not empty.
void emptyDatetime(state& s) {
  const char* t = expr4args(s, 1)[0];
  putLogical(s, dayOfT(t) == 0 && msOf(t) == 0);
}

// ASCEND and DESCEND: the value, copied to this instruction's place, turned
// into a text whose byte order is the value order.
template <char T>
char* ascendInPlace(state& s) {
  const char** a = expr4args(s, 1);
  char* out = expr4own(s);
  const size_t length = static_cast<size_t>(s.item->length);
  // The conversions below work on out, so the value has to be there first. Types 'C' and 'D' need
  // nothing further, since their bytes already sort in value order.
  if (a[0] != out) std::memmove(out, a[0], length);
  if constexpr (T == 'N') {
    // Zeros in place of leading blanks make the digits compare by position; an all-blank number
    // becomes all zeros.
    size_t i = 0;
    while (i < length && out[i] == ' ') out[i++] = '0';
    // A negative number must sort below the positive ones, and lower the larger its digits. Taking
    // each byte from 92 does both: '0' to '9' become 44 down to 35, all below '0' at 48, while the
    // point (46) stays itself. "  -12" becomes "00012" and then ",,,+*".
    if (i < length && out[i] == '-') {
      out[i] = '0';
      for (size_t k = 0; k < length; k++) out[k] = static_cast<char>(92 - out[k]);
    }
  } else if constexpr (T == 'd') {
    storedOfDays(expr4double(out), out);
  } else if constexpr (T == 'L') {
    // The value is read before the memset, which clears the bytes it came from. The first byte
    // becomes '1' or '0', so false sorts before true.
    const bool v = expr4logical(out) != 0;
    std::memset(out, 0, 4);
    out[0] = v ? '1' : '0';
  } else if constexpr (T == 'n') {
    key4fromDouble(out, expr4double(out));
  } else if constexpr (T == 'T') {
    // Both halves are read before either is written, since they share the same eight bytes. With
    // the high byte first, and the day before the time, comparing bytes gives the order in time.
    const int32_t day = dayOfT(out), ms = msOf(out);
    byte4putBe32(out, static_cast<uint32_t>(day));
    byte4putBe32(out + 4, static_cast<uint32_t>(ms));
  }
  return out;
}

template <char T>
void ascend(state& s) {
  expr4push(s, ascendInPlace<T>(s));
}

template <char T>
void descend(state& s) {
  // Starts from the ascending form and reverses it byte by byte, so both directions share the
  // conversion for each type.
  char* out = ascendInPlace<T>(s);
  const size_t length = static_cast<size_t>(s.item->length);
  for (size_t i = 0; i < length; i++) {
    const auto b = static_cast<unsigned char>(out[i]);
    // Binary forms are complemented, which reverses all 256 values: 0 becomes 255. The text forms
    // use 256 - b, where 'A' (65) becomes 191 and 'B' 190, but a NUL remains a NUL. Using that on
    // numbers or date-times would leave their zero bytes lowest in both directions.
    out[i] = static_cast<char>(T == 'n' || T == 'T' ? ~b : (256 - b) & 0xFF);
  }
  expr4push(s, out);
}

// --- The table -------------------------------------------------------------

constexpr uint8_t nameLength(const char* name) {
  // Accepts null, which gives 0, because the rows without a name pass through here too. Being
  // constexpr, it lets the table be built at compile time.
  uint8_t n = 0;
  while (name != nullptr && name[n] != '\0') n++;
  return n;
}

constexpr expression4operator row(expression4handler h, const char* name, uint16_t code,
                                  uint8_t priority, char result, int8_t args,
                                  const char* types = "") {
  expression4operator r{h, name, code, nameLength(name), priority, result, args, {}};
  // Copies at most six type letters and stops at the end of the string; places not filled stay
  // zero through the empty braces above.
  for (int i = 0; i < 6 && types[i] != '\0'; i++) r.argTypes[i] = types[i];
  return r;
}

}  // namespace

double expr4textToDouble(const char* text, size_t length) {
  // Blanks, an optional sign, at most 15 digits with at most one point:
  // the digits form an integer below 2^53 and the power of ten is exact, so
  // one division rounds exactly as the general conversion does.
  static constexpr double powers[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                      1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  // Longer texts go straight to the general conversion. Shorter ones are read here, and whatever
  // this path can't settle exactly falls through to the same call.
  if (length <= 49) {
    size_t i = 0;
    while (i < length && text[i] == ' ') i++;
    // The sign is kept apart from the digits, so "-0" still gives -0.0, as the general conversion
    // does.
    const bool negative = i < length && text[i] == '-';
    if (i < length && (text[i] == '-' || text[i] == '+')) i++;
    uint64_t mantissa = 0;
    // decimals is -1 until a point is seen and counts the digits after it from then on, which also
    // makes a second point end the number: "1.2.3" gives 1.2.
    int digits = 0, decimals = -1;
    for (; i < length; i++) {
      const char c = text[i];
      if (c >= '0' && c <= '9') {
        mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
        digits++;
        if (decimals >= 0) decimals++;
        // Leading zeros count as digits too. The sixteenth digit ends the loop with digits at 16,
        // which fails the test below and leaves the text to the general conversion; the mantissa
        // can't overflow by then.
        if (digits > 15) break;
      } else if (c == '.' && decimals < 0) {
        decimals = 0;
      } else {
        break;
      }
    }
    // A text without digits, such as "-" or blanks, also goes to the general conversion. Other
    // characters merely end the number, so "12a" gives 12.
    if (digits > 0 && digits <= 15) {
      // Whole numbers need no division (it would be by 1).
      const double whole = static_cast<double>(mantissa);
      // For "  -12.50" the mantissa is 1250 and decimals 2, so 1250 / 100 gives 12.5, negated
      // below. With at most 15 digits, decimals stays within the table of powers.
      const double value = decimals > 0 ? whole / powers[decimals] : whole;
      return negative ? -value : value;
    }
  }
  return field4textToDouble(text, length);
}

// The order of the rows matters: the names behind them mark positions such as the first and last
// comparison, and expr4key.cpp recognises instructions by such row names. A row without a name
// below a named one with the same code is an overload for other argument types, while names
// sharing a code are spellings of one operation. Arguments of -1 mean a variable number, as
// logicalOr and logicalAnd expect. Priorities rise from 3 for .OR. to 9 for powers. A new row
// needs its matching place in the enumeration, and the end row stays last.
const expression4operator expression4operators[expression4rowCount + 1] = {
    // Operands: fields and constants.
    row(fieldReference, nullptr, 0, 0, 'C', 0),                 // textField
    row(fieldCopy, nullptr, 1, 0, 'C', 0),                      // textFieldCopy
    row(logicalField, nullptr, 2, 0, 'L', 0),                   // logicalField
    row(dateFieldDays, nullptr, 3, 0, 'd', 0),                  // dateFieldDays
    row(fieldReference, nullptr, 4, 0, 'D', 0),                 // dateField
    row(numericFieldValue, nullptr, 5, 0, 'n', 0),              // numericFieldValue
    row(fieldReference, nullptr, 6, 0, 'N', 0),                 // numericField
    row(fieldReference, nullptr, 440, 0, 'Y', 0),               // currencyField
    row(fieldReference, nullptr, 441, 0, 'n', 0),               // doubleField (a double stored in place)
    row(fieldReference, nullptr, 442, 0, 'I', 0),               // integerField
    row(fieldReference, nullptr, 443, 0, 'T', 0),               // dateTimeField
    row(integerFieldValue, nullptr, 444, 0, 'n', 0),            // integerFieldValue
    row(currencyFieldValue, nullptr, 445, 0, 'n', 0),           // currencyFieldValue
    row(memoField, nullptr, 7, 0, 'C', 0),                      // memoField
    row(numberConstant, nullptr, 8, 0, 'n', 0),                 // numberConstant
    row(textConstant, nullptr, 9, 0, 'C', 0),                   // textConstant
    // Logical constants and operators.
    row(logicalTrue, ".TRUE.", 14, 0, 'L', 0),                  // logicalFirst
    row(logicalTrue, ".T.", 14, 0, 'L', 0),
    row(logicalFalse, ".FALSE.", 16, 0, 'L', 0),
    row(logicalFalse, ".F.", 16, 0, 'L', 0),
    row(logicalNot, ".NOT.", 18, 5, 'L', 1, "L"),               // notRow
    row(logicalOr, ".OR.", 20, 3, 'L', -1, "L"),                // orRow, binaryFirst
    row(logicalAnd, ".AND.", 22, 4, 'L', -1, "L"),              // andRow
    // Arithmetic.
    row(concat, "+", 25, 7, 'C', 2, "CC"),                      // concat
    row(concatSqueeze, nullptr, 25, 7, 'C', 2, "CC"),           // concatSqueeze
    row(addNumbers, nullptr, 25, 7, 'n', 2, "nn"),
    row(addDaysToDate, nullptr, 25, 7, 'd', 2, "nd"),
    row(addDateAndDays, nullptr, 25, 7, 'd', 2, "dn"),
    row(concatBlanks, "-", 30, 7, 'C', 2, "CC"),                // concatBlanks
    row(subtractNumbers, nullptr, 30, 7, 'n', 2, "nn"),
    row(subtractDates, nullptr, 30, 7, 'n', 2, "dd"),
    row(subtractDays, nullptr, 30, 7, 'd', 2, "dn"),
    // Comparisons.
    row(compareTexts<rel::ne>, "#", 50, 6, 'L', 2, "CC"),       // comparisonFirst
    row(compareTexts<rel::ne>, "<>", 50, 6, 'L', 2, "CC"),
    row(compareNumbers<rel::ne>, nullptr, 50, 6, 'L', 2, "nn"),
    row(compareNumbers<rel::ne>, nullptr, 50, 6, 'L', 2, "dd"),
    row(compareLogicals<rel::ne>, nullptr, 50, 6, 'L', 2, "LL"),
    row(compareAmounts<rel::ne>, nullptr, 50, 6, 'L', 2, "YY"),
    row(compareDatetimes<rel::ne>, nullptr, 50, 6, 'L', 2, "TT"),
    row(compareTexts<rel::ge>, ">=", 60, 6, 'L', 2, "CC"),      // greaterEqualText
    row(compareTexts<rel::ge>, "=>", 60, 6, 'L', 2, "CC"),      // greaterEqualText2
    row(compareNumbers<rel::ge>, nullptr, 60, 6, 'L', 2, "nn"),
    row(compareNumbers<rel::ge>, nullptr, 60, 6, 'L', 2, "dd"),
    row(compareAmounts<rel::ge>, nullptr, 60, 6, 'L', 2, "YY"),
    row(compareDatetimes<rel::ge>, nullptr, 60, 6, 'L', 2, "TT"),
    row(compareTexts<rel::le>, "<=", 70, 6, 'L', 2, "CC"),      // lessEqualText
    row(compareTexts<rel::le>, "=<", 70, 6, 'L', 2, "CC"),      // lessEqualText2
    row(compareNumbers<rel::le>, nullptr, 70, 6, 'L', 2, "nn"),
    row(compareNumbers<rel::le>, nullptr, 70, 6, 'L', 2, "dd"),
    row(compareAmounts<rel::le>, nullptr, 70, 6, 'L', 2, "YY"),
    row(compareDatetimes<rel::le>, nullptr, 70, 6, 'L', 2, "TT"),
    row(compareTexts<rel::eq>, "=", 40, 6, 'L', 2, "CC"),
    row(compareLogicals<rel::eq>, nullptr, 40, 6, 'L', 2, "LL"),
    row(compareNumbers<rel::eq>, nullptr, 40, 6, 'L', 2, "nn"),
    row(compareNumbers<rel::eq>, nullptr, 40, 6, 'L', 2, "dd"),
    row(compareAmounts<rel::eq>, nullptr, 40, 6, 'L', 2, "YY"),
    row(compareDatetimes<rel::eq>, nullptr, 40, 6, 'L', 2, "TT"),
    row(compareTexts<rel::gt>, ">", 80, 6, 'L', 2, "CC"),       // greaterText
    row(compareNumbers<rel::gt>, nullptr, 80, 6, 'L', 2, "nn"),
    row(compareNumbers<rel::gt>, nullptr, 80, 6, 'L', 2, "dd"),
    row(compareAmounts<rel::gt>, nullptr, 80, 6, 'L', 2, "YY"),
    row(compareDatetimes<rel::gt>, nullptr, 80, 6, 'L', 2, "TT"),
    row(compareTexts<rel::lt>, "<", 90, 6, 'L', 2, "CC"),       // lessText
    row(compareNumbers<rel::lt>, nullptr, 90, 6, 'L', 2, "nn"),
    row(compareNumbers<rel::lt>, nullptr, 90, 6, 'L', 2, "dd"),
    row(compareAmounts<rel::lt>, nullptr, 90, 6, 'L', 2, "YY"),
    row(compareDatetimes<rel::lt>, nullptr, 90, 6, 'L', 2, "TT"),  // comparisonLast
    row(power, "^", 100, 9, 'n', 2, "nn"),
    row(power, "**", 100, 9, 'n', 2, "nn"),
    row(multiply, "*", 102, 8, 'n', 2, "nn"),
    row(divide, "/", 105, 8, 'n', 2, "nn"),
    row(contains, "$", 110, 6, 'L', 2, "CC"),                   // contains, binaryLast
    // Functions.
    row(chr, "CHR", 120, 0, 'C', 1, "n"),                       // functionFirst
    row(del, "DEL", 130, 0, 'C', 0),
    row(str, "STR", 140, 0, 'C', 1, "n"),
    row(substr, "SUBSTR", 150, 0, 'C', 1, "C"),
    row(timeNow, "TIME", 160, 0, 'C', 0),
    row(changeCase<char4upper>, "UPPER", 170, 0, 'C', 1, "C"),
    row(dtosStored, "DTOS", 180, 0, 'C', 1, "D"),               // dtosStored
    row(dtosDays, nullptr, 180, 0, 'C', 1, "d"),
    row(dtocStored, "DTOC", 200, 0, 'C', 1, "D"),
    row(dtocDays, nullptr, 200, 0, 'C', 1, "d"),
    row(trim, "TRIM", 220, 0, 'C', 1, "C"),
    row(ltrim, "LTRIM", 230, 0, 'C', 1, "C"),
    row(alltrim, "ALLTRIM", 235, 0, 'C', 1, "C"),
    row(substr, "LEFT", 240, 0, 'C', 1, "C"),
    row(substr, "RIGHT", 245, 0, 'C', 1, "C"),
    row(iif, "IIF", 250, 0, 'C', 3, "LCC"),
    row(iif, nullptr, 250, 0, 'n', 3, "Lnn"),
    row(iif, nullptr, 250, 0, 'd', 3, "Ldd"),
    row(iif, nullptr, 250, 0, 'L', 3, "LLL"),
    row(stod, "STOD", 260, 0, 'd', 1, "C"),
    row(ctod, "CTOD", 270, 0, 'd', 1, "C"),
    row(today, "DATE", 280, 0, 'd', 0),
    row(dayStored, "DAY", 290, 0, 'n', 1, "D"),
    row(dayDays, nullptr, 290, 0, 'n', 1, "d"),
    row(monthStored, "MONTH", 310, 0, 'n', 1, "D"),
    row(monthDays, nullptr, 310, 0, 'n', 1, "d"),
    row(yearStored, "YEAR", 340, 0, 'n', 1, "D"),
    row(yearDays, nullptr, 340, 0, 'n', 1, "d"),
    row(deleted, "DELETED", 350, 0, 'L', 0),
    row(reccount, "RECCOUNT", 360, 0, 'n', 0),
    row(recno, "RECNO", 370, 0, 'n', 0),
    row(val, "VAL", 380, 0, 'n', 1, "C"),
    row(unused, nullptr, 390, 0, 'n', 0),
    row(unused, nullptr, 400, 0, 'n', 0),
    row(unused, nullptr, 410, 0, 'n', 0),
    row(descend<'C'>, "DESCEND", 420, 0, 'C', 1, "C"),
    row(descend<'N'>, nullptr, 420, 0, 'C', 1, "N"),
    row(descend<'D'>, nullptr, 420, 0, 'C', 1, "D"),
    row(descend<'d'>, nullptr, 420, 0, 'C', 1, "d"),
    row(descend<'L'>, nullptr, 420, 0, 'C', 1, "L"),
    row(descend<'n'>, nullptr, 420, 0, 'C', 1, "n"),
    row(descend<'T'>, nullptr, 420, 0, 'C', 1, "T"),
    row(ascend<'C'>, "ASCEND", 430, 0, 'C', 1, "C"),
    row(ascend<'N'>, nullptr, 430, 0, 'C', 1, "N"),
    row(ascend<'D'>, nullptr, 430, 0, 'C', 1, "D"),
    row(ascend<'d'>, nullptr, 430, 0, 'C', 1, "d"),
    row(ascend<'L'>, nullptr, 430, 0, 'C', 1, "L"),
    row(ascend<'n'>, nullptr, 430, 0, 'C', 1, "n"),
    row(ascend<'T'>, nullptr, 430, 0, 'C', 1, "T"),
    // Functions that tags written by other xBase programs use.
    row(changeCase<char4lower>, "LOWER", 460, 0, 'C', 1, "C"),
    row(trim, "RTRIM", 220, 0, 'C', 1, "C"),  // a second spelling of TRIM
    row(strzero, "STRZERO", 470, 0, 'C', 1, "n"),
    row(pad<true>, "PADL", 480, 0, 'C', 1, "C"),
    row(pad<false>, "PADR", 490, 0, 'C', 1, "C"),
    row(emptyText, "EMPTY", 500, 0, 'L', 1, "C"),
    row(emptyNumber, nullptr, 500, 0, 'L', 1, "n"),
    row(emptyNumber, nullptr, 500, 0, 'L', 1, "d"),
    row(emptyLogical, nullptr, 500, 0, 'L', 1, "L"),
    row(emptyDatetime, nullptr, 500, 0, 'L', 1, "T"),
    row(nullptr, nullptr, 0xFFFF, 0, 0, 0),                     // end
};

/*
 * Converts field values to text and back, splitting first on whether the column keeps a binary
 * value. Integers and date-times each have a formatter and a parser that mirror each other, so a
 * text read from such a field can be assigned to it again. For a binary field the column4
 * assignment comes only after the text has parsed, which is how a refused text leaves the field
 * alone. Nothing is kept between calls.
 */
#include "commands/fieldValue.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <string_view>

#include "commands/commandNumber.h"
#include "table/table4.h"

namespace {

constexpr int64_t msPerDay = 86400000;
constexpr int doubleTextWidth = 24;     // "-2.2250738585072014e-308"
constexpr int currencyTextWidth = currency4textMax - 1;
constexpr int dateTimeTextWidth = 20;   // "CCYYMMDDhh:mm:ss.fff"

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The digits of text from at, count of them, as a number; false when any
// is not a digit.
bool digitsAt(std::string_view text, size_t at, size_t count, int32_t& value) {
  // On false, value may already hold the leading digits, so it is to be used only after true.
  if (at + count > text.size()) return false;
  value = 0;
  for (size_t i = at; i < at + count; i++) {
    if (!isDigit(text[i])) return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// An integer scaled by 10^decimals as text: "-12", "1.25", "-0.05".
std::string scaledText(int64_t value, int decimals) {
  const bool negative = value < 0;
  // Negating as unsigned keeps the most negative value defined, as its magnitude does not fit
  // int64_t.
  const uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char buffer[24];
  std::string digits(buffer, std::to_chars(buffer, buffer + sizeof buffer, magnitude).ptr);
  if (decimals > 0) {
    const size_t places = static_cast<size_t>(decimals);
    // Zeros are added until a digit stands before the point: -5 with 2 decimals goes from "5" to
    // "005", then "0.05", and last "-0.05".
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, 1, '.');
  }
  return negative ? "-" + digits : digits;
}

// A decimal text as an integer scaled by 10^decimals: optional sign,
// digits, optional point and digits, decimals beyond the scale only zeros.
// False when it is not such a text or the value leaves 64 bits.
bool scaledFromText(std::string_view text, int decimals, int64_t& out) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  const size_t point = text.find('.');
  const std::string_view whole = text.substr(0, point);
  std::string_view fraction = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
  // A lone sign or point is refused, while "5." and ".5" pass. A second point lands in fraction
  // and fails the digit test.
  if (whole.empty() && fraction.empty()) return false;
  const size_t places = static_cast<size_t>(decimals);
  for (size_t i = 0; i < fraction.size(); i++)
    if (!isDigit(fraction[i]) || (i >= places && fraction[i] != '0')) return false;
  // The magnitude of the most negative value is one beyond the largest.
  const uint64_t limit = static_cast<uint64_t>(INT64_MAX) + (negative ? 1 : 0);
  uint64_t magnitude = 0;
  auto push = [&](char c) {
    const auto digit = static_cast<uint64_t>(c - '0');
    // Testing before multiplying prevents wraparound. With magnitude 922337203685477580 and digit
    // 8, the positive limit allows at most 922337203685477579 and refuses; the negative limit
    // allows 922337203685477580 and accepts.
    if (magnitude > (limit - digit) / 10) return false;
    magnitude = magnitude * 10 + digit;
    return true;
  };
  for (const char c : whole)
    if (!isDigit(c) || !push(c)) return false;
  // Exactly places decimals are pushed, missing ones as zeros: at 2 decimals both "1.5" and
  // "1.500" give 150.
  for (size_t i = 0; i < places; i++)
    if (!push(i < fraction.size() ? fraction[i] : '0')) return false;
  out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// A number text for a double: optional sign, then a decimal number with an
// optional exponent, finite.
bool doubleFromText(std::string_view text, double& out) {
  if (!text.empty() && text[0] == '+') {
    // from_chars takes a minus but no plus, so the plus is cut here and "+-5" must be refused
    // separately.
    text.remove_prefix(1);
    if (!text.empty() && text[0] == '-') return false;
  }
  if (text.empty()) return false;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), out, std::chars_format::general);
  // The end test refuses trailing characters as in "12abc"; isfinite refuses "inf" and "nan",
  // which from_chars accepts.
  return result.ec == std::errc() && result.ptr == text.data() + text.size() && std::isfinite(out);
}

// "CCYYMMDDhh:mm:ss", optionally followed by ".fff" or ":fff".
bool dateTimeFromText(std::string_view text, datetime4& out) {
  if (text.size() != 16 && text.size() != 20) return false;
  for (size_t i = 0; i < 8; i++)
    if (!isDigit(text[i])) return false;
  const int32_t day = date4dayNumber(std::string(text.substr(0, 8)).c_str());
  int32_t hours = 0, minutes = 0, seconds = 0, ms = 0;
  if (day <= 0 || !digitsAt(text, 8, 2, hours) || text[10] != ':' || !digitsAt(text, 11, 2, minutes) ||
      text[13] != ':' || !digitsAt(text, 14, 2, seconds))
    return false;
  if (text.size() == 20 && ((text[16] != '.' && text[16] != ':') || !digitsAt(text, 17, 3, ms))) return false;
  if (hours > 23 || minutes > 59 || seconds > 59) return false;
  // out is written only after every part has passed. 01:02:03.004 gives ((1 * 60 + 2) * 60 + 3) *
  // 1000 + 4 = 3723004.
  out.day = day;
  out.ms = ((hours * 60 + minutes) * 60 + seconds) * 1000 + ms;
  return true;
}

std::string dateTimeText(const datetime4& value) {
  if (value.day <= 0) return std::string();
  char date[9] = {};
  date4fromDayNumber(value.day, date);
  // A time beyond the day, as another program may leave it, is shown as
  // the nearest time of the day.
  const int64_t ms = value.ms < 0 ? 0 : (value.ms >= msPerDay ? msPerDay - 1 : value.ms);
  char time[16];
  auto two = [](char* at, int64_t n) {
    at[0] = static_cast<char>('0' + n / 10);
    at[1] = static_cast<char>('0' + n % 10);
  };
  two(time, ms / 3600000);
  time[2] = ':';
  two(time + 3, ms / 60000 % 60);
  time[5] = ':';
  two(time + 6, ms / 1000 % 60);
  size_t length = 8;
  // Whole seconds end after 8 characters. For 3723004 the remainder 4 gives '0' and then "04", so
  // ".004". time has no NUL, so length marks its end.
  if (ms % 1000 != 0) {
    time[8] = '.';
    time[9] = static_cast<char>('0' + ms % 1000 / 100);
    two(time + 10, ms % 100);
    length = 12;
  }
  return std::string(date, 8) + std::string(time, length);
}

// The value text of a field that keeps a binary value.
bool binaryValueText(column4* field, std::string& value) {
  if (column4isNull(field) == 1) {
    value.clear();
    return true;
  }
  switch (column4type(field)) {
    case 'I':
      value = scaledText(column4integer(field), column4decimals(field));
      return true;
    case 'Y': {
      const char* text = column4currency(field, 4);
      if (text == nullptr) return false;
      value = text;
      return true;
    }
    case 'B':
      value = textFromDouble(column4double(field));
      return true;
    default:
      value = dateTimeText(column4datetime(field));
      return true;
  }
}

// Assigns the value text of a field that keeps a binary value.
int assignBinaryValue(column4* field, std::string_view text, bool& isValue) {
  text = trimBlanks(text);
  isValue = true;
  if (text.empty()) return column4nullable(field) ? column4assignNull(field) : column4blank(field);
  const char type = column4type(field);
  if (type == 'I') {
    int64_t n = 0;
    // n is already scaled, so the 32-bit range applies to the scaled number: a 4-byte field with 2
    // decimals ends at 21474836.47.
    isValue = scaledFromText(text, column4decimals(field), n) &&
              (column4len(field) == 8 || (n >= INT32_MIN && n <= INT32_MAX));
    // A refused text also returns 0, so the caller has to look at isValue before taking 0 as
    // stored.
    return isValue ? column4assignInteger(field, n) : 0;
  }
  if (type == 'Y') {
    // The trimmed view need not end at a NUL, so the currency calls get a copy. The first call
    // only tests the text; amount is not used further.
    const std::string copy(text);
    int64_t amount = 0;
    isValue = currency4fromText(&amount, copy.c_str(), -1) == 0;
    return isValue ? column4assignCurrency(field, copy.c_str()) : 0;
  }
  if (type == 'B') {
    double x = 0;
    isValue = doubleFromText(text, x);
    return isValue ? column4assignDouble(field, x) : 0;
  }
  datetime4 t;
  isValue = dateTimeFromText(text, t);
  return isValue ? column4assignDatetime(field, t) : 0;
}

}  // namespace

bool fieldValueText(column4* field, std::string& value) {
  if (column4isBinaryValue(field)) return binaryValueText(field, value);
  const char* text = column4str(field);
  if (text == nullptr) return false;
  // The length comes from the column, not from a NUL. Trimming moves only the view, and an
  // all-blank C or N field gives the empty text.
  std::string_view view(text, static_cast<size_t>(column4len(field)));
  const char type = column4type(field);
  if (type == 'C') {
    while (!view.empty() && view.back() == ' ') view.remove_suffix(1);
  } else if (type == 'N') {
    while (!view.empty() && view.front() == ' ') view.remove_prefix(1);
  }
  value.assign(view);
  return true;
}

int assignByType(column4* field, const char* text, bool& isValue) {
  // text must not be null, as it is read directly below. Only the binary path can turn isValue
  // false.
  isValue = true;
  if (column4isBinaryValue(field)) return assignBinaryValue(field, text, isValue);
  switch (column4type(field)) {
    case 'C':
    case 'D':
      return column4assign(field, text);
    case 'L': {
      const char c = text[0];
      // Only the first character counts, so an empty text stores "F".
      return column4assignChar(field, c == 'Y' || c == 'y' || c == 'T' || c == 't' ? 'T' : 'F');
    }
    case 'N':
      return column4assignDouble(field, field4textToDouble(text, strnlen(text, 49)));
    default:
      return 0;
  }
}

int fieldTextWidth(const column4* field) {
  if (!column4isBinaryValue(field)) return column4len(field);
  switch (column4type(field)) {
    case 'I': {
      // These are the digit counts of the largest 64-bit and 32-bit values. A 4-byte field with 2
      // decimals gets 1 + 10 + 1 = 12, as in "-21474836.48"; with 12 decimals it gets 1 + 13 + 1 =
      // 15, as in "-0.002147483648".
      const int digits = column4len(field) == 8 ? 19 : 10;
      const int decimals = column4decimals(field);
      // Sign, digits (at least one before the point), point.
      return 1 + (digits > decimals ? digits : decimals + 1) + (decimals > 0 ? 1 : 0);
    }
    case 'Y':
      return currencyTextWidth;
    case 'B':
      return doubleTextWidth;
    default:
      return dateTimeTextWidth;
  }
}

bool fieldSummable(const column4* field) {
  const char type = column4type(field);
  return type == 'N' || (column4isBinaryValue(field) && type != 'T');
}

double fieldBinaryNumber(column4* field) {
  return column4isNull(field) == 1 ? 0.0 : column4double(field);
}

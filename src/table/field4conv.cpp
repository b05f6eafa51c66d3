// Number and text conversions of field contents: integers and doubles to
// right-aligned field text, and field text back to numbers. Independent of
// the C locale.
#include <charconv>
#include <cmath>
#include <cstring>

#include "table/table4.h"

namespace {
constexpr size_t longTextMax = 127;
constexpr size_t doubleTextMax = 49;
}  // namespace

// Writes digits from the right into exactly width bytes, with no terminator; a number that does
// not fit becomes all stars. For -42 in width 5 the result is "  -42", or "-0042" with zeros.
void field4longText(char* out, int width, int64_t value, bool withZeros) {
  if (width <= 0) return;
  const bool negative = value < 0;
  // Negating as unsigned also works for INT64_MIN, whose magnitude has no int64_t form.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  int at = width - 1;
  do {
    if (at < 0) {
      std::memset(out, '*', static_cast<size_t>(width));
      return;
    }
    out[at--] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  const int signAt = negative ? (withZeros ? 0 : at) : -1;
  if (negative && at < 0) {
    std::memset(out, '*', static_cast<size_t>(width));
    return;
  }
  // The fill covers the sign's position too, so the sign must be written after it.
  for (int i = at; i >= 0; i--) out[i] = withZeros ? '0' : ' ';
  if (signAt >= 0) out[signAt] = '-';
}

int field4doubleText(char* out, int width, int decimals, double value) {
  if (width <= 0) return 0;
  int d = decimals > 0 ? decimals : 0;
  if (d > 15) d = 15;
  if (d > width - 1) d = width - 1;
  if (d < 0) d = 0;
  auto stars = [&] {
    std::memset(out, '*', static_cast<size_t>(width));
    return -440;
  };
  if (!std::isfinite(value)) return stars();
  // The longest fixed text is 309 integer digits, a sign, a point and 15 decimals, 326 characters.
  char text[400];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, d);
  if (result.ec != std::errc()) return stars();
  const size_t length = static_cast<size_t>(result.ptr - text);
  size_t start = 0;
  const bool negative = text[0] == '-';
  if (negative) start = 1;
  size_t point = length;
  for (size_t i = start; i < length; i++)
    if (text[i] == '.') point = i;
  // Integer digits; a lone "0" counts as none.
  const char* digits = text + start;
  size_t integerDigits = point - start;
  // Dropping the lone zero lets 0.5 with 2 decimals fit width 3 as ".50".
  if (integerDigits == 1 && digits[0] == '0') integerDigits = 0;
  const int room = d > 0 ? width - d - 1 : width;
  const int needed = static_cast<int>(integerDigits) + (negative ? 1 : 0);
  if (needed > room || (negative && room < 1)) return stars();
  std::memset(out, ' ', static_cast<size_t>(width));
  int at = room;  // one past the last integer position
  if (integerDigits > 0) {
    at -= static_cast<int>(integerDigits);
    std::memcpy(out + at, digits, integerDigits);
  } else if (room > 0 && !(negative && room == 1)) {
    // With one position left of the point a negative fraction gives it to the sign: -0.5 in width
    // 4 with 2 decimals is "-.50".
    out[--at] = '0';
  }
  if (negative) out[at - 1] = '-';
  if (d > 0) {
    out[room] = '.';
    std::memcpy(out + room + 1, text + point + 1, static_cast<size_t>(d));
  }
  return 0;
}

int64_t field4textToLong(const char* text, size_t length) {
  if (length > longTextMax) length = longTextMax;
  size_t i = 0;
  while (i < length && text[i] == ' ') i++;
  bool negative = false;
  if (i < length && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  uint64_t value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; i++) {
    // Tested before multiplying, so value * 10 + 9 cannot pass INT64_MAX; longer numbers stop at
    // that limit, or at its negative.
    if (value > (static_cast<uint64_t>(INT64_MAX) - 9) / 10) {
      value = static_cast<uint64_t>(INT64_MAX);
      break;
    }
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  return negative ? -static_cast<int64_t>(value) : static_cast<int64_t>(value);
}

// Copies the leading number into a buffer because from_chars accepts no plus sign. Reading stops
// at a second point or any other character, so "1e5" gives 1.
double field4textToDouble(const char* text, size_t length) {
  if (length > doubleTextMax) length = doubleTextMax;
  size_t i = 0;
  while (i < length && text[i] == ' ') i++;
  char number[doubleTextMax + 2];
  size_t n = 0;
  if (i < length && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') number[n++] = '-';
    i++;
  }
  bool point = false, digit = false;
  for (; i < length; i++) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
    number[n++] = c;
  }
  // Blank text, a lone sign or a lone point has no digit and counts as zero.
  if (!digit) return 0.0;
  double value = 0.0;
  std::from_chars(number, number + n, value, std::chars_format::fixed);
  return value;
}

/*
 * Converts decimal text to integers scaled by 10,000 and back, and orders amounts and datetimes.
 * Both conversions keep the sign apart and work on an unsigned magnitude, because the smallest
 * 64-bit amount has no positive counterpart. The functions share only the limits below and hold no
 * state.
 */
#include "table/currency4.h"

#include <cstring>

namespace {
constexpr int maxIntegerDigits = 16;
constexpr int maxDecimals = 4;
constexpr uint64_t int64Magnitude = static_cast<uint64_t>(INT64_MAX) + 1;  // |INT64_MIN|
}  // namespace

int currency4fromText(int64_t* out, const char* text, int length) {
  if (out == nullptr) return -1;
  *out = 0;
  if (text == nullptr) return 0;
  const size_t n = length < 0 ? std::strlen(text) : static_cast<size_t>(length);
  size_t i = 0;
  while (i < n && text[i] == ' ') i++;
  size_t end = n;
  while (end > i && (text[end - 1] == ' ' || text[end - 1] == '\0')) end--;
  if (i == end) return 0;
  bool negative = false;
  if (text[i] == '-' || text[i] == '+') {
    negative = text[i] == '-';
    i++;
  }
  while (i + 1 < end && text[i] == '0' && text[i + 1] == '0') i++;
  size_t point = end;
  // Searches from the right, so in "1.2.3" the earlier point lands among the integer digits and is
  // refused there as a non-digit.
  for (size_t k = end; k > i; k--) {
    if (text[k - 1] == '.') {
      point = k - 1;
      break;
    }
  }
  const size_t integerDigits = point - i;
  const size_t decimalDigits = point < end ? end - point - 1 : 0;
  // Leading zeros are already skipped, so they do not use up the 16 digits.
  if (decimalDigits > maxDecimals || integerDigits > maxIntegerDigits) return -1;
  // Catches a lone sign or a lone point.
  if (integerDigits == 0 && decimalDigits == 0) return -1;
  uint64_t magnitude = 0;
  auto take = [&](char c) {
    if (c < '0' || c > '9') return false;
    magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
    return true;
  };
  // At most 20 digits: the magnitude stays below 10^20 < 2^67, so check it
  // against 2^63 before every step that could pass it.
  for (size_t k = i; k < point; k++) {
    // At the limit, 922337203685477580 × 10 + 9 still fits in 64 unsigned bits, so the step cannot
    // wrap; the exact bound is checked at the end.
    if (magnitude > int64Magnitude / 10 || !take(text[k])) return -1;
  }
  // Runs four times whatever the text has, which applies the scale: "12.5" takes 5, 0, 0, 0 and
  // becomes 125000.
  for (size_t k = 0; k < maxDecimals; k++) {
    if (magnitude > int64Magnitude / 10) return -1;
    if (!take(k < decimalDigits ? text[point + 1 + k] : '0')) return -1;
  }
  if (magnitude > int64Magnitude || (!negative && magnitude == int64Magnitude)) return -1;
  *out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return 0;
}

int currency4toText(char* out, int size, int64_t amount, int decimals) {
  if (out == nullptr || size <= 0) return -1;
  const bool negative = amount < 0;
  // Magnitude in unsigned arithmetic, so the smallest amount does not overflow.
  uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(amount) : static_cast<uint64_t>(amount);
  char digits[24];
  int count = 0;
  // Digits are collected lowest first and then padded to five, so one always stands before the
  // point: 1 becomes 00001 and prints as 0.0001.
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  while (count < 5) digits[count++] = '0';
  if (decimals < 0 || decimals > maxDecimals) decimals = maxDecimals;
  // Counts all four decimals even when fewer are asked for: 125000 needs 6 digits + point + zero =
  // 8 bytes.
  const int needed = count + 1 + (negative ? 1 : 0) + 1;
  if (size < needed) return -1;
  int at = 0;
  if (negative) out[at++] = '-';
  for (int k = count - 1; k >= maxDecimals; k--) out[at++] = digits[k];
  if (decimals > 0) {
    out[at++] = '.';
    for (int k = maxDecimals - 1; k >= maxDecimals - decimals; k--) out[at++] = digits[k];
  }
  out[at] = '\0';
  return 0;
}

// Compares instead of subtracting, since a difference could overflow.
int currency4compare(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

int datetime4compare(const datetime4& a, const datetime4& b) {
  if (a.day != b.day) return a.day < b.day ? -1 : 1;
  if (a.ms != b.ms) return a.ms < b.ms ? -1 : 1;
  return 0;
}

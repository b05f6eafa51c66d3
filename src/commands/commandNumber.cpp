/*
 * Checks a whole argument text before reading its leading integer, and writes numbers through
 * std::to_chars into stack buffers.
 */
#include "commands/commandNumber.h"

#include <charconv>
#include <limits>

bool numberFromText(const char* text, int64_t& value) {
  value = 0;
  if (text == nullptr) return false;
  bool anyDigit = false;
  // Characters behind the integer count too: "1-2" passes and gives 1, "1x" is refused.
  for (const char* c = text; *c != '\0'; c++) {
    if (*c >= '0' && *c <= '9')
      anyDigit = true;
    else if (*c != '.' && *c != '-')
      return false;
  }
  if (!anyDigit) return false;
  const char* c = text;
  const bool negative = *c == '-';
  if (negative) c++;
  constexpr int64_t limit = std::numeric_limits<int64_t>::max();
  int64_t magnitude = 0;
  for (; *c >= '0' && *c <= '9'; c++) {
    const int digit = *c - '0';
    // Tested before multiplying, since signed overflow is undefined; once at the limit, further
    // digits keep it there.
    magnitude = magnitude > (limit - digit) / 10 ? limit : magnitude * 10 + digit;
  }
  value = negative ? -magnitude : magnitude;
  return true;
}

std::string textFromInteger(int64_t n) {
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, n);
  // to_chars writes no terminating NUL, so the end comes from result.ptr.
  return std::string(buffer, result.ptr);
}

std::string textFromDouble(double d) {
  char buffer[40];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  return std::string(buffer, result.ptr);
}

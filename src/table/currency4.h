// Currency amounts: signed 64-bit integers equal to the amount × 10,000,
// their text forms both ways and their comparison; and the comparison of
// datetimes (day number, milliseconds), which the expression operators use
// in the same way.
#pragma once

#include <cstdint>

// Scale of a stored amount: 1.0 is 10,000.
constexpr int64_t currency4scale = 10000;
// Room for the text of any amount: "-", 15 integer digits, ".", 4
// decimals and the terminating zero.
constexpr int currency4textMax = 22;

// Amount of text (length characters, or up to a zero byte when length is
// negative): optional leading blanks, an optional sign, digits and at most
// one point. 0 with *out set; -1 when the text has more than 4 decimals,
// more than 16 integer digits, characters other than digits in the digit
// part, or an amount outside the 64-bit range; *out is 0 then.
int currency4fromText(int64_t* out, const char* text, int length);

// Text of amount with decimals (0-4; other values count as 4) digits after
// the point, truncated toward zero, terminated, in out of size bytes: 0, or
// -1 when out is too small (nothing useful written).
int currency4toText(char* out, int size, int64_t amount, int decimals);

// -1, 0 or 1 comparing a with b.
int currency4compare(int64_t a, int64_t b);

// A datetime: the day number (date4.h) and milliseconds since midnight.
struct datetime4 {
  int32_t day = 0;  // day number, 0 for an empty datetime
  int32_t ms = 0;   // milliseconds since midnight
};

// -1, 0 or 1 comparing by day number, then by milliseconds.
int datetime4compare(const datetime4& a, const datetime4& b);

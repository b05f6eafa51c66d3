#include "expr/key4.h"

#include <bit>

#include "support/byte4.h"
#include "table/currency4.h"
#include "table/table4.h"

namespace {
// Eight big-endian bytes: the most significant first, so that an unsigned
// byte comparison is a comparison of the integers.
void key4putBig64(char* out, uint64_t bits) {
  byte4putBe32(out, static_cast<uint32_t>(bits >> 32));
  byte4putBe32(out + 4, static_cast<uint32_t>(bits));
}
}  // namespace

void key4fromDouble(char* out, double value) {
  // -0.0 compares equal to 0.0 and must share its key: files written by
  // other programs hold 80 00 ... for zero.
  if (value == 0.0) value = 0.0;
  uint64_t bits = std::bit_cast<uint64_t>(value);
  if (value >= 0.0)
    bits ^= uint64_t{1} << 63;
  else
    bits = ~bits;
  key4putBig64(out, bits);
}

void key4fromInteger(char* out, int32_t value) {
  byte4putBe32(out, static_cast<uint32_t>(value) ^ 0x80000000u);
}

void key4fromCurrency(char* out, int64_t amount) {
  key4putBig64(out, static_cast<uint64_t>(amount) ^ (uint64_t{1} << 63));
}

void key4fromDateTime(char* out, int32_t day, int32_t milliseconds) {
  key4fromDouble(out, static_cast<double>(day) + static_cast<double>(milliseconds) / 86400000.0);
}

void key4fromDoubleAsCurrency(char* out, double value) {
  // The amount as a currency field would store the double: text of width
  // 20 with 4 decimals; a value too wide for that leaves 0.
  char text[24];
  int64_t amount = 0;
  if (field4doubleText(text, 20, 4, value) == 0) currency4fromText(&amount, text, 20);
  key4fromCurrency(out, amount);
}

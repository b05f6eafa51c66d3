// Sortable key encodings: byte order follows value order.

#include "expr/key4.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

template <typename F>
std::string keyOf(F make) {
  // Eight bytes hold the longest key. make returns how many it wrote, so a four-byte integer key
  // leaves the rest out of the string.
  char out[8] = {};
  const int length = make(out);
  // The explicit length keeps zero bytes inside the key. std::string compares chars as unsigned
  // bytes, so EXPECT_LT on two keys tests the byte order an index relies on.
  return std::string(out, static_cast<size_t>(length));
}

std::string doubleKey(double v) {
  return keyOf([&](char* o) { return key4fromDouble(o, v), key4doubleLength; });
}
std::string integerKey(int32_t v) {
  return keyOf([&](char* o) { return key4fromInteger(o, v), key4integerLength; });
}
std::string currencyKey(int64_t v) {
  return keyOf([&](char* o) { return key4fromCurrency(o, v), key4doubleLength; });
}

}  // namespace

TEST(Key4, DoublesSortAsNumbers) {
  // Ascending, so checking each neighbouring pair proves the whole order, including the step from
  // the complemented negatives to zero.
  const double sorted[] = {-std::numeric_limits<double>::max(), -1e10, -2.5, -1.0, -0.5, -1e-300,
                           0.0, 1e-300, 0.5, 1.0, 2.5, 1e10, std::numeric_limits<double>::max()};
  for (size_t i = 1; i < std::size(sorted); i++)
    EXPECT_LT(doubleKey(sorted[i - 1]), doubleKey(sorted[i])) << sorted[i - 1] << " " << sorted[i];
  EXPECT_EQ(doubleKey(0.0), std::string("\x80\0\0\0\0\0\0\0", 8));
  // Zero computed as -0.0 keys like zero, not below every negative number.
  EXPECT_EQ(doubleKey(-0.0), doubleKey(0.0));
}

TEST(Key4, IntegersCurrencyAndDateTimes) {
  // -1 is FF FF FF FF, and flipping the top bit gives 7F FF FF FF, just below the 80 00 00 00 of
  // zero.
  EXPECT_EQ(integerKey(-1), "\x7F\xFF\xFF\xFF");
  EXPECT_EQ(integerKey(0), std::string("\x80\0\0\0", 4));
  const int32_t ints[] = {INT32_MIN, -70000, -1, 0, 1, 256, INT32_MAX};
  for (size_t i = 1; i < std::size(ints); i++) EXPECT_LT(integerKey(ints[i - 1]), integerKey(ints[i]));
  const int64_t amounts[] = {INT64_MIN, -10000000000LL, -15000, -1, 0, 1, 125000, INT64_MAX};
  for (size_t i = 1; i < std::size(amounts); i++)
    EXPECT_LT(currencyKey(amounts[i - 1]), currencyKey(amounts[i]));
  // The last millisecond of a day must stay below the next midnight. Near 2451545 doubles lie
  // about 4.7e-10 apart, far finer than a millisecond's 1.16e-8 of a day.
  const int32_t times[][2] = {{2451544, 86399999}, {2451545, 0}, {2451545, 1000}, {2451546, 0}};
  std::string previous;
  for (const auto& t : times) {
    const std::string k = keyOf([&](char* o) { return key4fromDateTime(o, t[0], t[1]), 8; });
    // The first key has no predecessor to compare with.
    if (!previous.empty()) {
      EXPECT_LT(previous, k);
    }
    previous = k;
  }
  EXPECT_EQ(keyOf([](char* o) { return key4fromDateTime(o, 2451545, 0), 8; }), doubleKey(2451545.0));
}

TEST(Key4, DoublesAsCurrencyRoundToFourDecimals) {
  EXPECT_EQ(keyOf([](char* o) { return key4fromDoubleAsCurrency(o, 1.5), 8; }), currencyKey(15000));
  // Four decimals turn -2.00004 into -2.0000, which is the amount -20000.
  EXPECT_EQ(keyOf([](char* o) { return key4fromDoubleAsCurrency(o, -2.00004), 8; }), currencyKey(-20000));
  EXPECT_LT(keyOf([](char* o) { return key4fromDoubleAsCurrency(o, -2.5), 8; }),
            keyOf([](char* o) { return key4fromDoubleAsCurrency(o, -1.0), 8; }));
  // Too wide for 20 characters: the amount is 0.
  EXPECT_EQ(keyOf([](char* o) { return key4fromDoubleAsCurrency(o, 1e30), 8; }), currencyKey(0));
}

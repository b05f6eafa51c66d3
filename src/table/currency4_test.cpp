/*
 * Checks the currency conversions in both directions at their limits, and the ordering of amounts
 * and datetimes. Each table of cases runs through one loop; buffer sizes and explicit text lengths
 * are tested separately after it.
 */
#include "table/currency4.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Currency, TextToAmount) {
  // 300000 and 214748.3648 scale to values beyond a signed 32-bit integer; the second is exactly
  // 2^31. The 922337203685477 cases sit on both sides of the 64-bit limits, where the negative
  // side reaches one step further.
  struct Case {
    const char* text;
    int result;
    int64_t amount;
  } cases[] = {
      {"12.5", 0, 125000},
      {"-0.0001", 0, -1},
      {"300000", 0, 3000000000LL},
      {"214748.3648", 0, 2147483648LL},
      {"  007.5", 0, 75000},
      {"+3", 0, 30000},
      {"", 0, 0},
      {"    ", 0, 0},
      {"12.50  ", 0, 125000},
      {"1.23456", -1, 0},
      {"12345678901234567", -1, 0},        // 17 integer digits
      {"9999999999999999", -1, 0},         // 16 digits, beyond the 64-bit range
      {"922337203685477.5807", 0, INT64_MAX},
      {"922337203685477.5808", -1, 0},
      {"-922337203685477.5808", 0, INT64_MIN},
      {"-922337203685477.5809", -1, 0},
      {"0000000000000000000000012", 0, 120000},  // leading zeros do not count
      {"12a.5", -1, 0},
      {"1.2.3", -1, 0},
      {"-", -1, 0},
      {"**********", -1, 0},
  };
  for (const Case& c : cases) {
    // Starts at 99 so that a refused text must be seen to reset the result to 0.
    int64_t out = 99;
    EXPECT_EQ(currency4fromText(&out, c.text, -1), c.result) << c.text;
    EXPECT_EQ(out, c.amount) << c.text;
  }
  int64_t out = 0;
  // Only the first four characters are read, so "xyz" does no harm.
  EXPECT_EQ(currency4fromText(&out, "12.5xyz", 4), 0);
  EXPECT_EQ(out, 125000);
}

TEST(Currency, AmountToText) {
  // Dropped decimals are cut, not rounded: -19999 gives "-1". Decimals of 9 and -1 both count as
  // 4.
  struct Case {
    int64_t amount;
    int decimals;
    const char* text;
  } cases[] = {
      {125000, 2, "12.50"},   {125000, 0, "12"},      {1, 4, "0.0001"},
      {-15000, 1, "-1.5"},    {-19999, 0, "-1"},      {0, 4, "0.0000"},
      {0, 9, "0.0000"},       {123456789, -1, "12345.6789"},
      {INT64_MAX, 4, "922337203685477.5807"},
      {INT64_MIN, 4, "-922337203685477.5808"},
      {INT64_MIN, 0, "-922337203685477"},
  };
  for (const Case& c : cases) {
    // INT64_MIN fills this buffer exactly: sign, 15 digits, point, 4 decimals and the zero make
    // 22.
    char out[currency4textMax];
    ASSERT_EQ(currency4toText(out, sizeof out, c.amount, c.decimals), 0) << c.text;
    EXPECT_STREQ(out, c.text);
  }
  // "12.50" with its zero would fit in 7 bytes, but the size check asks for 8.
  char small[7];
  EXPECT_EQ(currency4toText(small, sizeof small, 125000, 2), -1);  // room for all four decimals is needed
  char exact[8];
  EXPECT_EQ(currency4toText(exact, sizeof exact, 125000, 2), 0);
}

TEST(Currency, Comparisons) {
  int64_t a, b;
  currency4fromText(&a, "-2.0000", -1);
  currency4fromText(&b, "-1.0000", -1);
  EXPECT_EQ(currency4compare(a, b), -1);
  currency4fromText(&a, "1.0000", -1);
  currency4fromText(&b, "1.0001", -1);
  EXPECT_EQ(currency4compare(a, b), -1);
  EXPECT_EQ(currency4compare(b, a), 1);
  EXPECT_EQ(currency4compare(a, a), 0);
  EXPECT_EQ(datetime4compare({2451545, 10}, {2451545, 20}), -1);
  // The later day wins although its milliseconds are smaller.
  EXPECT_EQ(datetime4compare({2451546, 0}, {2451545, 99999}), 1);
  EXPECT_EQ(datetime4compare({2451545, 5}, {2451545, 5}), 0);
}

}  // namespace

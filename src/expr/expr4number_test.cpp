// The quick path of text-to-number conversion gives exactly what the
// general field conversion gives.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "expr/expr4state.h"
#include "table/table4.h"

TEST(ExprNumber, QuickPathAgreesWithTheFieldConversion) {
  const char* fixed[] = {"   42", "-0", "  -12.50", ".5", "1.", "+7", "-", "", " 1.2.3", "12a",
                         "999999999999999", "9999999999999999", "0.000000000000001",
                         "-123456.789012345", "1234567890.12345678", "  -.25", "--5", "5-"};
  for (const char* t : fixed) {
    const double quick = expr4textToDouble(t, std::strlen(t));
    const double general = field4textToDouble(t, std::strlen(t));
    EXPECT_EQ(std::memcmp(&quick, &general, sizeof quick), 0) << '"' << t << '"';
  }
  std::mt19937 random(4242);
  // 40 of the 43 characters are digits, so many texts exceed 15 digits and take the general path.
  const char alphabet[] = "0123456789012345678901234567890123456789.- ";
  for (int round = 0; round < 20000; round++) {
    std::string text;
    const size_t length = random() % 24;
    for (size_t i = 0; i < length; i++) text += alphabet[random() % (sizeof alphabet - 1)];
    const double quick = expr4textToDouble(text.data(), text.size());
    const double general = field4textToDouble(text.data(), text.size());
    ASSERT_EQ(std::memcmp(&quick, &general, sizeof quick), 0) << '"' << text << '"';
  }
}

#include "support/mem4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// Every length on each side of the sizes the short copy switches at, and
// every offset into the destination: exactly the n bytes change.
TEST(CopySmall, CopiesExactlyTheBytesAsked) {
  std::vector<unsigned char> from(80);
  for (size_t i = 0; i < from.size(); i++) from[i] = static_cast<unsigned char>(i * 37 + 1);
  for (size_t n = 0; n <= 70; n++) {
    for (size_t at = 0; at < 5; at++) {
      std::vector<unsigned char> got(96, 0xEE), want(96, 0xEE);
      mem4copySmall(got.data() + at, from.data() + 3, n);
      if (n > 0) std::memcpy(want.data() + at, from.data() + 3, n);
      EXPECT_EQ(got, want) << "length " << n << " at " << at;
    }
  }
}

}  // namespace

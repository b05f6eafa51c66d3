// The memo file tests' fixture and byte helpers.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "engine/engine4.h"
#include "kit/testkit.h"
#include "memo/memo4.h"
#include "support/byte4.h"
#include "support/mem4.h"

namespace memo4test {

inline uint32_t big32(const std::string& bytes, size_t at) { return byte4be32(bytes.data() + at); }

inline std::string big32text(uint32_t v) {
  std::string s(4, '\0');
  byte4putBe32(s.data(), v);
  return s;
}

// The text repeats every 23 bytes, which divides no power-of-two block size, so a read from a
// wrong block shows different bytes: byte 64 is 'a' + 64 % 23 = 'a' + 18 = 's', while byte 0 is
// 'a'.
inline std::string pattern(size_t length, char seed = 'a') {
  std::string s(length, ' ');
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>(seed + i % 23);
  return s;
}

// A started engine and a memo file notes.fpt in a temporary directory.
class MemoFile : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(engine4start(&engine, 6300), 0); }
  void TearDown() override {
    mem4failNth(0);
    memo4fileClose(&memo);
    memo4bufferFree(&buffer);
    engine4stop(&engine, false);
  }

  void create(int32_t blockSize) {
    // memo4fileCreate takes no block size argument, so the size reaches it through the engine and
    // has to be set before the call.
    engine.memoBlockSize = blockSize;
    ASSERT_EQ(memo4fileCreate(&memo, &engine, name.c_str()), 0);
  }
  int32_t nextFree() { return static_cast<int32_t>(big32(testkit::readFile(name), 0)); }
  // The block comes in by value and memo4fileWrite updates the local copy, so callers must keep
  // the returned number.
  int32_t write(int32_t block, const std::string& text) {
    EXPECT_EQ(memo4fileWrite(&memo, &block, text.data(), static_cast<uint32_t>(text.size())), 0);
    return block;
  }
  std::string read(int32_t block, uint32_t offset = 0, uint32_t count = memo4countAll) {
    EXPECT_EQ(memo4fileRead(&memo, block, &buffer, offset, count, nullptr), 0);
    return std::string(memo4bufferText(&buffer), buffer.length);
  }

  engine4 engine{};
  testkit::TempDir dir;
  // Initialized from dir, which therefore has to stay declared above it.
  std::string name = dir.file("notes.fpt");
  memo4file memo;
  memo4buffer buffer;
};

}  // namespace memo4test

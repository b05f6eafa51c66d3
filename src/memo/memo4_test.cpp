/*
 * Checks memo files from both sides: values are written and read back through the memo functions,
 * and the raw bytes on disk are compared with the layout those functions should leave. The file
 * tests share the fixture's engine, memo object, file name and read buffer, so a test first
 * creates its file and a reopening needs a close before it. Damage is simulated by closing the
 * file, writing altered bytes under its name and opening it again. The buffer test touches no file
 * and starts and stops an engine of its own.
 */
#include "memo/memo4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/engine4.h"
#include "engine/error4testing.h"
#include "support/byte4.h"
#include "support/mem4.h"
#include "kit/testkit.h"
#include "memo/memo4fixture.h"

namespace {

using memo4test::big32;
using memo4test::big32text;
using memo4test::MemoFile;
using memo4test::pattern;

TEST_F(MemoFile, NewFileHeaderAndFirstBlock) {
  // The first block is 512 divided by the block size, rounded down but at least 1: 64 gives 8, 33
  // gives 15 and 1024 gives 1.
  struct Case {
    int32_t setting, blockSize, firstBlock;
  } cases[] = {{64, 64, 8}, {512, 512, 1}, {20, 33, 15}, {1024, 1024, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    create(c.setting);
    // Creation changes the setting itself, so 20 reads back as 33 here.
    EXPECT_EQ(engine.memoBlockSize, c.blockSize);
    std::string bytes = testkit::readFile(name);
    ASSERT_EQ(bytes.size(), 512u);
    EXPECT_EQ(big32(bytes, 0), static_cast<uint32_t>(c.firstBlock));
    EXPECT_EQ(byte4be16(bytes.data() + 6), c.blockSize);
    // Reference 0 means there is no old value to rewrite, so the text goes to the next free block,
    // here the first.
    EXPECT_EQ(write(0, "hello"), c.firstBlock);
    bytes = testkit::readFile(name);
    const size_t at = static_cast<size_t>(c.firstBlock) * static_cast<size_t>(c.blockSize);
    EXPECT_EQ(big32(bytes, at), 1u);
    EXPECT_EQ(big32(bytes, at + 4), 5u);
    EXPECT_EQ(bytes.substr(at + 8, 5), "hello");
    // A write that extends the file rounds it up to a whole block.
    const size_t bs = static_cast<size_t>(c.blockSize);
    // With 33-byte blocks the value starts at 495 and ends at 508, inside the 512 bytes already
    // there, so the size stays. With 64 it ends at 525, which rounds up to 576.
    EXPECT_EQ(bytes.size(), at + 13 > 512 ? (at + 13 + bs - 1) / bs * bs : 512);
    ASSERT_EQ(memo4fileClose(&memo), 0);
    ASSERT_EQ(memo4fileOpen(&memo, &engine, name.c_str()), 0);
    EXPECT_EQ(memo.blockSize, c.blockSize);
    EXPECT_EQ(read(c.firstBlock), "hello");
    ASSERT_EQ(memo4fileClose(&memo), 0);
    ASSERT_EQ(std::remove(name.c_str()), 0);
  }
}

TEST_F(MemoFile, CreateGivesTheMemoExtension) {
  const std::string table = dir.file("people.dbf");
  ASSERT_EQ(memo4fileCreate(&memo, &engine, table.c_str()), 0);
  EXPECT_TRUE(testkit::fileExists(dir.file("people.FPT")));
  EXPECT_EQ(memo4fileClose(&memo), 0);
}

TEST_F(MemoFile, ValuesTakeWholeBlocksAround504And505) {
  create(512);
  struct Case {
    size_t length;
    int32_t blocks;
  } cases[] = {{1, 1}, {504, 1}, {505, 2}, {1016, 2}, {1017, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    const int32_t before = nextFree();
    const std::string text = pattern(c.length);
    const int32_t block = write(0, text);
    EXPECT_EQ(block, before);
    EXPECT_EQ(nextFree(), before + c.blocks);
    EXPECT_EQ(memo4fileValueLength(&memo, block), static_cast<int64_t>(c.length));
    EXPECT_EQ(read(block), text);
  }
}

TEST_F(MemoFile, RewriteStaysInPlaceWhileItFitsItsBlocks) {
  create(512);
  const int32_t block = write(0, pattern(1000));   // 1008 bytes: two blocks
  const int32_t end = nextFree();
  EXPECT_EQ(write(block, pattern(1016, 'b')), block);   // fills both blocks exactly
  EXPECT_EQ(write(block, pattern(1016, 'd')), block);   // the same length again
  EXPECT_EQ(nextFree(), end);
  const int32_t moved = write(block, pattern(1017, 'e'));  // needs three: appended
  EXPECT_EQ(moved, end);
  EXPECT_EQ(nextFree(), end + 3);
  EXPECT_EQ(read(moved), pattern(1017, 'e'));
  EXPECT_EQ(read(block), pattern(1016, 'd'));   // the old blocks are left as they were
  EXPECT_EQ(write(moved, pattern(10, 'c')), moved);   // shorter: same place
  EXPECT_EQ(read(moved), pattern(10, 'c'));
  // Shrinking gives nothing back: the value now needs one block of its three, yet the next free
  // block stays where it was.
  EXPECT_EQ(nextFree(), end + 3);
  EXPECT_EQ(write(moved, ""), 0);               // empty: no space, reference 0
  EXPECT_EQ(read(0), "");
}

TEST_F(MemoFile, PartsAndTypes) {
  create(64);
  const std::string text = pattern(300);
  int32_t block = 0;
  // The first part claims room for all 300 bytes and sets block; the later parts pass the same
  // total and rely on that block number.
  ASSERT_EQ(memo4fileWritePart(&memo, &block, text.data(), 300, 0, 100, memo4typePicture), 0);
  ASSERT_EQ(memo4fileWritePart(&memo, &block, text.data() + 100, 300, 100, 150, memo4typePicture), 0);
  ASSERT_EQ(memo4fileWritePart(&memo, &block, text.data() + 250, 300, 250, 50, memo4typePicture), 0);
  // Starts at -1 because the picture type is 0, which an untouched zero could not be told from.
  int32_t type = -1;
  ASSERT_EQ(memo4fileRead(&memo, block, &buffer, 0, memo4countAll, &type), 0);
  EXPECT_EQ(type, memo4typePicture);
  EXPECT_EQ(std::string(buffer.data, buffer.length), text);
  EXPECT_EQ(read(block, 290), text.substr(290));
  EXPECT_EQ(read(block, 20, 7), text.substr(20, 7));
  // An offset past the 300 bytes reads as empty text rather than as an error.
  EXPECT_EQ(read(block, 400), "");
  // A part that would run past the value is refused and writes nothing.
  expectRefused(engine, memo4fileWritePart(&memo, &block, text.data(), 300, 280, 21, memo4typePicture), e4data);
  EXPECT_EQ(read(block), text);
}

// Damaged files and references give an error code, never a crash or a read
// outside the file; the engine is usable again once the error is cleared.
TEST_F(MemoFile, DamagedHeadersAndReferences) {
  create(64);
  const int32_t block = write(0, pattern(100));
  ASSERT_EQ(memo4fileClose(&memo), 0);
  const std::string good = testkit::readFile(name);

  struct Case {
    const char* what;
    std::string bytes;
    int openResult;
    int32_t readBlock;     // read this block when the open succeeds
    int readResult;
    int writeResult;       // appending a value
  };
  std::string longLength = good;
  // Skips the value's 4-byte type, so only its length is damaged.
  longLength.replace(static_cast<size_t>(block) * 64 + 4, 4, big32text(0xFFFFFFF0u));
  std::string zeroSize = good;
  zeroSize[6] = zeroSize[7] = 0;
  std::string freeZero = good;
  freeZero.replace(0, 4, big32text(0));
  std::string freeHuge = good;
  freeHuge.replace(0, 4, big32text(0x7FFFFFF0u));
  // Reading does not depend on the next free block and appending does not depend on old values, so
  // damage to one leaves the other working. The short file ends before the block size at bytes
  // 6-7, so its open fails.
  const Case cases[] = {
      {"block size 0", zeroSize, e4data, 0, 0, 0},
      {"short file", good.substr(0, 5), -1, 0, 0, 0},
      {"length beyond the file", longLength, 0, block, -1, 0},
      {"reference beyond the file", good, 0, 5000, -1, 0},
      {"next free 0", freeZero, 0, block, 0, e4data},
      {"next free beyond positions", freeHuge, 0, block, 0, e4data},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testkit::writeFile(name, c.bytes);
    EXPECT_EQ(memo4fileOpen(&memo, &engine, name.c_str()), c.openResult);
    engine4errorSet(engine, 0);
    // A failed open leaves the object closed, so there is nothing to close here.
    if (c.openResult != 0) continue;
    EXPECT_EQ(memo4fileRead(&memo, c.readBlock, &buffer, 0, memo4countAll, nullptr), c.readResult);
    if (c.readResult != 0) {
      // The read answers only -1; the cause has to be taken from the engine.
      EXPECT_EQ(engine.lastError, e4data);
    }
    engine4errorSet(engine, 0);
    const std::string text = pattern(70);
    int32_t newBlock = 0;
    EXPECT_EQ(memo4fileWrite(&memo, &newBlock, text.data(), 70), c.writeResult);
    if (c.writeResult != 0) {
      // A refused append must leave the file byte for byte as it was, header included.
      EXPECT_EQ(testkit::readFile(name), c.bytes);
    }
    engine4errorSet(engine, 0);
    ASSERT_EQ(memo4fileClose(&memo), 0);
  }
}

TEST(MemoBuffer, CapacityCountsTheTerminatorAndEmptyOwnsNothing) {
  engine4 engine{};
  ASSERT_EQ(engine4start(&engine, 6300), 0);
  memo4buffer b;
  EXPECT_STREQ(memo4bufferText(&b), "");
  memo4bufferEmpty(&b);   // nothing allocated: nothing written
  EXPECT_EQ(b.data, nullptr);
  ASSERT_EQ(memo4bufferAssign(&engine, &b, "12345", 5), 0);
  EXPECT_EQ(b.capacity, 6u);
  EXPECT_STREQ(memo4bufferText(&b), "12345");
  char* kept = b.data;
  ASSERT_EQ(memo4bufferAssign(&engine, &b, "abcde", 5), 0);   // same room: kept
  EXPECT_EQ(b.data, kept);
  // Capacity 6 is not above length 6, so the old allocation is freed and one of 7 bytes taken.
  ASSERT_EQ(memo4bufferAssign(&engine, &b, "abcdef", 6), 0);  // a 6-byte text needs 7
  EXPECT_EQ(b.capacity, 7u);
  EXPECT_EQ(b.length, 6u);
  EXPECT_EQ(b.data[6], 0);
  memo4bufferEmpty(&b);
  EXPECT_STREQ(memo4bufferText(&b), "");
  EXPECT_EQ(b.capacity, 7u);

  mem4failNth(1);
  // The 13 bytes need a capacity of 14, so the old allocation is freed before the new one is
  // tried. The failure therefore leaves the buffer empty, with the former text gone.
  EXPECT_EQ(memo4bufferAssign(&engine, &b, "a longer text", 13), e4memory);
  mem4failNth(0);
  EXPECT_EQ(b.data, nullptr);
  EXPECT_EQ(b.capacity, 0u);
  EXPECT_STREQ(memo4bufferText(&b), "");
  engine4errorSet(engine, 0);
  // The first length at the limit is refused before an allocation is attempted.
  expectRefused(engine, memo4bufferReserve(&engine, &b, 0xFFFFFF80u), e4memory);
  memo4bufferFree(&b);
  engine4stop(&engine, false);
}

}  // namespace

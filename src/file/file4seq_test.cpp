/*
 * Checks the sequential reader and writer against a real 20000-byte file whose content is known
 * byte by byte. Each test sets up a stream over the fixture's file, moves bytes through it, and
 * compares both the stream's counters and the resulting bytes with values worked out by hand.
 * Writer tests read the file back by name, which shows when bytes leave the buffer. Refusals are
 * tested by argument, by read-only file and by an error already held in the engine.
 */
#include <string>
#include <vector>

#include "engine/error4testing.h"
#include "file/file4fixture.h"

namespace {

// The bytes repeat every 251 positions. As 251 does not divide 1024 or 4096, data shifted by a
// block of either size does not match.
std::string pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>(i * 31 % 251);
  return bytes;
}

}  // namespace

class FileSeq : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    content = pattern(20000);
    name = makeFile("SEQ.DAT", content);
    ASSERT_EQ(file4openPath(&file, &engine, name.c_str(), false), 0);
  }
  // Undoes SetUp in reverse: the file is released before the base fixture goes.
  void TearDown() override {
    file4release(&file);
    FileTest::TearDown();
  }
  std::string content, name;
  file4 file;
  std::vector<char> buffer = std::vector<char>(70000);
};

TEST_F(FileSeq, UsableBufferSizesAreWholeKilobytesUpTo64512) {
  struct {
    // 4095 loses its last 1023 bytes. From 65536 on, the 16-bit mask wraps the size: 65536 becomes
    // 0, and 70000 is first cut to 69632 and then to 4096.
    int32_t given, usable;
  } cases[] = {{1000, 0}, {1024, 1024}, {4095, 3072}, {64512, 64512}, {65535, 64512}, {65536, 0}, {70000, 4096}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given);
    file4seqReader reader;
    file4seqWriter writer;
    ASSERT_EQ(file4seqReaderInit(&reader, &file, 0, buffer.data(), c.given), 0);
    ASSERT_EQ(file4seqWriterInit(&writer, &file, 0, buffer.data(), c.given), 0);
    EXPECT_EQ(reader.bufferSize, c.usable);
    EXPECT_EQ(writer.bufferSize, c.usable);
  }
}

TEST_F(FileSeq, ReaderAlignsItsRefillsAfterTheFirst) {
  file4seqReader reader;
  ASSERT_EQ(file4seqReaderInit(&reader, &file, 1500, buffer.data(), 4096), 0);
  EXPECT_EQ(reader.nextReadSize, 3620);
  std::string got(5000, '\0');
  EXPECT_EQ(file4seqRead(&reader, got.data(), 1), 1);
  EXPECT_EQ(reader.filled, 3620);
  EXPECT_EQ(reader.position, 5120);
  // 3619 bytes are left in the buffer, so the other 1380 need a refill of 4096, which moves
  // position from 5120 to 9216.
  EXPECT_EQ(file4seqRead(&reader, got.data() + 1, 4999), 4999);
  EXPECT_EQ(reader.position, 9216);
  EXPECT_EQ(reader.filled, 4096);
  EXPECT_EQ(got, content.substr(1500, 5000));
}

TEST_F(FileSeq, ReadingPastTheEndGivesWhatExistsThenNothing) {
  file4seqReader reader;
  ASSERT_EQ(file4seqReaderInit(&reader, &file, 19000, buffer.data(), 2048), 0);
  std::string got(3000, '\0');
  // The first refill asks for 2048 - 568 = 1480 bytes and gets the 1000 that exist; the next gets
  // 0 and ends the loop without an error.
  EXPECT_EQ(file4seqRead(&reader, got.data(), 3000), 1000);
  EXPECT_EQ(got.substr(0, 1000), content.substr(19000));
  EXPECT_EQ(file4seqRead(&reader, got.data(), 10), 0);
  EXPECT_EQ(engine.lastError, 0);

  // Unbuffered reading (no buffer given) goes straight to the file.
  file4seqReader raw;
  // Size 1 only gets the null buffer past the argument check; it is not used otherwise.
  ASSERT_EQ(file4seqReaderInit(&raw, &file, 100, nullptr, 1), 0);
  EXPECT_EQ(file4seqRead(&raw, got.data(), 50), 50);
  EXPECT_EQ(raw.position, 150);
  EXPECT_EQ(got.substr(0, 50), content.substr(100, 50));
}

TEST_F(FileSeq, ExactReadsReportAShortfall) {
  file4seqReader reader;
  ASSERT_EQ(file4seqReaderInit(&reader, &file, 0, buffer.data(), 8192), 0);
  std::string got(8000, '\0');
  EXPECT_EQ(file4seqReadAll(&reader, got.data(), 8000), 0);
  EXPECT_EQ(got, content.substr(0, 8000));

  // An unusable buffer delivers nothing.
  file4seqReader useless;
  ASSERT_EQ(file4seqReaderInit(&useless, &file, 0, buffer.data(), 1000), 0);
  // A plain read just returns 0 here, while the exact read below turns the same shortfall into an
  // error.
  EXPECT_EQ(file4seqRead(&useless, got.data(), 10), 0);
  EXPECT_EQ(file4seqReadAll(&useless, got.data(), 10), e4read);
  EXPECT_EQ(file4lastReport().text3, "file4seqReadAll");
  EXPECT_EQ(file4lastReport().text1, name);
  // This reader still has 192 of its 8192 bytes buffered, but the held error is tested before the
  // buffer is looked at.
  EXPECT_EQ(file4seqRead(&reader, got.data(), 10), 0);  // engine in error
  expectRefused(engine, file4seqReadAll(&reader, got.data(), 10), -1);
}

TEST_F(FileSeq, WriterAlignsItsChunksAndWritesOnFlush) {
  file4seqWriter writer;
  ASSERT_EQ(file4seqWriterInit(&writer, &file, 1500, buffer.data(), 4096), 0);
  EXPECT_EQ(writer.chunkSize, 3620);
  const std::string data(9000, 'w');
  // This fills the first chunk exactly, and a full chunk waits for the next byte.
  ASSERT_EQ(file4seqPut(&writer, data.data(), 3620), 0);
  EXPECT_EQ(writer.free, 0);
  EXPECT_EQ(testkit::readFile(name), content);  // still only in the buffer
  ASSERT_EQ(file4seqPut(&writer, data.data(), 5380), 0);
  // The first chunk went out, then one aligned 4096-byte chunk.
  EXPECT_EQ(writer.position, 9216);
  // 1284 bytes are pending; the flush takes position from 9216 to 10500, which is 1500 + 9000.
  EXPECT_EQ(writer.chunkSize - writer.free, 9000 - 3620 - 4096);
  ASSERT_EQ(file4seqPutFlush(&writer), 0);
  EXPECT_EQ(writer.position, 10500);
  EXPECT_EQ(testkit::readFile(name), content.substr(0, 1500) + data + content.substr(10500));
}

TEST_F(FileSeq, RepeatedBytesAndUnbufferedWriting) {
  ASSERT_EQ(file4resize(&file, 0), 0);
  file4seqWriter writer;
  // A 1000-byte buffer is not usable: every put goes straight to the file.
  ASSERT_EQ(file4seqWriterInit(&writer, &file, 0, buffer.data(), 1000), 0);
  ASSERT_EQ(file4seqPut(&writer, "ab", 2), 0);
  EXPECT_EQ(testkit::readFile(name), "ab");
  ASSERT_EQ(file4seqPutRepeat(&writer, 1030, 'z'), 0);
  EXPECT_EQ(writer.position, 1032);
  EXPECT_EQ(testkit::readFile(name), "ab" + std::string(1030, 'z'));

  file4seqWriter buffered;
  // 1032 is 8 past a boundary, so the first chunk holds 2040 bytes and the other 960 wait for the
  // flush.
  ASSERT_EQ(file4seqWriterInit(&buffered, &file, 1032, buffer.data(), 2048), 0);
  ASSERT_EQ(file4seqPutRepeat(&buffered, 0, 'q'), 0);
  ASSERT_EQ(file4seqPutRepeat(&buffered, 3000, 'q'), 0);
  ASSERT_EQ(file4seqPutFlush(&buffered), 0);
  EXPECT_EQ(testkit::readFile(name), "ab" + std::string(1030, 'z') + std::string(3000, 'q'));
}

TEST_F(FileSeq, WritingAReadOnlyFileOrInErrorFails) {
  file4 readOnly;
  ASSERT_EQ(openWith(readOnly, name, 0, 1), 0);
  file4seqWriter writer;
  ASSERT_EQ(file4seqWriterInit(&writer, &readOnly, 0, buffer.data(), 1024), 0);
  // Three bytes fit in the buffer, so the read-only file is not touched and the put succeeds.
  ASSERT_EQ(file4seqPut(&writer, "abc", 3), 0);
  EXPECT_EQ(file4seqPutFlush(&writer), e4write);
  EXPECT_EQ(file4seqPut(&writer, "abc", 3), e4errorHeld);
  expectRefused(engine, file4seqPutFlush(&writer), e4errorHeld);
  file4seqWriter direct;
  ASSERT_EQ(file4seqWriterInit(&direct, &readOnly, 0, nullptr, 1), 0);
  // Without a buffer the put itself reaches the file, so the refusal comes at once.
  expectRefused(engine, file4seqPut(&direct, "abc", 3), e4write);
  file4release(&readOnly);
  EXPECT_EQ(testkit::readFile(name), content);
}

TEST_F(FileSeq, BadArguments) {
  file4seqReader reader;
  file4seqWriter writer;
  char byte;
  // Each case breaks one rule: no file, a negative start, or neither buffer nor size.
  struct {
    file4* file;
    int32_t start;
    void* buffer;
    int32_t size;
  } cases[] = {{nullptr, 0, buffer.data(), 1024}, {&file, -1, buffer.data(), 1024}, {&file, 0, nullptr, 0}};
  for (const auto& c : cases) {
    // The init functions do not look at a held error, so the argument code comes back on every
    // pass.
    EXPECT_EQ(file4seqReaderInit(&reader, c.file, c.start, c.buffer, c.size), e4parm);
    EXPECT_EQ(file4seqWriterInit(&writer, c.file, c.start, c.buffer, c.size), e4parm);
  }
  EXPECT_EQ(file4seqReaderInit(nullptr, &file, 0, buffer.data(), 1024), e4parm);
  expectRefused(engine, file4seqWriterInit(nullptr, &file, 0, buffer.data(), 1024), e4parm);
  // This function returns a byte count, so a null reader shows as 0 and not as an error code.
  EXPECT_EQ(file4seqRead(nullptr, &byte, 1), 0);
  EXPECT_EQ(file4seqReadAll(nullptr, &byte, 1), e4parmNull);
  EXPECT_EQ(file4seqPut(nullptr, &byte, 1), e4parmNull);
  EXPECT_EQ(file4seqPutFlush(nullptr), e4parmNull);
  EXPECT_EQ(file4seqPutRepeat(nullptr, 1, 0), e4parm);
  ASSERT_EQ(file4seqWriterInit(&writer, &file, 0, buffer.data(), 1024), 0);
  EXPECT_EQ(file4seqPutRepeat(&writer, -1, 0), e4parm);
  // The null source is tested before the held error, so its own code is returned even after the
  // refusal above.
  expectRefused(engine, file4seqPut(&writer, nullptr, 1), e4parmNull);
}

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/error4testing.h"
#include "file/file4fixture.h"

using FileIo = FileTest;

namespace {

// The position and count detail of a read error: two right-aligned
// 19-character fields with one blank between.
std::string detail(const std::string& position, const std::string& count) {
  return std::string(19 - position.size(), ' ') + position + " " + std::string(19 - count.size(), ' ') + count;
}

std::string pattern(size_t length) {
  std::string bytes(length, '\0');
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<char>('a' + (i * 7) % 26);
  return bytes;
}

}  // namespace

TEST_F(FileIo, ReadsStopAtTheEndAndExactReadsReportTheShortfall) {
  const std::string name = makeFile("T.DBF", "0123456789");
  file4 file;
  ASSERT_EQ(file4openPath(&file, &engine, name.c_str(), false), 0);
  char buffer[64] = {};
  EXPECT_EQ(file4read(&file, 6, buffer, 10), 4);
  EXPECT_EQ(std::string(buffer, 4), "6789");
  EXPECT_EQ(file4read(&file, 10, buffer, 10), 0);
  EXPECT_EQ(file4read(&file, 500, buffer, 10), 0);
  EXPECT_EQ(file4read(&file, 0, buffer, 0), 0);
  EXPECT_EQ(engine.lastError, 0);
  EXPECT_EQ(file4readAll(&file, 2, buffer, 8), 0);
  EXPECT_EQ(std::string(buffer, 8), "23456789");
  EXPECT_EQ(file4readAll(&file, 0, buffer, 0), 0);

  EXPECT_EQ(file4readAll(&file, 100, buffer, 50), e4read);
  EXPECT_EQ(engine.lastError, e4read);
  const file4report& r = file4lastReport();
  EXPECT_EQ(r.code, e4read);
  EXPECT_EQ(r.text1, name);
  EXPECT_EQ(r.text2, detail("100", "50"));
  EXPECT_EQ(r.text2.size(), 39u);
  EXPECT_EQ(r.text3, "file4readAllLow");

  // While the engine holds the error, reads do nothing.
  EXPECT_EQ(file4read(&file, 0, buffer, 4), 0);
  expectRefused(engine, file4readAll(&file, 0, buffer, 4), -1);
  file4release(&file);
}

TEST_F(FileIo, BadArguments) {
  const std::string name = makeFile("T.DBF", "0123456789");
  file4 file;
  ASSERT_EQ(file4openPath(&file, &engine, name.c_str(), false), 0);
  char buffer[4];
  EXPECT_EQ(file4read(nullptr, 0, buffer, 1), 0);
  EXPECT_EQ(file4read(&file, -1, buffer, 1), 0);
  expectRefused(engine, engine.lastError, e4parmNull);
  EXPECT_EQ(file4readAll(&file, 0, nullptr, 1), e4parmNull);
  EXPECT_EQ(file4readAll(&file, 0, buffer, -1), e4parm);
  EXPECT_EQ(file4store(nullptr, 0, "a", 1), e4parmNull);
  struct {
    int32_t position;
    const char* bytes;
    int32_t count;
  } badStores[] = {{-1, "a", 1}, {0, nullptr, 1}, {0, "a", -1}};
  for (const auto& c : badStores) {
    engine4errorSet(engine, 0);
    EXPECT_EQ(file4store(&file, c.position, c.bytes, c.count), e4parm);
  }
  engine4errorSet(engine, 0);
  EXPECT_EQ(file4resize(&file, -1), e4parmNull);
  EXPECT_EQ(file4size(nullptr), e4parmNull);
  expectRefused(engine, file4commit(nullptr), e4parmNull);
  file4release(&file);
  expectRefused(engine, file4store(&file, 0, "a", 1), e4parm);  // closed: no handle
  EXPECT_EQ(testkit::readFile(name), "0123456789");
}

TEST_F(FileIo, ResizeTruncatesExtendsAndRespectsALeftCondition) {
  const std::string name = makeFile("T.DBF", "0123456789");
  file4 file;
  ASSERT_EQ(file4openPath(&file, &engine, name.c_str(), false), 0);
  EXPECT_EQ(file4resize(&file, 4), 0);
  EXPECT_EQ(file4size(&file), 4);
  EXPECT_EQ(file4resize(&file, 8), 0);
  EXPECT_EQ(testkit::readFile(name), std::string("0123\0\0\0\0", 8));
  engine4errorSet(engine, r4noOpen);
  EXPECT_EQ(file4resize(&file, 0), -1);
  EXPECT_EQ(file4size(&file), 8);
  engine4errorSet(engine, 0);
  file4release(&file);
}

// Swapping gives the target the source's content under the target's name;
// the source's file is gone afterwards.
class FileSwap : public FileTest, public ::testing::WithParamInterface<int> {};

TEST_P(FileSwap, TargetTakesTheSourceContent) {
  const int targetShare = GetParam();
  const std::string targetName = makeFile("MEMO.FPT", pattern(20000));
  const std::string content = pattern(9000).substr(0, 9000) + "tail";
  const std::string sourceName = makeFile("NEWMEMO.TMP", content);
  engine.copyBufferSize = 3000;  // several chunks on the copying path

  file4 target, source;
  ASSERT_EQ(openWith(target, targetName, targetShare), 0);
  ASSERT_EQ(openWith(source, sourceName, 1), 0);
  file4id before;
  ASSERT_EQ(file4identity(&target, &before), 0);

  ASSERT_EQ(file4swapContent(&target, &source), 0);
  EXPECT_EQ(file4isOpen(&source), 0);
  EXPECT_FALSE(testkit::fileExists(sourceName));
  ASSERT_EQ(file4isOpen(&target), 1);
  EXPECT_EQ(std::string(target.name), targetName);
  EXPECT_EQ(target.nameOwned, 1);
  EXPECT_EQ(target.shareMode, targetShare);
  EXPECT_EQ(file4size(&target), static_cast<int32_t>(content.size()));
  // Read through the target itself: an exclusive open admits no other
  // reader on Windows.
  std::string got(content.size(), '\0');
  EXPECT_EQ(file4readAll(&target, 0, got.data(), static_cast<int32_t>(got.size())), 0);
  EXPECT_EQ(got, content);
  // Exactly one file is left in the directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
  // A shared target keeps its identity, since others may have it open.
  file4id after;
  ASSERT_EQ(file4identity(&target, &after), 0);
  if (targetShare == 0) {
    EXPECT_EQ(before, after);
  }
  // The target goes on working.
  EXPECT_EQ(file4store(&target, 0, "HEAD", 4), 0);
  EXPECT_EQ(file4release(&target), 0);
  EXPECT_EQ(testkit::readFile(targetName), "HEAD" + content.substr(4));
  EXPECT_EQ(engine.lastError, 0);
}

INSTANTIATE_TEST_SUITE_P(SharedAndExclusive, FileSwap, ::testing::Values(0, 1));

// Asking for writeback is only a hint: any range, a closed file or a
// read-only one leave the content and the error state as they were.
TEST_F(FileIo, StartingWritebackChangesNothing) {
  const std::string content = pattern(70000);
  const std::string name = makeFile("TREE.CDX", content);
  file4 file, readOnly;
  ASSERT_EQ(openWith(file, name, 1), 0);
  ASSERT_EQ(file4store(&file, 65536, "NEW", 3), 0);
  for (const auto& [offset, length] : {std::pair<int32_t, int32_t>{0, 70000}, {65536, 1}, {69999, 100000}, {-1, 10}, {0, 0}, {80000, 5}})
    file4startWriteback(&file, offset, length);
  ASSERT_EQ(file4commit(&file), 0);
  EXPECT_EQ(file4size(&file), 70000);
  EXPECT_EQ(file4release(&file), 0);
  file4startWriteback(&file, 0, 10);
  file4startWriteback(nullptr, 0, 10);
  ASSERT_EQ(openWith(readOnly, name, 1, 1), 0);
  file4startWriteback(&readOnly, 0, 70000);
  EXPECT_EQ(file4release(&readOnly), 0);
  EXPECT_EQ(testkit::readFile(name), content.substr(0, 65536) + "NEW" + content.substr(65539));
  EXPECT_EQ(engine.lastError, 0);
}

TEST_F(FileIo, SwapRefusesAReadOnlyTargetAndBadArguments) {
  const std::string targetName = makeFile("MEMO.FPT", "old");
  const std::string sourceName = makeFile("NEW.TMP", "new");
  file4 target, source;
  ASSERT_EQ(openWith(target, targetName, 1, 1), 0);
  ASSERT_EQ(openWith(source, sourceName, 1), 0);
  EXPECT_EQ(file4swapContent(&target, &source), -1);
  expectRefused(engine, engine.lastError, e4write);
  EXPECT_EQ(file4swapContent(nullptr, &source), e4parmNull);
  EXPECT_EQ(file4swapContent(&target, nullptr), e4parmNull);
  file4release(&target);
  file4release(&source);
  EXPECT_EQ(testkit::readFile(targetName), "old");
  EXPECT_EQ(testkit::readFile(sourceName), "new");
}

// When the new content cannot be moved over the target's name (another
// file system; here the source's name is gone, and on Windows no open file
// can be moved at all), it is copied instead.
TEST_F(FileIo, SwapCopiesWhenTheMoveIsRefused) {
  const std::string targetName = makeFile("MEMO.FPT", pattern(5000));
  const std::string sourceName = makeFile("NEW.TMP", "fresh content");
  file4 target, source;
  ASSERT_EQ(openWith(target, targetName, 1), 0);
  ASSERT_EQ(openWith(source, sourceName, 1), 0);
  std::error_code refusedOnWindows;
  std::filesystem::remove(sourceName, refusedOnWindows);
  ASSERT_EQ(file4swapContent(&target, &source), 0);
  EXPECT_EQ(file4isOpen(&source), 0);
  EXPECT_EQ(file4size(&target), 13);
  EXPECT_EQ(file4release(&target), 0);
  EXPECT_EQ(testkit::readFile(targetName), "fresh content");
}

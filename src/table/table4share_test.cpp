// Several processes appending to one shared table at once, and a process
// killed in the middle of appending.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "table/table4_testkit.h"

using table4test::openInChild;
using table4test::TableTest;

namespace {

// 32 bytes of fixed header, two descriptors of 32 bytes and one terminator: 32 + 64 + 1 = 97,
// which is also the offset of record 1.
constexpr int headerLength = 97;  // two fields
// The deletion flag, then WRITER at offset 1 and SEQ at offset 5; parse relies on these offsets.
constexpr int recordLength = 1 + 4 + 6;

// Each test starts from an empty table that is already closed again, so the child processes open
// it by path with engines of their own.
class TableShare : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    table4* t = create("shared", {{"writer", 'N', 4, 0}, {"seq", 'N', 6, 0}});
    ASSERT_NE(t, nullptr);
    table4close(t);
  }
  std::string file() { return path("shared.dbf"); }
};

// Stops at the first step that does not return 0 and hands that code back, so 0 means that the
// append itself went through.
int appendOne(table4* t, int writer, int seq) {
  int rc = table4appendStart(t, false);
  if (rc == 0) rc = column4assignLong(table4field(t, "WRITER"), writer);
  if (rc == 0) rc = column4assignLong(table4field(t, "SEQ"), seq);
  if (rc == 0) rc = table4append(t);
  return rc;
}

// Writer and sequence number stored in record bytes; -1 for a torn record.
std::pair<int, int> parse(const std::string& record) {
  if (record.size() != recordLength || record[0] != ' ') return {-1, -1};
  const int64_t writer = field4textToLong(record.data() + 1, 4);
  const int64_t seq = field4textToLong(record.data() + 5, 6);
  // Formats both numbers again and compares all ten bytes, so text that still yields a number but
  // is not laid out as a stored field is refused as well.
  char expect[11];
  field4longText(expect, 4, writer, false);
  field4longText(expect + 4, 6, seq, false);
  if (record.compare(1, 10, expect, 10) != 0) return {-1, -1};
  return {static_cast<int>(writer), static_cast<int>(seq)};
}

TEST_F(TableShare, ConcurrentAppendersGetConsecutiveNumbers) {
  constexpr int writers = 5;
  constexpr int each = 200;
  std::vector<std::unique_ptr<testkit::Signal>> start;
  std::vector<std::unique_ptr<testkit::Child>> children;
  // The signals exist before any child is started, and they are raised only after all children
  // have been created, so that the appends overlap instead of running one writer after the other.
  for (int w = 0; w < writers; w++) start.push_back(std::make_unique<testkit::Signal>());
  for (int w = 0; w < writers; w++) {
    testkit::Signal* go = start[w].get();
    const std::string list = path("numbers" + std::to_string(w));
    const std::string table = file();
    children.push_back(std::make_unique<testkit::Child>([go, list, table, w] {
      static engine4 engine;
      table4* t = openInChild(engine, table);
      // Exit codes 10, 11 and 12 tell which stage failed: opening or waiting, appending, closing.
      if (t == nullptr || !go->wait()) return 10;
      std::string numbers;
      for (int k = 1; k <= each; k++) {
        if (appendOne(t, w + 1, k) != 0) return 11;
        numbers += std::to_string(table4recNo(t)) + "\n";
      }
      testkit::writeFile(list, numbers);
      return table4close(t) == 0 ? 0 : 12;
    }));
  }
  for (auto& s : start) s->notify();
  for (auto& c : children) EXPECT_EQ(c->wait(), 0);

  const std::string bytes = testkit::readFile(file());
  ASSERT_EQ(byte4le32(bytes.data() + 4), static_cast<uint32_t>(writers * each));
  // 97 + 1000 * 11 + 1 = 11098 bytes; the last one is the end mark. A larger file would mean
  // leftover bytes, a smaller one lost records.
  ASSERT_EQ(bytes.size(), static_cast<size_t>(headerLength + writers * each * recordLength + 1));
  std::set<int> seen;
  for (int w = 0; w < writers; w++) {
    const std::string numbers = testkit::readFile(path("numbers" + std::to_string(w)));
    int seq = 0;
    int previous = 0;
    for (size_t at = 0; at < numbers.size();) {
      const size_t end = numbers.find('\n', at);
      const int recNo = std::stoi(numbers.substr(at, end - at));
      at = end + 1;
      seq++;
      // Other writers may take numbers in between, but within one writer they must rise.
      EXPECT_GT(recNo, previous);
      previous = recNo;
      EXPECT_TRUE(seen.insert(recNo).second) << "record " << recNo << " given twice";
      // Record numbers start at 1, so record 3 begins at 97 + 2 * 11 = 119.
      const auto stored = parse(bytes.substr(headerLength + (recNo - 1) * recordLength, recordLength));
      EXPECT_EQ(stored.first, w + 1) << "record " << recNo;
      EXPECT_EQ(stored.second, seq) << "record " << recNo;
    }
    EXPECT_EQ(seq, each);
  }
  // 1000 distinct numbers with lowest 1 and highest 1000 leave no room for a gap.
  EXPECT_EQ(seen.size(), static_cast<size_t>(writers * each));
  EXPECT_EQ(*seen.begin(), 1);
  EXPECT_EQ(*seen.rbegin(), writers * each);
}

TEST_F(TableShare, KilledAppenderLeavesReportedRecordsIntact) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const std::string table = file();
  testkit::Child appender([&] {
    close(fds[0]);
    static engine4 engine;
    table4* t = openInChild(engine, table);
    if (t == nullptr) return 10;
    for (int k = 1;; k++) {
      // The remainder keeps the number within the six digits of SEQ. The loop has no end of its
      // own: it runs until a step fails or the process is killed.
      if (appendOne(t, 7, k % 1000000) != 0) return 11;
      const int32_t recNo = table4recNo(t);
      // Sent only after the append returned 0, so each number the parent reads stands for a
      // finished append.
      if (write(fds[1], &recNo, sizeof recNo) != sizeof recNo) return 12;
    }
  });
  // With the parent's write end closed, a child that exits early makes the read below return 0
  // instead of blocking forever.
  close(fds[1]);
  std::vector<int32_t> reported;
  while (reported.size() < 300) {
    int32_t recNo = 0;
    ASSERT_EQ(read(fds[0], &recNo, sizeof recNo), static_cast<ssize_t>(sizeof recNo));
    reported.push_back(recNo);
  }
  kill(appender.pid(), SIGKILL);
  EXPECT_EQ(appender.wait(), -1);
  close(fds[0]);

  table4* t = table4open(&engine, table.c_str());
  ASSERT_NE(t, nullptr);
  // The child may have appended more records between the last number read and the kill, so the
  // count can exceed the last number reported.
  EXPECT_GE(table4recCount(t), reported.back());
  for (size_t i = 0; i < reported.size(); i++) {
    ASSERT_EQ(table4go(t, reported[i]), 0);
    // A single writer on an empty table: its k-th append becomes record k and carries SEQ k.
    EXPECT_EQ(reported[i], static_cast<int32_t>(i + 1));
    EXPECT_EQ(column4long(table4field(t, "WRITER")), 7);
    EXPECT_EQ(column4long(table4field(t, "SEQ")), static_cast<int32_t>(i + 1));
    EXPECT_EQ(table4deleted(t), 0);
  }
  // The table still takes appends.
  EXPECT_EQ(appendOne(t, 8, 1), 0);
}

}  // namespace

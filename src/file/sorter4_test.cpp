#include "file/sorter4.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <climits>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/error4testing.h"
#include "file/file4fixture.h"
#include "support/mem4.h"

namespace fs = std::filesystem;

namespace {

struct Entry {
  std::string key;
  int32_t record;
  std::string extra;
  bool operator==(const Entry&) const = default;
};

// The order the sorter must give: key bytes unsigned, then record number.
bool before(const Entry& a, const Entry& b) {
  const int d = a.key.compare(b.key);
  return d != 0 ? d < 0 : a.record < b.record;
}

// count entries with keyLength-byte keys drawn from `distinct` values (bytes
// from 0x80 up included, so the order must be unsigned), record numbers a
// shuffled 1..count, and extraLength bytes derived from the record number.
std::vector<Entry> makeEntries(int count, int distinct, int keyLength, int extraLength) {
  std::mt19937 random(12345u + static_cast<unsigned>(count));
  std::vector<int32_t> records(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) records[static_cast<size_t>(i)] = i + 1;
  std::shuffle(records.begin(), records.end(), random);
  std::vector<Entry> entries;
  for (int32_t record : records) {
    const unsigned value = static_cast<unsigned>(random()) % static_cast<unsigned>(distinct);
    std::string key(static_cast<size_t>(keyLength), '\0');
    for (int b = 0; b < keyLength; b++)
      key[static_cast<size_t>(b)] = static_cast<char>(b < 4 ? (value * 2654435761u) >> (24 - 8 * b) : b);
    std::string extra(static_cast<size_t>(extraLength), '\0');
    for (int b = 0; b < extraLength; b++)
      extra[static_cast<size_t>(b)] = static_cast<char>(record >> b);
    entries.push_back({key, record, extra});
  }
  return entries;
}

std::vector<Entry> sorted(std::vector<Entry> entries) {
  std::sort(entries.begin(), entries.end(), before);
  return entries;
}

class Sorter : public FileTest {
 protected:
  void SetUp() override {
    FileTest::SetUp();
    environment = std::make_unique<TempEnvironment>(dir.path().c_str(), nullptr, nullptr);
  }
  void TearDown() override {
    environment.reset();
    mem4failNth(0);
    FileTest::TearDown();
  }

  // Temporary files in the test's temporary directory.
  int spillFiles() const {
    int n = 0;
    for (const auto& e : fs::directory_iterator(dir.path()))
      if (e.path().filename().string().rfind("TEMP", 0) == 0) n++;
    return n;
  }

  // Begins and feeds every entry; the first failure.
  int feed(sorter4& s, const std::vector<Entry>& entries, int keyLength, int extraLength) {
    int rc = sorter4begin(&s, &engine, keyLength, extraLength);
    for (size_t i = 0; rc == 0 && i < entries.size(); i++)
      rc = sorter4add(&s, entries[i].record, entries[i].key.data(), entries[i].extra.data());
    return rc;
  }

  // Takes every entry left into out: 1 at the end, or the failure.
  int drain(sorter4& s, std::vector<Entry>& out) {
    for (;;) {
      int32_t record = -1;
      const char* key = nullptr;
      const char* extra = nullptr;
      const int rc = sorter4next(&s, &record, &key, &extra);
      if (rc != 0) return rc;
      out.push_back({std::string(key, static_cast<size_t>(s.keyLength)), record,
                     std::string(extra, static_cast<size_t>(s.extraLength))});
    }
  }

  // The whole sort: 0 with the output in out, or the first failure.
  int sortAll(sorter4& s, const std::vector<Entry>& entries, int keyLength, int extraLength,
              std::vector<Entry>& out) {
    int rc = feed(s, entries, keyLength, extraLength);
    if (rc == 0) rc = sorter4finishInput(&s);
    if (rc == 0) rc = drain(s, out);
    return rc == 1 ? 0 : rc;
  }

  // 3000 entries through several spilled runs, input finished.
  std::vector<Entry> startSpilled(sorter4& s) {
    engine.sortBufferSize = 4096;
    std::vector<Entry> entries = makeEntries(3000, 3000, 10, 0);
    EXPECT_EQ(feed(s, entries, 10, 0), 0);
    EXPECT_EQ(sorter4finishInput(&s), 0);
    EXPECT_GT(s.runs, 1);
    return entries;
  }

  std::unique_ptr<TempEnvironment> environment;
};

TEST_F(Sorter, SortsInMemoryAndThroughSpilledRuns) {
  struct Case {
    const char* name;
    int32_t sortBufferSize;
    int count;
    int distinct;
    int extraLength;
    bool spills;
  } cases[] = {
      {"in memory", 61440, 5000, 5000, 0, false},
      {"in memory, equal keys", 61440, 5000, 7, 3, false},
      {"merged runs", 4096, 20000, 20000, 0, true},
      {"merged runs, equal keys, extra bytes", 4096, 20000, 13, 5, true},
      {"a few long runs", 61440, 30000, 30000, 2, true},
  };
  for (const Case& c : cases) {
    engine.sortBufferSize = c.sortBufferSize;
    const std::vector<Entry> entries = makeEntries(c.count, c.distinct, 10, c.extraLength);
    sorter4 s;
    ASSERT_EQ(feed(s, entries, 10, c.extraLength), 0) << c.name;
    ASSERT_EQ(sorter4finishInput(&s), 0) << c.name;
    EXPECT_EQ(s.runs > 0, c.spills) << c.name;
    EXPECT_EQ(spillFiles(), c.spills ? 1 : 0) << c.name;
    std::vector<Entry> out;
    EXPECT_EQ(drain(s, out), 1) << c.name;
    EXPECT_TRUE(out == sorted(entries)) << c.name;
    // Exhausted: everything released, the spill file gone, and it stays at the end.
    EXPECT_EQ(spillFiles(), 0) << c.name;
    EXPECT_EQ(s.pointers, nullptr) << c.name;
    EXPECT_EQ(sorter4next(&s, nullptr, nullptr, nullptr), 1) << c.name;
  }
}

TEST_F(Sorter, NoEntries) {
  sorter4 s;
  ASSERT_EQ(sorter4begin(&s, &engine, 10, 0), 0);
  ASSERT_EQ(sorter4finishInput(&s), 0);
  EXPECT_EQ(sorter4next(&s, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(spillFiles(), 0);
}

TEST_F(Sorter, EntriesPerBlockAndRunLength) {
  sorter4 s;
  ASSERT_EQ(sorter4begin(&s, &engine, 10, 0), 0);
  EXPECT_EQ(s.entrySize, 14);
  // A block starts with its list node: two pointers.
  EXPECT_EQ(s.entriesPerBlock, sizeof(void*) == 4 ? 4388 : 4387);
  sorter4release(&s);

  // A run holds as many entries as the pointer array has pointers.
  engine.sortBufferSize = 4096;
  const int perRun = 4096 / static_cast<int>(sizeof(char*));
  for (int count : {perRun, perRun + 1}) {
    const std::vector<Entry> entries = makeEntries(count, count, 10, 0);
    ASSERT_EQ(feed(s, entries, 10, 0), 0);
    ASSERT_EQ(sorter4finishInput(&s), 0);
    if (count == perRun) {
      EXPECT_EQ(s.runs, 0);
      EXPECT_EQ(spillFiles(), 0);
    } else {
      EXPECT_EQ(s.runs, 2);
      EXPECT_EQ(s.runBytes, perRun * 14);
      EXPECT_EQ(s.spilledBytes, (perRun + 1) * 14);  // the second run holds one entry
    }
    std::vector<Entry> out;
    EXPECT_EQ(drain(s, out), 1);
    EXPECT_TRUE(out == sorted(entries)) << count;
  }
}

TEST_F(Sorter, EntryMustFitOneBlock) {
  const int header = static_cast<int>(sizeof(chain4node));
  struct Case {
    int32_t sortBufferSize;
    int keyLength;
    int extraLength;
    int result;
  } cases[] = {
      {61440, 61440 - header - 4, 0, 0},
      {61440, 61440 - header - 4 + 1, 0, e4parm},
      {61440, 61000, 500, e4parm},
      {4096, 4096 - header - 4 - 8, 8, 0},
      {4096, 4096 - header - 4, 1, e4parm},
      {61440, INT_MAX, 0, e4parm},
      {61440, 10, INT_MAX, e4parm},
      {61440, -1, 0, e4parm},
      {61440, 10, -1, e4parm},
  };
  for (const Case& c : cases) {
    engine4errorSet(engine, 0);
    engine.sortBufferSize = c.sortBufferSize;
    sorter4 s;
    EXPECT_EQ(sorter4begin(&s, &engine, c.keyLength, c.extraLength), c.result) << c.keyLength;
    if (c.result != 0) {
      EXPECT_EQ(s.pointers, nullptr);
      continue;
    }
    // One entry per block still sorts.
    EXPECT_EQ(s.entriesPerBlock, 1);
    std::vector<std::string> keys = {std::string(static_cast<size_t>(c.keyLength), 'b'),
                                     std::string(static_cast<size_t>(c.keyLength), 'a'),
                                     std::string(static_cast<size_t>(c.keyLength), 'c')};
    const std::string extra(static_cast<size_t>(c.extraLength), 'x');
    for (int i = 0; i < 3; i++) ASSERT_EQ(sorter4add(&s, i + 1, keys[static_cast<size_t>(i)].data(), extra.data()), 0);
    EXPECT_EQ(s.blockCount, 3);
    ASSERT_EQ(sorter4finishInput(&s), 0);
    int32_t record = 0;
    std::vector<int32_t> order;
    while (sorter4next(&s, &record, nullptr, nullptr) == 0) order.push_back(record);
    EXPECT_EQ(order, (std::vector<int32_t>{2, 1, 3}));
  }
}

TEST_F(Sorter, WithoutBlocksThePointerArrayHoldsTheEntries) {
  const std::vector<Entry> entries = makeEntries(6000, 6000, 10, 2);
  sorter4 s;
  ASSERT_EQ(sorter4begin(&s, &engine, 10, 2), 0);
  const int32_t capacity = s.pointerCapacity;
  mem4failNth(1);  // the first memory block
  ASSERT_EQ(sorter4add(&s, entries[0].record, entries[0].key.data(), entries[0].extra.data()), 0);
  mem4failNth(0);
  EXPECT_EQ(engine.lastError, 0);
  EXPECT_EQ(s.blockCount, 0);
  EXPECT_FALSE(s.mayGrow);
  // Each entry takes its bytes and its pointer from the array's room.
  const int64_t room = int64_t{capacity} * static_cast<int64_t>(sizeof(char*));
  EXPECT_EQ(s.slots, (room - static_cast<int64_t>(sizeof(char*))) / (16 + static_cast<int64_t>(sizeof(char*))));
  EXPECT_EQ(s.pointerCapacity, s.slots);
  for (size_t i = 1; i < entries.size(); i++)
    ASSERT_EQ(sorter4add(&s, entries[i].record, entries[i].key.data(), entries[i].extra.data()), 0);
  ASSERT_EQ(sorter4finishInput(&s), 0);
  EXPECT_GT(s.runs, 1);
  std::vector<Entry> out;
  EXPECT_EQ(drain(s, out), 1);
  EXPECT_TRUE(out == sorted(entries));
}

// Every allocation of a whole sort, failed in turn: the sort either still
// gives every entry in order (a block or a smaller pointer array does
// without) or answers -920, and then nothing is left behind.
TEST_F(Sorter, AllocationFailures) {
  struct Case {
    int32_t sortBufferSize;
    int count;
  } cases[] = {{4096, 3000}, {61440, 20000}};
  for (const Case& c : cases) {
    engine.sortBufferSize = c.sortBufferSize;
    const std::vector<Entry> entries = makeEntries(c.count, c.count / 3, 10, 4);
    const std::vector<Entry> expected = sorted(entries);
    int failures = 0;
    for (long n = 1;; n++) {
      engine4errorSet(engine, 0);
      const long start = mem4allocations();
      mem4failNth(n);
      sorter4 s;
      std::vector<Entry> out;
      const int rc = sortAll(s, entries, 10, 4, out);
      mem4failNth(0);
      const bool failed = mem4allocations() - start >= n;
      if (rc == 0) {
        EXPECT_TRUE(out == expected) << "allocation " << n;
      } else {
        failures++;
        EXPECT_EQ(rc, e4memory) << "allocation " << n;
        EXPECT_EQ(engine.lastError, e4memory) << "allocation " << n;
        EXPECT_EQ(s.pointers, nullptr) << "allocation " << n;
      }
      sorter4release(&s);
      EXPECT_EQ(spillFiles(), 0) << "allocation " << n;
      if (!failed) break;
    }
    EXPECT_GT(failures, 0);
  }
}

TEST_F(Sorter, ReleaseDuringOutputRemovesTheSpillFile) {
  sorter4 s;
  const std::vector<Entry> entries = startSpilled(s);
  for (int i = 0; i < 10; i++) ASSERT_EQ(sorter4next(&s, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(spillFiles(), 1);
  sorter4release(&s);
  EXPECT_EQ(spillFiles(), 0);
  sorter4release(&s);  // a released sorter is ignored
  // A sorter begun again starts afresh.
  std::vector<Entry> out;
  EXPECT_EQ(sortAll(s, entries, 10, 0, out), 0);
  EXPECT_TRUE(out == sorted(entries));
}

TEST_F(Sorter, SpillChunkThatIsNotWholeEntries) {
  sorter4 s;
  const std::vector<Entry> entries = startSpilled(s);
  // Cut the file 7 bytes into the first run's next chunk.
  ASSERT_EQ(::truncate(s.spill.name, s.merge[0].next + 7), 0);
  std::vector<Entry> out;
  EXPECT_EQ(drain(s, out), e4read);
  EXPECT_EQ(engine.lastError, e4read);
  EXPECT_EQ(spillFiles(), 0);
  EXPECT_LT(out.size(), entries.size());
}

TEST_F(Sorter, SpillWriteFailure) {
  engine.sortBufferSize = 4096;
  const std::vector<Entry> entries = makeEntries(3000, 3000, 10, 0);
  // In a process that may not make files longer than 8 KB, the spill
  // file cannot take every run.
  testkit::Child child([&] {
    signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8192, 8192};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 10;
    static engine4 mine;
    if (engine4start(&mine, engine4version) != 0) return 11;
    mine.sortBufferSize = 4096;
    sorter4 s;
    int rc = sorter4begin(&s, &mine, 10, 0);
    for (size_t i = 0; rc == 0 && i < entries.size(); i++)
      rc = sorter4add(&s, entries[i].record, entries[i].key.data(), nullptr);
    if (rc == 0) rc = sorter4finishInput(&s);
    if (rc >= 0) return 12;
    if (mine.lastError != e4write) return 13;
    return s.pointers == nullptr && file4isOpen(&s.spill) == 0 ? 0 : 14;
  });
  EXPECT_EQ(child.wait(), 0);
  EXPECT_EQ(spillFiles(), 0);
}

TEST_F(Sorter, CallsOutOfOrderAndBadArguments) {
  sorter4 s;
  const char key[10] = {};
  EXPECT_EQ(sorter4add(&s, 1, key, nullptr), e4parm);
  EXPECT_EQ(sorter4finishInput(&s), e4parm);
  EXPECT_EQ(sorter4next(&s, nullptr, nullptr, nullptr), e4parm);
  EXPECT_EQ(sorter4begin(&s, nullptr, 10, 0), e4parm);
  EXPECT_EQ(sorter4begin(nullptr, &engine, 10, 0), e4parm);
  EXPECT_EQ(sorter4add(nullptr, 1, key, nullptr), e4parm);
  expectRefused(engine, sorter4next(nullptr, nullptr, nullptr, nullptr), e4parm);

  ASSERT_EQ(sorter4begin(&s, &engine, 10, 2), 0);
  expectRefused(engine, sorter4next(&s, nullptr, nullptr, nullptr), e4parm);
  expectRefused(engine, sorter4add(&s, -1, key, "xy"), e4parm);
  expectRefused(engine, sorter4add(&s, 1, nullptr, "xy"), e4parm);
  expectRefused(engine, sorter4add(&s, 1, key, nullptr), e4parm);
  EXPECT_EQ(sorter4add(&s, 0, key, "xy"), 0);
  ASSERT_EQ(sorter4finishInput(&s), 0);
  expectRefused(engine, sorter4add(&s, 2, key, "xy"), e4parm);
  expectRefused(engine, sorter4finishInput(&s), e4parm);
  int32_t record = -1;
  EXPECT_EQ(sorter4next(&s, &record, nullptr, nullptr), 0);
  EXPECT_EQ(record, 0);
  EXPECT_EQ(sorter4next(&s, &record, nullptr, nullptr), 1);
}

TEST_F(Sorter, RefusesWhileTheEngineHoldsAnError) {
  sorter4 s;
  ASSERT_EQ(sorter4begin(&s, &engine, 10, 0), 0);
  const char key[10] = {};
  ASSERT_EQ(sorter4add(&s, 1, key, nullptr), 0);
  engine4errorSet(engine, e4read);
  EXPECT_EQ(sorter4add(&s, 2, key, nullptr), e4errorHeld);
  expectRefused(engine, sorter4finishInput(&s), e4errorHeld);
  ASSERT_EQ(sorter4finishInput(&s), 0);
  engine4errorSet(engine, e4read);
  EXPECT_EQ(sorter4next(&s, nullptr, nullptr, nullptr), e4errorHeld);
  sorter4 other;
  EXPECT_EQ(sorter4begin(&other, &engine, 10, 0), e4errorHeld);
  EXPECT_EQ(other.pointers, nullptr);
  engine4errorSet(engine, 0);
  EXPECT_EQ(sorter4next(&s, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(sorter4next(&s, nullptr, nullptr, nullptr), 1);
}

}  // namespace

namespace {

// Keys of keyLength bytes that share a long prefix and differ only from
// byte `from` on, in `distinct` values; record numbers 1..count in the
// order given (ascending, descending or shuffled), some repeated.
std::vector<Entry> prefixEntries(int count, int distinct, int keyLength, int from, const char* order) {
  std::mt19937 random(777u + static_cast<unsigned>(count));
  std::vector<int32_t> records(static_cast<size_t>(count));
  for (int i = 0; i < count; i++) records[static_cast<size_t>(i)] = i + 1;
  if (std::string(order) == "descending") std::reverse(records.begin(), records.end());
  if (std::string(order) == "shuffled") std::shuffle(records.begin(), records.end(), random);
  // A few record numbers twice: equal keys then differ only by the order.
  if (std::string(order) == "repeated")
    for (int i = 1; i < count; i += 17) records[static_cast<size_t>(i)] = records[static_cast<size_t>(i - 1)];
  std::vector<Entry> entries;
  for (int32_t record : records) {
    const unsigned value = static_cast<unsigned>(random()) % static_cast<unsigned>(distinct);
    std::string key(static_cast<size_t>(keyLength), 'K');
    for (int b = from; b < keyLength; b++)
      key[static_cast<size_t>(b)] = static_cast<char>(b - from < 4 ? value >> (8 * (3 - (b - from))) : 0xF0);
    entries.push_back({key, record, ""});
  }
  return entries;
}

}  // namespace

// The radix path and its comparison sort of small groups, in memory and
// through spilled runs: long shared prefixes, keys longer than a chunk,
// equal keys in every arrival order of their record numbers, and keys as
// short as a byte or as long as a tag's key.
TEST_F(Sorter, LongSharedPrefixesAndEqualKeysInEveryOrder) {
  struct Case {
    int count, distinct, keyLength, from;
    const char* order;
    int32_t bufferSize;
  } cases[] = {
      {5000, 5000, 30, 20, "ascending", 1 << 20},  // differs past the first chunks
      {5000, 3, 30, 26, "ascending", 1 << 20},     // few keys, long equal groups
      {5000, 40, 12, 9, "shuffled", 1 << 20},
      {5000, 40, 12, 9, "descending", 1 << 20},
      {5000, 40, 12, 9, "repeated", 1 << 20},
      {200, 7, 20, 3, "shuffled", 1 << 20},        // below the radix: compared
      {5000, 1, 240, 0, "shuffled", 1 << 20},      // every key equal
      {5000, 200, 1, 0, "shuffled", 1 << 20},      // one-byte keys
      {5000, 2000, 240, 230, "shuffled", 1 << 20},
      {30000, 700, 20, 12, "ascending", 16384},    // many spilled runs
      {30000, 700, 20, 12, "shuffled", 16384},
      {30000, 30000, 9, 5, "descending", 16384},
      {3000, 50, 300, 290, "shuffled", 16384},     // too long to keep: shares nothing
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.count) + " " + std::to_string(c.keyLength) + " " + c.order);
    const std::vector<Entry> entries = prefixEntries(c.count, c.distinct, c.keyLength, c.from, c.order);
    sorter4 s;
    ASSERT_EQ(sorter4beginSized(&s, &engine, c.keyLength, 0, c.bufferSize), 0);
    for (const Entry& e : entries) ASSERT_EQ(sorter4add(&s, e.record, e.key.data(), nullptr), 0);
    ASSERT_EQ(sorter4finishInput(&s), 0);
    EXPECT_EQ(s.runs > 0, c.bufferSize == 16384);
    std::vector<Entry> out;
    EXPECT_EQ(drain(s, out), 1);
    EXPECT_TRUE(out == sorted(entries));
  }
}

// The merge of every number of runs from two to many, each run of 512
// entries, the last one short or full.
TEST_F(Sorter, TheMergeTakesAnyNumberOfRuns) {
  engine.sortBufferSize = 4096;
  const int perRun = 4096 / static_cast<int>(sizeof(char*));
  for (int runs : {2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 64, 100}) {
    for (int last : {1, perRun}) {
      const int count = (runs - 1) * perRun + last;
      SCOPED_TRACE(std::to_string(runs) + " runs, last " + std::to_string(last));
      const std::vector<Entry> entries = makeEntries(count, count / 2 + 1, 10, 2);
      sorter4 s;
      std::vector<Entry> out;
      ASSERT_EQ(feed(s, entries, 10, 2), 0);
      ASSERT_EQ(sorter4finishInput(&s), 0);
      EXPECT_EQ(s.runs, runs);
      EXPECT_EQ(drain(s, out), 1);
      EXPECT_TRUE(out == sorted(entries));
    }
  }
}

// Every allocation of a sort with large blocks failed in turn: the sort
// still gives every entry in order (the pairs the radix sort needs, a
// block or a smaller pointer array do without) or answers -920 with
// nothing left behind.
TEST_F(Sorter, AllocationFailuresWithLargeBlocks) {
  const std::vector<Entry> entries = prefixEntries(40000, 900, 20, 12, "ascending");
  const std::vector<Entry> expected = sorted(entries);
  int failures = 0;
  int sortedAll = 0;
  for (long n = 1;; n++) {
    engine4errorSet(engine, 0);
    const long start = mem4allocations();
    mem4failNth(n);
    sorter4 s;
    int rc = sorter4beginSized(&s, &engine, 20, 0, 65536);
    for (size_t i = 0; rc == 0 && i < entries.size(); i++)
      rc = sorter4add(&s, entries[i].record, entries[i].key.data(), nullptr);
    if (rc == 0) rc = sorter4finishInput(&s);
    std::vector<Entry> out;
    if (rc == 0) rc = drain(s, out) == 1 ? 0 : -1;
    mem4failNth(0);
    const bool failed = mem4allocations() - start >= n;
    if (rc == 0) {
      sortedAll++;
      EXPECT_TRUE(out == expected) << "allocation " << n;
    } else {
      failures++;
      EXPECT_EQ(rc, e4memory) << "allocation " << n;
      EXPECT_EQ(s.pointers, nullptr) << "allocation " << n;
    }
    sorter4release(&s);
    EXPECT_EQ(spillFiles(), 0) << "allocation " << n;
    if (!failed) break;
  }
  EXPECT_GT(failures, 0);
  EXPECT_GT(sortedAll, 1);
}

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine4.h"
#include "kit/testkit.h"
#include "memo/memo4.h"
#include "platform/sys4.h"
#include "support/byte4.h"
#include "support/mem4.h"

namespace {

// The records' side of compaction: references held in memory, record-major,
// with a write that can be made to fail once at one record as a table's
// would (the records before it are then written).
struct RefStore {
  engine4* engine = nullptr;
  int32_t fields = 2;
  std::vector<int32_t> refs;
  int32_t failWriteAt = 0;

  memo4refs callbacks() {
    memo4refs r;
    r.context = this;
    r.recordCount = static_cast<int32_t>(refs.size()) / fields;
    r.fieldCount = fields;
    r.readAll = [](void* c, int32_t* blocks) {
      auto* s = static_cast<RefStore*>(c);
      for (size_t i = 0; i < s->refs.size(); ++i) blocks[i] = s->refs[i];
      return 0;
    };
    r.writeAll = [](void* c, const int32_t* blocks) {
      auto* s = static_cast<RefStore*>(c);
      for (size_t i = 0; i < s->refs.size(); ++i) {
        if (static_cast<int32_t>(i) / s->fields + 1 == s->failWriteAt) {
          s->failWriteAt = 0;
          return engine4report(s->engine, e4write, 99001);
        }
        s->refs[i] = blocks[i];
      }
      return 0;
    };
    return r;
  }
};

std::string valueFor(size_t record, size_t field) {
  // Record 6's second value is longer than the smallest copy buffer.
  const size_t length = record == 6 && field == 1 ? 1500 : (record * 37 + field * 101) % 300;
  std::string s(length, ' ');
  for (size_t i = 0; i < length; ++i) s[i] = static_cast<char>('A' + (record + field + i) % 26);
  return s;
}

int tempFiles(const std::string& dir) {
  int n = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir))
    if (entry.path().filename().string().rfind("TEMP", 0) == 0) ++n;
  return n;
}

class MemoCompact : public ::testing::Test {
 protected:
  static constexpr size_t records = 6;

  void SetUp() override {
    ASSERT_EQ(engine4start(&engine, 6300), 0);
    store.engine = &engine;
    engine.memoBlockSize = 64;
    ASSERT_EQ(memo4fileCreate(&memo, &engine, name.c_str()), 0);
    // Every value is written twice, the first one longer, so that the file
    // holds unreferenced blocks; record 4 keeps an empty second field, and
    // record 5's first value is a picture.
    for (size_t r = 1; r <= records; ++r) {
      for (size_t f = 0; f < 2; ++f) {
        int32_t garbage = 0;
        const std::string old = valueFor(r, f) + std::string(200, 'x');
        ASSERT_EQ(memo4fileWrite(&memo, &garbage, old.data(), static_cast<uint32_t>(old.size())), 0);
        const std::string v = r == 4 && f == 1 ? std::string() : valueFor(r, f);
        const int32_t type = r == 5 && f == 0 ? memo4typePicture : memo4typeText;
        int32_t block = 0;
        ASSERT_EQ(memo4fileWritePart(&memo, &block, v.data(), static_cast<uint32_t>(v.size()), 0,
                                     static_cast<uint32_t>(v.size()), type),
                  0);
        store.refs.push_back(block);
      }
    }
  }
  void TearDown() override {
    mem4failNth(0);
    memo4fileClose(&memo);
    memo4bufferFree(&buffer);
    engine4stop(&engine, false);
  }

  std::string value(int32_t block, int32_t* type = nullptr) {
    EXPECT_EQ(memo4fileRead(&memo, block, &buffer, 0, memo4countAll, type), 0);
    return std::string(memo4bufferText(&buffer), buffer.length);
  }

  // The compacted file: every value in record order from block 8 on, the
  // file ending after the last one.
  void expectCompacted() {
    int32_t expected = 8;
    for (size_t r = 1; r <= records; ++r) {
      for (size_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(testing::Message() << "record " << r << " field " << f);
        const int32_t block = store.refs[(r - 1) * 2 + f];
        const std::string v = r == 4 && f == 1 ? std::string() : valueFor(r, f);
        if (v.empty()) {
          EXPECT_EQ(block, 0);
          continue;
        }
        EXPECT_EQ(block, expected);
        int32_t type = -1;
        EXPECT_EQ(value(block, &type), v);
        EXPECT_EQ(type, r == 5 && f == 0 ? memo4typePicture : memo4typeText);
        expected += static_cast<int32_t>((v.size() + 8 + 63) / 64);
      }
    }
    const std::string bytes = testkit::readFile(name);
    EXPECT_EQ(bytes.size(), static_cast<size_t>(expected) * 64);
    EXPECT_EQ(byte4be32(bytes.data()), static_cast<uint32_t>(expected));
    EXPECT_EQ(tempFiles(dir.path()), 0);
  }

  engine4 engine{};
  testkit::TempDir dir;
  std::string name = dir.file("t.fpt");
  memo4file memo;
  memo4buffer buffer;
  RefStore store;
};

TEST_F(MemoCompact, KeepsOnlyReferencedValuesInRecordOrder) {
  ASSERT_EQ(store.refs.size(), records * 2);
  const size_t before = testkit::readFile(name).size();
  engine.copyBufferSize = 512;   // values are copied in several pieces
  const memo4refs refs = store.callbacks();
  ASSERT_EQ(memo4fileCompact(&memo, &refs), 0);
  expectCompacted();
  EXPECT_LT(testkit::readFile(name).size(), before);
  EXPECT_EQ(memo.appendLocked, 0);
  // Appending after compaction continues at the new end.
  int32_t block = 0;
  ASSERT_EQ(memo4fileWrite(&memo, &block, "tail", 4), 0);
  EXPECT_EQ(value(block), "tail");
}

// Whatever step fails, the memo file and the references are exactly as
// they were before: out of memory at each allocation in turn, the records'
// store refusing at each record, a damaged value met half-way.
TEST_F(MemoCompact, AllOrNothing) {
  const std::string bytes = testkit::readFile(name);
  const std::vector<int32_t> refsBefore = store.refs;
  auto expectUnchanged = [&](const char* what, int rc, const std::vector<int32_t>& refs) {
    SCOPED_TRACE(what);
    EXPECT_LT(rc, 0);
    EXPECT_LT(engine.lastError, 0);
    engine4errorSet(engine, 0);
    EXPECT_EQ(testkit::readFile(name), bytes);
    EXPECT_EQ(store.refs, refs);
    EXPECT_EQ(tempFiles(dir.path()), 0);
    EXPECT_EQ(memo.appendLocked, 0);
  };

  for (int32_t record = 1; record <= static_cast<int32_t>(records); ++record) {
    store.failWriteAt = record;
    const memo4refs refs = store.callbacks();
    expectUnchanged("write refused", memo4fileCompact(&memo, &refs), refsBefore);
  }
  store.failWriteAt = 0;

  // Record 4's first value lies beyond the file: records 1 to 3 have been
  // copied by the time it is met.
  std::vector<int32_t> damaged = refsBefore;
  damaged[6] = 100000;
  store.refs = damaged;
  memo4refs refs = store.callbacks();
  const int rc = memo4fileCompact(&memo, &refs);
  EXPECT_EQ(engine.lastError, e4data);
  expectUnchanged("damaged reference", rc, damaged);
  store.refs = refsBefore;

  // Count the allocations of a compaction that succeeds, then make each of
  // them fail in turn. A smaller copy buffer is an answer to the failure
  // of a copy buffer, so some rounds still succeed.
  auto restore = [&] {
    testkit::writeFile(name, bytes);
    store.refs = refsBefore;
  };
  refs = store.callbacks();
  const long start = mem4allocations();
  ASSERT_EQ(memo4fileCompact(&memo, &refs), 0);
  const long used = mem4allocations() - start;
  expectCompacted();
  restore();
  int failures = 0;
  for (long n = 1; n <= used; ++n) {
    SCOPED_TRACE(n);
    refs = store.callbacks();
    mem4failNth(n);
    const int result = memo4fileCompact(&memo, &refs);
    mem4failNth(0);
    if (result == 0) {
      expectCompacted();
      restore();
      continue;
    }
    ++failures;
    expectUnchanged("allocation failed", result, refsBefore);
  }
  // The references' array cannot be done without.
  EXPECT_GE(failures, 1);

  // A memo file opened for reading only is refused before anything starts.
  ASSERT_EQ(memo4fileClose(&memo), 0);
  engine.openReadOnly = 1;
  ASSERT_EQ(memo4fileOpen(&memo, &engine, name.c_str()), 0);
  refs = store.callbacks();
  expectUnchanged("read-only", memo4fileCompact(&memo, &refs), refsBefore);
}

// Compaction works inside the memo file and makes no file beside it:
// temporary files there, under the names one would take, stay as they are.
TEST_F(MemoCompact, NeverReplacesAnExistingTemporaryName) {
  const int64_t now = sys4wallSeconds();
  std::vector<std::string> theirs;
  for (int64_t s = now; s <= now + 1; ++s) {
    char name[16];
    std::snprintf(name, sizeof name, "TEMP%04d.TMP", static_cast<int>(s % 10000));
    theirs.push_back(dir.file(name));
    testkit::writeFile(theirs.back(), "someone else's file");
  }
  const memo4refs refs = store.callbacks();
  ASSERT_EQ(memo4fileCompact(&memo, &refs), 0);
  for (const std::string& path : theirs) {
    EXPECT_EQ(testkit::readFile(path), "someone else's file");
    std::filesystem::remove(path);
  }
  expectCompacted();
}

}  // namespace

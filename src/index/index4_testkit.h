// Helpers shared by the index tests: a started engine with the index layer
// in a temporary directory, walks of a table in tag order, and the other
// program's answers (hbpeer order and seek).
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/engine4.h"
#include "index/index4.h"
#include "kit/testkit.h"
#include "table/table4.h"

namespace index4test {

class IndexTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(engine4start(&engine, engine4version), 0);
    index4install();
  }
  void TearDown() override {
    engine4errorSet(engine, 0);
    engine4closeAll(&engine);
    engine4stop(&engine, true);
  }
  std::string path(const std::string& name) const { return dir.file(name); }
  // Copies a table of tests/data/index with its companion files.
  std::string copyFixture(const std::string& base) {
    for (const char* ext : {".dbf", ".cdx", ".fpt"}) {
      const std::string from = std::string(NORVALIS_TEST_DATA) + "/index/" + base + ext;
      if (testkit::fileExists(from)) testkit::copyTestData("index/" + base + ext, dir.path());
    }
    return path(base + ".dbf");
  }
  table4* open(const std::string& file) {
    table4* t = table4open(&engine, file.c_str());
    EXPECT_NE(t, nullptr) << "open " << file << " error " << engine.lastError;
    return t;
  }
  indexTag4* select(table4* t, const char* name) {
    indexTag4* tag = table4indexOpsInstalled_findTag(t, name);
    table4tagSelect(t, tag);
    return tag;
  }
  static indexTag4* table4indexOpsInstalled_findTag(table4* t, const char* name) {
    for (chain4node* n = chain4first(t->indexes); n != nullptr; n = chain4next(t->indexes, n)) {
      const engine4settingScope quiet(t->engine->tagNameIsError, 0);
      indexTag4* tag = index4tagByName(reinterpret_cast<index4*>(n), name);
      if (tag != nullptr) return tag;
    }
    return nullptr;
  }

  engine4 engine{};
  testkit::TempDir dir;
};

// Record numbers in the selected order, top to bottom (or bottom to top).
inline std::vector<int32_t> walk(table4* t, bool backward = false) {
  std::vector<int32_t> records;
  int rc = backward ? table4bottom(t) : table4top(t);
  while (rc == 0) {
    records.push_back(table4recNo(t));
    rc = table4skip(t, backward ? -1 : 1);
  }
  if (!(records.empty() && rc == r4eof)) {
    EXPECT_EQ(rc, backward ? r4bof : r4eof) << "walk ended with " << rc << " error " << t->engine->lastError;
  }
  return records;
}

inline bool hbpeerUsable() { return !testkit::hbpeerPath().empty(); }

// The other program's record numbers in tag order.
inline std::vector<int32_t> peerOrder(const std::string& table, const std::string& tag) {
  std::string out, err;
  EXPECT_EQ(testkit::runHbpeer({"order", table, tag}, out, &err), 0) << err;
  std::vector<int32_t> records;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) records.push_back(std::stoi(line));
  return records;
}

// What the other program's soft seek finds: 0 found, 2 on a greater key, 3
// at the end; and the record number.
struct peerSeek {
  int result;
  int32_t record;
};
inline peerSeek peerSoftSeek(const std::string& table, const std::string& tag, const std::string& type,
                             const std::string& key) {
  std::string out, err;
  EXPECT_EQ(testkit::runHbpeer({"seek", table, tag, type, key, "soft"}, out, &err), 0) << err;
  int found = 0, eof = 0;
  long record = 0;
  std::sscanf(out.c_str(), "found=%d eof=%d recno=%ld", &found, &eof, &record);
  return {found ? 0 : eof ? 3 : 2, static_cast<int32_t>(record)};
}

// Runs hbpeer with args and fails the test when it fails.
inline std::string peer(const std::vector<std::string>& args) {
  std::string out, err;
  EXPECT_EQ(testkit::runHbpeer(args, out, &err), 0) << err << " for " << args[0];
  return out;
}

}  // namespace index4test

#include <algorithm>
#include <cstring>
#include <utility>

#include "index/index4write.h"

namespace index4test {

// Keys of one tag for index4writeFile, sorted on construction.
struct keyList {
  std::vector<std::pair<std::string, uint32_t>> keys;
  size_t at = 0;
  static int next(void* context, unsigned char* key, uint32_t* record) {
    auto* list = static_cast<keyList*>(context);
    if (list->at >= list->keys.size()) return 0;
    const auto& k = list->keys[list->at++];
    std::memcpy(key, k.first.data(), k.first.size());
    *record = k.second;
    return 1;
  }
  void sort() { std::sort(keys.begin(), keys.end()); }
};

// A tag description for index4writeFile over a sorted key list.
inline index4tagSource tagSource(const char* name, const char* expression, keyList& keys, int keyLength,
                                 unsigned char pad, bool descending = false, uint8_t options = 0,
                                 const char* filter = nullptr) {
  keys.sort();
  keys.at = 0;
  index4tagSource s{};
  s.name = name;
  s.expression = expression;
  s.filter = filter;
  s.options = options;
  s.descending = descending;
  s.collation = "";
  s.keyLength = keyLength;
  s.pad = pad;
  s.recordCount = static_cast<int32_t>(keys.keys.size());
  s.next = keyList::next;
  s.context = &keys;
  return s;
}

}  // namespace index4test

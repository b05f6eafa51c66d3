// Helpers shared by the table tests: a started engine in a temporary
// directory, raw header and record access as another program would do it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/engine4.h"
#include "support/byte4.h"
#include "table/table4.h"
#include "kit/testkit.h"

namespace table4test {

class TableTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(engine4start(&engine, engine4version), 0); }
  void TearDown() override {
    engine4errorSet(engine, 0);
    engine4closeAll(&engine);
    engine4stop(&engine, true);
  }
  std::string path(const std::string& name) const { return dir.file(name); }

  // Copies the fixture tests/data/table/base.dbf with its memo file into
  // the directory and opens it, failing the test otherwise.
  table4* openFixture(const std::string& base) {
    const std::string file = testkit::copyTestData("table/" + base + ".dbf", dir.path());
    testkit::copyTestData("table/" + base + ".fpt", dir.path());
    table4* t = table4open(&engine, file.c_str());
    EXPECT_NE(t, nullptr) << "open " << base << " error " << engine.lastError;
    return t;
  }

  // Creates name with fields and returns it open, failing the test otherwise.
  table4* create(const std::string& name, const std::vector<field4info>& fields) {
    std::vector<field4info> list = fields;
    list.push_back({nullptr, 0, 0, 0});
    table4* t = table4create(&engine, path(name).c_str(), list.data(), nullptr);
    EXPECT_NE(t, nullptr) << "create " << name << " error " << engine.lastError;
    return t;
  }

  engine4 engine{};
  testkit::TempDir dir;
};

// In a child process: a fresh engine with the table at file open shared
// and lock pauses of a hundredth of a second; null when either fails.
inline table4* openInChild(engine4& engine, const std::string& file) {
  if (engine4start(&engine, engine4version) != 0) return nullptr;
  engine.lockRetryPause = 1;
  return table4open(&engine, file.c_str());
}

// Appends count blank records to the file as another program would: the
// record bytes (blanks) and the header count, written directly.
inline void appendRaw(const std::string& file, int count, char fill = ' ') {
  std::string bytes = testkit::readFile(file);
  const uint32_t headerLength = byte4le16(bytes.data() + 8);
  const uint32_t recordLength = byte4le16(bytes.data() + 10);
  const uint32_t records = byte4le32(bytes.data() + 4);
  bytes.resize(headerLength + records * recordLength);
  for (int i = 0; i < count; i++) bytes += std::string(recordLength, fill);
  bytes += '\x1A';
  byte4putLe32(bytes.data() + 4, records + static_cast<uint32_t>(count));
  testkit::writeFile(file, bytes);
}

}  // namespace table4test

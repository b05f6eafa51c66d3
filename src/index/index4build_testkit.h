// The fixture of the index building tests: an engine opening tables
// exclusively and a table of NAME, AGE and CITY with as many records as
// asked, with the order a model of its keys gives.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "index/index4_testkit.h"

namespace index4test {

class BuildTest : public IndexTest {
 protected:
  void SetUp() override {
    IndexTest::SetUp();
    engine.shareMode = 1;
  }
  // A table of NAME C(20), AGE N(5), CITY C(12) with count records: NAME
  // "P" + a number that repeats every `repeat` records, AGE i mod 97.
  table4* makeTable(const std::string& base, int count, int repeat = 0) {
    const field4info fields[] = {{"NAME", 'C', 20, 0}, {"AGE", 'N', 5, 0}, {"CITY", 'C', 12, 0}, {nullptr, 0, 0, 0}};
    table4* t = table4create(&engine, path(base).c_str(), fields, nullptr);
    EXPECT_NE(t, nullptr) << engine.lastError;
    if (t == nullptr) return nullptr;
    for (int i = 1; i <= count; i++) append(t, name(i, repeat), i % 97, i % 3 == 0 ? "" : "ROME");
    return t;
  }
  static std::string name(int i, int repeat) {
    char text[32];
    std::snprintf(text, sizeof text, "P%07d", repeat > 0 ? (i * 7919) % repeat : (i * 7919) % 1000003);
    return text;
  }
  void append(table4* t, const std::string& n, int age, const char* city) {
    ASSERT_EQ(table4appendStart(t, false), 0);
    ASSERT_EQ(column4assign(table4field(t, "NAME"), n.c_str()), 0);
    ASSERT_EQ(column4assignLong(table4field(t, "AGE"), age), 0);
    ASSERT_EQ(column4assign(table4field(t, "CITY"), city), 0);
    ASSERT_EQ(table4append(t), 0) << engine.lastError;
  }
  // The records in the order a model of the keys gives.
  static std::vector<int32_t> expected(std::vector<std::tuple<std::string, int32_t>> keys, bool descending) {
    std::sort(keys.begin(), keys.end());
    std::vector<int32_t> out;
    for (auto& k : keys) out.push_back(std::get<1>(k));
    if (descending) std::reverse(out.begin(), out.end());
    return out;
  }
};

}  // namespace index4test

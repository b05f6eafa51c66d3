// Test support for the relation commands: small related tables made through
// the commands, their production indexes written from the records' own keys,
// and walks of the relation that list each composite record.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commandState.h"
#include "commands/tableCommandTesting.h"
#include "expr/expr4.h"
#include "index/index4.h"
#include "index/index4_testkit.h"
#include "index/index4write.h"
#include "table/table4.h"

namespace relationCommandTesting {

using tableCommandTesting::run;

struct tagSpec {
  const char* name;
  const char* expression;
  const char* filter = nullptr;  // the records written are those it accepts
  uint8_t options = 0;           // unique 1
  // Entries of records that are not in the table: the key of record first
  // written for record number second.
  std::vector<std::pair<int32_t, uint32_t>> strays = {};
  const char* collation = "";    // "GENERAL": two-level keys of a text key
};

class fixture : public tableCommandTesting::fixture {
 protected:
  // Creates and fills a table through the commands (records as lines of
  // "name,value" lines), writes its production index with tags built from
  // the records themselves, and opens it again: its table ID.
  std::string table(const std::string& name, int count, const std::string& fields,
                    const std::vector<std::string>& records, const std::vector<tagSpec>& tags) {
    const std::string id = createOpen(name, count, fields);
    for (const std::string& r : records) append(r);
    EXPECT_EQ(run({"4", id}), "0");
    if (!tags.empty()) writeTags(name, tags);
    return run({"3", path(name)});
  }

  // Writes the index file (by default the production index) of table name.
  void writeTags(const std::string& name, const std::vector<tagSpec>& tags, std::string file = "") {
    if (file.empty()) file = name;
    engine4& engine = commandEngine();
    table4* t = table4open(&engine, path(name).c_str());
    ASSERT_NE(t, nullptr);
    std::vector<index4test::keyList> lists(tags.size());
    std::vector<index4tagSource> sources;
    for (size_t i = 0; i < tags.size(); i++) {
      expression4* key = expression4parse(t, tags[i].expression, nullptr);
      expression4* filter = tags[i].filter ? expression4parse(t, tags[i].filter, nullptr) : nullptr;
      ASSERT_NE(key, nullptr) << tags[i].expression;
      const bool general = std::strcmp(tags[i].collation, "GENERAL") == 0;
      collation4 twoLevel{};
      ASSERT_EQ(collation4select(&twoLevel, tags[i].collation), 0);
      const int width = expression4keyLength(key) * (general ? 2 : 1);
      for (int32_t r = 1; r <= table4recCount(t); r++) {
        ASSERT_EQ(table4go(t, r), 0);
        if (filter != nullptr && expression4true(filter) != 1) continue;
        const char* bytes = nullptr;
        std::string built(static_cast<size_t>(width), '\0');
        if (general) {
          const int length = expression4key(key, nullptr, &bytes);
          ASSERT_EQ(collation4buildKey(reinterpret_cast<unsigned char*>(built.data()),
                                       reinterpret_cast<const unsigned char*>(bytes), length, width, &twoLevel),
                    width);
        } else {
          ASSERT_EQ(expression4key(key, nullptr, &bytes), width);
          built.assign(bytes, static_cast<size_t>(width));
        }
        lists[i].keys.push_back({built, static_cast<uint32_t>(r)});
        for (const auto& stray : tags[i].strays)
          if (stray.first == r) lists[i].keys.push_back({lists[i].keys.back().first, stray.second});
      }
      std::sort(lists[i].keys.begin(), lists[i].keys.end());
      if (tags[i].options & 1) {
        auto& k = lists[i].keys;
        k.erase(std::unique(k.begin(), k.end(), [](auto& a, auto& b) { return a.first == b.first; }), k.end());
      }
      index4tagSource s{};
      s.name = tags[i].name;
      s.expression = tags[i].expression;
      s.filter = tags[i].filter;
      s.options = tags[i].options;
      s.collation = tags[i].collation;
      s.keyLength = width;
      s.pad = expression4type(key) == 'C' && !general ? ' ' : 0;
      s.recordCount = table4recCount(t);
      for (const auto& stray : tags[i].strays)
        s.recordCount = std::max(s.recordCount, static_cast<int32_t>(stray.second));
      s.next = index4test::keyList::next;
      s.context = &lists[i];
      sources.push_back(s);
      expression4free(key);
      expression4free(filter);
    }
    ASSERT_EQ(table4close(t), 0);
    std::sort(sources.begin(), sources.end(),
              [](const index4tagSource& a, const index4tagSource& b) { return std::strcmp(a.name, b.name) < 0; });
    ASSERT_EQ(index4writeFile(&engine, path(file + ".cdx").c_str(), sources.data(), static_cast<int>(sources.size())), 0);
  }

  // The record numbers of the tables (IDs) where the relation stands.
  std::string row(const std::vector<std::string>& ids) {
    const std::string current = std::to_string(commandStateGet().currentTableId);
    std::string text;
    for (const std::string& id : ids) {
      run({"5", id});
      if (!text.empty()) text += ',';
      text += run({"21"});
    }
    run({"5", current});
    return text;
  }

  // Every composite record from the top (or from the bottom backward).
  std::vector<std::string> walk(const std::vector<std::string>& ids, bool backward = false) {
    std::vector<std::string> rows;
    std::string rc = run({backward ? "12" : "11"});
    while (rc == "0" && rows.size() < 1000) {
      rows.push_back(row(ids));
      rc = run({"14", backward ? "-1" : "1"});
    }
    EXPECT_TRUE(rc == "3" || rc == "1") << "walk ended with " << rc;
    return rows;
  }
};

}  // namespace relationCommandTesting

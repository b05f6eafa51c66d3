// Test support for the relation commands: small related tables made through
// the commands, their indexes created by the engine (with stray entries
// added for records the table does not hold), and walks of the relation
// that list each composite record.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "commands/commandState.h"
#include "commands/tableCommandTesting.h"
#include "expr/expr4.h"
#include "index/index4.h"
#include "index/index4build.h"
#include "table/table4.h"

namespace relationCommandTesting {

using tableCommandTesting::run;

struct tagSpec {
  const char* name;
  const char* expression;
  const char* filter = nullptr;  // the tag holds the records it accepts
  uint8_t options = 0;           // 1: unique (a repeated key is skipped)
  // Entries of records that are not in the table: the key of record first
  // added for record number second.
  std::vector<std::pair<int32_t, uint32_t>> strays = {};
  const char* collation = "";    // "GENERAL": two-level keys of a text key
};

class fixture : public tableCommandTesting::fixture {
 protected:
  // Creates and fills a table through the commands (records as lines of
  // "name,value" lines), creates its production index with the tags, and
  // opens it again: its table ID.
  std::string table(const std::string& name, int count, const std::string& fields,
                    const std::vector<std::string>& records, const std::vector<tagSpec>& tags) {
    const std::string id = createOpen(name, count, fields);
    for (const std::string& r : records) append(r);
    EXPECT_EQ(run({"4", id}), "0");
    if (!tags.empty()) writeTags(name, tags);
    return run({"3", path(name)});
  }

  // Creates the index file (by default the production index) of table name
  // with the engine's index creation, then adds each tag's stray entries
  // through key maintenance.
  void writeTags(const std::string& name, const std::vector<tagSpec>& tags, std::string file = "") {
    engine4& engine = commandEngine();
    table4options options = table4optionsFrom(engine);
    options.file.shareMode = share4exclusive;
    options.openProductionIndex = file.empty();
    table4* t = table4open(&engine, path(name).c_str(), options);
    ASSERT_NE(t, nullptr) << engine.lastError;
    const std::string indexPath = file.empty() ? "" : path(file + ".cdx");
    index4* index = nullptr;
    // One collation per create: the tags of the other collation are added.
    for (const bool general : {false, true}) {
      std::vector<tag4info> infos;
      for (const tagSpec& spec : tags) {
        if ((std::strcmp(spec.collation, "GENERAL") == 0) != general) continue;
        const int32_t unique = (spec.options & 1) != 0 ? tag4uniqueSkip : tag4uniqueNone;
        infos.push_back({spec.name, spec.expression, spec.filter, unique, tag4ascending});
      }
      if (infos.empty()) continue;
      infos.push_back({nullptr, nullptr, nullptr, 0, 0});
      engine4settingScope collation(engine.defaultCollation, general ? collation4general : collation4plain);
      if (index == nullptr) {
        index = index4create(t, indexPath.empty() ? nullptr : indexPath.c_str(), infos.data());
        ASSERT_NE(index, nullptr) << name << " error " << engine.lastError;
      } else {
        ASSERT_EQ(index4addTags(index, infos.data()), 0) << name << " error " << engine.lastError;
      }
    }
    for (const tagSpec& spec : tags) {
      indexTag4* tag = index4tagByName(index, spec.name);
      ASSERT_NE(tag, nullptr) << spec.name;
      for (const auto& stray : spec.strays) {
        ASSERT_EQ(table4go(t, stray.first), 0);
        const char* key = nullptr;
        ASSERT_GT(indexTag4keyFromRecord(tag, &key), 0);
        const std::string copy(key, static_cast<size_t>(tag->keyLength));
        ASSERT_EQ(index4lockFile(tag->file, t), 0);
        EXPECT_EQ(indexTag4addKey(tag, reinterpret_cast<const unsigned char*>(copy.data()), stray.second,
                                  tag4uniqueNone),
                  0);
        ASSERT_EQ(index4unlockFile(tag->file, t), 0);
      }
    }
    ASSERT_EQ(table4close(t), 0);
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

// Creating and rebuilding indexes from the records, and the consistency
// check: trees of every size and kind built, walked in key order, passing
// the check and read alike by the other program; failures that leave a
// consistent file; damaged files the check reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

#include "index/index4build_testkit.h"
#include "index/index4build.h"
#include "engine/error4testing.h"
#include "index/index4check.h"
#include "index/index4format.h"
#include "support/mem4.h"
#include "table/table4.h"

namespace index4test {
namespace {

// One table to build. A repeat above 0 makes the names recur, so equal keys meet in the sorter;
// the same value goes to makeTable and to name(), which keeps the expected lists in step with the
// records.
struct sizeCase {
  int records;
  int repeat;
};

TEST_F(BuildTest, TreesOfEverySizeWalkInKeyOrderPassTheCheckAndReadAlikeByThePeer) {
  // 70000 keys spill each tag's sorter into several runs, equal keys
  // running across them.
  const sizeCase cases[] = {{0, 0}, {1, 0}, {40, 0}, {3000, 0}, {3000, 7}, {25000, 0}, {70000, 13}};
  // The row with 0 records takes the early return of feedRecords: no key reaches a sorter and the
  // four tags must still be written as sound, empty trees.
  for (const sizeCase& c : cases) {
    SCOPED_TRACE(c.records);
    // Both numbers go into the file name because 3000 records come twice: t3000_0.dbf and
    // t3000_7.dbf are separate tables.
    const std::string base = "t" + std::to_string(c.records) + "_" + std::to_string(c.repeat) + ".dbf";
    table4* t = makeTable(base, c.records, c.repeat);
    ASSERT_NE(t, nullptr);
    // Four ways through one build: a plain tag, a descending one (10), a filtered one whose
    // records may get no key, and one in unique mode 25, where nextKey passes over a key equal to
    // the one before it instead of refusing it.
    const tag4info tags[] = {{"NAME", "NAME", nullptr, 0, 0},
                             {"AGE", "AGE", nullptr, 0, 10},
                             {"ROMANS", "NAME", "CITY = 'ROME'", 0, 0},
                             {"UNAME", "NAME", nullptr, 25, 0},
                             {nullptr, nullptr, nullptr, 0, 0}};
    index4* index = index4create(t, nullptr, tags);
    ASSERT_NE(index, nullptr) << engine.lastError;
    EXPECT_EQ(index4check(index), 0) << engine.lastError;
    std::vector<std::tuple<std::string, int32_t>> names, romans, ages, unames;
    // emplace leaves an entry alone when its name is already there, so the map holds the lowest
    // record number of each name. That is the record a unique tag must keep.
    std::map<std::string, int32_t> first;
    for (int i = 1; i <= c.records; i++) {
      names.emplace_back(name(i, c.repeat), i);
      // This stands for the filter CITY = 'ROME' and has to agree with the cities makeTable hands
      // out. With 40 records the 13 multiples of 3 drop out and 27 keys are left.
      if (i % 3 != 0) romans.emplace_back(name(i, c.repeat), i);
      char age[8];
      // The numbers are compared as text here, so they are padded with zeros: 9 becomes 00009 and
      // sorts before 00010, where a bare 9 would sort after 10.
      std::snprintf(age, sizeof age, "%05d", i % 97);
      ages.emplace_back(age, i);
      first.emplace(name(i, c.repeat), i);
    }
    for (auto& [k, r] : first) unames.emplace_back(k, r);
    select(t, "NAME");
    EXPECT_EQ(walk(t), expected(names, false));
    // The second argument of expected is true for this tag because its description asks for
    // descending order.
    select(t, "AGE");
    EXPECT_EQ(walk(t), expected(ages, true));
    select(t, "ROMANS");
    EXPECT_EQ(walk(t), expected(romans, false));
    select(t, "UNAME");
    EXPECT_EQ(walk(t), expected(unames, false));
    ASSERT_EQ(table4close(t), 0);
    if (hbpeerUsable()) {
      const std::string info = peer({"info", path(base)});
      for (const auto& [tag, keys] : {std::pair<std::string, size_t>{"NAME", names.size()},
                                      {"AGE", ages.size()},
                                      {"ROMANS", romans.size()},
                                      {"UNAME", unames.size()}}) {
        // The space after the name keeps the search from stopping at a longer tag name that starts
        // with the same letters.
        const size_t at = info.find("tag=" + tag + " ");
        ASSERT_NE(at, std::string::npos) << info;
        // The line is cut out so that the count and the order flag are looked for in this tag's
        // line and not in another's. If no line end follows, find gives npos and substr takes the
        // rest of the text.
        const std::string line = info.substr(at, info.find('\n', at) - at);
        EXPECT_NE(line.find("keys=" + std::to_string(keys) + " ordered=1"), std::string::npos) << line;
      }
      EXPECT_EQ(peerOrder(path(base), "NAME"), expected(names, false));
      EXPECT_EQ(peerOrder(path(base), "AGE"), expected(ages, true));
    }
  }
}

// Keys of one field made straight from the record (character bytes,
// numbers and dates, blanks among them) and keys that go through the
// evaluator: every tag passes the check, which computes each record's key
// through the evaluator, and walks in the order of the values.
TEST_F(BuildTest, OneFieldKeysOfEveryKindBuildAsTheEvaluatorMakesThem) {
  const field4info fields[] = {{"NAME", 'C', 12, 0}, {"AMOUNT", 'N', 9, 2}, {"BORN", 'D', 8, 0}, {nullptr, 0, 0, 0}};
  table4* t = table4create(&engine, path("kinds.dbf").c_str(), fields, nullptr);
  ASSERT_NE(t, nullptr) << engine.lastError;
  constexpr int count = 3000;
  std::vector<std::tuple<double, int32_t>> amounts;
  std::vector<std::tuple<std::string, int32_t>> borns;
  for (int i = 1; i <= count; i++) {
    ASSERT_EQ(table4appendStart(t, false), 0);
    // The amounts are quarters from -2500.00 to 2500.00, which two decimals and a double both hold
    // exactly, so the expected order suffers no rounding. For i = 1: 7919 - 10000 = -2081, divided
    // by 4 is -520.25. Every eleventh record is left blank below and is expected to sort as 0.
    const double amount = i % 11 == 0 ? 0.0 : ((i * 7919) % 20001 - 10000) / 4.0;
    char born[16] = "        ";
    // The day is at most 28, so it exists in every month. For i = 1 the text is 19310202. Every
    // thirteenth record keeps the eight blanks, an empty date.
    if (i % 13 != 0) std::snprintf(born, sizeof born, "%04d%02d%02d", 1900 + (i * 31) % 200, 1 + i % 12, 1 + i % 28);
    column4* amountField = table4field(t, "AMOUNT");
    ASSERT_EQ(i % 11 == 0 ? column4assign(amountField, "") : column4assignDouble(amountField, amount), 0);
    ASSERT_EQ(column4assign(table4field(t, "BORN"), born), 0);
    ASSERT_EQ(column4assign(table4field(t, "NAME"), name(i, 0).c_str()), 0);
    ASSERT_EQ(table4append(t), 0) << engine.lastError;
    amounts.emplace_back(amount, i);
    // A blank date sorts first (day 0).
    borns.emplace_back(i % 13 == 0 ? std::string() : std::string(born), i);
  }
  // NAME and BORNTEXT are covered by the check alone; AMOUNT and BORN are also walked against
  // lists worked out here without the index.
  const tag4info tags[] = {{"AMOUNT", "AMOUNT", nullptr, 0, 0},
                           {"BORN", "BORN", nullptr, 0, 10},
                           {"NAME", "NAME", nullptr, 0, 0},
                           {"BORNTEXT", "DTOS(BORN)", nullptr, 0, 0},
                           {nullptr, nullptr, nullptr, 0, 0}};
  index4* index = index4create(t, nullptr, tags);
  ASSERT_NE(index, nullptr) << engine.lastError;
  EXPECT_EQ(index4check(index), 0) << engine.lastError;
  // Tuples compare by amount and then by record number, so equal amounts, the blank ones among
  // them, are expected in ascending record order.
  std::sort(amounts.begin(), amounts.end());
  std::vector<int32_t> byAmount;
  for (auto& a : amounts) byAmount.push_back(std::get<1>(a));
  select(t, "AMOUNT");
  EXPECT_EQ(walk(t), byAmount);
  select(t, "BORN");
  EXPECT_EQ(walk(t), expected(borns, true));
  ASSERT_EQ(table4close(t), 0);
}

TEST_F(BuildTest, TheProductionIndexIsAnnouncedAndOpensWithTheTable) {
  table4* t = makeTable("prod.dbf", 10);
  ASSERT_NE(t, nullptr);
  const tag4info tags[] = {{"NAME", "NAME", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  // A null name asks for the table's production index, the one that is opened along with the
  // table.
  ASSERT_NE(index4create(t, nullptr, tags), nullptr) << engine.lastError;
  ASSERT_EQ(table4close(t), 0);
  t = open(path("prod.dbf"));
  ASSERT_NE(t, nullptr);
  // The flag is read after a close and a new open, so it must have reached the table's file. No
  // index is opened by hand here: that the tag can be selected below shows that opening the table
  // opened it.
  EXPECT_EQ(t->dataFile->flags & 1, 1);
  ASSERT_NE(select(t, "NAME"), nullptr);
  EXPECT_EQ(walk(t).size(), 10u);
}

// A description and the code index4create must leave in the engine. The name serves the trace
// only.
struct refusedCase {
  const char* name;
  tag4info tag;
  int code;
};

TEST_F(BuildTest, DescriptionsThatCannotBeBuiltAreRefused) {
  // Five records with repeat 2 are sure to hold equal names. The last three cases need them: their
  // descriptions are valid and the refusal comes from nextKey while the tree is being written.
  table4* t = makeTable("bad.dbf", 5, 2);
  ASSERT_NE(t, nullptr);
  // Thirteen names of 20 bytes; twelve would make exactly 240 and still be allowed. The string
  // must outlive the cases below, which keep a pointer into it.
  const std::string longKey = "NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME+NAME";  // 260 bytes
  // The duplicate cases follow the modes in nextKey: 15 and 20 both end in r4uniqueRefused, a
  // condition, while e4unique is reported as an error.
  const refusedCase cases[] = {
      {"unique mode", {"A", "NAME", nullptr, 7, 0}, e4tagInfo},
      {"descending value", {"A", "NAME", nullptr, 0, 1}, e4tagInfo},
      {"no key", {"A", "", nullptr, 0, 0}, e4tagInfo},
      {"key over 240 bytes", {"A", longKey.c_str(), nullptr, 0, 0}, e4tagInfo},
      {"refused duplicate", {"A", "NAME", nullptr, 20, 0}, r4uniqueRefused},
      {"candidate duplicate", {"A", "NAME", nullptr, 15, 0}, r4uniqueRefused},
      {"error duplicate", {"A", "NAME", nullptr, e4unique, 0}, e4unique},
  };
  for (const refusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    const tag4info tags[] = {c.tag, {nullptr, nullptr, nullptr, 0, 0}};
    // The case's place in the array numbers the file, so no case meets a file an earlier one left.
    // The loop variable has to be a reference for this: the address of a copy would not lie in the
    // array.
    const std::string other = path("other" + std::to_string(&c - cases));
    EXPECT_EQ(index4create(t, other.c_str(), tags), nullptr);
    EXPECT_EQ(engine.lastError, c.code) << engine.lastErrorLocation;
    // The error stays held until it is cleared, and index4buildFile answers e4errorHeld while one
    // is held, so without this the next case would see the wrong code.
    engine4errorSet(engine, 0);
  }
}

TEST_F(BuildTest, AKeyOf240BytesBuildsAManyLevelTree) {
  const field4info fields[] = {{"K", 'C', 240, 0}, {nullptr, 0, 0, 0}};
  table4* t = table4create(&engine, path("wide.dbf").c_str(), fields, nullptr);
  ASSERT_NE(t, nullptr);
  for (int i = 0; i < 60; i++) {
    ASSERT_EQ(table4appendStart(t, false), 0);
    // Keys 26 apart share their first 239 bytes and differ in the last one alone. For i = 1 and i
    // = 27 these are 239 times b, followed by 0 and by 1. All 60 keys are distinct, and the tree
    // has to tell such neighbours apart.
    std::string k(240, 'a' + i % 26);
    k[239] = static_cast<char>('0' + i / 26);
    ASSERT_EQ(column4assign(table4field(t, "K"), k.c_str()), 0);
    ASSERT_EQ(table4append(t), 0);
  }
  const tag4info tags[] = {{"K", "K", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  index4* index = index4create(t, nullptr, tags);
  ASSERT_NE(index, nullptr) << engine.lastError;
  EXPECT_EQ(index4check(index), 0) << engine.lastError;
  select(t, "K");
  EXPECT_EQ(walk(t).size(), 60u);
}

TEST_F(BuildTest, AFileThatGivesAKeyOver240BytesIsDamaged) {
  // The field is 241 bytes wide so that the patched header below agrees with the length of its
  // expression, and the refusal cannot come from a mismatch between the two.
  const field4info fields[] = {{"K", 'C', 241, 0}, {nullptr, 0, 0, 0}};
  table4* t = table4create(&engine, path("long.dbf").c_str(), fields, nullptr);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4close(t), 0);
  // An index over K written with an empty tree, its header then saying 241.
  keyList none;
  // index4create refuses a key this long, so the file is first written with the longest length
  // allowed and altered afterwards.
  const index4tagSource tag = tagSource("K", "K", none, 240, ' ');
  ASSERT_EQ(index4writeFile(&engine, path("longk.cdx").c_str(), &tag, 1), 0);
  FILE* f = std::fopen(path("longk.cdx").c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  // The tag's header starts at 1024, behind the directory's, and its key length lies 12 bytes in,
  // as two bytes with the low one first: 241, 0.
  std::fseek(f, 1024 + 12, SEEK_SET);
  const unsigned char length[2] = {241, 0};
  std::fwrite(length, 1, 2, f);
  std::fclose(f);
  t = open(path("long.dbf"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(index4openFile(t, path("longk.cdx").c_str()), nullptr);
  EXPECT_EQ(engine.lastError, e4index);
}

TEST_F(BuildTest, ARebuildWritesThePendingRecordFirstAndKeepsThePosition) {
  table4* t = makeTable("pend.dbf", 20);
  ASSERT_NE(t, nullptr);
  const tag4info tags[] = {{"NAME", "NAME", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  index4* index = index4create(t, nullptr, tags);
  ASSERT_NE(index, nullptr);
  ASSERT_EQ(table4go(t, 5), 0);
  ASSERT_EQ(column4assign(table4field(t, "CITY"), "OSLO"), 0);
  // The change to CITY is a trial write. It finds out whether records of an indexed table can be
  // written at all, before the test relies on it.
  if (table4write(t, -1, false) == e4notSupported) GTEST_SKIP() << "records of indexed tables are not written here yet";
  // This change stays in the record buffer. The rebuild reads all the records through that same
  // buffer, so index4workBegin has to write the change out first; otherwise it would be
  // overwritten and lost, and the tree would hold the old name.
  ASSERT_EQ(column4assign(table4field(t, "NAME"), "AAAA"), 0);
  const bool changed = t->recordChanged;
  ASSERT_TRUE(changed);
  EXPECT_EQ(index4rebuild(index), 0) << engine.lastError;
  EXPECT_EQ(table4recNo(t), 5);
  // The first byte of a record is the deletion flag, so the name starts at 1. The text being there
  // again shows that index4recordRestore read record 5 back after the pass over the table.
  EXPECT_STREQ(std::string(t->record + 1, 4).c_str(), "AAAA");
  select(t, "NAME");
  ASSERT_EQ(table4top(t), 0);
  // AAAA is expected to sort before the other names, so record 5 comes first only if the tree was
  // built from the new value.
  EXPECT_EQ(table4recNo(t), 5);
  EXPECT_EQ(index4check(index), 0) << engine.lastError;
}

TEST_F(BuildTest, ARebuildRefusedPartWayLeavesAConsistentFileWithTheRestEmpty) {
  table4* t = makeTable("part.dbf", 50, 10);
  ASSERT_NE(t, nullptr);
  // The tags' order matters: AGE is written before NAME is refused and ZCITY would come after it.
  // If the order changed, the expectations below about which tag is whole and which is empty would
  // no longer fit.
  const tag4info tags[] = {{"AGE", "AGE", nullptr, 0, 0},
                           {"NAME", "NAME", nullptr, 25, 0},
                           {"ZCITY", "CITY", nullptr, 0, 0},
                           {nullptr, nullptr, nullptr, 0, 0}};
  index4* index = index4create(t, nullptr, tags);
  ASSERT_NE(index, nullptr);
  // The index is created in mode 25, which passes over the repeated names. Under e4unique the next
  // build stops at the first repeated name, after the sorters are filled and while the trees are
  // being written, and the partly built file still replaces the old one.
  ASSERT_EQ(indexTag4uniqueModeSet(index4tagByName(index, "NAME"), e4unique), 0);
  EXPECT_EQ(index4rebuild(index), e4unique);
  expectRefused(engine, engine.lastError, e4unique);
  // Without the old mode back, the rebuild further down would be refused again for the same names.
  ASSERT_EQ(indexTag4uniqueModeSet(index4tagByName(index, "NAME"), 25), 0);
  // The file is sound: the tag built before the refusal is whole, the
  // rest are empty (which the content check reports), and a rebuild mends it.
  select(t, "AGE");
  EXPECT_EQ(walk(t).size(), 50u);
  select(t, "ZCITY");
  EXPECT_TRUE(walk(t).empty());
  expectRefused(engine, index4check(index), e4index);
  EXPECT_EQ(index4rebuild(index), 0);
  EXPECT_EQ(index4check(index), 0) << engine.lastError;
  select(t, "ZCITY");
  EXPECT_EQ(walk(t).size(), 50u);
}

TEST_F(BuildTest, TagsAddedToAnOpenIndexBuildAndKeepTheTagsItHad) {
  table4* t = makeTable("add.dbf", 2000, 300);
  ASSERT_NE(t, nullptr);
  const tag4info first[] = {{"NAME", "NAME", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  index4* index = index4create(t, nullptr, first);
  ASSERT_NE(index, nullptr);
  // The pointer is kept for comparison after the tags are added: a caller holding a tag must not
  // be left with a dangling one.
  indexTag4* name = select(t, "NAME");
  const std::vector<int32_t> before = walk(t);
  const tag4info more[] = {{"AGE", "AGE", nullptr, 0, 10}, {"ZUNIQUE", "NAME", nullptr, 25, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  ASSERT_EQ(index4addTags(index, more), 0) << engine.lastError;
  EXPECT_EQ(table4tagSelected(t), name) << "the tag object stays";
  EXPECT_EQ(walk(t), before);
  select(t, "ZUNIQUE");
  // 2000 records share 300 names, and the unique tag keeps one record for each.
  EXPECT_EQ(walk(t).size(), 300u);
  select(t, "AGE");
  EXPECT_EQ(walk(t).size(), 2000u);
  EXPECT_EQ(index4check(index), 0) << engine.lastError;
  // The name is in small letters on purpose: it must count as the AGE just added.
  const tag4info again[] = {{"age", "AGE", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  EXPECT_EQ(index4addTags(index, again), e4tagInfo) << "a name the file has";
  engine4errorSet(engine, 0);
  ASSERT_EQ(table4close(t), 0);
  if (hbpeerUsable()) {
    const std::string info = peer({"info", path("add.dbf")});
    EXPECT_NE(info.find("tag=ZUNIQUE"), std::string::npos) << info;
    EXPECT_EQ(info.find("ordered=0"), std::string::npos) << info;
  }
}

TEST_F(BuildTest, GeneralCollationTagsBuildInTheirOwnOrder) {
  const field4info fields[] = {{"NAME", 'C', 12, 0}, {nullptr, 0, 0, 0}};
  table4* t = table4create(&engine, path("gen.dbf").c_str(), fields, nullptr);
  ASSERT_NE(t, nullptr);
  // The names differ by case, by an umlaut, by a space or by being empty, where an order by bytes
  // and the collation's order can part. Twelve names in 40 rounds make the 480 records counted
  // below.
  const char* names[] = {"berta", "Anna", "anna", "ANNA", "Zoe", "zoe", "Ärger", "Bert", "a b", "ab", "", "Ängel"};
  for (int round = 0; round < 40; round++)
    for (const char* n : names) {
      ASSERT_EQ(table4appendStart(t, false), 0);
      ASSERT_EQ(column4assign(table4field(t, "NAME"), n), 0);
      ASSERT_EQ(table4append(t), 0);
    }
  // Set before index4create, so that the new tag is made with this collation and not with the
  // order of the bytes.
  engine.defaultCollation = 1;
  const tag4info tags[] = {{"NAME", "NAME", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  index4* index = index4create(t, nullptr, tags);
  ASSERT_NE(index, nullptr) << engine.lastError;
  // The check compares neighbours in the collation's order.
  EXPECT_EQ(index4check(index), 0) << engine.lastError;
  select(t, "NAME");
  EXPECT_EQ(walk(t).size(), 480u);
  EXPECT_EQ(table4seek(t, "ANNA"), 0);
}

TEST_F(BuildTest, PackZapAndReindexRebuildTheOpenIndexes) {
  table4* t = makeTable("pack.dbf", 30);
  ASSERT_NE(t, nullptr);
  const tag4info tags[] = {{"NAME", "NAME", nullptr, 0, 0}, {"AGE", "AGE", nullptr, 0, 10}, {nullptr, nullptr, nullptr, 0, 0}};
  index4* index = index4create(t, nullptr, tags);
  ASSERT_NE(index, nullptr);
  // Keys the appends add are held back in the cache until written back:
  // the check sees them, and a rebuild replaces them.
  for (int i = 0; i < 5; i++) append(t, "Q" + std::to_string(i), i, "ROME");
  EXPECT_EQ(index4check(index), 0) << engine.lastError;
  ASSERT_EQ(table4reindex(t), 0) << engine.lastError;
  for (int i = 5; i < 10; i++) append(t, "Q" + std::to_string(i), i, "ROME");
  EXPECT_EQ(index4check(index), 0) << engine.lastError;
  // Records 1 and 2 are from the first 30 and 33 is one of the ten appended, so the pack closes
  // gaps at both ends. 40 records less 3 leave the 37 keys expected.
  for (int r : {1, 2, 33}) {
    ASSERT_EQ(table4go(t, r), 0);
    ASSERT_EQ(table4delete(t), 0);
  }
  ASSERT_EQ(table4pack(t), 0) << engine.lastError;
  EXPECT_EQ(index4check(index), 0) << engine.lastError;
  select(t, "NAME");
  EXPECT_EQ(walk(t).size(), 37u);
  // Records 11 to 37 go, which leaves 10. NAME is still the selected tag, so the walk below goes
  // through its rebuilt tree.
  ASSERT_EQ(table4zap(t, 11, 37), 0) << engine.lastError;
  EXPECT_EQ(index4check(index), 0) << engine.lastError;
  EXPECT_EQ(walk(t).size(), 10u);
  // An append after the rebuild shows that ordinary upkeep works on the new trees: reloadHeaders
  // must have dropped cached blocks and old roots, or the key would go into a tree that is gone.
  append(t, "R", 1, "");
  EXPECT_EQ(index4check(index), 0) << engine.lastError;
  ASSERT_EQ(table4close(t), 0);
  // The table is opened anew so that the check reads what is on disk and not what the old handle
  // had cached.
  t = open(path("pack.dbf"));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(index4checkTable(t), 0) << engine.lastError;
}

TEST_F(BuildTest, TheCheckReportsDamage) {
  struct damage {
    const char* name;
    // A plain function pointer suffices because the lambdas capture nothing; both paths are passed
    // to each, and each damages one of the files.
    void (*apply)(const std::string& cdx, const std::string& dbf);
  };
  const damage cases[] = {
      {"a block beyond the trees", [](const std::string& cdx, const std::string&) {
         // Adds one whole block of 512 bytes that no tree leads to. The trees themselves stay
         // intact, so a check that merely walked them would miss it.
         FILE* f = std::fopen(cdx.c_str(), "ab");
         const std::string zeros(512, '\0');
         std::fwrite(zeros.data(), 1, zeros.size(), f);
         std::fclose(f);
       }},
      {"a key changed in the table", [](const std::string&, const std::string& dbf) {
         FILE* f = std::fopen(dbf.c_str(), "r+b");
         // The first record's NAME: header of 4 fields (32 * 5 + 1), then the deletion flag.
         std::fseek(f, 32 * 4 + 1 + 1, SEEK_SET);
         std::fputs("ZZZZ", f);
         std::fclose(f);
       }},
      {"a sibling link broken", [](const std::string& cdx, const std::string&) {
         // The first leaf of the NAME tree lies after the directory and the headers.
         FILE* f = std::fopen(cdx.c_str(), "r+b");
         // Two headers of 1024 bytes and the directory's single block of 512 come first, so the
         // leaf starts at 2560. Its link to the right neighbour lies 8 bytes in.
         std::fseek(f, 1024 * 2 + 512 + 8, SEEK_SET);
         // With the low byte first this is 4096, a multiple of 512, so it looks like a proper
         // block address and has to be found out by following the links.
         const unsigned char wrong[4] = {0, 0x10, 0, 0};
         std::fwrite(wrong, 1, 4, f);
         std::fclose(f);
       }},
  };
  for (const damage& d : cases) {
    SCOPED_TRACE(d.name);
    const std::string base = std::string("dmg") + std::to_string(&d - cases);
    table4* t = makeTable(base + ".dbf", 3000);
    ASSERT_NE(t, nullptr);
    const tag4info tags[] = {{"NAME", "NAME", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
    ASSERT_NE(index4create(t, nullptr, tags), nullptr);
    // The table is closed before the damage, so that no handle still holds cached blocks of the
    // undamaged file.
    ASSERT_EQ(table4close(t), 0);
    d.apply(path(base + ".cdx"), path(base + ".dbf"));
    t = open(path(base + ".dbf"));
    ASSERT_NE(t, nullptr);
    indexTag4* selected = select(t, "NAME");
    // A position other than the first or last record, so that a check which moved the table and
    // did not go back would show.
    ASSERT_EQ(table4go(t, 17), 0);
    EXPECT_EQ(index4checkTable(t), e4index);
    EXPECT_EQ(engine.lastError, e4index);
    // The check leaves the selection and the position as they were.
    EXPECT_EQ(table4tagSelected(t), selected);
    EXPECT_EQ(table4recNo(t), 17);
    engine4errorSet(engine, 0);
    ASSERT_EQ(table4close(t), 0);
  }
}

TEST_F(BuildTest, ThePeersFilesPassTheCheckAsTheyCome) {
  for (const char* base : {"peertags", "peerdeep"}) {
    SCOPED_TRACE(base);
    table4* t = open(copyFixture(base));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(index4checkTable(t), 0) << engine.lastError;
    ASSERT_EQ(table4close(t), 0);
  }
}


// The record numbers Perl's XBase module reads from a tag, in its order;
// false when the module is missing.
bool perlOrder(const std::string& cdx, const std::string& tag, std::vector<int32_t>& records) {
  // The script goes to the shell inside single quotes, which keep its dollar signs from being
  // expanded, so it may not contain a single quote itself. It reads the keys as character data, so
  // the tags passed in must have character keys.
  const std::string script = "use XBase::Index; my $i = XBase::Index->new($ARGV[0], tag => $ARGV[1], type => \"C\") or die XBase::Index->errstr; "
                             "$i->prepare_select; while (my ($k, $v) = $i->fetch) { print \"$v\\n\"; }";
  // Loading the module and doing nothing else tells by the exit status whether it is installed.
  FILE* check = popen("perl -MXBase::Index -e 1 2>/dev/null", "r");
  if (check == nullptr || pclose(check) != 0) return false;
  FILE* pipe = popen(("perl -e '" + script + "' '" + cdx + "' '" + tag + "'").c_str(), "r");
  if (pipe == nullptr) return false;
  char line[64];
  while (std::fgets(line, sizeof line, pipe) != nullptr) records.push_back(std::atoi(line));
  // A script that dies after the module loaded fails the test instead of skipping it; the function
  // still returns true, with whatever records were read.
  EXPECT_EQ(pclose(pipe), 0);
  return true;
}

class PerlReads : public BuildTest {};

TEST_F(PerlReads, EveryTagInOrderWithItsKeyCount) {
  table4* t = makeTable("perl.dbf", 5000, 300);
  ASSERT_NE(t, nullptr);
  // AGE is indexed as text in front of the name because perlOrder reads character keys only.
  const tag4info tags[] = {{"NAME", "NAME", nullptr, 0, 0},
                           {"AGE", "STR(AGE,5)+NAME", nullptr, 0, 0},
                           {"ROMANS", "NAME", "CITY = 'ROME'", 0, 0},
                           {"UNAME", "NAME", nullptr, 25, 0},
                           {nullptr, nullptr, nullptr, 0, 0}};
  ASSERT_NE(index4create(t, nullptr, tags), nullptr) << engine.lastError;
  for (const char* name : {"NAME", "AGE", "ROMANS", "UNAME"}) {
    SCOPED_TRACE(name);
    select(t, name);
    const std::vector<int32_t> ours = walk(t);
    std::vector<int32_t> theirs;
    if (!perlOrder(path("perl.cdx"), name, theirs)) GTEST_SKIP() << "Perl's XBase module is not installed";
    EXPECT_EQ(theirs, ours);
  }
}


class PeerChanges : public BuildTest {};

TEST_F(PeerChanges, ThePeersReindexAndPackOfOurIndexesPassOurCheck) {
  if (!hbpeerUsable()) GTEST_SKIP() << "hbpeer cannot run here";
  table4* t = makeTable("pp.dbf", 2000, 500);
  ASSERT_NE(t, nullptr);
  const tag4info tags[] = {{"NAME", "NAME", nullptr, 0, 0},
                           {"AGE", "STR(AGE,5)+NAME", nullptr, 0, 10},
                           {"ROMANS", "NAME", "CITY = 'ROME'", 0, 0},
                           {nullptr, nullptr, nullptr, 0, 0}};
  ASSERT_NE(index4create(t, nullptr, tags), nullptr) << engine.lastError;
  ASSERT_EQ(table4close(t), 0);
  const std::string file = path("pp.dbf");
  // Checks the table as it now stands on disk: our walks are collected first and compared with the
  // peer's order after our handle is closed. ROMANS gets no count since the deletions change how
  // many records pass its filter. A failed ASSERT in here leaves the lambda, not the test.
  const auto ourCheck = [&](size_t records) {
    table4* u = open(file);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(index4checkTable(u), 0) << engine.lastError;
    std::vector<std::vector<int32_t>> ours;
    for (const char* name : {"NAME", "AGE", "ROMANS"}) {
      select(u, name);
      ours.push_back(walk(u));
    }
    ASSERT_EQ(table4close(u), 0);
    EXPECT_EQ(ours[0].size(), records);
    EXPECT_EQ(ours[1].size(), records);
    EXPECT_EQ(ours[0], peerOrder(file, "NAME"));
    EXPECT_EQ(ours[1], peerOrder(file, "AGE"));
    EXPECT_EQ(ours[2], peerOrder(file, "ROMANS"));
  };
  // Seeks on our tag land where the other program's seeks land.
  {
    // Whole names, shorter prefixes, a key before every name starting with P and one after them,
    // so that exact hits, near misses and the end of the table are all compared.
    const char* keys[] = {"P0000000", "P0000007", "P00001", "P0000499", "P00005", "A", "Q"};
    std::vector<std::pair<int, int32_t>> ours;
    table4* u = open(file);
    ASSERT_NE(u, nullptr);
    select(u, "NAME");
    for (const char* key : keys) {
      const int rc = table4seek(u, key);
      // Result 3 means the seek ran past the last key; there is no record to compare then, so 0 is
      // put down and the record is left out of the comparison below.
      ours.emplace_back(rc, rc == 3 ? 0 : table4recNo(u));
    }
    ASSERT_EQ(table4close(u), 0);
    for (size_t i = 0; i < ours.size(); i++) {
      SCOPED_TRACE(keys[i]);
      const peerSeek theirs = peerSoftSeek(file, "NAME", "C", keys[i]);
      EXPECT_EQ(ours[i].first, theirs.result);
      if (theirs.result != 3) {
        EXPECT_EQ(ours[i].second, theirs.record);
      }
    }
  }
  peer({"reindex", file});
  ourCheck(2000);
  // Marks five records deleted, the first and the last among them, so the peer's pack leaves 1995.
  // Two more marked afterwards and packed by us leave 1993.
  for (int r : {1, 7, 500, 1999, 2000}) peer({"replace", file, std::to_string(r), "*=T"});
  peer({"pack", file});
  ourCheck(1995);
  // Our own pack and reindex of the same table, read by the peer.
  for (int r : {2, 3}) peer({"replace", file, std::to_string(r), "*=T"});
  t = open(file);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4pack(t), 0) << engine.lastError;
  ASSERT_EQ(table4reindex(t), 0) << engine.lastError;
  ASSERT_EQ(table4close(t), 0);
  ourCheck(1993);
  const std::string info = peer({"info", file});
  EXPECT_EQ(info.find("ordered=0"), std::string::npos) << info;
}


class ShortMemory : public BuildTest {};

// Every allocation of a rebuild and of a check failing in turn: -920, the
// engine usable afterwards, the file sound for the next rebuild.
TEST_F(ShortMemory, EveryFailedAllocationOfARebuildOrCheckIsMinus920AndLeavesASoundFile) {
  table4* t = makeTable("mem.dbf", 3000, 40);
  ASSERT_NE(t, nullptr);
  const tag4info tags[] = {{"NAME", "NAME", nullptr, 25, 0}, {"AGE", "AGE", "AGE > 5", 0, 10}, {nullptr, nullptr, nullptr, 0, 0}};
  index4* index = index4create(t, nullptr, tags);
  ASSERT_NE(index, nullptr);
  for (int (*step)(index4*) : {index4rebuild, index4check}) {
    // Fails the first allocation, then the second, and so on, until the step gets through with
    // none failing. If a step made 12 allocations, n = 13 would end the loop.
    for (long n = 1;; n++) {
      SCOPED_TRACE(n);
      mem4failNth(n);
      const int rc = step(index);
      mem4failNth(0);
      if (rc == 0) break;
      // An ASSERT, so that another code ends the test at once; the loop has no limit of its own
      // and might otherwise go on without end.
      ASSERT_EQ(rc, e4memory);
      engine4errorSet(engine, 0);
      // A build that ran out of memory may leave empty tags behind, which the check would report.
      // The rebuild must mend them, and it gives the next n a whole file to start from.
      ASSERT_EQ(index4rebuild(index), 0) << engine.lastError;
      ASSERT_EQ(index4check(index), 0) << engine.lastError;
    }
  }
  select(t, "AGE");
  EXPECT_FALSE(walk(t).empty());
  for (long n = 1;; n++) {
    SCOPED_TRACE(n);
    mem4failNth(n);
    index4* other = index4create(t, path("other").c_str(), tags);
    mem4failNth(0);
    if (other != nullptr) {
      EXPECT_EQ(index4check(other), 0) << engine.lastError;
      break;
    }
    // index4create gives no code of its own, so the reason for the null pointer is read from the
    // engine.
    ASSERT_EQ(engine.lastError, e4memory);
    engine4errorSet(engine, 0);
    // A failed attempt may have left the file behind. With existing files kept, the next attempt
    // would be refused for that reason and never reach its nth allocation.
    engine.keepExistingOnCreate = 0;
  }
}


class CandidateTag : public BuildTest {};

// A candidate tag is unique and leaves null keys out: three records whose
// nullable NAME is null (appended by the other program without a value)
// build, and only the two names are keys.
TEST_F(CandidateTag, NullKeysAreLeftOutAndDuplicatesRefused) {
  if (!hbpeerUsable()) GTEST_SKIP() << "hbpeer cannot run here";
  const std::string file = path("cand.dbf");
  peer({"create", file, "NAME,C:N,10;AGE,N,3,0", "vfp"});
  // These three records get an age and no name. The two after them are records 4 and 5, with names
  // that differ and the same age 9.
  peer({"append", file, "3", "AGE={i}"});
  peer({"append", file, "2", "NAME=X{i}", "AGE=9"});
  table4* t = open(file);
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4go(t, 1), 0);
  if (column4isNull(table4field(t, "NAME")) != 1) GTEST_SKIP() << "the other program appended no null values";
  // 15 asks for a candidate tag. feedRecords passes over the records whose key is null; were the
  // three nulls given keys, these would be equal and nextKey would refuse the build.
  const tag4info candidate[] = {{"NAME", "NAME", nullptr, 15, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  index4* index = index4create(t, nullptr, candidate);
  ASSERT_NE(index, nullptr) << engine.lastError;
  select(t, "NAME");
  EXPECT_EQ(walk(t), (std::vector<int32_t>{4, 5}));
  EXPECT_EQ(index4check(index), 0) << engine.lastError;
  // No age is null, so all five records give keys, and records 4 and 5 both give a 9 behind two
  // blanks. The second of them is refused.
  const tag4info byAge[] = {{"AGE", "STR(AGE,3)", nullptr, 15, 0}, {nullptr, nullptr, nullptr, 0, 0}};
  EXPECT_EQ(index4create(t, path("age").c_str(), byAge), nullptr);
  EXPECT_EQ(engine.lastError, r4uniqueRefused);
}

}  // namespace
}  // namespace index4test

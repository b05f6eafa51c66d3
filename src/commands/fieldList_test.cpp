/*
 * Feeds lists to the two parsers and checks the result code and, on success, the entries built,
 * including the closing one with a null name. Fields are compared as one line of text made by
 * describe, tags member by member. After a refusal only the code is checked, not what is left in
 * the list.
 */
#include "commands/fieldList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/tag4options.h"

namespace {

// Each field becomes name, colon, type, width, dot, decimals and a space, so a text field of width
// 20 reads "NAME:C20.0 ".
std::string describe(const fieldList& list) {
  std::string out;
  for (const field4info& f : list.fields) {
    // The closing entry has no name, and building a string from a null pointer is undefined.
    if (f.name == nullptr) break;
    out += std::string(f.name) + ":" + f.type + std::to_string(f.length) + "." + std::to_string(f.decimals) + " ";
  }
  return out;
}

// The first three cases share one text and differ in count: the parser stops after the fields
// asked for and refuses when there are too few. Small type letters are accepted and come out as
// capitals.
TEST(FieldListParse, FieldsByType) {
  struct fieldCase {
    const char* text;
    int64_t count;
    int result;
    const char* fields;
  } cases[] = {
      {"NAME,C,20,AGE,N,3,0", 2, 0, "NAME:C20.0 AGE:N3.0 "},
      {"NAME,C,20,AGE,N,3,0", 1, 0, "NAME:C20.0 "},
      {"NAME,C,20,AGE,N,3,0", 3, -100, ""},
      {"NAME,C,20,AGE,N,3", 2, -100, ""},           // decimals missing
      {"A,m,B,g,C,b,D,d,E,l", 5, 0, "A:M10.0 B:G10.0 C:B10.0 D:D8.0 E:L1.0 "},
      {",,A,\r\n,F,\n12,,4,", 1, 0, "A:F12.4 "},     // runs of separators count as one
      {"A,X,1", 1, -100, ""},
      {"A,CC,1", 1, -100, ""},
      {"A,C,wide", 1, -100, ""},
      {"A,C,-1", 1, -100, ""},
      {"", 1, -100, ""},
      {"A", 1, -100, ""},
  };
  for (const fieldCase& c : cases) {
    fieldList list;
    EXPECT_EQ(fieldListParse(c.text, c.count, list), c.result) << c.text;
    if (c.result == 0) {
      EXPECT_EQ(describe(list), c.fields) << c.text;
      EXPECT_EQ(list.fields.back().name, nullptr);
    }
  }
}

// In the two-tag case "0off" begins with 0 and gives no filter, "x" is not D and leaves the order
// ascending, and "u" is not 0 and makes the tag unique. The tag without a fifth token shows that
// uniqueness defaults to off.
TEST(FieldListParse, TagsWithFiltersOrderAndUniqueness) {
  struct tagCase {
    const char* text;
    int64_t count;
    int result;
    std::vector<tag4info> tags;  // expected, without the end entry
  } cases[] = {
      {"BYNAME,NAME,0,A,0", 1, 0, {{"BYNAME", "NAME", nullptr, 0, 0}}},
      {"BYAGE,AGE,AGE>3,d,1", 1, 0, {{"BYAGE", "AGE", "AGE>3", tag4uniqueSkip, tag4descending}}},
      {"T1,K1,0,D", 1, 0, {{"T1", "K1", nullptr, 0, tag4descending}}},  // no token at the end
      {"T1,K1,0,A,0\rT2,K2,0off,x,u", 2, 0,
       {{"T1", "K1", nullptr, 0, 0}, {"T2", "K2", nullptr, tag4uniqueSkip, 0}}},
      // Commas inside parentheses and text constants belong to the token.
      {"BY,STR(AGE,3)+NAME,SUBSTR(CITY,1,4)='RO,M',A", 1, 0,
       {{"BY", "STR(AGE,3)+NAME", "SUBSTR(CITY,1,4)='RO,M'", 0, 0}}},
      {"K,IIF(AGE>3,\"a,b\",[c,d]),0,A,1", 1, 0, {{"K", "IIF(AGE>3,\"a,b\",[c,d])", nullptr, tag4uniqueSkip, 0}}},
      {"K,STR(AGE,3,0,A,0", 1, -100, {}},  // a parenthesis left open
      {"K,AGE),0,A,0", 1, -100, {}},       // one closed that was never opened
      {"T1,K1,0", 1, -100, {}},  // ends before the order letter
      {"T1,K1,0,A,0", 2, -100, {}},
  };
  for (const tagCase& c : cases) {
    tagList list;
    ASSERT_EQ(tagListParse(c.text, c.count, list), c.result) << c.text;
    if (c.result != 0) continue;
    // Must stop the test on a mismatch, because the loop below indexes the parsed tags by the
    // expected count. The extra one is the closing entry.
    ASSERT_EQ(list.tags.size(), c.tags.size() + 1) << c.text;
    for (size_t i = 0; i < c.tags.size(); i++) {
      const tag4info& got = list.tags[i];
      const tag4info& want = c.tags[i];
      // The texts are compared by content, since the parsed pointers lead into the list's own
      // strings.
      EXPECT_STREQ(got.name, want.name);
      EXPECT_STREQ(got.expression, want.expression);
      // No filter has to be a null pointer; an empty text would not pass.
      if (want.filter == nullptr)
        EXPECT_EQ(got.filter, nullptr) << c.text;
      else
        EXPECT_STREQ(got.filter, want.filter);
      EXPECT_EQ(got.unique, want.unique) << c.text;
      EXPECT_EQ(got.descending, want.descending) << c.text;
    }
    EXPECT_EQ(list.tags.back().name, nullptr);
  }
}

}  // namespace

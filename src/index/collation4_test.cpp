/*
 * Checks the collation functions by running tables of short texts and hex keys through them and
 * comparing the results with bytes and codes written out by hand. Texts become keys through keyOf,
 * which calls the real key builder, and these keys then feed many of the comparison cases, so a
 * fault in building can show up as a failed comparison too. hex and show translate between byte
 * vectors and the readable form used in the tables. Each test sets up its own descriptors, so the
 * tests share no state and can run in any order.
 */
#include "index/collation4.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "engine/error4.h"
#include "expr/key4.h"

namespace {

using bytes = std::vector<unsigned char>;

// "62 60 67" -> the three bytes.
bytes hex(const std::string& text) {
  bytes out;
  // The step of 3 passes over two digits and their separator. The bound i + 2 lets the last pair
  // through without a blank after it: "62 60 67" has 8 characters, and the pair at 6 still fits.
  for (size_t i = 0; i + 2 <= text.size(); i += 3)
    out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return out;
}

std::string show(const bytes& b) {
  std::string s;
  // Room for a blank, two digits and the terminating zero, the longest piece the format below
  // writes.
  char part[4];
  for (unsigned char c : b) {
    std::snprintf(part, sizeof part, s.empty() ? "%02X" : " %02X", c);
    s += part;
  }
  return s;
}

// The kind is selected before the code page because a plain descriptor accepts any code page byte
// with 0, which would hide a rejected one. Returning by value is enough, since the descriptor only
// points to static tables.
collation4 general(unsigned char codePage = 0) {
  collation4 c{};
  EXPECT_EQ(collation4select(&c, "GENERAL"), 0);
  EXPECT_EQ(collation4setCodePage(&c, codePage), 0);
  return c;
}

// The key of text in a buffer of width bytes, cut to the length built.
bytes keyOf(const std::string& text, int width, const collation4& c) {
  // Four guard bytes of 0xEE follow the usable width; the loop below finds them changed if the
  // builder writes too far.
  bytes out(static_cast<size_t>(width) + 4, 0xEE);
  const int n = collation4buildKey(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                   static_cast<int>(text.size()), width, &c);
  EXPECT_GE(n, 0) << text;
  EXPECT_LE(n, width) << text;
  for (size_t i = static_cast<size_t>(width); i < out.size(); i++)
    EXPECT_EQ(out[i], 0xEE) << "written past the width for " << text;
  // A negative code becomes an empty key here; cast straight to size_t it would ask for an
  // enormous vector.
  out.resize(static_cast<size_t>(n < 0 ? 0 : n));
  return out;
}

TEST(Collation, Selection) {
  collation4 c{};
  EXPECT_EQ(collation4twoLevel(&c), 0);
  EXPECT_STREQ(collation4name(&c), "");
  EXPECT_EQ(collation4select(&c, "GENERAL"), 0);
  EXPECT_EQ(collation4twoLevel(&c), 1);
  EXPECT_STREQ(collation4name(&c), "GENERAL");
  // An unknown name rejects the tag and leaves the descriptor as it was.
  EXPECT_EQ(collation4select(&c, "MACHINE"), e4index);
  // Names are matched by exact case, so the lower-case spelling is refused like an unknown one.
  EXPECT_EQ(collation4select(&c, "general"), e4index);
  EXPECT_EQ(collation4twoLevel(&c), 1);
  EXPECT_EQ(collation4select(&c, ""), 0);
  EXPECT_EQ(collation4twoLevel(&c), 0);
  EXPECT_EQ(collation4select(nullptr, "GENERAL"), e4parmNull);
  EXPECT_EQ(collation4select(&c, nullptr), e4parmNull);
  EXPECT_EQ(collation4twoLevel(nullptr), 0);

  // The descriptor is plain at this point, so the two-level answer that follows can only come from
  // this call.
  EXPECT_EQ(collation4selectDefault(&c, 1), 0);
  EXPECT_EQ(collation4twoLevel(&c), 1);
  EXPECT_EQ(collation4selectDefault(&c, 0), 0);
  EXPECT_EQ(collation4twoLevel(&c), 0);
  EXPECT_EQ(collation4selectDefault(&c, 2), e4parm);
  EXPECT_EQ(collation4selectDefault(&c, -1), e4parm);
}

TEST(Collation, CodePageByte) {
  struct Case {
    unsigned char byte;
    int general;  // result for a "GENERAL" collation
  } cases[] = {{0, 0}, {1, 0}, {3, 0}, {2, e4parm}, {0x57, e4parm}, {0xC8, e4parm}};
  for (const Case& k : cases) {
    collation4 g{};
    collation4select(&g, "GENERAL");
    // The byte is widened to int for the failure message, as a stream would print an unsigned char
    // as a character.
    EXPECT_EQ(collation4setCodePage(&g, k.byte), k.general) << int(k.byte);
    collation4 plain{};
    EXPECT_EQ(collation4setCodePage(&plain, k.byte), 0) << int(k.byte);
  }
  EXPECT_EQ(collation4setCodePage(nullptr, 0), e4parmNull);
}

// Width decides the form of the key. "Caf\xE9" has 4 characters: at width 8, twice the length is
// not below the width, so accents and zero fill follow the primaries; at width 10, 8 is below 10
// and only four primaries come out. The pair "A " at widths 4 and 5 sits on the same boundary,
// where the blank is first dropped and then kept as 11.
TEST(Collation, BuildKey) {
  struct Case {
    const char* text;
    int width;
    unsigned char codePage;
    const char* key;  // hex bytes written
  } cases[] = {
      // Long enough for both parts: primaries, then accent marks (f has
      // none, e acute is 01), zero to the width.
      {"Caf\xE9", 8, 0, "62 60 67 66 00 00 01 00"},
      // Short (twice the length below the width): primaries only.
      {"Caf\xE9", 10, 0, "62 60 67 66"},
      {"cafe", 8, 0, "62 60 67 66 00 00 00 00"},
      {"CAFE", 8, 0, "62 60 67 66 00 00 00 00"},
      // The DOS byte 82 is e acute once mapped.
      {"Caf\x82", 8, 1, "62 60 67 66 00 00 01 00"},
      {"Caf\x82", 8, 3, "62 60 67 18 00 00 00 00"},
      // A byte the DOS map has no counterpart for weighs as 01.
      {"\xB0", 4, 1, "10"},
      // Ligatures expand to both letters, accent marks for each.
      {"\xC6sop", 8, 0, "60 66 76 72 73 00 00 00"},
      {"\xC6sop", 12, 0, "60 66 76 72 73"},
      {"AESOP", 12, 0, "60 66 76 72 73"},
      {"\x9Cu", 4, 0, "72 66 78 00"},
      {"\xFEo", 4, 0, "77 69 72 00"},
      // An expansion stops at the width.
      {"\xDF", 1, 0, "76"},
      // Trailing blanks are dropped from a long text, kept in a short one.
      {"A   ", 8, 0, "60 00 00 00 00 00 00 00"},
      {"A ", 4, 0, "60 00 00 00"},
      {"A ", 5, 0, "60 11"},
      {"A\tB", 8, 0, "60 11 61"},
      // The primary part can fill the width, leaving no room for accents.
      {"ABCDE", 4, 0, "60 61 62 64"},
      {"\xF1o", 4, 0, "70 72 05 00"},
      {"\x9F", 2, 0, "7D 04"},
      {"", 8, 0, ""},
  };
  for (const Case& k : cases) {
    const collation4 c = general(k.codePage);
    EXPECT_EQ(show(keyOf(k.text, k.width, c)), k.key) << k.text << " width " << k.width;
  }
}

TEST(Collation, BuildKeyPlainAndBadArguments) {
  collation4 plain{};
  EXPECT_EQ(show(keyOf("Abc", 2, plain)), "41 62");
  // A plain key is not filled out to the width: two characters at width 6 give two bytes.
  EXPECT_EQ(show(keyOf("Ab", 6, plain)), "41 62");
  unsigned char out[4];
  const unsigned char text[] = "ab";
  const collation4 c = general();
  EXPECT_EQ(collation4buildKey(out, text, -1, 4, &c), e4parm);
  EXPECT_EQ(collation4buildKey(out, text, 2, -1, &c), e4parm);
  EXPECT_EQ(collation4buildKey(nullptr, text, 2, 4, &c), e4parm);
  EXPECT_EQ(collation4buildKey(out, nullptr, 2, 4, &c), e4parm);
  // A null text is accepted when its length is 0, since nothing would be read from it.
  EXPECT_EQ(collation4buildKey(out, nullptr, 0, 4, &c), 0);
}

struct CompareCase {
  const char* name;
  bytes stored;
  bytes search;
  // A length below the vector's size leaves extra bytes in place after the key, which shows
  // whether the comparison reads past the length it was given.
  int searchLength;  // -1: the whole search key
  int shortfall;
  int expected;
};

// Taking the array by reference lets N be deduced, so a table can gain rows without a count to
// maintain.
template <size_t N>
void checkCompares(const CompareCase (&cases)[N], const collation4& c) {
  for (const CompareCase& k : cases) {
    const int length = k.searchLength < 0 ? static_cast<int>(k.search.size()) : k.searchLength;
    EXPECT_EQ(collation4compare(k.stored.data(), k.search.data(), length,
                                static_cast<int>(k.stored.size()), k.shortfall, &c),
              k.expected)
        << k.name;
  }
}

// The width given to keyOf picks the key form under test: "cafe" at 10 yields primaries only and
// so matches a stored key with any accents, while at 8 it carries accent bytes and must match
// them. The shortfall cases use the stored key 60 00 and the search key 60 00 00, whose third byte
// lies one past the stored end: with an allowance of 0 the result is -1, with 1 it is 0, and a 01
// in that place gives -1 despite the allowance.
TEST(Collation, Compare) {
  const collation4 c = general();
  const CompareCase cases[] = {
      {"cafe and CAFE", keyOf("cafe", 8, c), keyOf("CAFE", 8, c), -1, 0, 0},
      {"caf\xE9 sorts after cafe", keyOf("caf\xE9", 8, c), keyOf("cafe", 8, c), -1, 0, 1},
      {"cafe sorts before caf\xE9", keyOf("cafe", 8, c), keyOf("caf\xE9", 8, c), -1, 0, -1},
      {"primary-only key finds the accented one", keyOf("Caf\xE9", 8, c), keyOf("cafe", 10, c), -1,
       0, 0},
      {"prefix of the primaries", keyOf("Caf\xE9", 8, c), keyOf("caf", 8, c), -1, 0, 0},
      {"A and three blanks against A", keyOf("A   ", 8, c), keyOf("A", 8, c), -1, 0, 0},
      {"stored blank weights against A", hex("60 11 11 11"), keyOf("A", 8, c), -1, 0, 0},
      {"search blanks meet the accent part", keyOf("A", 2, c), keyOf("A  ", 8, c), -1, 0, 0},
      {"search blank against a letter", keyOf("AB", 8, c), keyOf("A B", 8, c), -1, 0, 1},
      {"greater search key", keyOf("A", 2, c), keyOf("B", 2, c), -1, 0, -1},
      {"smaller search key", keyOf("B", 2, c), keyOf("A", 2, c), -1, 0, 1},
      {"stored key is a prefix of the search key", keyOf("AB", 4, c), keyOf("ABC", 6, c), -1, 0,
       -1},
      {"accent beyond the stored key", hex("60 00"), hex("60 00 00"), -1, 0, -1},
      {"zero accent beyond the stored key, allowed", hex("60 00"), hex("60 00 00"), -1, 1, 0},
      {"marked accent beyond the stored key", hex("60 00"), hex("60 00 01"), -1, 1, -1},
      {"stored key with more letters, same accents", keyOf("cafe", 8, c), hex("62 60 00 00 00"), -1,
       0, 0},
      {"stored key with more letters, other accents", keyOf("cafe", 8, c), hex("62 60 00 00 01"),
       -1, 0, 1},
      // The search buffer holds bytes of an earlier key beyond the search
      // length; they take no part.
      {"stale primary after the search length", keyOf("Caf\xE9", 8, c), hex("62 60 67 70 05 05 05 05"), 3,
       0, 0},
      {"stale accents after the search length", keyOf("Caf\xE9", 8, c),
       hex("62 60 67 66 00 00 02 00"), 4, 0, 0},
      {"nothing to compare", keyOf("Caf\xE9", 8, c), hex("62"), 0, 0, 0},
  };
  checkCompares(cases, c);
}

// E9 against 44 guards the unsigned comparison: as signed characters E9 would be negative and the
// result would turn round.
TEST(Collation, ComparePlain) {
  const collation4 plain{};
  const CompareCase cases[] = {
      {"smaller stored", hex("41 42 43"), hex("41 42 44"), -1, 0, -1},
      {"greater stored", hex("41 42 E9"), hex("41 42 44"), -1, 0, 1},
      {"partial key", hex("41 42 43"), hex("41 42 00"), 2, 0, 0},
      {"stored key shorter than the search key", hex("41 42"), hex("41 42 43"), -1, 0, -1},
  };
  checkCompares(cases, plain);
}

// Keys of a C(5) field (texts blank-padded to 5, width 10) compare as bytes
// in the tree; the comparison agrees with that order, and the order is the
// expected one.
TEST(Collation, CompareAgreesWithByteOrder) {
  const collation4 c = general();
  // The list must stay in ascending order, because the expected result is taken from the indexes
  // alone. "abc" follows the accented forms of "ab" because its third primary, 62, exceeds any
  // accent byte at that place. The literals are split after the accented letter since b is a hex
  // digit and would otherwise be read as part of the escape.
  const char* ordered[] = {"A", "ab", "\xE1" "b", "\xE0" "b", "abc", "\xC6", "aesop", "b", "Cafe",
                           "Caf\xE9", "cag", "\xDF", "sst", "Zo\xEB"};
  const int count = static_cast<int>(sizeof ordered / sizeof ordered[0]);
  std::vector<bytes> keys;
  for (const char* t : ordered) {
    std::string field(t);
    // Five characters at width 10 put twice the length exactly at the width, so every key takes
    // the long form and fills all 10 bytes, as the memcmp below requires.
    field.resize(5, ' ');
    keys.push_back(keyOf(field, 10, c));
    ASSERT_EQ(keys.back().size(), 10u) << t;
  }
  for (int i = 0; i < count; i++)
    for (int j = 0; j < count; j++) {
      // Yields 1, 0 or -1 for i above, equal to or below j. Running over both indexes in full also
      // checks each pair in reverse and each key against itself.
      const int expected = (i > j) - (i < j);
      EXPECT_EQ(collation4compare(keys[i].data(), keys[j].data(), 10, 10, 0, &c), expected)
          << ordered[i] << " against " << ordered[j];
      const int bytewise = std::memcmp(keys[i].data(), keys[j].data(), 10);
      // memcmp promises only the sign of its result, so it is reduced to -1, 0 or 1 before the
      // check.
      EXPECT_EQ((bytewise > 0) - (bytewise < 0), expected) << ordered[i] << " / " << ordered[j];
    }
}

// Only blank weights at the end are cut: 60 11 61 11 keeps 3 bytes, with the inner 11 among them,
// and a key of nothing but blanks shrinks to 0. Zero bytes are not blanks and stay, and a plain
// key keeps its 11s as ordinary bytes.
TEST(Collation, SearchLength) {
  const collation4 g = general();
  const collation4 plain{};
  struct Case {
    const char* key;
    bool twoLevel;
    int length;
  } cases[] = {
      {"60 11 11", true, 1},  {"60 11 61 11", true, 3}, {"11 11", true, 0},
      {"60 00 00", true, 3},  {"41 20 20", false, 3},   {"60 11 11", false, 3},
  };
  for (const Case& k : cases) {
    const bytes key = hex(k.key);
    EXPECT_EQ(collation4searchLength(key.data(), static_cast<int>(key.size()), k.twoLevel ? &g : &plain),
              k.length)
        << k.key;
  }
}

// In 62 60 67 66 00 00 01 00 the last four bytes are all 9 or less and are passed over as accents,
// 66 becomes 67, and the four after it are cleared. The plain key 41 05 shows that this skipping
// belongs to the two-level order: there 05 is simply raised to 06.
TEST(Collation, RaiseDescendingSearchKey) {
  const collation4 g = general();
  const collation4 plain{};
  struct Case {
    const char* key;
    bool twoLevel;
    int result;
    const char* raised;
  } cases[] = {
      {"41 42", false, 0, "41 43"},
      {"41 FF FF", false, 0, "42 00 00"},
      {"41 05", false, 0, "41 06"},
      {"FF FF", false, 1, "FF FF"},
      {"62 60", true, 0, "62 61"},
      {"62 60 67 66 00 00 01 00", true, 0, "62 60 67 67 00 00 00 00"},
      {"00 01", true, 1, "00 01"},
  };
  for (const Case& k : cases) {
    bytes key = hex(k.key);
    EXPECT_EQ(collation4raise(key.data(), static_cast<int>(key.size()), k.twoLevel ? &g : &plain),
              k.result)
        << k.key;
    // The bytes are checked for result 1 as well, where the key must come back unchanged.
    EXPECT_EQ(show(key), k.raised) << k.key;
  }
  EXPECT_EQ(collation4raise(nullptr, 2, &plain), e4parm);
  // With no bytes there is nothing to raise, so a null key of length 0 answers 1 and not an error.
  EXPECT_EQ(collation4raise(nullptr, 0, &plain), 1);
}

// A descending seek of -1.0 on numeric keys must land between -1.0 and the
// next greater key -0.99: the raised key lies above -1.0 and not above
// -0.99, which needs every byte after the incremented one cleared.
TEST(Collation, RaisedNumericKeyStaysBelowTheNextKey) {
  unsigned char minusOne[key4doubleLength];
  unsigned char next[key4doubleLength];
  key4fromDouble(reinterpret_cast<char*>(minusOne), -1.0);
  key4fromDouble(reinterpret_cast<char*>(next), -0.99);
  unsigned char raised[key4doubleLength];
  // The raise works in place, so it gets a copy and minusOne stays available for the comparison.
  std::memcpy(raised, minusOne, sizeof raised);
  const collation4 plain{};
  // A failed raise ends the test here, as the two bounds below mean nothing for a key that was not
  // raised.
  ASSERT_EQ(collation4raise(raised, key4doubleLength, &plain), 0);
  EXPECT_GT(std::memcmp(raised, minusOne, key4doubleLength), 0);
  EXPECT_LE(std::memcmp(raised, next, key4doubleLength), 0);
}

}  // namespace

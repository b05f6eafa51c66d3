/*
 * Turns text into index key bytes and compares such keys, either byte for byte or in two levels,
 * with letter weights first and accent marks after them. A collation4 carries the state: selecting
 * a collation sets its kind and tables, and setting the code page adds a byte map that only
 * two-level key building reads. Building and comparing both branch on isTwoLevel, so a stored key
 * and a search key must come from the same collation and code page. Select the collation before
 * the code page, because the selection decides whether an unsupported code page is an error.
 */
#include "index/collation4.h"

#include <array>
#include <cstring>

#include "engine/error4.h"
#include "support/codepage4.h"

namespace {

using byteMap = std::array<unsigned char, 256>;

// Primary weights by mapped byte; 0xFF marks a character that expands to a
// pair of characters, each weighed as usual.
constexpr byteMap primaryWeights = {
    0x20, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x11, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10, 0x10,
    0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x20,
    0x56, 0x57, 0x58, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F, 0x21, 0x22, 0x23, 0x24, 0x25, 0x26,
    0x27, 0x60, 0x61, 0x62, 0x64, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6F, 0x70, 0x72,
    0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x28, 0x29, 0x2A, 0x2B, 0x2C,
    0x2D, 0x60, 0x61, 0x62, 0x64, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x6B, 0x6C, 0x6D, 0x6F, 0x70, 0x72,
    0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0x2E, 0x2F, 0x30, 0x31, 0x10,
    0x10, 0x10, 0x18, 0x32, 0x13, 0x33, 0x34, 0x35, 0x36, 0x37, 0x76, 0x13, 0xFF, 0x10, 0x10, 0x10,
    0x10, 0x18, 0x18, 0x13, 0x13, 0x38, 0x1E, 0x1E, 0x39, 0x3A, 0x76, 0x18, 0xFF, 0x10, 0x10, 0x7D,
    0x20, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x41, 0x42, 0x43, 0x44, 0x13, 0x45, 0x1E, 0x46, 0x47,
    0x48, 0x49, 0x58, 0x59, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x57, 0x4F, 0x13, 0x50, 0x51, 0x52, 0x53,
    0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0xFF, 0x62, 0x66, 0x66, 0x66, 0x66, 0x6A, 0x6A, 0x6A, 0x6A,
    0x65, 0x70, 0x72, 0x72, 0x72, 0x72, 0x72, 0x54, 0x81, 0x78, 0x78, 0x78, 0x78, 0x7D, 0xFF, 0xFF,
    0x60, 0x60, 0x60, 0x60, 0x60, 0x60, 0xFF, 0x62, 0x66, 0x66, 0x66, 0x66, 0x6A, 0x6A, 0x6A, 0x6A,
    0x65, 0x70, 0x72, 0x72, 0x72, 0x72, 0x72, 0x7D, 0x81, 0x78, 0x78, 0x78, 0x78, 0x7D, 0xFF, 0x76,
};

// This is the same byte as the expansion mark in primaryWeights, but here it means that the
// character adds nothing to the accent part.
constexpr unsigned char noAccent = 0xFF;

// Accent marks: 00 a letter that can carry an accent but has none, 01
// acute, 02 grave, 03 circumflex, 04 diaeresis, 05 tilde, 06 ring, 07
// cedilla, 08 caron; 0xFF none. An expanding character holds the number of
// its expansion pair instead.
constexpr byteMap makeSecondaryWeights() {
  byteMap s{};
  for (auto& w : s) w = noAccent;
  // Upper and lower case get the same mark, as they also share a primary weight, so case does not
  // affect a two-level key.
  for (unsigned char c : {'A', 'C', 'E', 'I', 'N', 'O', 'S', 'U', 'Y'}) {
    s[c] = 0x00;
    s[c + 0x20] = 0x00;
  }
  s[0x8A] = s[0x9A] = 0x08;
  // These two characters expand, so 0x00 is pair number 0, the letters OE, and not the mark for a
  // missing accent.
  s[0x8C] = s[0x9C] = 0x00;
  s[0x9F] = 0x04;
  s[0xA0] = 0x01;
  // The seventh entry serves 0xC6 and 0xE6, which expand: its 0x01 is the pair number of AE, not
  // an acute accent.
  constexpr unsigned char accentedC0[16] = {0x02, 0x01, 0x03, 0x05, 0x04, 0x06, 0x01, 0x07,
                                            0x02, 0x01, 0x03, 0x04, 0x02, 0x01, 0x03, 0x04};
  constexpr unsigned char accentedD1[6] = {0x05, 0x02, 0x01, 0x03, 0x05, 0x04};
  // The last two entries are for 0xDE and 0xDF, which expand, so 0x02 and 0x03 are the pair
  // numbers of TH and SS.
  constexpr unsigned char accentedD9[7] = {0x02, 0x01, 0x03, 0x04, 0x01, 0x02, 0x03};
  constexpr unsigned char accentedF9[7] = {0x02, 0x01, 0x03, 0x04, 0x01, 0x02, 0x04};
  for (int i = 0; i < 16; i++) s[0xC0 + i] = s[0xE0 + i] = accentedC0[i];
  for (int i = 0; i < 6; i++) s[0xD1 + i] = s[0xF1 + i] = accentedD1[i];
  for (int i = 0; i < 7; i++) s[0xD9 + i] = accentedD9[i];
  for (int i = 0; i < 7; i++) s[0xF9 + i] = accentedF9[i];
  return s;
}
constexpr byteMap secondaryWeights = makeSecondaryWeights();

// The characters an expanding character stands for, by pair number.
constexpr unsigned char expansionPairs[4][2] = {{'O', 'E'}, {'A', 'E'}, {'T', 'H'}, {'S', 'S'}};

// The map is built on the first call and lives as long as the program, so collation4setCodePage
// can store a bare pointer to it. The same holds for dosMap.
const byteMap& identityMap() {
  static const byteMap map = [] {
    byteMap m{};
    for (int i = 0; i < 256; i++) m[i] = static_cast<unsigned char>(i);
    return m;
  }();
  return map;
}

const byteMap& dosMap() {
  static const byteMap map = [] {
    byteMap m{};
    for (int i = 0; i < 256; i++) m[i] = codepage4dosToWindows(static_cast<unsigned char>(i));
    return m;
  }();
  return map;
}

// A general collation with a table missing counts as plain, which keeps the key functions from
// following a null table.
bool isTwoLevel(const collation4* c) {
  return c != nullptr && c->kind == collation4general && c->primary != nullptr &&
         c->secondary != nullptr && c->expansions != nullptr;
}

void makeGeneral(collation4* c) {
  c->kind = collation4general;
  c->primary = primaryWeights.data();
  c->secondary = secondaryWeights.data();
  c->expansions = expansionPairs;
}

void makePlain(collation4* c) {
  c->kind = collation4plain;
  c->primary = nullptr;
  c->secondary = nullptr;
  c->expansions = nullptr;
}

// The text's bytes through the code-page map (bytes below 0x80 unchanged).
unsigned char mapped(const collation4* c, unsigned char byte) {
  // With no code page set, high bytes also pass through unchanged.
  return byte >= 0x80 && c->codePage != nullptr ? c->codePage[byte] : byte;
}

// Writes the primary weights of n text bytes, two for an expanding
// character, stopping at width; returns the bytes written.
int putPrimaries(unsigned char* out, const unsigned char* text, int n, int width,
                 const collation4* c) {
  int at = 0;
  for (int i = 0; i < n && at < width; i++) {
    const unsigned char m = mapped(c, text[i]);
    if (c->primary[m] != 0xFF) {
      out[at++] = c->primary[m];
      continue;
    }
    // The mask keeps the index within the four pairs. Byte 0xC6, when unmapped, gives pair 1 and
    // writes 0x60 for A and 0x66 for E; with one byte of width left, only 0x60 is written.
    for (unsigned char part : c->expansions[c->secondary[m] & 3]) {
      if (at < width) out[at++] = c->primary[part];
    }
  }
  return at;
}

// Appends the accent marks of n text bytes from position at, stopping at
// width; returns the position after the last one.
int putAccents(unsigned char* out, int at, const unsigned char* text, int n, int width,
               const collation4* c) {
  // Characters that cannot carry an accent are skipped, so marks do not line up with text
  // positions. B followed by an unmapped 0xE9 yields the single mark 0x01.
  auto put = [&](unsigned char accent) {
    if (accent != noAccent && at < width) out[at++] = accent;
  };
  for (int i = 0; i < n && at < width; i++) {
    const unsigned char m = mapped(c, text[i]);
    if (c->primary[m] != 0xFF) {
      put(c->secondary[m]);
      continue;
    }
    for (unsigned char part : c->expansions[c->secondary[m] & 3]) put(c->secondary[part]);
  }
  return at;
}

int sign(int difference) { return (difference > 0) - (difference < 0); }

// The result is 1 when the stored key sorts after the search key and -1 when before. A search key
// that is a prefix matches: AB against a stored ABC gives 0, while ABC against a stored AB gives
// -1.
int comparePlain(const unsigned char* stored, const unsigned char* search, int searchLength,
                 int storedLength) {
  const int common = searchLength < storedLength ? searchLength : storedLength;
  const int d = common > 0 ? std::memcmp(stored, search, static_cast<size_t>(common)) : 0;
  if (d != 0) return sign(d);
  return searchLength > storedLength ? -1 : 0;
}

// Accent marks and zero padding lie below the primary weights, so a key needs no separator between
// its two parts.
bool isPrimary(unsigned char b) { return b >= collation4lowestPrimary; }

// The two-level comparison; every loop ends at the search length, so bytes
// of the search buffer beyond it are never read.
int compareGeneral(const unsigned char* stored, const unsigned char* search, int searchLength,
                   int storedLength, int allowedShortfall) {
  int i = 0;  // search position
  int j = 0;  // stored position
  // Primary parts.
  while (i < searchLength && isPrimary(search[i]) && j < storedLength) {
    if (search[i] == stored[j]) {
      i++;
      j++;
    } else if (search[i] != collation4blankWeight) {
      return search[i] < stored[j] ? 1 : -1;
    } else if (isPrimary(stored[j])) {
      return 1;
    } else {
      // Only the search position moves, so trailing search blanks match a stored key whose blanks
      // were trimmed when it was built.
      i++;  // a search blank where the stored key's accent part begins
    }
  }
  // The stored key's primary weights the search key does not reach.
  bool storedHadMore = false;
  while (j < storedLength && isPrimary(stored[j])) {
    j++;
    // A partial search key that ends here still matches, but a later mismatch then means that the
    // stored key is the greater one.
    storedHadMore = true;
  }
  // Accent parts (or search bytes left over after the stored key ended).
  for (; i < searchLength; i++, j++) {
    if (j >= storedLength) {
      // Zero bytes past the end of the stored key are forgiven up to the allowance. With an
      // allowance of 2, a third such byte makes the stored key the smaller one.
      if (allowedShortfall > 0 && search[i] == 0) {
        allowedShortfall--;
        continue;
      }
      return storedHadMore ? 1 : -1;
    }
    if (search[i] != stored[j]) return storedHadMore || search[i] < stored[j] ? 1 : -1;
  }
  return 0;
}

}  // namespace

int collation4select(collation4* collation, const char* name) {
  if (collation == nullptr || name == nullptr) return e4parmNull;
  if (std::strcmp(name, "GENERAL") == 0) {
    makeGeneral(collation);
    return 0;
  }
  // An unknown name is refused before the collation is touched, so the earlier selection stays in
  // force.
  if (name[0] != '\0') return e4index;
  makePlain(collation);
  return 0;
}

int collation4selectDefault(collation4* collation, int defaultCollation) {
  if (collation == nullptr) return e4parmNull;
  if (defaultCollation == collation4general)
    makeGeneral(collation);
  else if (defaultCollation == collation4plain)
    makePlain(collation);
  else
    return e4parm;
  return 0;
}

const char* collation4name(const collation4* collation) {
  return isTwoLevel(collation) ? "GENERAL" : "";
}

// An unsupported code page byte fails only for a two-level collation. A plain one answers 0 and
// keeps its earlier setting, since its keys are copied without the map.
int collation4setCodePage(collation4* collation, unsigned char codePageByte) {
  if (collation == nullptr) return e4parmNull;
  const byteMap* map = nullptr;
  if (codePageByte == 0 || codePageByte == 3)
    map = &identityMap();
  else if (codePageByte == 1)
    map = &dosMap();
  else
    return isTwoLevel(collation) ? e4parm : 0;
  collation->codePageKind = codePageByte;
  collation->codePage = map->data();
  return 0;
}

int collation4twoLevel(const collation4* collation) { return isTwoLevel(collation) ? 1 : 0; }

int collation4buildKey(unsigned char* out, const unsigned char* text, int textLength, int width,
                       const collation4* collation) {
  if (textLength < 0 || width < 0 || (out == nullptr && width > 0) ||
      (text == nullptr && textLength > 0))
    return e4parm;
  // Plain keys are cut at width but never padded, so the caller has to use the returned length.
  if (!isTwoLevel(collation)) {
    const int n = textLength < width ? textLength : width;
    if (n > 0) std::memcpy(out, text, static_cast<size_t>(n));
    return n;
  }
  // A text this short gets primary weights alone, unpadded and with trailing blanks kept, which
  // makes it a partial search key. Even if each character expands, it fits within width. The
  // 64-bit product avoids overflow for long texts.
  if (2 * static_cast<int64_t>(textLength) < width)
    return putPrimaries(out, text, textLength, width, collation);
  int n = textLength;
  while (n > 0 && text[n - 1] == ' ') n--;
  // For B and an unmapped 0xE9 with width 4, the weights 0x61 and 0x66 come first, then the mark
  // 0x01, then one zero byte as padding.
  int at = putPrimaries(out, text, n, width, collation);
  at = putAccents(out, at, text, n, width, collation);
  if (at < width) std::memset(out + at, 0, static_cast<size_t>(width - at));
  return width;
}

int collation4compare(const unsigned char* storedKey, const unsigned char* searchKey,
                      int searchLength, int storedLength, int allowedShortfall,
                      const collation4* collation) {
  if (searchLength < 0) searchLength = 0;
  if (storedLength < 0) storedLength = 0;
  if (isTwoLevel(collation))
    return compareGeneral(storedKey, searchKey, searchLength, storedLength, allowedShortfall);
  return comparePlain(storedKey, searchKey, searchLength, storedLength);
}

// Trailing blank weights are dropped so that a partial key matches longer stored keys. An
// all-blank key shrinks to length 0, which collation4compare treats as equal to any stored key.
int collation4searchLength(const unsigned char* key, int length, const collation4* collation) {
  if (key == nullptr || length < 0) return 0;
  if (!isTwoLevel(collation)) return length;
  while (length > 0 && key[length - 1] == collation4blankWeight) length--;
  return length;
}

// Makes the key greater than each key that shares its raised prefix, for use as an upper bound. In
// plain order 0x41 0xFF becomes 0x42 0x00. In two-level order accent marks and padding are passed
// over, so 0x61 0x66 0x01 0x00 becomes 0x61 0x67 0x00 0x00.
int collation4raise(unsigned char* key, int length, const collation4* collation) {
  if (length < 0 || (key == nullptr && length > 0)) return e4parm;
  const bool twoLevel = isTwoLevel(collation);
  int last = length - 1;
  while (last >= 0 && (key[last] == 0xFF || (twoLevel && key[last] <= collation4highestAccent)))
    last--;
  // No byte can be raised, which includes an empty key; the key is left as it was.
  if (last < 0) return 1;
  key[last]++;
  std::memset(key + last + 1, 0, static_cast<size_t>(length - last - 1));
  return 0;
}

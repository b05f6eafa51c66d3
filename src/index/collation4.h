// Index collation: the order of a tag's character keys, either plain bytes
// or the two-level "GENERAL" collation (one primary weight per character,
// ignoring case and accents and spelling out ligatures, then the accent
// marks). Owns the weight, expansion and code-page tables, the descriptor
// each tag embeds, the key builder, the key comparison and the two key
// adjustments the tree search makes before it descends. Reports nothing:
// callers report the codes returned, with the tag's name.
#pragma once

#include <cstdint>

// Collation kinds (the descriptor's `kind`).
constexpr int collation4plain = 0;    // keys compare as unsigned bytes
constexpr int collation4general = 1;  // two-level "GENERAL" keys

// Weight bytes with a meaning of their own.
constexpr unsigned char collation4blankWeight = 0x11;     // primary weight of blank and tab
constexpr unsigned char collation4lowestPrimary = 0x10;   // every primary weight is at least this
constexpr unsigned char collation4highestAccent = 0x09;   // every accent byte is at most this

// The collation descriptor of one tag. All zero is plain bytes on the
// identity code page. The tables are static and never freed.
struct collation4 {
  int32_t codePageKind;             // table code page byte: 0 or 3 identity, 1 DOS 437
  int32_t kind;                     // collation4plain or collation4general
  const unsigned char* primary;     // 256 primary weights by mapped byte; 0xFF: expands to two
  const unsigned char* secondary;   // 256 accent marks (0xFF none); expansion pair number for an expanding byte
  const unsigned char (*expansions)[2];  // the expansion pairs: "OE", "AE", "TH", "SS"
  const unsigned char* codePage;    // 256-byte map applied to bytes from 0x80 up; null: identity
};

// --- Selection --------------------------------------------------------------

// Selects by the collation name of a tag header: "GENERAL" the two-level
// collation, "" plain bytes; 0, or -310 for any other name (the descriptor
// is left unchanged), -935 for null arguments.
int collation4select(collation4* collation, const char* name);

// Selects by the engine's defaultCollation setting for a new tag: 0 plain,
// 1 "GENERAL"; 0, or -930 for any other value, -935 for a null descriptor.
int collation4selectDefault(collation4* collation, int defaultCollation);

// The name a tag header stores for the collation: "GENERAL" or "".
const char* collation4name(const collation4* collation);

// Follows the table's code page byte: 0 and 3 select the identity map, 1 the
// DOS 437 to Windows 1252 map. Any other byte is -930 for a "GENERAL"
// collation (a plain one ignores the code page and answers 0); -935 for a
// null descriptor.
int collation4setCodePage(collation4* collation, unsigned char codePageByte);

// 1 when the collation builds two-level keys (null: plain), else 0.
int collation4twoLevel(const collation4* collation);

// --- Keys -----------------------------------------------------------------

// Builds the key of textLength bytes of text into out, at most width bytes;
// returns the number of bytes written, or -930 for negative lengths or a
// null buffer that should be read or written.
// Plain: the text's first width bytes. "GENERAL": a text with 2 × length
// below width gives only its primary weights (nothing else is written; the
// caller compares by length). Otherwise trailing blanks are dropped, the
// primary weights are followed by the accent marks of the characters that
// carry one, the rest up to width is zero, and the result is width.
// text and out must not overlap.
int collation4buildKey(unsigned char* out, const unsigned char* text, int textLength, int width,
                       const collation4* collation);

// Compares a stored key with a search key: 0 equal, 1 when the stored key
// sorts after the search key, -1 when before. Only the first searchLength
// bytes of searchKey and the first storedLength bytes of storedKey are read.
// Plain: unsigned bytes over the search length (a stored key shorter than a
// search key it begins sorts before it). "GENERAL": a search key that is a
// prefix of the stored key's primary weights, with accent marks (if any)
// that match the stored key's, is equal; a blank weight of the search key
// matches the start of the stored key's accent part; allowedShortfall
// zero accent bytes of the search key may lie beyond the stored key's end.
int collation4compare(const unsigned char* storedKey, const unsigned char* searchKey,
                      int searchLength, int storedLength, int allowedShortfall,
                      const collation4* collation);

// --- Tree search ----------------------------------------------------------

// The length a character search key is searched with: under "GENERAL" its
// trailing blank weights are dropped (collation4compare against the full
// key then tells whether the entry found matches them); plain keys keep
// their length.
int collation4searchLength(const unsigned char* key, int length, const collation4* collation);

// Raises a search key of a descending tag in place to the smallest value
// above every key it begins: trailing bytes that cannot be raised are
// skipped (0xFF; under "GENERAL" also accent bytes of value 9 or less), the
// last byte before them is incremented and every byte after it is cleared
// to zero. 0 when raised; 1 when no byte can be raised (the key is left as
// it was: nothing sorts above the keys it begins); -930 for a negative
// length or a null key with a length.
int collation4raise(unsigned char* key, int length, const collation4* collation);

// The byte layout of compound index files: tag headers, the common head of
// node blocks, interior entries, compact leaves with their bit widths and
// key compression, and free blocks. Decoding checks every count and width
// against the block so that a damaged file cannot make a reader leave it;
// the encoders serve key maintenance and index building.
#pragma once

#include <cstdint>
#include <cstring>

#include "support/byte4.h"

constexpr int index4blockSize = 512;
constexpr int index4headerSize = 1024;             // a tag header: two blocks
constexpr int index4nodeHead = 12;                 // attribute, count, siblings
constexpr int index4leafHead = 24;                 // leaf head up to the descriptors
constexpr int index4leafRoom = index4blockSize - index4leafHead;  // 488
constexpr int index4interiorRoom = 500;            // bytes of interior entries
// The longest key a tag may have: interior blocks then hold at least two
// entries, so that trees built or split always narrow toward the root.
constexpr int index4keyLengthMax = 240;
constexpr int32_t index4noSibling = -1;

// Options bits of a tag header.
constexpr uint8_t index4optUnique = 1;
constexpr uint8_t index4optCandidate = 4;
constexpr uint8_t index4optFilter = 8;
constexpr uint8_t index4optCompact = 32;
constexpr uint8_t index4optCompound = 64;
constexpr uint8_t index4optDirectory = 128;

// Node attributes.
constexpr uint16_t index4attrRoot = 1;
constexpr uint16_t index4attrLeaf = 2;

// The fields of a tag header (first block; the expressions follow in the second).
struct index4header {
  int32_t root;
  int32_t freeHead;
  uint32_t version;        // stored big-endian
  uint16_t keyLength;
  uint8_t options;
  uint8_t signature;
  char collation[8];       // last byte always zero
  uint16_t descending;
  uint16_t expressionLength;  // with its zero byte
  uint16_t filterLength;      // with its zero byte; 1 without a filter
};

// Decodes / encodes the first 512 bytes of a tag header.
void index4headerDecode(const unsigned char* block, index4header* header);
void index4headerEncode(const index4header& header, unsigned char* block);

// The common head of a node block.
struct index4node {
  uint16_t attribute;
  uint16_t count;
  int32_t left;
  int32_t right;
};
void index4nodeDecode(const unsigned char* block, index4node* node);
inline bool index4nodeIsLeaf(const index4node& node) { return (node.attribute & index4attrLeaf) != 0; }

// The bit widths of a compact leaf's entry descriptors.
struct index4widths {
  uint8_t recordBits;
  uint8_t duplicateBits;
  uint8_t trailingBits;
  uint8_t bytes;           // bytes per descriptor
};

// Widths for a new leaf of keys of keyLength bytes in a table of
// recordCount records.
index4widths index4widthsChoose(int keyLength, int32_t recordCount);

// A leaf's head after checking: the widths, the key count and the bytes of
// compressed keys.
struct index4leaf {
  index4widths widths;
  int32_t count;
  int32_t storedBytes;     // total compressed key bytes
};

// Checks a leaf block for keys of keyLength bytes: descriptor width 1 to 8
// bytes, bit widths that fit it, descriptors and compressed bytes inside the
// block and apart, every duplicate + trailing count within the key length.
// false when any of it fails.
bool index4leafCheck(const unsigned char* block, int keyLength, index4leaf* leaf);

// One entry descriptor of a checked leaf.
struct index4entry {
  uint32_t record;
  int32_t duplicate;
  int32_t trailing;
};
inline index4entry index4leafEntry(const unsigned char* block, const index4leaf& leaf, int i) {
  const int at = index4leafHead + i * leaf.widths.bytes;
  const unsigned char* p = block + at;
  uint64_t v = 0;
  if (at + 8 <= index4blockSize) {
    // One load of eight bytes, cut to the descriptor's width.
    v = byte4le64(p);
    if (leaf.widths.bytes < 8) v &= (1ull << (8 * leaf.widths.bytes)) - 1;
  } else {
    for (int b = leaf.widths.bytes - 1; b >= 0; b--) v = (v << 8) | p[b];
  }
  const index4widths& w = leaf.widths;
  index4entry e;
  e.record = static_cast<uint32_t>(v & ((1ull << w.recordBits) - 1));
  e.duplicate = static_cast<int32_t>((v >> w.recordBits) & ((1ull << w.duplicateBits) - 1));
  e.trailing = static_cast<int32_t>((v >> (w.recordBits + w.duplicateBits)) & ((1ull << w.trailingBits) - 1));
  return e;
}

// Decodes entry i into key (holding entry i - 1 of the same block, or
// anything for i = 0) given where the compressed bytes of entry i - 1 begin
// (*stored; index4blockSize before entry 0); *stored moves to entry i's.
inline index4entry index4leafDecode(const unsigned char* block, const index4leaf& leaf, int i, int keyLength,
                                    unsigned char pad, unsigned char* key, int* stored) {
  const index4entry e = index4leafEntry(block, leaf, i);
  if (i == 0) std::memset(key, 0, static_cast<size_t>(keyLength));
  const int bytes = keyLength - e.duplicate - e.trailing;  // checked by index4leafCheck
  *stored -= bytes;
  std::memcpy(key + e.duplicate, block + *stored, static_cast<size_t>(bytes));
  std::memset(key + keyLength - e.trailing, pad, static_cast<size_t>(e.trailing));
  return e;
}

// Interior nodes: the number of entries a block holds for keyLength, and
// the parts of entry i.
inline int index4interiorMax(int keyLength) { return index4interiorRoom / (keyLength + 8); }
const unsigned char* index4interiorKey(const unsigned char* block, int keyLength, int i);
uint32_t index4interiorRecord(const unsigned char* block, int keyLength, int i);
int32_t index4interiorChild(const unsigned char* block, int keyLength, int i);
// Checks an interior block: at most index4interiorMax entries.
bool index4interiorCheck(const unsigned char* block, int keyLength);

// Fills a leaf block from keys in order, for building and key maintenance.
struct index4leafWriter {
  unsigned char* block;
  index4widths widths;
  int keyLength;
  unsigned char pad;
  int32_t count;
  int32_t stored;          // offset where the compressed bytes of the last entry begin
  unsigned char previous[index4keyLengthMax];
};
// Starts an empty leaf (attribute leaf, no siblings) in block.
void index4leafWriterStart(index4leafWriter* writer, unsigned char* block, index4widths widths, int keyLength,
                           unsigned char pad);
// Adds a key with its record number: false (nothing written) when the block
// lacks room or the record number does not fit the record bits.
bool index4leafWriterAdd(index4leafWriter* writer, const unsigned char* key, uint32_t record);

// Starts an empty interior block and adds entry i (false when full).
void index4interiorStart(unsigned char* block);
bool index4interiorAdd(unsigned char* block, int keyLength, const unsigned char* key, uint32_t record,
                       int32_t child);

// Sets a node's attribute and sibling offsets.
void index4nodeSetLinks(unsigned char* block, uint16_t attribute, int32_t left, int32_t right);

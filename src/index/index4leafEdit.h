// Editing compact leaves in place for key maintenance: inserting and
// removing one entry with its neighbour re-encoded, widening the
// record-number bits, splitting a leaf, and its last key.
#pragma once

#include <cstdint>

#include "index/index4format.h"

// True when record fits the leaf's record bits.
bool index4leafFits(const index4leaf& leaf, uint32_t record);
// Rewrites every descriptor with 8 more record bits (one more byte): false,
// nothing changed, when the block lacks the room or the bits are at 32.
bool index4leafWiden(unsigned char* block, index4leaf* leaf);
// Replaces removeCount (0 or 1) entries from position p with key (when not
// null) and re-encodes the entry that follows against its new predecessor.
// false, nothing changed, when the block lacks the room. The record must
// fit (index4leafFits).
bool index4leafSplice(unsigned char* block, index4leaf* leaf, int keyLength, unsigned char pad, int p, int removeCount,
                      const unsigned char* key, uint32_t record);
// Moves the entries from position keep on into upper (a new leaf with the
// same head, its first key stored in full); block keeps the first keep.
void index4leafSplit(unsigned char* block, index4leaf* leaf, int keyLength, unsigned char pad, int keep,
                     unsigned char* upper, index4leaf* upperLeaf);
// Decodes the last key of a non-empty leaf into key: its record number.
uint32_t index4leafLastKey(const unsigned char* block, const index4leaf& leaf, int keyLength, unsigned char pad,
                           unsigned char* key);

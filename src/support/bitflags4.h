// Record bitmaps: a set of record numbers (or index block numbers) held as
// one bit per number, possibly complemented, so that the side of a key range
// with fewer keys can be recorded and sets combined without expanding them.
// Owns the bit area; reports through the engine whose error state the bit
// operations consult. Used by the index check and by query optimisation.
#pragma once

#include <cstdint>

struct engine4;

struct bitflags4 {
  engine4* engine = nullptr;       // owns the memory; its error state is consulted
  unsigned char* bits = nullptr;   // count / 8 + 2 bytes, zero-filled; null when count is 0
  int32_t count = 0;               // valid bit positions 0 .. count - 1 (a table: record count + 1)
  int32_t complemented = 0;        // 1: a set bit marks a non-member
};

// --- Life -----------------------------------------------------------------

// Fills a fresh (or freed) descriptor: engine and count recorded, the
// zero-filled bit area allocated (none for count 0). 0; -1410 when the
// engine holds an error; -920; -930 for a negative count; -935 for a null
// set or engine.
int bitflags4init(bitflags4* set, engine4* engine, int32_t count);

// Releases the bit area and clears the descriptor; a null or freed set is
// ignored.
void bitflags4free(bitflags4* set);

// --- Bits -----------------------------------------------------------------
// Bit numbers run from 0 to count - 1; others are -930. While the engine
// holds an error these answer -1410 and change nothing: the bit area stays.

int bitflags4set(bitflags4* set, int32_t n);
int bitflags4reset(bitflags4* set, int32_t n);
// 1 when bit n is set, else 0 (the raw bit: the complemented flag is not
// applied).
int bitflags4test(const bitflags4* set, int32_t n);

// 1 when every bit from first to last is set (also when first > last), else
// 0; -930 for bits outside the set.
int bitflags4allSet(const bitflags4* set, int32_t first, int32_t last);

// Sets every bit of the first (count + 7) / 8 bytes. 0, -1410.
int bitflags4fill(bitflags4* set);

// --- Sets -----------------------------------------------------------------

// Intersection and union with another set of the same count, the result in
// set, never complemented. 0; -930 for sets of different counts; -935 for a
// null set; -1410.
int bitflags4and(bitflags4* set, const bitflags4* other);
int bitflags4or(bitflags4* set, const bitflags4* other);

// The represented set becomes its complement (no bit changes). 0, -935.
int bitflags4flip(bitflags4* set);

// 1 when record r is a member: the bit, inverted when complemented. Every
// record is a member of a set without bit area (and of a null set); records
// outside 0 .. count - 1 of a set with a bit area are not members.
int bitflags4contains(const bitflags4* set, int32_t r);

// How far to move from record r to the nearest member, forward (direction
// above 0) or backward (below 0), r itself included. Forward: the distance
// to the first member above or at r, or count - r + 1 when there is none
// (past the last record). Backward: r minus the first member at or below r,
// record 0 counting as no member, or r when there is none. 0 without a bit
// area, for r outside 0 .. count or for direction 0.
int32_t bitflags4distance(const bitflags4* set, int32_t r, int direction);

// Steps shared by the sorter's input side (sorter4.cpp) and its merge
// (sorter4merge.cpp).
#pragma once

#include <cstring>

#include "file/sorter4.h"
#include "support/byte4.h"

// Phases of a sorter.
constexpr int32_t sorter4phaseIdle = 0;
constexpr int32_t sorter4phaseInput = 1;
constexpr int32_t sorter4phaseOutput = 2;
constexpr int32_t sorter4phaseDone = 3;

// Bytes at the start of a memory block: its node in the block list.
constexpr int32_t sorter4blockHeader = sizeof(chain4node);

// Orders two entries: by key as unsigned bytes, then by record number.
inline int sorter4compareEntries(const sorter4* s, const char* a, const char* b) {
  const auto* x = reinterpret_cast<const unsigned char*>(a);
  const auto* y = reinterpret_cast<const unsigned char*>(b);
  int32_t left = s->keyLength;
  // Eight bytes at a time: keys often share long prefixes.
  for (; left >= 8; left -= 8, x += 8, y += 8) {
    const uint64_t u = byte4be64(x);
    const uint64_t v = byte4be64(y);
    if (u != v) return u < v ? -1 : 1;
  }
  for (; left > 0; left--, x++, y++)
    if (*x != *y) return *x < *y ? -1 : 1;
  int32_t ra, rb;
  std::memcpy(&ra, x, sizeof ra);
  std::memcpy(&rb, y, sizeof rb);
  return (ra > rb) - (ra < rb);
}
// An entry's place in the run with the chunk of its sort string it is
// being ordered by.
struct sorter4item {
  uint64_t chunk;
  uint32_t place;
  uint32_t unused;
};
// Sorts the first count entry pointers (sorter4order.cpp).
void sorter4sortPointers(sorter4* sorter, int32_t count);
// Frees the pairs the sort works on.
void sorter4releaseItems(sorter4* sorter);
// Links a memory block of blockSize bytes into the block list.
void sorter4addBlock(sorter4* sorter, char* block);
// Releases the sorter and returns code, reported from site when site is
// not 0 (a code already reported by the step that failed passes with 0).
int sorter4fail(sorter4* sorter, int code, int site);
// Sets up the merge of the spilled runs: 0 or a negative code (-920
// reported here; read errors as the file layer reported them).
int sorter4startMerge(sorter4* sorter);

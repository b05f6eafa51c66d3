// The sorter's in-memory sort of a run. Each entry's order is that of its
// sort string: the key bytes, then the record number as four big-endian
// bytes. The string is taken eight bytes at a time: the entry pointers are
// paired with the chunk they are being ordered by, those pairs are sorted
// by the chunk alone (a radix sort over the bytes that differ, a
// comparison sort for small groups), and each group of equal chunks is
// ordered in turn by the next chunk. Whole entries are never moved and
// their bytes are read once per chunk that still matters.
#include <algorithm>
#include <cstring>

#include "file/sorter4internal.h"
#include "support/mem4.h"

namespace {

// Groups smaller than this are ordered by a comparison sort.
constexpr int32_t radixLeast = 256;

// The chunk of the entry's sort string at byte offset at: eight bytes,
// zeros past the end.
uint64_t chunkAt(const sorter4* s, const char* entry, int32_t at) {
  const int32_t keyLength = s->keyLength;
  if (at + 8 <= keyLength) return byte4be64(entry + at);
  unsigned char bytes[8] = {};
  uint32_t record;
  std::memcpy(&record, entry + keyLength, sizeof record);
  for (int32_t i = 0; i < 8; i++) {
    const int32_t p = at + i;
    if (p < keyLength)
      bytes[i] = static_cast<unsigned char>(entry[p]);
    else if (p < keyLength + sorter4recordBytes)
      bytes[i] = static_cast<unsigned char>(record >> (8 * (keyLength + 3 - p)));
  }
  return byte4be64(bytes);
}

// Stable least-significant-byte radix sort by chunk, skipping every byte
// that all the items share; scratch holds n items.
void radixByChunk(sorter4item* items, sorter4item* scratch, int32_t n) {
  uint32_t counts[8][256] = {};
  for (int32_t i = 0; i < n; i++) {
    const uint64_t c = items[i].chunk;
    for (int b = 0; b < 8; b++) counts[b][(c >> (8 * b)) & 0xFF]++;
  }
  sorter4item* from = items;
  sorter4item* to = scratch;
  for (int b = 0; b < 8; b++) {
    uint32_t* count = counts[b];
    const uint64_t sample = (from[0].chunk >> (8 * b)) & 0xFF;
    if (count[sample] == static_cast<uint32_t>(n)) continue;
    uint32_t start = 0;
    for (int v = 0; v < 256; v++) {
      const uint32_t c = count[v];
      count[v] = start;
      start += c;
    }
    for (int32_t i = 0; i < n; i++) to[count[(from[i].chunk >> (8 * b)) & 0xFF]++] = from[i];
    std::swap(from, to);
  }
  if (from != items) std::memcpy(items, from, sizeof(sorter4item) * static_cast<size_t>(n));
}

// Orders n items by their sort strings from byte offset at on.
void orderFrom(const sorter4* s, sorter4item* items, sorter4item* scratch, int32_t n, int32_t at) {
  if (n < 2) return;
  for (int32_t i = 0; i < n; i++) items[i].chunk = chunkAt(s, items[i].entry, at);
  if (n >= radixLeast)
    radixByChunk(items, scratch, n);
  else
    std::sort(items, items + n, [](const sorter4item& a, const sorter4item& b) { return a.chunk < b.chunk; });
  // The last chunk holds the record number: nothing is left equal.
  if (at + 8 >= s->keyLength + sorter4recordBytes) return;
  for (int32_t g = 0; g < n;) {
    int32_t h = g + 1;
    while (h < n && items[h].chunk == items[g].chunk) h++;
    if (h - g > 1) orderFrom(s, items + g, scratch + g, h - g, at + 8);
    g = h;
  }
}

// Room for count items and as many scratch items: false when it cannot be
// had.
bool itemRoom(sorter4* s, int32_t count) {
  if (s->itemCapacity >= count) return true;
  mem4free(s->items);
  s->itemCapacity = 0;
  s->items = static_cast<sorter4item*>(mem4alloc(s->engine, sizeof(sorter4item) * 2 * static_cast<size_t>(count)));
  if (s->items == nullptr) return false;
  s->itemCapacity = count;
  return true;
}

}  // namespace

void sorter4sortPointers(sorter4* s, int32_t count) {
  if (count < 2) return;
  if (!itemRoom(s, count)) {
    // Without room for the pairs the pointers are sorted by comparing
    // whole entries.
    std::sort(s->pointers, s->pointers + count,
              [s](const char* a, const char* b) { return sorter4compareEntries(s, a, b) < 0; });
    return;
  }
  sorter4item* items = s->items;
  for (int32_t i = 0; i < count; i++) items[i].entry = s->pointers[i];
  orderFrom(s, items, items + s->itemCapacity, count, 0);
  for (int32_t i = 0; i < count; i++) s->pointers[i] = items[i].entry;
}

void sorter4releaseItems(sorter4* s) {
  mem4free(s->items);
  s->items = nullptr;
  s->itemCapacity = 0;
}

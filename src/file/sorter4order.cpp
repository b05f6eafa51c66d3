// The sorter's in-memory sort of a run. Each entry's order is that of its
// sort string: the key bytes, then the record number as four big-endian
// bytes. The string is taken eight bytes at a time: each entry's place in
// the run is paired with the chunk it is being ordered by, the pairs are
// sorted by the chunk (a stable radix sort over the bytes that differ, a
// comparison sort by chunk and place for small groups), and each group of
// equal chunks is ordered in turn by the next chunk. When the run's record
// numbers came in ascending order, entries of equal keys already stand in
// record order and the sort string is the key alone. Whole entries are
// never moved.
#include <algorithm>
#include <bit>
#include <cstring>

#include "file/sorter4internal.h"
#include "support/mem4.h"

namespace {

// Groups smaller than this are ordered by a comparison sort.
constexpr int32_t radixLeast = 256;

struct orderState {
  const sorter4* sorter;
  char* const* entries;   // the run's entry pointers, in the order added
  int32_t length;         // bytes of the sort string
};

// The chunk of the entry's sort string at byte offset at (any offset):
// eight bytes, zeros past the end.
uint64_t chunkAt(const orderState& o, const char* entry, int32_t at) {
  const int32_t keyLength = o.sorter->keyLength;
  if (at + 8 <= keyLength) return byte4be64(entry + at);
  unsigned char bytes[8] = {};
  uint32_t record;
  std::memcpy(&record, entry + keyLength, sizeof record);
  for (int32_t i = 0; i < 8 && at + i < o.length; i++) {
    const int32_t p = at + i;
    bytes[i] = p < keyLength ? static_cast<unsigned char>(entry[p])
                             : static_cast<unsigned char>(record >> (8 * (keyLength + 3 - p)));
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

// Orders n items by their sort strings from byte offset at on; items of
// equal strings keep their order.
void orderFrom(const orderState& o, sorter4item* items, sorter4item* scratch, int32_t n, int32_t at) {
  if (n < 2) return;
  // Bytes every item shares are stepped over: the chunk then starts at the
  // first byte that tells them apart.
  for (;;) {
    uint64_t differ = 0;
    for (int32_t i = 0; i < n; i++) {
      items[i].chunk = chunkAt(o, o.entries[items[i].place], at);
      differ |= items[i].chunk ^ items[0].chunk;
    }
    if (differ == 0) {
      if (at + 8 >= o.length) return;
      at += 8;
      continue;
    }
    const int shared = std::countl_zero(differ) / 8;
    if (shared == 0) break;
    at += shared;
  }
  if (n >= radixLeast)
    radixByChunk(items, scratch, n);
  else
    std::sort(items, items + n, [](const sorter4item& a, const sorter4item& b) {
      return a.chunk != b.chunk ? a.chunk < b.chunk : a.place < b.place;
    });
  if (at + 8 >= o.length) return;
  for (int32_t g = 0; g < n;) {
    int32_t h = g + 1;
    while (h < n && items[h].chunk == items[g].chunk) h++;
    if (h - g > 1) orderFrom(o, items + g, scratch + g, h - g, at + 8);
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
  const bool ascending = s->ascending;
  if (count < 2) return;
  if (!itemRoom(s, count)) {
    // Without room for the pairs the pointers are sorted by comparing
    // whole entries.
    std::sort(s->pointers, s->pointers + count,
              [s](const char* a, const char* b) { return sorter4compareEntries(s, a, b) < 0; });
    return;
  }
  sorter4item* items = s->items;
  sorter4item* scratch = items + s->itemCapacity;
  for (int32_t i = 0; i < count; i++) items[i].place = static_cast<uint32_t>(i);
  const orderState o{s, s->pointers, s->keyLength + (ascending ? 0 : sorter4recordBytes)};
  orderFrom(o, items, scratch, count, 0);
  // The pointers in their new order, laid out in the scratch half first.
  auto* ordered = reinterpret_cast<char**>(scratch);
  for (int32_t i = 0; i < count; i++) ordered[i] = s->pointers[items[i].place];
  std::memcpy(s->pointers, ordered, sizeof(char*) * static_cast<size_t>(count));
}

void sorter4releaseItems(sorter4* s) {
  mem4free(s->items);
  s->items = nullptr;
  s->itemCapacity = 0;
}

// Records of a file no one else writes, read ahead out of order: a caller
// that knows which records it will visit next (sorted relation output)
// names them, they are read in file order with neighbours read together,
// and reads of them are served from memory (found through a hash of the
// record number) until the next prefetch or until the read-ahead is
// dropped. Writes of a held record update it.
#include <algorithm>
#include <cstring>

#include "support/mem4.h"
#include "table/table4internal.h"

namespace {

constexpr uint32_t gapBytes = 4096;       // a gap this small is read through, not skipped
constexpr uint32_t chunkBytes = 262144;   // bytes of one read at most

// Grows *block to hold count items: false when memory runs out.
template <typename T>
bool reserve(engine4* engine, T** block, size_t* capacity, size_t count) {
  if (*capacity >= count) return true;
  auto* grown = static_cast<T*>(mem4alloc(engine, sizeof(T) * count));
  if (grown == nullptr) return false;
  mem4free(*block);
  *block = grown;
  *capacity = count;
  return true;
}

// The first slot to look at for a record: a multiplicative hash.
uint32_t slotOf(int32_t recordNumber, uint32_t mask) {
  return (static_cast<uint32_t>(recordNumber) * 2654435761u >> 7) & mask;
}

}  // namespace

void table4fileReleasePrefetch(table4file* data) {
  mem4free(data->prefetch);
  mem4free(data->prefetchRecords);
  mem4free(data->prefetchSlots);
  mem4free(data->prefetchChunk);
  data->prefetch = data->prefetchChunk = nullptr;
  data->prefetchRecords = data->prefetchSlots = nullptr;
  data->prefetchSize = data->prefetchRecordsSize = data->prefetchSlotsSize = data->prefetchChunkSize = 0;
  data->prefetchCount = 0;
}

char* table4fileHeldRecord(table4file* data, int32_t recordNumber) {
  if (data->prefetchCount == 0) return nullptr;
  const uint32_t mask = data->prefetchSlotMask;
  for (uint32_t slot = slotOf(recordNumber, mask);; slot = (slot + 1) & mask) {
    const int32_t held = data->prefetchSlots[slot];
    if (held == 0) return nullptr;
    if (data->prefetchRecords[held - 1] == recordNumber)
      return data->prefetch + static_cast<size_t>(held - 1) * data->recordLength;
  }
}

int table4prefetch(table4* table, const int32_t* records, int32_t count) {
  if (table == nullptr || (records == nullptr && count > 0) || count < 0)
    return engine4report(table != nullptr ? table->engine : nullptr, e4parmNull, 94120);
  engine4* engine = table->engine;
  table4file* data = table->dataFile;
  data->prefetchCount = 0;
  if (count == 0) {
    table4fileReleasePrefetch(data);
    return 0;
  }
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (!table4fileUnshared(data)) return 0;
  if (data->writeBehindCount > 0) {
    const int rc = table4fileWriteOut(data);
    if (rc < 0) return rc;
  }
  const uint32_t length = data->recordLength;
  // Without the memory the records are simply read one by one later.
  if (!reserve(engine, &data->prefetchRecords, &data->prefetchRecordsSize, static_cast<size_t>(count)) ||
      !reserve(engine, &data->prefetch, &data->prefetchSize, static_cast<size_t>(length) * count) ||
      !reserve(engine, &data->prefetchChunk, &data->prefetchChunkSize, chunkBytes))
    return 0;
  // Twice as many slots as records, at least: a lookup meets few others.
  uint32_t slots = 16;
  while (slots < 2 * static_cast<uint32_t>(count)) slots *= 2;
  if (!reserve(engine, &data->prefetchSlots, &data->prefetchSlotsSize, slots)) return 0;
  std::memset(data->prefetchSlots, 0, sizeof(int32_t) * slots);
  data->prefetchSlotMask = slots - 1;
  int32_t* wanted = data->prefetchRecords;
  int32_t n = 0;
  for (int32_t i = 0; i < count; i++)
    if (records[i] > 0) wanted[n++] = records[i];
  std::sort(wanted, wanted + n);
  n = static_cast<int32_t>(std::unique(wanted, wanted + n) - wanted);
  const int64_t gapRecords = gapBytes / length;
  const int64_t chunkRecords = chunkBytes / length;
  int32_t held = 0;
  for (int32_t i = 0; i < n;) {
    // One read from wanted[i] to wanted[j], over gaps that cost less to
    // read through than a read of their own.
    int32_t j = i;
    while (j + 1 < n && wanted[j + 1] - wanted[j] <= gapRecords + 1 &&
           static_cast<int64_t>(wanted[j + 1]) - wanted[i] < chunkRecords)
      j++;
    const int64_t position = table4recordPosition(data, wanted[i]);
    const int64_t bytes = (static_cast<int64_t>(wanted[j]) - wanted[i] + 1) * length;
    if (position + bytes > INT32_MAX) break;
    const int32_t got = file4read(&data->file, static_cast<int32_t>(position), data->prefetchChunk,
                                  static_cast<int32_t>(bytes));
    if (got < 0) break;
    const int64_t whole = got / static_cast<int32_t>(length);
    for (int32_t k = i; k <= j && wanted[k] - wanted[i] < whole; k++) {
      std::memcpy(data->prefetch + static_cast<size_t>(held) * length,
                  data->prefetchChunk + static_cast<size_t>(wanted[k] - wanted[i]) * length, length);
      wanted[held++] = wanted[k];
    }
    if (whole <= j - i) break;  // the file ends here
    i = j + 1;
  }
  for (int32_t k = 0; k < held; k++) {
    uint32_t slot = slotOf(wanted[k], data->prefetchSlotMask);
    while (data->prefetchSlots[slot] != 0) slot = (slot + 1) & data->prefetchSlotMask;
    data->prefetchSlots[slot] = k + 1;
  }
  data->prefetchCount = held;
  return 0;
}

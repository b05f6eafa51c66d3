// The sorter's output side: entries handed out from the sorted pointer
// array, or merged from the spilled runs, each read in chunks into its own
// buffer inside the memory blocks kept from the input.
#include <algorithm>
#include <cstring>

#include "engine/engine4.h"
#include "file/sorter4internal.h"
#include "support/mem4.h"

namespace {

const char* current(const sorter4run* run) { return run->buffer + run->offset; }

// size bytes, giving memory blocks back one at a time while that fails;
// null when no block is left to give.
void* allocGivingBack(sorter4* s, size_t size) {
  for (;;) {
    void* p = mem4alloc(s->engine, size);
    if (p != nullptr) return p;
    chain4node* block = chain4pop(s->blocks);
    if (block == nullptr) return nullptr;
    mem4free(block);
    s->blockCount--;
  }
}

// Reads the run's next chunk into its buffer: the smaller of what is left
// of the run and the buffer. valid is 0 when the run is read to its end.
int refill(sorter4* s, sorter4run* run, int32_t bufferBytes) {
  run->offset = 0;
  run->valid = 0;
  const int32_t want = std::min(run->end - run->next, bufferBytes);
  if (want <= 0) return 0;
  const int32_t got = file4read(&s->spill, run->next, run->buffer, want);
  if (engine4errorHeld(s->engine)) return s->engine->lastError;
  if (got % s->entrySize != 0)
    return file4readError(&s->spill, run->next, want, "sorter4next", 82510);
  // A short read ends the run where the file ends.
  run->next += got;
  if (got < want) run->end = run->next;
  run->valid = got;
  return 0;
}

// Moves order[0] to its place among the other runs still merging (their
// current entries are in order), by binary search.
void reposition(sorter4* s) {
  sorter4run* moving = s->order[0];
  const char* entry = current(moving);
  if (s->merging < 2 || sorter4compareEntries(s, entry, current(s->order[1])) <= 0) return;
  int32_t low = 2;
  int32_t high = s->merging;
  while (low < high) {
    const int32_t mid = low + (high - low) / 2;
    if (sorter4compareEntries(s, current(s->order[mid]), entry) < 0)
      low = mid + 1;
    else
      high = mid;
  }
  std::memmove(s->order, s->order + 1, sizeof(sorter4run*) * static_cast<size_t>(low - 1));
  s->order[low - 1] = moving;
}

// The buffer size each run reads into.
int32_t runBufferBytes(const sorter4* s) {
  const int32_t perBlock = (s->runs + s->blockCount - 1) / s->blockCount;
  return s->entriesPerBlock / perBlock * s->entrySize;
}

// Steps past the entry last handed out; a run whose buffer is used up reads
// its next chunk, and leaves the merge once read to its end.
int advance(sorter4* s) {
  sorter4run* run = s->order[0];
  run->offset += s->entrySize;
  if (run->offset >= run->valid) {
    const int rc = refill(s, run, runBufferBytes(s));
    if (rc != 0) return rc;
    if (run->valid == 0) {
      s->merging--;
      std::memmove(s->order, s->order + 1, sizeof(sorter4run*) * static_cast<size_t>(s->merging));
      return 0;
    }
  }
  reposition(s);
  return 0;
}

void handOut(const sorter4* s, const char* entry, int32_t* recordNumber, const char** key,
             const char** extra) {
  if (recordNumber != nullptr) std::memcpy(recordNumber, entry + s->keyLength, sizeof *recordNumber);
  if (key != nullptr) *key = entry;
  if (extra != nullptr) *extra = entry + s->extraOffset;
}

}  // namespace

int sorter4startMerge(sorter4* s) {
  const size_t runs = static_cast<size_t>(s->runs);
  s->merge = static_cast<sorter4run*>(allocGivingBack(s, sizeof(sorter4run) * runs));
  if (s->merge != nullptr)
    s->order = static_cast<sorter4run**>(allocGivingBack(s, sizeof(sorter4run*) * runs));
  if (s->order == nullptr) return engine4report(s->engine, e4memory, 82511);

  // Every run needs room for at least one entry; without a block left, a
  // block is taken again, of half the size each time that fails.
  while (s->blockCount == 0) {
    char* block = static_cast<char*>(mem4alloc(s->engine, static_cast<size_t>(s->blockSize)));
    if (block != nullptr) {
      sorter4addBlock(s, block);
      break;
    }
    s->entriesPerBlock /= 2;
    if (s->entriesPerBlock == 0) return engine4report(s->engine, e4memory, 82512);
    s->blockSize = sorter4blockHeader + s->entriesPerBlock * s->entrySize;
  }
  const int32_t bufferBytes = runBufferBytes(s);
  if (bufferBytes == 0) return engine4report(s->engine, e4memory, 82513);

  const int32_t perBlock = (s->runs + s->blockCount - 1) / s->blockCount;
  chain4node* block = chain4first(s->blocks);
  for (int32_t i = 0; i < s->runs; i++) {
    if (i > 0 && i % perBlock == 0) block = chain4next(s->blocks, block);
    sorter4run* run = &s->merge[i];
    run->buffer = reinterpret_cast<char*>(block) + sorter4blockHeader + (i % perBlock) * bufferBytes;
    run->next = i * s->runBytes;
    run->end = i + 1 < s->runs ? run->next + s->runBytes : s->spilledBytes;
    const int rc = refill(s, run, bufferBytes);
    if (rc != 0) return rc;
    if (run->valid == 0) continue;
    // Entered at the front, then moved to its place among those before it.
    std::memmove(s->order + 1, s->order, sizeof(sorter4run*) * static_cast<size_t>(s->merging));
    s->order[0] = run;
    s->merging++;
    reposition(s);
  }
  s->advancePending = false;
  return 0;
}

int sorter4next(sorter4* s, int32_t* recordNumber, const char** key, const char** extra) {
  if (s == nullptr) return engine4report(nullptr, e4parm, 92510);
  if (s->phase == sorter4phaseDone) return 1;
  if (s->phase != sorter4phaseOutput) return engine4report(s->engine, e4parm, 92511);
  if (engine4errorHeld(s->engine)) return e4errorHeld;
  const char* entry = nullptr;
  if (s->runs == 0) {
    if (s->readPosition < s->stored) entry = s->pointers[s->readPosition++];
  } else {
    if (s->advancePending) {
      const int rc = advance(s);
      if (rc != 0) return sorter4fail(s, rc, 0);
    }
    if (s->merging > 0) entry = current(s->order[0]);
    s->advancePending = true;
  }
  if (entry == nullptr) {
    sorter4release(s);
    s->phase = sorter4phaseDone;
    return 1;
  }
  handOut(s, entry, recordNumber, key, extra);
  return 0;
}

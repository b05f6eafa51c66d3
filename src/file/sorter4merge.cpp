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

// The run's head: the eight key bytes of its current entry after those
// every entry shares, zeros past the key.
void setHead(const sorter4* s, sorter4run* run) {
  const auto* key = reinterpret_cast<const unsigned char*>(current(run));
  const int32_t at = s->shared;
  if (at + 8 <= s->keyLength) {
    run->head = byte4be64(key + at);
    return;
  }
  uint64_t head = 0;
  for (int32_t i = 0; i < 8; i++) head = head << 8 | (at + i < s->keyLength ? key[at + i] : 0);
  run->head = head;
}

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
  if (got > 0) setHead(s, run);
  return 0;
}

// Whether run a's current entry comes before run b's: a run read to its
// end comes after every other. The heads decide first; when they cover the
// rest of the key, equal heads are equal keys, which go by record number,
// or by run when the record numbers came in ascending order (every run's
// then lie below the next run's); equal entries go by run.
[[gnu::always_inline]] inline bool before(const sorter4* s, int32_t a, int32_t b) {
  const sorter4run* x = &s->merge[a];
  const sorter4run* y = &s->merge[b];
  if (x->valid == 0) return false;
  if (y->valid == 0) return true;
  if (x->head != y->head) return x->head < y->head;
  int c = 0;
  if (s->shared + 8 < s->keyLength) {
    c = sorter4compareEntries(s, current(x), current(y));
  } else if (!s->ascending) {
    int32_t ra, rb;
    std::memcpy(&ra, current(x) + s->keyLength, sizeof ra);
    std::memcpy(&rb, current(y) + s->keyLength, sizeof rb);
    c = (ra > rb) - (ra < rb);
  }
  return c != 0 ? c < 0 : a < b;
}

// The tournament over the runs: tree[0] holds the run with the smallest
// current entry, tree[1..runs-1] the run that lost the match at each inner
// node; run i sits at leaf runs + i, and node n's children are 2n, 2n+1.
// Returns the winner of the subtree at node.
int32_t play(sorter4* s, int32_t node) {
  if (node >= s->runs) return node - s->runs;
  const int32_t left = play(s, 2 * node);
  const int32_t right = play(s, 2 * node + 1);
  const bool leftWins = before(s, left, right);
  s->tree[node] = leftWins ? right : left;
  return leftWins ? left : right;
}

// After the winner's current entry changed: it plays the losers on its
// way up to the root.
void replay(sorter4* s) {
  int32_t winner = s->tree[0];
  for (int32_t node = (s->runs + winner) / 2; node >= 1; node /= 2) {
    if (before(s, s->tree[node], winner)) std::swap(s->tree[node], winner);
  }
  s->tree[0] = winner;
}

// The buffer size each run reads into.
int32_t runBufferBytes(const sorter4* s) {
  const int32_t perBlock = (s->runs + s->blockCount - 1) / s->blockCount;
  return s->entriesPerBlock / perBlock * s->entrySize;
}

// Steps past the entry last handed out; a run whose buffer is used up reads
// its next chunk, and is out of the tournament once read to its end.
int advance(sorter4* s) {
  sorter4run* run = &s->merge[s->tree[0]];
  run->offset += s->entrySize;
  if (run->offset >= run->valid) {
    const int rc = refill(s, run, runBufferBytes(s));
    if (rc != 0) return rc;
    if (run->valid == 0) s->merging--;
  } else {
    setHead(s, run);
  }
  replay(s);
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
    s->tree = static_cast<int32_t*>(allocGivingBack(s, sizeof(int32_t) * runs));
  if (s->tree == nullptr) return engine4report(s->engine, e4memory, 82511);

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
    if (run->valid != 0) s->merging++;
  }
  s->tree[0] = play(s, 1);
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
    if (s->merging > 0) entry = current(&s->merge[s->tree[0]]);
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

// The sorter's input side and its life: starting, taking entries into
// memory blocks, spilling sorted runs, ending input, releasing.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "engine/engine4.h"
#include "file/sorter4internal.h"
#include "support/mem4.h"

namespace {

// Capacity of the pointer array in pointers: halved while the allocation
// fails, but never below this.
constexpr int32_t smallestPointerCapacity = 512;
// The largest spill write buffer.
constexpr int32_t spillChunkMost = 256 * 1024;

// Takes one more memory block and cuts it into entry slots; when no block
// can be had, the free tail of the pointer array is cut into slots instead
// (each slot needs its pointer too) and no further blocks are tried.
void grow(sorter4* s) {
  if (!s->mayGrow || s->slots >= s->pointerCapacity) return;
  char* block = static_cast<char*>(mem4alloc(s->engine, static_cast<size_t>(s->blockSize)));
  if (block != nullptr) {
    sorter4addBlock(s, block);
    char* first = block + sorter4blockHeader;
    const int32_t n = std::min(s->entriesPerBlock, s->pointerCapacity - s->slots);
    for (int32_t i = 0; i < n; i++) s->pointers[s->slots++] = first + int64_t{i} * s->entrySize;
    return;
  }
  constexpr int64_t pointerSize = sizeof(char*);
  const int64_t freeBytes = int64_t{s->pointerCapacity - s->slots} * pointerSize;
  const int64_t n = (freeBytes - pointerSize) / (s->entrySize + pointerSize);
  if (n > 0) {
    char* area = reinterpret_cast<char*>(s->pointers + s->slots + n);
    for (int64_t i = 0; i < n; i++) s->pointers[s->slots + i] = area + i * s->entrySize;
    s->slots += static_cast<int32_t>(n);
    s->pointerCapacity = s->slots;
  }
  s->mayGrow = false;
}

// Sorts the run in memory and appends it to the spill file, created on the
// first spill, gathering the entries in the spill buffer and writing it
// whenever it is full.
int spill(sorter4* s) {
  sorter4sortPointers(s, s->stored);
  if (file4isOpen(&s->spill) == 0) {
    const int rc = file4tempMake(&s->spill, s->engine, true);
    if (rc != 0) return rc < 0 ? rc : engine4report(s->engine, e4create, 82501);
  }
  const int64_t bytes = int64_t{s->stored} * s->entrySize;
  // The spill file is addressed by 32-bit positions.
  if (s->spilledBytes + bytes > INT32_MAX)
    return engine4reportTexts(s->engine, e4write, 82502, s->spill.name);
  const size_t entrySize = static_cast<size_t>(s->entrySize);
  const int32_t perWrite = s->spillBufferSize / s->entrySize;
  int32_t position = s->spilledBytes;
  for (int32_t first = 0; first < s->stored; first += perWrite) {
    const int32_t n = std::min(perWrite, s->stored - first);
    char* out = s->spillBuffer;
    for (int32_t i = first; i < first + n; i++, out += entrySize) mem4copySmall(out, s->pointers[i], entrySize);
    const int32_t chunk = n * s->entrySize;
    const int rc = file4store(&s->spill, position, s->spillBuffer, chunk);
    if (rc != 0) return rc;
    position += chunk;
  }
  if (s->runs == 0) s->runBytes = static_cast<int32_t>(bytes);
  s->spilledBytes += static_cast<int32_t>(bytes);
  s->runs++;
  s->stored = 0;
  return 0;
}

// Narrows the key bytes every entry shares to those this key shares with
// the first; keys too long to keep are taken to share nothing.
void noteShared(sorter4* s, const unsigned char* key) {
  if (s->stored == 0 && s->runs == 0) {
    // The first entry.
    if (s->keyLength > sorter4firstKeyMost)
      s->shared = 0;
    else if (s->keyLength > 0)
      std::memcpy(s->firstKey, key, static_cast<size_t>(s->keyLength));
    return;
  }
  int32_t n = 0;
  const int32_t limit = s->shared;
  for (; n + 8 <= limit; n += 8) {
    const uint64_t differ = byte4le64(key + n) ^ byte4le64(s->firstKey + n);
    if (differ != 0) {
      s->shared = n + std::countr_zero(differ) / 8;
      return;
    }
  }
  while (n < limit && key[n] == s->firstKey[n]) n++;
  s->shared = n;
}

int inputCheck(sorter4* s, int site) {
  if (s == nullptr) return engine4report(nullptr, e4parm, site);
  if (s->phase != sorter4phaseInput) return engine4report(s->engine, e4parm, site + 1);
  if (engine4errorHeld(s->engine)) return e4errorHeld;
  return 0;
}

}  // namespace

void sorter4addBlock(sorter4* s, char* block) {
  chain4append(s->blocks, reinterpret_cast<chain4node*>(block));
  s->blockCount++;
}

int sorter4fail(sorter4* s, int code, int site) {
  engine4* engine = s->engine;
  sorter4release(s);
  return site != 0 ? engine4report(engine, code, site) : code;
}

int sorter4begin(sorter4* s, engine4* engine, int keyLength, int extraLength) {
  return sorter4beginSized(s, engine, keyLength, extraLength, engine != nullptr ? engine->sortBufferSize : 0);
}

int sorter4beginSized(sorter4* s, engine4* engine, int keyLength, int extraLength, int32_t bufferSize) {
  if (s == nullptr) return engine4report(engine, e4parm, 92501);
  sorter4release(s);
  if (engine == nullptr) return engine4report(nullptr, e4parm, 92502);
  if (engine4errorHeld(engine)) return e4errorHeld;
  s->engine = engine;
  const int64_t entrySize = int64_t{keyLength} + sorter4recordBytes + extraLength;
  const int64_t room = int64_t{bufferSize} - sorter4blockHeader;
  // Every entry must fit a memory block: a block that holds no entry would
  // leave no slot to copy into.
  if (keyLength < 0 || extraLength < 0 || entrySize > room)
    return engine4report(engine, e4parm, 92503);
  s->keyLength = keyLength;
  s->shared = keyLength;
  s->extraLength = extraLength;
  s->extraOffset = keyLength + sorter4recordBytes;
  s->entrySize = static_cast<int32_t>(entrySize);
  s->blockSize = bufferSize;
  s->entriesPerBlock = static_cast<int32_t>(room / entrySize);
  s->mayGrow = true;

  // Runs go out in chunks as large as a memory block (within reason), or
  // the sequential buffer when that is larger; a chunk holds at least one
  // entry.
  s->spillBufferSize = std::max({engine->sequentialBufferSize, std::min(bufferSize, spillChunkMost), s->entrySize});
  s->spillBuffer = static_cast<char*>(mem4alloc(engine, static_cast<size_t>(s->spillBufferSize)));
  if (s->spillBuffer == nullptr) return sorter4fail(s, e4memory, 82503);
  int32_t capacity = static_cast<int32_t>(bufferSize / int64_t{sizeof(char*)});
  for (; capacity >= smallestPointerCapacity; capacity /= 2) {
    s->pointers = static_cast<char**>(mem4alloc(engine, sizeof(char*) * static_cast<size_t>(capacity)));
    if (s->pointers != nullptr) break;
  }
  if (s->pointers == nullptr) return sorter4fail(s, e4memory, 82504);
  s->pointerCapacity = capacity;
  s->phase = sorter4phaseInput;
  return 0;
}

int sorter4add(sorter4* s, int32_t recordNumber, const void* key, const void* extra) {
  const int check = inputCheck(s, 92504);
  if (check != 0) return check;
  if (recordNumber < 0 || (key == nullptr && s->keyLength > 0) ||
      (extra == nullptr && s->extraLength > 0))
    return engine4report(s->engine, e4parm, 92506);
  if (s->stored == s->slots) grow(s);
  if (s->stored == s->slots) {
    if (s->stored == 0) return sorter4fail(s, e4memory, 82505);
    const int rc = spill(s);
    if (rc != 0) return sorter4fail(s, rc, 0);
  }
  if (recordNumber <= s->lastRecord) s->ascending = false;
  s->lastRecord = recordNumber;
  noteShared(s, static_cast<const unsigned char*>(key));
  char* entry = s->pointers[s->stored++];
  mem4copySmall(entry, key, static_cast<size_t>(s->keyLength));
  std::memcpy(entry + s->keyLength, &recordNumber, sizeof recordNumber);
  if (s->extraLength > 0)
    std::memcpy(entry + s->extraOffset, extra, static_cast<size_t>(s->extraLength));
  return 0;
}

int sorter4finishInput(sorter4* s) {
  const int check = inputCheck(s, 92507);
  if (check != 0) return check;
  if (s->runs == 0) {
    mem4free(s->spillBuffer);
    s->spillBuffer = nullptr;
    sorter4sortPointers(s, s->stored);
    sorter4releaseItems(s);
    s->readPosition = 0;
    s->phase = sorter4phaseOutput;
    return 0;
  }
  int rc = s->stored > 0 ? spill(s) : 0;
  mem4free(s->spillBuffer);
  s->spillBuffer = nullptr;
  if (rc != 0) return sorter4fail(s, rc, 0);
  mem4free(s->pointers);
  s->pointers = nullptr;
  s->pointerCapacity = s->slots = s->stored = 0;
  sorter4releaseItems(s);
  rc = sorter4startMerge(s);
  if (rc != 0) return sorter4fail(s, rc, 0);
  s->phase = sorter4phaseOutput;
  return 0;
}

void sorter4release(sorter4* s) {
  if (s == nullptr) return;
  while (chain4node* block = chain4pop(s->blocks)) mem4free(block);
  mem4free(s->pointers);
  mem4free(s->spillBuffer);
  mem4free(s->merge);
  mem4free(s->tree);
  sorter4releaseItems(s);
  if (file4isOpen(&s->spill) != 0) file4release(&s->spill);
  *s = sorter4{};
}

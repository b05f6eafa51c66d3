// Block reading with the cache of exclusively opened files, waiting out
// blocks another program is changing, and the free list.
#include <cstring>

#include "index/index4internal.h"
#include "platform/sys4.h"
#include "support/byte4.h"
#include "support/mem4.h"

namespace {

constexpr int32_t cacheSlotsMax = 16384;  // 8 MB of block images
constexpr int32_t cacheSlotsMin = 16;

int32_t slotOf(const index4file* file, int32_t offset) {
  return (offset / index4blockSize) & (file->cacheSlots - 1);
}

// A file that fits in the cache is read into it whole, in large reads, at
// its first miss: far cheaper than the block reads a walk or a run of seeks
// would make one by one.
void fillCache(index4file* file) {
  file->cacheFilled = true;
  if (file->cacheDirtyCount > 0) return;  // a changed image must not be read over
  const int32_t blocks = file->end / index4blockSize;
  if (blocks > file->cacheSlots) return;
  constexpr int32_t chunkBlocks = 128;
  for (int32_t first = 2; first < blocks; first += chunkBlocks) {
    const int32_t count = blocks - first < chunkBlocks ? blocks - first : chunkBlocks;
    // Consecutive blocks lie in consecutive slots while the file fits.
    unsigned char* images = file->cacheData + static_cast<size_t>(first & (file->cacheSlots - 1)) * index4blockSize;
    const int32_t want = count * index4blockSize;
    if (file4read(&file->file, first * index4blockSize, images, want) != want) return;
    for (int32_t b = first; b < first + count; b++) {
      file->cacheOffsets[b & (file->cacheSlots - 1)] = b * index4blockSize;
      file->cacheChecked[b & (file->cacheSlots - 1)] = 0;
    }
  }
}

}  // namespace

void index4cacheStart(index4file* file) {
  if (file->file.shareMode == 0) return;
  int32_t slots = cacheSlotsMin;
  while (slots < cacheSlotsMax && slots < file->end / index4blockSize) slots *= 2;
  file->cacheOffsets = static_cast<int32_t*>(mem4alloc(file->engine, sizeof(int32_t) * static_cast<size_t>(slots)));
  file->cacheData = static_cast<unsigned char*>(mem4alloc(file->engine, static_cast<size_t>(slots) * index4blockSize));
  file->cacheLeaves = static_cast<index4leaf*>(mem4alloc(file->engine, sizeof(index4leaf) * static_cast<size_t>(slots)));
  file->cacheChecked = static_cast<int16_t*>(mem4alloc(file->engine, sizeof(int16_t) * static_cast<size_t>(slots)));
  file->cacheDirty = static_cast<uint8_t*>(mem4alloc(file->engine, static_cast<size_t>(slots)));
  if (file->cacheOffsets == nullptr || file->cacheData == nullptr || file->cacheLeaves == nullptr ||
      file->cacheChecked == nullptr || file->cacheDirty == nullptr) {
    index4cacheFree(file);
    return;
  }
  file->cacheSlots = slots;
}

void index4cacheFree(index4file* file) {
  mem4free(file->cacheOffsets);
  mem4free(file->cacheData);
  mem4free(file->cacheLeaves);
  mem4free(file->cacheChecked);
  mem4free(file->cacheDirty);
  file->cacheDirty = nullptr;
  file->cacheDirtyCount = 0;
  file->cacheOffsets = nullptr;
  file->cacheData = nullptr;
  file->cacheLeaves = nullptr;
  file->cacheChecked = nullptr;
  file->cacheSlots = 0;
}

void index4cacheDrop(index4file* file) {
  file->cacheFilled = false;
  if (file->cacheSlots > 0) {
    std::memset(file->cacheOffsets, 0, sizeof(int32_t) * static_cast<size_t>(file->cacheSlots));
    std::memset(file->cacheDirty, 0, static_cast<size_t>(file->cacheSlots));
  }
  file->cacheDirtyCount = 0;
}

namespace {

// Writes the slot's image when it is newer than the file: 0 or a negative code.
int writeSlot(index4file* file, int32_t slot) {
  if (file->cacheDirty[slot] == 0) return 0;
  const int rc = index4store(file, file->cacheOffsets[slot],
                             file->cacheData + static_cast<size_t>(slot) * index4blockSize, index4blockSize);
  if (rc != 0) return rc;
  file->cacheDirty[slot] = 0;
  file->cacheDirtyCount--;
  return 0;
}

// Forgets the slot holding offset, if any (its image is of no more use).
void forgetSlot(index4file* file, int32_t offset) {
  if (file->cacheSlots == 0) return;
  const int32_t slot = slotOf(file, offset);
  if (file->cacheOffsets[slot] != offset) return;
  file->cacheOffsets[slot] = 0;
  if (file->cacheDirty[slot] != 0) {
    file->cacheDirty[slot] = 0;
    file->cacheDirtyCount--;
  }
}

}  // namespace

int index4cacheWriteOut(index4file* file) {
  for (int32_t slot = 0; file->cacheDirtyCount > 0 && slot < file->cacheSlots; slot++) {
    const int rc = writeSlot(file, slot);
    if (rc != 0) return rc;
  }
  return 0;
}

int index4blockWrite(index4file* file, int32_t offset, const unsigned char* block, const index4leaf* leaf,
                     int keyLength) {
  if (file->cacheSlots == 0) {
    if (offset + index4blockSize > file->end) file->end = offset + index4blockSize;
    return index4store(file, offset, block, index4blockSize);
  }
  const int32_t slot = slotOf(file, offset);
  if (file->cacheOffsets[slot] != offset) {
    const int rc = writeSlot(file, slot);
    if (rc != 0) return rc;
    file->cacheOffsets[slot] = offset;
  }
  std::memcpy(file->cacheData + static_cast<size_t>(slot) * index4blockSize, block, index4blockSize);
  if (leaf != nullptr) {
    file->cacheLeaves[slot] = *leaf;
    file->cacheChecked[slot] = static_cast<int16_t>(keyLength);
  } else {
    file->cacheChecked[slot] = 0;
  }
  if (file->cacheDirty[slot] == 0) {
    file->cacheDirty[slot] = 1;
    file->cacheDirtyCount++;
  }
  return 0;
}

int index4blockRead(index4file* file, int32_t offset, unsigned char* out, const unsigned char** imageHeld,
                    int32_t* slotHeld) {
  *slotHeld = -1;
  *imageHeld = out;
  if (offset < index4blockSize || offset % index4blockSize != 0) return index4stale;
  if (offset > file->end - index4blockSize) {
    // Another program may have grown a shared file since it was opened.
    if (file->file.shareMode != 0) return index4stale;
    const int32_t size = file4size(&file->file);
    if (size > file->end) file->end = size - size % index4blockSize;
    if (offset > file->end - index4blockSize) return index4stale;
  }
  if (file->cacheSlots > 0) {
    const int32_t slot = slotOf(file, offset);
    unsigned char* image = file->cacheData + static_cast<size_t>(slot) * index4blockSize;
    if (file->cacheOffsets[slot] != offset && !file->cacheFilled) fillCache(file);
    if (file->cacheOffsets[slot] != offset) {
      if (file->cacheOffsets[slot] != 0 && writeSlot(file, slot) != 0) return index4stale;
      file->cacheOffsets[slot] = 0;
      if (file4read(&file->file, offset, image, index4blockSize) != index4blockSize) return index4stale;
      file->cacheOffsets[slot] = offset;
      file->cacheChecked[slot] = 0;
    }
    *imageHeld = image;
    *slotHeld = slot;
    return 0;
  }
  return file4read(&file->file, offset, out, index4blockSize) == index4blockSize ? 0 : index4stale;
}

int index4staleWait(indexTag4* tag, index4wait* wait) {
  index4file* file = tag->file;
  engine4* engine = tag->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (index4fileTrusted(file)) return engine4reportTexts(engine, e4index, 96101, file->file.name, tag->name);
  unsigned char counter[4] = {};
  file4read(&file->file, 8, counter, 4);
  const uint32_t version = byte4be32(counter);
  if (wait->waits > 0 && version == wait->version) {
    if (++wait->unchanged >= 3) return engine4reportTexts(engine, e4index, 96102, file->file.name, tag->name);
  } else {
    wait->unchanged = 0;
  }
  wait->version = version;
  wait->waits++;
  indexTag4release(tag);
  const int64_t second = sys4wallSeconds();
  for (int i = 0; i < 120 && sys4wallSeconds() == second; i++) sys4sleepMillis(10);
  return 0;
}

int32_t index4extend(index4file* file) {
  if (file == nullptr) return engine4report(nullptr, e4parmNull, 96110);
  engine4* engine = file->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (file->freeHead != 0) {
    const int32_t block = file->freeHead;
    unsigned char link[4];
    const int32_t got = block > 0 ? file4read(&file->file, block, link, 4) : 0;
    if (got == 4) {
      file->freeHead = static_cast<int32_t>(byte4le32(link));
      file->changed = true;
      forgetSlot(file, block);
      return block;
    }
    if (got != 0) return file4readError(&file->file, block, 4, "index4extend", 96111);
    file->freeHead = 0;
  }
  const int32_t block = file->end;
  file->end += index4blockSize;
  // The cache of a file that grows as keys are added grows with it (its
  // changed images written out first); without the memory it stays as it is.
  if (file->cacheSlots > 0 && file->cacheSlots < cacheSlotsMax && file->end / index4blockSize > 2 * file->cacheSlots &&
      index4cacheWriteOut(file) == 0) {
    index4cacheFree(file);
    index4cacheStart(file);
  }
  return block;
}

int index4freeBlock(index4file* file, int32_t offset) {
  if (file == nullptr) return engine4report(nullptr, e4parmNull, 96112);
  engine4* engine = file->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (offset < index4blockSize || offset % index4blockSize != 0) return engine4report(engine, e4parm, 96113);
  // The whole block is written, so that a block the cache held beyond the
  // file's end never leaves the file a part-block long.
  unsigned char block[index4blockSize] = {};
  byte4putLe32(block, static_cast<uint32_t>(file->freeHead));
  forgetSlot(file, offset);
  const int rc = index4store(file, offset, block, index4blockSize);
  if (rc != 0) return rc;
  if (offset + index4blockSize > file->end) file->end = offset + index4blockSize;
  file->freeHead = offset;
  file->changed = true;
  return 0;
}

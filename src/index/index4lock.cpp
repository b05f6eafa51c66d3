// The update lock of an index file (byte 0x7FFFFFFE) with the change check
// that takes in another program's changes, writing back, locking every
// index file of a table as one step, and the unique flags of a tag header.
#include <cstring>

#include "index/index4maintain.h"
#include "support/byte4.h"
#include "support/service4.h"
#include "table/table4.h"

namespace {

constexpr int32_t lockOffset = 0x7FFFFFFE;

bool shared(const index4file* file) { return file->file.shareMode == 0 && file->file.readOnly == 0; }

// Reads what another program may have changed while the file was not
// locked: the directory header (version, free list) and every tag's root.
// Positions and cached blocks are dropped when the version moved.
int takeChanges(index4file* file) {
  const int32_t size = file4size(&file->file);
  if (size < 0) return size;
  file->end = size - size % index4blockSize;
  if (size == 0) return 0;
  unsigned char head[16];
  if (file4read(&file->file, 0, head, 16) != 16)
    return engine4reportTexts(file->engine, e4index, 96540, file->file.name);
  const uint32_t version = byte4be32(head + 8);
  file->freeHead = static_cast<int32_t>(byte4le32(head + 4));
  if (version != file->version) {
    file->version = version;
    index4cacheDrop(file);
  }
  for (chain4node* n = chain4first(file->tags); n != nullptr; n = chain4next(file->tags, n)) {
    auto* tag = reinterpret_cast<indexTag4*>(n);
    indexTag4release(tag);
    unsigned char root[4];
    if (tag->headerOffset < 0 || file4read(&file->file, tag->headerOffset, root, 4) != 4)
      return engine4reportTexts(file->engine, e4index, 96541, file->file.name, tag->name);
    tag->header.root = static_cast<int32_t>(byte4le32(root));
  }
  return 0;
}

index4file* fileOf(chain4node* n) { return reinterpret_cast<index4*>(n)->file; }

// index4lockFile with a count of lock attempts of its own.
int lockFileTries(index4file* file, table4* table, int32_t attempts) {
  if (file == nullptr || table == nullptr) return engine4report(nullptr, e4parmNull, 96542);
  engine4* engine = file->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (!shared(file)) return 0;
  if (file->lockCount > 0) return file->lockOwner == table->handleId ? 0 : r4locked;
  int rc = file4rangeLockTries(&file->file, lockOffset, 1, attempts, false);
  if (rc != 0) return rc;
  rc = takeChanges(file);
  if (rc != 0) {
    file4rangeUnlock(&file->file, lockOffset, 1);
    return rc;
  }
  file->lockCount = 1;
  file->lockOwner = table->handleId;
  return 0;
}

}  // namespace

int index4lockFile(index4file* file, table4* table) {
  const engine4* engine = file != nullptr ? file->engine : nullptr;
  return lockFileTries(file, table, engine != nullptr ? engine->lockRetryCount : -1);
}

int index4unlockFile(index4file* file, table4* table) {
  if (file == nullptr) return engine4report(nullptr, e4parmNull, 96543);
  if (file->lockCount == 0 || file->lockOwner == 0) return 0;
  if (table != nullptr && file->lockOwner != table->handleId) return 0;
  engine4firstFailure rc;
  rc.keep(index4writeBack(file));
  file->lockCount = 0;
  file->lockOwner = 0;
  rc.keep(file4rangeUnlock(&file->file, lockOffset, 1));
  return rc.code;
}

namespace {

int writeOut(index4file* file) {
  int rc = index4cacheWriteOut(file);
  if (rc != 0) return rc;
  int32_t rootAtZero = 0;
  for (chain4node* n = chain4first(file->tags); n != nullptr; n = chain4next(file->tags, n)) {
    auto* tag = reinterpret_cast<indexTag4*>(n);
    if (!tag->rootChanged) continue;
    if (tag->headerOffset == 0) {
      rootAtZero = tag->header.root;
    } else {
      unsigned char root[4];
      byte4putLe32(root, static_cast<uint32_t>(tag->header.root));
      rc = file4store(&file->file, tag->headerOffset, root, 4);
      if (rc != 0) return rc;
    }
    tag->rootChanged = false;
    file->changed = true;
  }
  if (!file->changed) return 0;
  unsigned char head[16];
  if (file4read(&file->file, 0, head, 16) != 16)
    return engine4reportTexts(file->engine, e4index, 96545, file->file.name);
  if (rootAtZero != 0) byte4putLe32(head, static_cast<uint32_t>(rootAtZero));
  byte4putLe32(head + 4, static_cast<uint32_t>(file->freeHead));
  byte4putBe32(head + 8, file->version + 1);
  rc = file4store(&file->file, 0, head, 16);
  if (rc != 0) return rc;
  file->version++;
  file->changed = false;
  return 0;
}

}  // namespace

int index4writeBack(index4file* file) {
  if (file == nullptr) return engine4report(nullptr, e4parmNull, 96544);
  const int rc = writeOut(file);
  // A change whose blocks did not all reach the file stays marked; once
  // everything is written the mark is cleared.
  if (rc != 0) {
    index4markFailed(file);
    return rc;
  }
  return index4markEnd(file);
}

int index4setUniqueFlags(indexTag4* tag, int uniqueMode) {
  if (tag == nullptr) return engine4report(nullptr, e4parmNull, 96546);
  if (engine4errorHeld(tag->engine)) return e4errorHeld;
  uint8_t options = tag->header.options & static_cast<uint8_t>(~(index4optUnique | index4optCandidate));
  switch (uniqueMode) {
    case tag4uniqueNone: break;
    case tag4candidateRefuse: case tag4candidateError: options |= index4optCandidate; break;
    case tag4uniqueRefuse: case tag4uniqueSkip: case tag4uniqueError:
      options |= index4optUnique;
      break;
    default: return engine4report(tag->engine, e4parm, 96547);
  }
  const int rc = file4store(&tag->file->file, tag->headerOffset + 14, &options, 1);
  if (rc != 0) return rc;
  tag->header.options = options;
  return 0;
}

int index4lockTable(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 96548);
  engine4* engine = table->engine;
  int32_t attempts = engine->lockRetryCount;
  for (;;) {
    // Every file is tried once; a file another holds gives back the ones
    // taken in this round before the wait.
    const int32_t retries = engine->lockRetryCount;
    int rc = 0;
    chain4node* n = chain4first(table->indexes);
    for (; n != nullptr && rc == 0; n = chain4next(table->indexes, n)) {
      index4file* file = fileOf(n);
      if (file->lockCount > 0 && file->lockOwner != 0 && file->lockOwner != table->handleId) {
        // Another handle of this engine holds it: waiting would never end.
        if (retries == -1) rc = engine4reportTexts(engine, e4lock, 96551, file->file.name);
        else rc = r4locked;
        attempts = 0;
        break;
      }
      const bool held = file->lockCount > 0;
      rc = lockFileTries(file, table, 0);  // one attempt
      if (rc == 0 && !held) file->lockCount = 2;  // taken in this round
    }
    for (chain4node* m = chain4first(table->indexes); m != nullptr; m = chain4next(table->indexes, m)) {
      index4file* file = fileOf(m);
      if (file->lockCount != 2) continue;
      file->lockCount = 1;
      if (rc != 0) index4unlockFile(file, table);
    }
    if (rc != r4locked) return rc;
    if (attempts == 0 || attempts == 1) return rc;
    message4pump(engine->lockRetryPause);
    if (attempts > 1) attempts--;
  }
}

int index4unlockTable(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 96549);
  engine4firstFailure rc;
  for (chain4node* n = chain4first(table->indexes); n != nullptr; n = chain4next(table->indexes, n))
    rc.keep(index4unlockFile(fileOf(n), table));
  return rc.code;
}

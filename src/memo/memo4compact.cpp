// Memo compaction: rewriting a memo file so that it holds only the values
// the records refer to, all or nothing.
//
// The steps, chosen so that every failure can be undone:
//   1. every record's references are read (nothing has changed yet);
//   2. the memo file's bytes are copied into a temporary memo file beside it;
//   3. the memo file is rewritten from that copy, each referenced value
//      appended in record order, and the new block numbers collected;
//   4. the new references are stored record by record.
// A failure in step 3 or 4 puts the old references back into the records
// already changed and copies the old bytes back from the temporary file.
#include <cstring>

#include "engine/engine4.h"
#include "engine/error4.h"
#include "memo/memo4.h"
#include "memo/memo4format.h"
#include "support/mem4.h"

namespace {

constexpr int siteArgs = 73130;
constexpr int siteMemory = 73131;
constexpr int siteMemoryRefs = 73134;
constexpr int siteMemoryBlocks = 73135;
constexpr int siteRestore = 73132;
constexpr int siteReadOnly = 73133;

// Everything one compaction works with.
struct compactRun {
  memo4file* memo = nullptr;     // the memo file being compacted
  const memo4refs* refs = nullptr;
  engine4* engine = nullptr;
  int32_t* oldRefs = nullptr;    // recordCount x fieldCount references as found
  int32_t* newRefs = nullptr;    // the same after the copy
  size_t slots = 0;              // entries in each of the two arrays
  char* chunk = nullptr;         // copy buffer
  int32_t chunkSize = 0;
  memo4file copy;                // the temporary file with the old bytes
};

// Appends the value at block of the copy to the memo file; *newBlock is
// where it now starts (0 for an empty value), *length its length.
int copyValue(compactRun& run, int32_t block, int32_t* newBlock, uint32_t* length) {
  *newBlock = 0;
  int32_t type = 0;
  if (memo4valueHeader(&run.copy, block, true, &type, length) != 0) return -1;
  const int64_t source = static_cast<int64_t>(block) * run.copy.blockSize + memo4valueHeaderSize;
  for (uint32_t offset = 0; offset < *length;) {
    const uint32_t left = *length - offset;
    const uint32_t n = left < static_cast<uint32_t>(run.chunkSize) ? left
                                                                    : static_cast<uint32_t>(run.chunkSize);
    if (file4readAll(&run.copy.file, static_cast<int32_t>(source + offset), run.chunk,
                     static_cast<int32_t>(n)) != 0)
      return -1;
    const int rc = memo4fileWritePart(run.memo, newBlock, run.chunk, *length, offset, n, type);
    if (rc != 0) return rc;
    offset += n;
  }
  return 0;
}

// Step 3: the memo file rewritten from the copy, and cut after the last
// value (never shorter than its header).
int rewriteValues(compactRun& run) {
  memo4file* memo = run.memo;
  const int32_t first = memo4firstBlock(memo->blockSize);
  if (memo4headerStoreNextFree(memo, first) != 0) return -1;
  int64_t end = static_cast<int64_t>(first) * memo->blockSize;
  for (size_t i = 0; i < run.slots; ++i) {
    run.newRefs[i] = 0;
    if (run.oldRefs[i] <= 0) continue;
    uint32_t length = 0;
    const int rc = copyValue(run, run.oldRefs[i], &run.newRefs[i], &length);
    if (rc != 0) return rc;
    if (run.newRefs[i] > 0)
      end = (run.newRefs[i] + memo4blocksFor(memo->blockSize, length)) * memo->blockSize;
  }
  if (end < memo4headerSize) end = memo4headerSize;
  return file4resize(&memo->file, static_cast<int32_t>(end)) != 0 ? -1 : 0;
}

bool rowChanged(const compactRun& run, int32_t record) {
  const size_t at = static_cast<size_t>(record - 1) * static_cast<size_t>(run.refs->fieldCount);
  return std::memcmp(run.oldRefs + at, run.newRefs + at,
                     sizeof(int32_t) * static_cast<size_t>(run.refs->fieldCount)) != 0;
}

const int32_t* row(const compactRun& run, const int32_t* refs, int32_t record) {
  return refs + static_cast<size_t>(record - 1) * static_cast<size_t>(run.refs->fieldCount);
}

// Undoes steps 3 and 4: records 1 to lastWritten get their old references
// back and the memo file its old bytes. The error that caused the undo stays
// the engine's error. When the old bytes cannot be put back, the temporary
// file is kept so that they are not lost.
void undo(compactRun& run, int32_t lastWritten) {
  engine4& engine = *run.engine;
  const int32_t cause = engine.lastError;
  const int32_t causeLocation = engine.lastErrorLocation;
  engine4errorSet(engine, 0);
  bool restored = true;
  for (int32_t record = 1; record <= lastWritten; ++record) {
    if (rowChanged(run, record) &&
        run.refs->write(run.refs->context, record, row(run, run.oldRefs, record)) != 0) {
      restored = false;
      engine4errorSet(engine, 0);
    }
  }
  if (file4copyBytes(&run.memo->file, &run.copy.file, run.chunk, run.chunkSize) != 0) {
    restored = false;
    run.copy.file.deleteOnClose = 0;
    engine4errorSet(engine, 0);
  }
  if (!restored) {
    engine4reportTexts(&engine, cause < 0 ? cause : -1, siteRestore, run.memo->file.name,
                       run.copy.file.name, "memo4fileCompact");
    return;
  }
  engine.lastError = cause;
  engine.lastErrorLocation = causeLocation;
}

int compact(compactRun& run) {
  const memo4refs* refs = run.refs;
  for (int32_t record = 1; record <= refs->recordCount; ++record) {
    int32_t* target = run.oldRefs + static_cast<size_t>(record - 1) * static_cast<size_t>(refs->fieldCount);
    const int rc = refs->read(refs->context, record, target);
    if (rc != 0) return rc < 0 ? rc : -1;
  }

  for (run.chunkSize = run.engine->copyBufferSize > 512 ? run.engine->copyBufferSize : 512;
       run.chunkSize >= 512; run.chunkSize -= 512) {
    run.chunk = static_cast<char*>(mem4alloc(run.engine, static_cast<size_t>(run.chunkSize)));
    if (run.chunk != nullptr) break;
  }
  if (run.chunk == nullptr) return engine4report(run.engine, e4memory, siteMemory);

  int rc = memo4fileCreateTemp(&run.copy, run.engine, run.memo->table, run.memo->file.name,
                               run.memo->blockSize);
  if (rc != 0) return rc < 0 ? rc : -1;
  if (file4copyBytes(&run.copy.file, &run.memo->file, run.chunk, run.chunkSize) != 0) return -1;

  rc = rewriteValues(run);
  if (rc != 0) {
    undo(run, 0);
    return rc;
  }
  for (int32_t record = 1; record <= refs->recordCount; ++record) {
    if (!rowChanged(run, record)) continue;
    rc = refs->write(refs->context, record, row(run, run.newRefs, record));
    if (rc != 0) {
      if (rc > 0) rc = -1;
      undo(run, record);
      return rc;
    }
  }
  return 0;
}

}  // namespace

int memo4fileCompact(memo4file* memo, const memo4refs* refs) {
  if (memo == nullptr || refs == nullptr || refs->read == nullptr || refs->write == nullptr ||
      memo->file.engine == nullptr)
    return e4parmNull;
  engine4* engine = memo->file.engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (!file4isOpen(&memo->file) || memo->blockSize == 0 || refs->recordCount < 0 ||
      refs->fieldCount < 0)
    return engine4reportTexts(engine, e4parm, siteArgs, memo->file.name, "memo4fileCompact");
  if (memo->file.readOnly)
    return engine4reportTexts(engine, e4write, siteReadOnly, memo->file.name, "memo4fileCompact");

  compactRun run;
  run.memo = memo;
  run.refs = refs;
  run.engine = engine;
  run.slots = static_cast<size_t>(refs->recordCount) * static_cast<size_t>(refs->fieldCount);
  if (refs->fieldCount > 0 &&
      run.slots / static_cast<size_t>(refs->fieldCount) != static_cast<size_t>(refs->recordCount))
    return engine4report(engine, e4memory, siteMemoryRefs);
  if (run.slots > static_cast<size_t>(-1) / (2 * sizeof(int32_t)))
    return engine4report(engine, e4memory, siteMemoryBlocks);

  const bool tookLock = memo->appendLocked == 0;
  if (tookLock) {
    const int rc = memo4fileLock(memo);
    if (rc != 0) return rc;
  }

  int rc = 0;
  if (run.slots > 0) {
    run.oldRefs = static_cast<int32_t*>(mem4allocReport(engine, 2 * run.slots * sizeof(int32_t)));
    if (run.oldRefs == nullptr) rc = e4memory;
    run.newRefs = run.oldRefs + run.slots;
  }
  if (rc == 0) rc = compact(run);

  if (file4isOpen(&run.copy.file)) {
    const int closeRc = file4release(&run.copy.file);
    if (rc == 0 && closeRc < 0) rc = closeRc;
  }
  mem4free(run.chunk);
  mem4free(run.oldRefs);
  if (tookLock) {
    const int unlockRc = memo4fileUnlock(memo);
    if (rc == 0 && unlockRc < 0) rc = unlockRc;
  }
  return rc;
}

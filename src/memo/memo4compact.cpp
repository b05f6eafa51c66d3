// Memo compaction: rewriting a memo file in place so that it holds only the
// values the records refer to, without ever writing over a value that a
// record still refers to.
//
// The steps (see memo4.h):
//   1. every record's references are read and every value they name is
//      checked; the plan places a high copy past everything the file holds
//      and past the space the compacted values will take;
//   2. (journal stage 1) the values are copied to the high copy in record
//      order and the next free block moved past it; undone by cutting the
//      file back;
//   3. (journal stage 2) the records are pointed at the high copy, the copy
//      is moved down to the first block, the records are pointed there and
//      the file is cut after the last value. Every step of 3 writes the same
//      bytes when repeated, so a run cut short is finished by repeating it.
// The file keeps its identity throughout: other processes may hold it open.
#include <cstring>

#include "engine/engine4.h"
#include "engine/error4.h"
#include "memo/memo4.h"
#include "memo/memo4format.h"
#include "support/byte4.h"
#include "support/mem4.h"

namespace {

constexpr int siteArgs = 73130;
constexpr int siteMemory = 73131;
constexpr int siteMemoryRefs = 73134;
constexpr int siteMemoryBlocks = 73135;
constexpr int siteReadOnly = 73133;
constexpr int siteTooLarge = 73136;
constexpr int siteNextFree = 73137;

constexpr int64_t positionLimit = INT32_MAX;  // file positions are 32-bit

// The copy buffers: two of copyBufferSize (at least 1024), less 1024
// while memory is short, down to 1024.
int takeBuffers(engine4* engine, file4copyBuffers* buffers) {
  const int32_t start = engine->copyBufferSize > 1024 ? engine->copyBufferSize : 1024;
  file4copyBuffersTake(buffers, engine, start, 1024, 1024);
  return buffers->read != nullptr ? 0 : engine4report(engine, e4memory, siteMemory);
}

int readNextFree(memo4file* memo, int32_t* next) {
  uint8_t bytes[4];
  if (file4readAll(&memo->file, 0, bytes, 4) != 0) return -1;
  *next = static_cast<int32_t>(byte4be32(bytes));
  return 0;
}

// Copies bytes [from, from + length) of the file to [to, to + length), in
// ascending order; the two ranges do not overlap.
int moveBytes(memo4file* memo, int64_t from, int64_t to, int64_t length, char* buffer, int32_t size) {
  for (int64_t done = 0; done < length;) {
    const int32_t n = static_cast<int32_t>(length - done < size ? length - done : size);
    if (file4readAll(&memo->file, static_cast<int32_t>(from + done), buffer, n) != 0 ||
        file4store(&memo->file, static_cast<int32_t>(to + done), buffer, n) != 0)
      return -1;
    done += n;
  }
  return 0;
}

// A window of the memo file's old contents in the read buffer, so that
// values met in file order cost one read per buffer rather than one each.
struct window {
  char* data = nullptr;
  int32_t size = 0;
  int64_t start = 0;
  int32_t filled = 0;
  // The n bytes at from (n at most size, all before end), or null when
  // they cannot be read.
  const char* at(file4* file, int64_t from, int32_t n, int64_t end) {
    if (from < start || from + n > start + filled) {
      const int64_t left = end - from;
      const int32_t want = static_cast<int32_t>(left < size ? left : size);
      if (want < n || file4readAll(file, static_cast<int32_t>(from), data, want) != 0) {
        filled = 0;
        return nullptr;
      }
      start = from;
      filled = want;
    }
    return data + (from - start);
  }
};

// Everything one compaction works with.
struct compactRun {
  memo4file* memo = nullptr;
  const memo4refs* refs = nullptr;
  engine4* engine = nullptr;
  int32_t* oldRefs = nullptr;    // the references as found
  int32_t* highRefs = nullptr;   // the same into the high copy, then after the move down
  size_t slots = 0;              // entries in each of the arrays
  file4copyBuffers buffers;
  memo4compactPlan plan;
};

// Step 1: the values checked and the plan made. Nothing is written.
int planRun(compactRun& run) {
  memo4file* memo = run.memo;
  const int64_t blockSize = memo->blockSize;
  int64_t live = 0;
  const int32_t size = file4size(&memo->file);
  if (size < 0) return -1;
  window view{run.buffers.read, run.buffers.size};
  for (size_t i = 0; i < run.slots; ++i) {
    if (run.oldRefs[i] <= 0) continue;
    const int64_t at = static_cast<int64_t>(run.oldRefs[i]) * blockSize;
    const char* header = nullptr;
    uint32_t length = 0;
    if (at < memo4valueHeaderSize || at + memo4valueHeaderSize > size ||
        (header = view.at(&memo->file, at, memo4valueHeaderSize, size)) == nullptr ||
        at + memo4valueHeaderSize + (length = byte4be32(header + 4)) > size) {
      // Not a value inside the file: reported as a read of it would be.
      int32_t type = 0;
      return memo4valueHeader(memo, run.oldRefs[i], true, &type, &length) != 0 ? -1 : e4data;
    }
    live += memo4blocksFor(memo->blockSize, length);
  }
  int32_t next = 0;
  if (readNextFree(memo, &next) != 0) return -1;
  const int64_t low = memo4firstBlock(memo->blockSize);
  if (next < low) return engine4reportTexts(run.engine, e4data, siteNextFree, memo->file.name, "memo4fileCompact");
  int64_t high = (size + blockSize - 1) / blockSize;
  if (high < next) high = next;
  if (high < low + live) high = low + live;
  if ((high + live) * blockSize > positionLimit)
    return engine4reportTexts(run.engine, e4write, siteTooLarge, memo->file.name, "memo4fileCompact");
  run.plan.oldNextFree = next;
  run.plan.oldLength = size;
  run.plan.highStart = static_cast<int32_t>(high);
  run.plan.highEnd = static_cast<int32_t>(high + live);
  run.plan.lowStart = static_cast<int32_t>(low);
  return 0;
}

// Step 2: each value copied whole (type, length, data) to the high copy,
// padded to its blocks, and the next free block moved past the copy; then
// the file is flushed to disk.
int copyOut(compactRun& run) {
  memo4file* memo = run.memo;
  const int64_t blockSize = memo->blockSize;
  file4seqWriter writer;
  window view{run.buffers.read, run.buffers.size};
  int64_t block = run.plan.highStart;
  int rc = file4seqWriterInit(&writer, &memo->file, static_cast<int32_t>(block * blockSize), run.buffers.write,
                              run.buffers.size);
  for (size_t i = 0; rc == 0 && i < run.slots; ++i) {
    run.highRefs[i] = 0;
    if (run.oldRefs[i] <= 0) continue;
    // The value's header was checked by the plan. A value that fits the
    // window is taken from it, a longer one is read piece by piece.
    const int64_t from = static_cast<int64_t>(run.oldRefs[i]) * blockSize;
    const char* header = view.at(&memo->file, from, memo4valueHeaderSize, run.plan.oldLength);
    if (header == nullptr) return -1;
    const uint32_t length = byte4be32(header + 4);
    const int64_t blocks = memo4blocksFor(memo->blockSize, length);
    const int64_t total = memo4valueHeaderSize + static_cast<int64_t>(length);
    if (total <= view.size) {
      const char* bytes = view.at(&memo->file, from, static_cast<int32_t>(total), run.plan.oldLength);
      rc = bytes != nullptr ? file4seqPut(&writer, bytes, static_cast<int32_t>(total)) : -1;
    } else {
      view.filled = 0;
      for (int64_t done = 0; rc == 0 && done < total;) {
        const int32_t n = static_cast<int32_t>(total - done < view.size ? total - done : view.size);
        rc = file4readAll(&memo->file, static_cast<int32_t>(from + done), view.data, n);
        if (rc == 0) rc = file4seqPut(&writer, view.data, n);
        done += n;
      }
    }
    if (rc == 0) rc = file4seqPutRepeat(&writer, static_cast<int32_t>(blocks * blockSize - total), 0);
    run.highRefs[i] = static_cast<int32_t>(block);
    block += blocks;
  }
  if (rc == 0) rc = file4seqPutFlush(&writer);
  if (rc == 0) rc = memo4headerStoreNextFree(memo, run.plan.highEnd);
  if (rc == 0) rc = file4commit(&memo->file);
  return rc < 0 ? -1 : 0;
}

// The cut after the last value: the length first, then the next free
// block, so that a program appending in between (its value goes past the
// old next free block) is seen and its value kept.
int cut(memo4file* memo, const memo4compactPlan& plan) {
  const int64_t blockSize = memo->blockSize;
  const int64_t lowEnd = plan.lowStart + (static_cast<int64_t>(plan.highEnd) - plan.highStart);
  int32_t next = 0;
  if (readNextFree(memo, &next) != 0) return -1;
  if (next != plan.highEnd && next != lowEnd) return 0;
  const int64_t end = lowEnd * blockSize;
  if (file4resize(&memo->file, static_cast<int32_t>(end < memo4headerSize ? memo4headerSize : end)) != 0 ||
      memo4headerStoreNextFree(memo, static_cast<int32_t>(lowEnd)) != 0 || file4commit(&memo->file) != 0)
    return -1;
  return 0;
}

// Step 3 (from stage 2 or 3), with the memory it needs in hand. *moving
// is set once the move down has begun (the old values may be gone).
int finish(memo4file* memo, const memo4refs* refs, const memo4compactPlan& plan, int32_t* refsNow, size_t slots,
           char* buffer, int32_t size, bool* moving, int stage) {
  if (stage < 3) {
    int rc = refs->writeAll(refs->context, refsNow);
    if (rc != 0) return rc < 0 ? rc : -1;
    *moving = true;
    const int64_t blockSize = memo->blockSize;
    const int64_t live = static_cast<int64_t>(plan.highEnd) - plan.highStart;
    if (moveBytes(memo, plan.highStart * blockSize, plan.lowStart * blockSize, live * blockSize, buffer, size) != 0 ||
        file4commit(&memo->file) != 0)
      return -1;
    for (size_t i = 0; i < slots; ++i)
      if (refsNow[i] > 0) refsNow[i] = refsNow[i] - plan.highStart + plan.lowStart;
    rc = refs->writeAll(refs->context, refsNow);
    if (rc == 0 && refs->journal != nullptr) rc = refs->journal(refs->context, 3, &plan, nullptr);
    if (rc != 0) return rc < 0 ? rc : -1;
  }
  return cut(memo, plan);
}

// Drops the high copy of a compaction cut short at stage 1 (see
// memo4compactUndo).
int undoCopy(memo4file* memo, const memo4compactPlan& plan) {
  int32_t next = 0;
  if (readNextFree(memo, &next) != 0) return -1;
  if (next != plan.oldNextFree && next != plan.highEnd) return 0;
  if (file4resize(&memo->file, plan.oldLength) != 0 || memo4headerStoreNextFree(memo, plan.oldNextFree) != 0 ||
      file4commit(&memo->file) != 0)
    return -1;
  return 0;
}

// Runs fn holding the header byte other programs guard, so that none of
// them reads the header or claims blocks while the file is rewritten.
template <typename Fn>
int underHeaderLock(memo4file* memo, Fn fn) {
  int rc = memo4headerLock(memo, false);
  if (rc != 0) return rc < 0 ? rc : -1;
  rc = fn();
  const int unlocked = memo4headerUnlock(memo);
  return rc != 0 ? rc : unlocked;
}

// Runs step fn with the engine's error cleared and puts the error that
// caused it back afterwards; the result of fn.
template <typename Step>
int withCauseKept(engine4* engine, Step fn) {
  const int32_t cause = engine->lastError;
  const int32_t location = engine->lastErrorLocation;
  engine4errorSet(*engine, 0);
  const int rc = fn();
  engine->lastError = cause;
  engine->lastErrorLocation = location;
  return rc;
}

int journal(compactRun& run, int stage, const int32_t* highRefs) {
  if (run.refs->journal == nullptr) return 0;
  const int rc = run.refs->journal(run.refs->context, stage, &run.plan, highRefs);
  return rc > 0 ? -1 : rc;
}

// Puts the file back as it was after a failure in step 2, and drops the
// journal when that worked.
void undo(compactRun& run) {
  withCauseKept(run.engine, [&] {
    if (undoCopy(run.memo, run.plan) == 0) journal(run, 0, nullptr);
    return 0;
  });
}

int compact(compactRun& run) {
  const memo4refs* refs = run.refs;
  int rc = run.slots > 0 ? refs->readAll(refs->context, run.oldRefs) : 0;
  if (rc != 0) return rc < 0 ? rc : -1;
  rc = takeBuffers(run.engine, &run.buffers);
  if (rc != 0) return rc;
  rc = planRun(run);
  if (rc != 0) return rc;
  rc = journal(run, 1, nullptr);
  if (rc != 0) return rc;
  rc = copyOut(run);
  if (rc == 0) rc = journal(run, 2, run.highRefs);
  if (rc != 0) {
    undo(run);
    return rc;
  }
  bool moving = false;
  rc = finish(run.memo, refs, run.plan, run.highRefs, run.slots, run.buffers.read, run.buffers.size, &moving, 2);
  if (rc == 0) return journal(run, 0, nullptr);
  // Before the copy moves down the old values are intact: the records get
  // their old references back and the copy goes. Later, or when the records
  // cannot be put back, the journal stays for a later run to finish.
  if (moving) return rc;
  withCauseKept(run.engine, [&] {
    if (refs->writeAll(refs->context, run.oldRefs) == 0) undo(run);
    return 0;
  });
  return rc;
}

}  // namespace

int memo4compactUndo(memo4file* memo, const memo4compactPlan* plan) {
  if (memo == nullptr || plan == nullptr || memo->file.engine == nullptr) return e4parmNull;
  return underHeaderLock(memo, [&] { return undoCopy(memo, *plan); });
}

int memo4compactFinish(memo4file* memo, const memo4refs* refs, const memo4compactPlan* plan,
                       int32_t* highRefs, int stage) {
  if (memo == nullptr || refs == nullptr || plan == nullptr || refs->writeAll == nullptr ||
      memo->file.engine == nullptr ||
      (highRefs == nullptr && refs->recordCount > 0 && refs->fieldCount > 0))
    return e4parmNull;
  engine4* engine = memo->file.engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  const size_t slots = static_cast<size_t>(refs->recordCount) * static_cast<size_t>(refs->fieldCount);
  if (plan->lowStart < memo4firstBlock(memo->blockSize) || plan->highStart < plan->lowStart ||
      plan->highEnd < plan->highStart || plan->lowStart + (plan->highEnd - plan->highStart) > plan->highStart ||
      static_cast<int64_t>(plan->highEnd) * memo->blockSize > positionLimit)
    return engine4reportTexts(engine, e4data, siteArgs, memo->file.name, "memo4compactFinish");
  file4copyBuffers buffers;
  int rc = takeBuffers(engine, &buffers);
  if (rc != 0) return rc;
  bool moving = false;
  rc = underHeaderLock(memo, [&] {
    return finish(memo, refs, *plan, highRefs, slots, buffers.read, buffers.size, &moving, stage);
  });
  return rc;
}

int memo4fileCompact(memo4file* memo, const memo4refs* refs) {
  if (memo == nullptr || refs == nullptr || refs->readAll == nullptr || refs->writeAll == nullptr ||
      memo->file.engine == nullptr)
    return e4parmNull;
  engine4* engine = memo->file.engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (!file4isOpen(&memo->file) || memo->blockSize == 0 || refs->recordCount < 0 || refs->fieldCount < 0)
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
    run.highRefs = run.oldRefs + run.slots;
  }
  if (rc == 0) rc = underHeaderLock(memo, [&] { return compact(run); });
  mem4free(run.oldRefs);
  if (tookLock) {
    const int unlockRc = memo4fileUnlock(memo);
    if (rc == 0 && unlockRc < 0) rc = unlockRc;
  }
  return rc;
}

// The rebuild mark of an index file: a small file beside it (the index
// file's whole name with ".rcv" after it) saying that the index may not
// hold what its tags should, so that the next open rebuilds it from the
// table.
//
// Layout (written whole when the file is made, then only in place, so
// setting and clearing it never grows a file):
//   0   8  "NVIDXMRK"
//   8   4  state: 0 clear, 1 a change is being written, 2 a rebuilt
//          content is being copied in
//   12  4  state 2: the length of the scratch file holding that content
//   16  path4size  state 2: the scratch file's name, zero-terminated
//
// A change sets state 1 before the first block of the index file is
// written and clears it once every changed block and the header are
// written. In a shared file both happen under the update lock, so a state
// found set under that lock was left by a process that died or failed. A
// failed write (or a failed undo) leaves the mark set until a rebuild; so
// does a mark this process finds set by another. A rebuild clears it. The
// other xBase program does not know the mark: the index file keeps its
// format, and a stale mark only costs a rebuild from the table, which is
// right whatever happened to the file since.
#include <cstring>

#include "index/index4build.h"
#include "index/index4internal.h"
#include "platform/sys4.h"
#include "support/byte4.h"
#include "support/mem4.h"
#include "support/path4.h"
#include "support/service4.h"
#include "table/table4.h"

namespace {

constexpr char markMagic[8] = {'N', 'V', 'I', 'D', 'X', 'M', 'R', 'K'};
constexpr int32_t stateAt = 8;
constexpr int32_t lengthAt = 12;
constexpr int32_t scratchAt = 16;
constexpr int32_t markSize = scratchAt + static_cast<int32_t>(path4size);
constexpr char markSuffix[] = ".rcv";

int markName(const char* indexPath, char* out) {
  const size_t length = std::strlen(indexPath);
  if (length == 0 || length + sizeof markSuffix > path4size) return e4parm;
  std::memcpy(out, indexPath, length);
  std::memcpy(out + length, markSuffix, sizeof markSuffix);
  return 0;
}

file4options markOptions(const engine4& engine) {
  file4options options = file4optionsFrom(engine);
  options.shareMode = share4shared;
  options.readOnly = false;
  options.keepExisting = true;
  options.deleteOnClose = false;
  return options;
}

bool ours(file4* mark) {
  char magic[sizeof markMagic];
  return file4read(mark, 0, magic, sizeof magic) == sizeof magic && std::memcmp(magic, markMagic, sizeof magic) == 0;
}

// What a mark file says, read through a file of its own (nothing reported):
// the state (0 also for no mark or a file that is not one), and for state 2
// the scratch file's name and length.
struct markFound {
  int32_t state = 0;
  int32_t scratchLength = 0;
  char scratch[path4size] = {};
};

markFound peek(engine4* engine, const char* indexPath) {
  markFound found;
  char name[path4size];
  if (markName(indexPath, name) != 0 || !sys4exists(name)) return found;
  const engine4savedError saved(*engine);
  file4options options = markOptions(*engine);
  options.openFailureIsError = false;
  file4 mark;
  if (file4openPath(&mark, engine, name, false, options) != 0) {
    engine4errorSet(*engine, 0);
    return found;
  }
  unsigned char head[scratchAt];
  if (ours(&mark) && file4read(&mark, 0, head, scratchAt) == scratchAt) {
    found.state = static_cast<int32_t>(byte4le32(head + stateAt));
    found.scratchLength = static_cast<int32_t>(byte4le32(head + lengthAt));
    if (found.state == index4markCopy &&
        file4read(&mark, scratchAt, found.scratch, static_cast<int32_t>(path4size)) == static_cast<int32_t>(path4size))
      found.scratch[path4size - 1] = '\0';
    else
      found.scratch[0] = '\0';
  }
  file4release(&mark);
  engine4errorSet(*engine, 0);
  return found;
}

// Opens the file's mark, making it when there is none: 0, 1 a file of that
// name that is no mark (left alone; changes go on without one), or a
// negative code.
int markOpen(index4file* file) {
  if (file4isOpen(&file->mark)) return 0;
  engine4* engine = file->engine;
  char name[path4size];
  if (markName(file->file.name, name) != 0) return engine4reportTexts(engine, e4parm, 96860, file->file.name);
  const file4options options = markOptions(*engine);
  int rc = 0;
  if (sys4exists(name)) {
    rc = file4openPath(&file->mark, engine, name, true, options);
    if (rc != 0) return rc < 0 ? rc : e4open;
    if (!ours(&file->mark)) {
      file4release(&file->mark);
      return 1;
    }
    unsigned char state[4];
    file->markOnDisk = file4read(&file->mark, stateAt, state, 4) == 4 ? static_cast<int32_t>(byte4le32(state)) : 1;
    return 0;
  }
  rc = file4createPath(&file->mark, engine, name, true, options);
  if (rc != 0) return rc < 0 ? rc : e4create;
  unsigned char whole[markSize] = {};
  std::memcpy(whole, markMagic, sizeof markMagic);
  rc = file4store(&file->mark, 0, whole, markSize);
  if (rc != 0) {
    file4release(&file->mark);
    file4remove(name);
    return rc;
  }
  file->markOnDisk = index4markClear;
  return 0;
}

int stateWrite(index4file* file, int32_t state) {
  unsigned char bytes[4];
  byte4putLe32(bytes, static_cast<uint32_t>(state));
  const int rc = file4store(&file->mark, stateAt, bytes, 4);
  if (rc == 0) file->markOnDisk = state;
  return rc;
}

bool writable(const index4file* file) { return file->file.readOnly == 0; }

}  // namespace

int index4markBegin(index4file* file) {
  if (file->markOwned || !writable(file)) return 0;
  const int opened = markOpen(file);
  if (opened < 0) return opened;
  // A file of that name that is no mark: this span goes on without one.
  file->markOwned = true;
  if (opened > 0) return 0;
  // Re-read under the lock: a mark already set belongs to a change that
  // never finished (in a shared file nobody else is writing now).
  unsigned char state[4];
  if (file4read(&file->mark, stateAt, state, 4) == 4) file->markOnDisk = static_cast<int32_t>(byte4le32(state));
  // Clear, the file was sound when the span began (a rebuild elsewhere
  // cleared what this process had left).
  file->markStays = file->markOnDisk != index4markClear;
  if (!file->markStays) {
    const int rc = stateWrite(file, index4markChange);
    if (rc != 0) {
      file->markOwned = false;
      return rc;
    }
  }
  return 0;
}

void index4markFailed(index4file* file) {
  if (file->markOwned) file->markStays = true;
}

int index4markEnd(index4file* file) {
  if (!file->markOwned) return 0;
  file->markOwned = false;
  if (file->markStays || !file4isOpen(&file->mark)) return 0;
  return stateWrite(file, index4markClear);
}

int index4store(index4file* file, int32_t offset, const void* bytes, int32_t count) {
  int rc = index4markBegin(file);
  if (rc != 0) return rc;
  rc = file4store(&file->file, offset, bytes, count);
  if (rc != 0) index4markFailed(file);
  return rc;
}

int index4markCopyBegin(index4file* file, file4* scratch) {
  if (!writable(file)) return 0;
  const int opened = markOpen(file);
  if (opened != 0) return opened < 0 ? opened : 0;
  unsigned char tail[4 + path4size] = {};
  const int32_t length = file4size(scratch);
  if (length < 0) return length;
  byte4putLe32(tail, static_cast<uint32_t>(length));
  text4copy(reinterpret_cast<char*>(tail + 4), scratch->name, path4size);
  const int rc = file4store(&file->mark, lengthAt, tail, static_cast<int32_t>(sizeof tail));
  return rc != 0 ? rc : stateWrite(file, index4markCopy);
}

int index4markRebuilt(index4file* file) {
  file->markOwned = false;
  file->markStays = false;
  if (!writable(file)) return 0;
  if (!file4isOpen(&file->mark)) {
    // Opened only when one is there to clear.
    char name[path4size];
    if (markName(file->file.name, name) != 0 || !sys4exists(name)) return 0;
    const int opened = markOpen(file);
    if (opened != 0) return opened < 0 ? opened : 0;
  }
  if (file->markOnDisk == index4markClear) return 0;
  return stateWrite(file, index4markClear);
}

void index4markClose(index4file* file) {
  if (!file4isOpen(&file->mark)) return;
  // Nobody else uses the mark of an exclusively opened index: a clear one goes.
  const bool remove = file->file.shareMode != share4shared && file->markOnDisk == index4markClear && !file->markStays;
  char name[path4size];
  const bool named = markName(file->file.name, name) == 0;
  file4release(&file->mark);
  if (remove && named) file4remove(name);
}

bool index4markSet(index4file* file) {
  if (file->markStays) return true;
  return peek(file->engine, file->file.name).state != index4markClear;
}

int index4markRestoreCopy(index4file* file) {
  if (!writable(file)) return 0;
  engine4* engine = file->engine;
  markFound found = peek(engine, file->file.name);
  if (found.state != index4markCopy || found.scratch[0] == '\0' || !sys4exists(found.scratch)) return 0;
  const bool shared = file->file.shareMode == share4shared;
  constexpr int32_t lockOffset = 0x7FFFFFFE;
  if (shared && file4rangeLockTries(&file->file, lockOffset, 1, engine->lockRetryCount, false) != 0) return 0;
  // Under the lock the copy is known to be cut short, not under way.
  found = peek(engine, file->file.name);
  int rc = 0;
  file4 scratch;
  file4options options = markOptions(*engine);
  options.openFailureIsError = false;
  if (found.state == index4markCopy && file4openPath(&scratch, engine, found.scratch, true, options) == 0) {
    if (file4size(&scratch) == found.scratchLength) {
      constexpr int32_t chunk = 32768;
      char* buffer = static_cast<char*>(mem4alloc(engine, chunk));
      if (buffer != nullptr) {
        rc = file4copyBytes(&file->file, &scratch, buffer, chunk) == 0 ? 1 : 0;
        mem4free(buffer);
      }
    }
    file4release(&scratch);
  }
  engine4errorSet(*engine, 0);
  if (rc == 1 && markOpen(file) == 0) {
    // The copy is whole again; the tags are still to be rebuilt.
    stateWrite(file, index4markChange);
    file4remove(found.scratch);
  }
  if (shared) file4rangeUnlock(&file->file, lockOffset, 1);
  const int32_t size = file4size(&file->file);
  file->end = size > 0 ? size - size % index4blockSize : 0;
  return rc;
}

int index4markRecover(index4* index) {
  index4file* file = index->file;
  table4* table = index->table;
  if (!writable(file) || table->readOnly || peek(file->engine, file->file.name).state == index4markClear) return 0;
  if (file->file.shareMode == share4shared) {
    // Under the update lock a mark still set is no live writer's.
    int rc = index4lockFile(file, table);
    if (rc != 0) return rc < 0 ? rc : 0;
    const bool set = peek(file->engine, file->file.name).state != index4markClear;
    rc = index4unlockFile(file, table);
    if (rc != 0 || !set) return rc;
  }
  const bool held = table4holdsAny(table);
  int rc = index4rebuild(index);
  if (!held) {
    const int unlocked = table4unlock(table);
    if (rc == 0 && unlocked < 0) rc = unlocked;
  }
  return rc;
}

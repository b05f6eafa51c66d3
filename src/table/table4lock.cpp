// Table locking: the record, append and file locks on the table file's lock
// bytes, the handle-owned bookkeeping that tells handles of one engine apart,
// automatic release before a new lock, and releasing everything a handle
// holds. Files nobody else may write take no locks at all.
#include <cstring>
#include <initializer_list>

#include "support/pool4.h"
#include "support/service4.h"
#include "table/table4internal.h"
#include "table/table4writeinternal.h"

namespace {

// Reporting sites: 945xx.

lock4* lockAt(chain4node* node) { return reinterpret_cast<lock4*>(node); }

// The record lock layout the header asks for.
uint8_t headerLayout(const table4file* data) {
  return (data->flags & table4flagProductionIndex) != 0 || data->version == table4versionFormat30
             ? table4layoutIndexed
             : table4layoutClassic;
}

bool holdsRecordLocks(const table4* table) {
  const table4file* data = table->dataFile;
  for (chain4node* n = chain4first(data->recordLocks); n != nullptr; n = chain4next(data->recordLocks, n))
    if (lockAt(n)->owner == table->handleId) return true;
  return false;
}

// The alias of the open handle with handle id owner, or null.
const char* aliasOfOwner(engine4* engine, int32_t owner) {
  for (chain4node* n = chain4first(engine->tables); n != nullptr; n = chain4next(engine->tables, n)) {
    const auto* t = reinterpret_cast<const table4*>(n);
    if (t->handleId == owner) return t->alias;
  }
  return nullptr;
}

void noteConflict(table4* table, int32_t item, int32_t owner) {
  engine4* engine = table->engine;
  lock4conflict& conflict = engine->lastLockConflict;
  conflict = lock4conflict{};
  conflict.present = true;
  conflict.item = item;
  table->dataFile->lastLockHolder = owner;
  const char* alias = owner != 0 ? aliasOfOwner(engine, owner) : nullptr;
  if (alias != nullptr) {
    std::strncpy(conflict.holderAlias, alias, sizeof conflict.holderAlias - 1);
  }
}

// A lock held by another handle of this engine is never waited for.
int refuseInEngine(table4* table, int32_t item, int32_t owner, int site) {
  noteConflict(table, item, owner);
  if (table->engine->lockRetryCount == -1)
    return engine4reportTexts(table->engine, e4lock, site, table->alias, aliasOfOwner(table->engine, owner));
  return r4locked;
}

// Takes the byte range, noting the conflict when the attempts run out.
int lockBytes(table4* table, int64_t offset, int32_t length, int32_t item) {
  if (offset < 0 || offset > INT32_MAX) return engine4reportTexts(table->engine, e4parm, 94500, table->alias);
  const int rc = file4rangeLock(&table->dataFile->file, static_cast<int32_t>(offset), length);
  if (rc == r4locked) noteConflict(table, item, 0);
  return rc;
}

int unlockBytes(table4* table, int64_t offset, int32_t length) {
  if (offset < 0 || offset > INT32_MAX) return engine4reportTexts(table->engine, e4parm, 94501, table->alias);
  return file4rangeUnlock(&table->dataFile->file, static_cast<int32_t>(offset), length);
}

// The other handle of this engine holding the file lock or record n, or 0.
int32_t recordHolder(const table4* table, int32_t recordNumber) {
  const table4file* data = table->dataFile;
  if (data->fileLockOwner != 0 && data->fileLockOwner != table->handleId) return data->fileLockOwner;
  for (chain4node* n = chain4first(data->recordLocks); n != nullptr; n = chain4next(data->recordLocks, n)) {
    const lock4* lock = lockAt(n);
    if (lock->record > recordNumber) break;
    if (lock->record == recordNumber && lock->owner != table->handleId) return lock->owner;
  }
  return 0;
}

// After the file or append lock: the date is refreshed when a header was
// written, and the count is read from the header again next time.
void afterCountLockRelease(table4file* data) {
  if (data->refreshDate) {
    date4headerToday(data->updated);
    data->refreshDate = false;
  }
  data->countHeld = false;
}

int releaseFileLock(table4* table) {
  table4file* data = table->dataFile;
  if (data->fileLockOwner != table->handleId) return 0;
  const int rc = unlockBytes(table, table4lockFileOffset, table4lockFileLength);
  data->fileLockOwner = 0;
  afterCountLockRelease(data);
  return rc;
}

int releaseAppendLock(table4* table) {
  table4file* data = table->dataFile;
  if (data->appendLockOwner != table->handleId) return 0;
  int rc = unlockBytes(table, table4lockAppendPeerOffset, 1);
  const int own = unlockBytes(table, table4lockAppendOffset, 1);
  if (rc == 0) rc = own;
  data->appendLockOwner = 0;
  afterCountLockRelease(data);
  return rc;
}

// Unlocks record n's bytes in the layouts given: 0 or the first failure.
int unlockRecordBytes(table4* table, uint8_t layouts, int32_t recordNumber) {
  engine4firstFailure result;
  for (const uint8_t layout : {table4layoutClassic, table4layoutIndexed}) {
    if ((layouts & layout) == 0) continue;
    const int64_t offset = table4recordLockOffsetIn(table->dataFile, layout, recordNumber);
    result.keep(unlockBytes(table, offset, 1));
  }
  return result.code;
}

// Locks record n's byte in each layout, the header's first (every copy of
// this engine takes that one, so waiting for the second cannot deadlock
// with them); a refusal of the second gives the first back.
int lockRecordBytes(table4* table, uint8_t layouts, int32_t recordNumber) {
  const table4file* data = table->dataFile;
  const uint8_t own = headerLayout(data);
  int rc = lockBytes(table, table4recordLockOffsetIn(data, own, recordNumber), 1, recordNumber);
  const uint8_t other = static_cast<uint8_t>(layouts & ~own);
  if (rc != 0 || other == 0) return rc;
  rc = lockBytes(table, table4recordLockOffsetIn(data, other, recordNumber), 1, recordNumber);
  if (rc != 0) {
    const engine4savedError failure(*table->engine, engine4keep::held);
    unlockRecordBytes(table, own, recordNumber);
  }
  return rc;
}

// Releases the record lock of node and gives its entry back.
int dropRecordLock(table4* table, chain4node* node) {
  table4file* data = table->dataFile;
  lock4* lock = lockAt(node);
  const int rc = unlockRecordBytes(table, lock->layouts, lock->record);
  chain4remove(data->recordLocks, node);
  pool4give(table->engine->lockPool, lock);
  return rc;
}

int releaseRecordLocks(table4* table) {
  table4file* data = table->dataFile;
  engine4firstFailure result;
  chain4node* n = chain4first(data->recordLocks);
  while (n != nullptr) {
    chain4node* next = chain4next(data->recordLocks, n);
    if (lockAt(n)->owner == table->handleId) result.keep(dropRecordLock(table, n));
    n = next;
  }
  return result.code;
}

// The memo and index file locks of the handle's table.
int releaseFileLocks(table4* table) {
  engine4firstFailure result;
  if (table->dataFile->hasMemo) result.keep(memo4fileUnlock(&table->dataFile->memo));
  result.keep(table4indexUnlockAll(table));
  return result.code;
}

// Everything a handle holds, as table4unlock releases it; writePending
// writes its pending record and header first (never for the handle whose
// own write asked for the new lock: that write is under way).
int releaseHandle(table4* table, bool writePending) {
  if (!table4holdsAny(table)) return 0;
  engine4* engine = table->engine;
  int result = 0;
  if (writePending && !table->writeInProgress) {
    // Its record lock is taken without releasing anything more.
    const engine4settingScope noRelease(engine->autoUnlockMode, unlock4off);
    result = table4updateHeader(table);
  }
  engine4firstFailure released;
  released.keep(releaseFileLock(table));
  released.keep(releaseAppendLock(table));
  released.keep(releaseRecordLocks(table));
  released.keep(releaseFileLocks(table));
  // The pending write's outcome, when it had one, comes first.
  return result != 0 ? result : released.code;
}

int releaseAllTables(engine4* engine) {
  engine4firstFailure result;
  chain4node* n = chain4first(engine->tables);
  while (n != nullptr) {
    chain4node* next = chain4next(engine->tables, n);
    auto* t = reinterpret_cast<table4*>(n);
    if (t->dataFile != nullptr) result.keep(releaseHandle(t, true));
    n = next;
  }
  return result.code;
}

enum class lockKind { record, append, file };

// Automatic release before a new lock of kind, by mode (an unlock4auto).
int autoRelease(table4* table, lockKind kind, int32_t mode) {
  engine4* engine = table->engine;
  engine4firstFailure rc;
  if (mode == unlock4allTables) {
    rc.keep(releaseAllTables(engine));
  } else if (mode == unlock4thisTable) {
    if (kind == lockKind::file) {
      rc.keep(releaseHandle(table, true));
    } else {
      rc.keep(table4indexUnlockAll(table));
      rc.keep(releaseRecordLocks(table));
      if (kind == lockKind::record) rc.keep(releaseAppendLock(table));
    }
  }
  if (!rc.failed()) return 0;
  return kind == lockKind::record ? rc.code : e4unlock;
}

int checkTable(const table4* table, int site) {
  if (table == nullptr || table->dataFile == nullptr) return engine4report(nullptr, e4parmNull, site);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  return 0;
}

}  // namespace

bool table4holdsAny(const table4* table) {
  const table4file* data = table->dataFile;
  return data->fileLockOwner == table->handleId || data->appendLockOwner == table->handleId ||
         holdsRecordLocks(table);
}

int64_t table4recordLockOffsetIn(const table4file* data, uint8_t layout, int32_t recordNumber) {
  if (layout == table4layoutIndexed) return int64_t{table4lockAppendOffset} - recordNumber;
  return int64_t{table4lockFileOffset} + table4recordPosition(data, recordNumber);
}

uint8_t table4recordLockLayouts(const table4file* data) {
  return static_cast<uint8_t>(headerLayout(data) | (data->peerIndexed ? table4layoutIndexed : table4layoutClassic));
}

int64_t table4recordLockOffset(const table4file* data, int32_t recordNumber) {
  return table4recordLockOffsetIn(data, headerLayout(data), recordNumber);
}

int table4isLocked(const table4* table, int32_t recordNumber) {
  if (table == nullptr || table->dataFile == nullptr) return 0;
  const table4file* data = table->dataFile;
  if (table4fileUnshared(data) || data->fileLockOwner == table->handleId) return 1;
  for (chain4node* n = chain4first(data->recordLocks); n != nullptr; n = chain4next(data->recordLocks, n)) {
    const lock4* lock = lockAt(n);
    if (lock->record > recordNumber) break;
    if (lock->record == recordNumber && lock->owner == table->handleId) return 1;
  }
  return 0;
}

int table4lockRecord(table4* table, int32_t recordNumber) {
  const engine4* engine = table != nullptr ? table->engine : nullptr;
  const int32_t mode = engine != nullptr ? engine->autoUnlockMode : unlock4off;
  return table4lockRecordReleasing(table, recordNumber, mode);
}

int table4lockRecordReleasing(table4* table, int32_t recordNumber, int32_t autoUnlock) {
  int rc = checkTable(table, 94510);
  if (rc != 0) return rc;
  if (recordNumber < 1) return engine4reportTexts(table->engine, e4parm, 94511, table->alias);
  if (table4isLocked(table, recordNumber)) return 0;
  rc = autoRelease(table, lockKind::record, autoUnlock);
  if (rc < 0) return rc;
  const int32_t holder = recordHolder(table, recordNumber);
  if (holder != 0) return refuseInEngine(table, recordNumber, holder, 94512);
  table4file* data = table->dataFile;
  auto* entry = static_cast<lock4*>(pool4takeCreating(table->engine, &table->engine->lockPool,
                                                      table->engine->lockPoolFirst, static_cast<int>(sizeof(lock4)),
                                                      table->engine->lockPoolGrowth, false));
  if (entry == nullptr) {
    engine4errorSet(*table->engine, 0);
    return engine4report(table->engine, e4memory, 94513);
  }
  const uint8_t layouts = table4recordLockLayouts(data);
  rc = lockRecordBytes(table, layouts, recordNumber);
  if (rc != 0) {
    pool4give(table->engine->lockPool, entry);
    return rc;
  }
  entry->owner = table->handleId;
  entry->record = recordNumber;
  entry->layouts = layouts;
  chain4node* n = chain4first(data->recordLocks);
  while (n != nullptr && lockAt(n)->record <= recordNumber) n = chain4next(data->recordLocks, n);
  if (n != nullptr) {
    chain4insertBefore(data->recordLocks, n, &entry->link);
  } else {
    chain4append(data->recordLocks, &entry->link);
  }
  return 0;
}

int table4lockAppend(table4* table) {
  int rc = checkTable(table, 94515);
  if (rc != 0) return rc;
  table4file* data = table->dataFile;
  if (table4fileUnshared(data) || data->appendLockOwner == table->handleId ||
      data->fileLockOwner == table->handleId)
    return 0;
  rc = autoRelease(table, lockKind::append, table->engine->autoUnlockMode);
  if (rc < 0) return rc;
  const int32_t holder = data->fileLockOwner != 0 ? data->fileLockOwner : data->appendLockOwner;
  if (holder != 0) return refuseInEngine(table, 0, holder, 94516);
  rc = lockBytes(table, table4lockAppendOffset, 1, 0);
  if (rc != 0) return rc;
  rc = lockBytes(table, table4lockAppendPeerOffset, 1, 0);
  if (rc != 0) {
    const engine4savedError failure(*table->engine, engine4keep::held);
    unlockBytes(table, table4lockAppendOffset, 1);
    return rc;
  }
  data->appendLockOwner = table->handleId;
  data->countHeld = false;  // read again under the lock
  return 0;
}

int table4lockFile(table4* table) {
  int rc = checkTable(table, 94517);
  if (rc != 0) return rc;
  table4file* data = table->dataFile;
  if (table4fileUnshared(data) || data->fileLockOwner == table->handleId) return 0;
  rc = autoRelease(table, lockKind::file, table->engine->autoUnlockMode);
  if (rc < 0) return rc;
  int32_t holder = data->fileLockOwner;
  if (holder == 0 && data->appendLockOwner != table->handleId) holder = data->appendLockOwner;
  for (chain4node* n = chain4first(data->recordLocks); holder == 0 && n != nullptr;
       n = chain4next(data->recordLocks, n)) {
    if (lockAt(n)->owner != table->handleId) holder = lockAt(n)->owner;
  }
  if (holder != 0) return refuseInEngine(table, -1, holder, 94518);
  rc = lockBytes(table, table4lockFileOffset, table4lockFileLength, -1);
  if (rc != 0) return rc;
  data->fileLockOwner = table->handleId;
  data->countHeld = false;  // read again under the lock
  return 0;
}

int table4lockAll(table4* table) {
  int rc = table4lockFile(table);
  if (table == nullptr) return rc;
  const table4file* data = table->dataFile;
  if (rc == 0 && data->hasMemo && data->memoFieldCount > 0 && !table4fileUnshared(data))
    rc = memo4fileLock(&table->dataFile->memo);
  if (rc == 0) rc = table4indexLockAll(table);
  if (rc != 0) {
    // Released as before a new file lock, keeping the failure's code.
    const engine4savedError failure(*table->engine, engine4keep::held);
    autoRelease(table, lockKind::file, table->engine->autoUnlockMode);
  }
  return rc;
}

int table4unlock(table4* table) {
  const int rc = checkTable(table, 94520);
  if (rc != 0) return rc;
  if (!table4holdsAny(table)) return 0;
  // With automatic release off, unlocking still releases everything.
  engine4* engine = table->engine;
  const int32_t mode = engine->autoUnlockMode;
  const engine4settingScope releasing(engine->autoUnlockMode,
                                      mode == unlock4off ? unlock4allTables : mode);
  return releaseHandle(table, true);
}

int table4releaseOwn(table4* table) {
  if (table->engine->autoUnlockMode == unlock4off || table->dataFile->fileLockOwner == table->handleId)
    return 0;
  return releaseHandle(table, false);
}

int table4releaseAppendLock(table4* table) { return releaseAppendLock(table); }

int table4lockForRead(table4* table, int32_t recordNumber, bool* lockedHere) {
  *lockedHere = false;
  if (!table->engine->lockBeforeRead || table4isLocked(table, recordNumber)) return 0;
  const int rc = table4lockRecord(table, recordNumber);
  if (rc == 0) *lockedHere = !table4fileUnshared(table->dataFile);
  return rc;
}

int table4unlockRecord(table4* table, int32_t recordNumber) {
  table4file* data = table->dataFile;
  for (chain4node* n = chain4first(data->recordLocks); n != nullptr; n = chain4next(data->recordLocks, n)) {
    const lock4* lock = lockAt(n);
    if (lock->record == recordNumber && lock->owner == table->handleId) return dropRecordLock(table, n);
  }
  return 0;
}

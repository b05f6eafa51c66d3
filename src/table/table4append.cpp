// Appending records: preparing the buffer, the append protocol under the
// append lock (count re-read from the header, new record locked before it
// is written, header count rewritten before the lock is released), memo
// contents of the new record, and the blank append.
#include <cstring>

#include "table/table4internal.h"
#include "table/table4writeinternal.h"

namespace {

// Takes the append lock and the lock of the new record number; *count
// receives the record count read under the lock. Another program may
// reserve the next number under its own append byte and write its header
// count only later (before it lets the record go), so once the new
// record's lock is held the count is read again; when it moved, that lock
// is given back and the next number locked, until the two agree.
int lockForAppend(table4* table, int32_t* count) {
  table4file* data = table->dataFile;
  engine4* engine = table->engine;
  const bool locking = !table4fileUnshared(data) && data->fileLockOwner != table->handleId;
  if (locking && data->appendLockOwner != table->handleId) {
    const int rc = table4lockAppend(table);
    if (rc != 0) {
      const engine4savedError failure(*engine, engine4keep::held);
      table4releaseOwn(table);
      return rc;
    }
  }
  if (locking) data->countHeld = false;  // read under the lock
  *count = table4recCount(table);
  if (*count < 0) return engine4reportTexts(engine, e4read, 94440, table->alias);
  if (!locking) return 0;
  for (;;) {
    // Both stay held together: no release before the record lock.
    const bool heldBefore = table4isLocked(table, *count + 1) != 0;
    int rc = table4lockRecordReleasing(table, *count + 1, unlock4off);
    if (rc != 0) return rc;
    data->countHeld = false;
    const int32_t now = table4recCount(table);
    if (now < 0) return engine4reportTexts(engine, e4read, 94443, table->alias);
    if (now == *count) return 0;
    if (!heldBefore) {
      rc = table4unlockRecord(table, *count + 1);
      if (rc < 0) return rc;
    }
    *count = now;
  }
}

// New memos for every memo buffer with contents; empty ones leave the
// reference cleared.
int writeNewMemos(table4* table) {
  table4file* data = table->dataFile;
  for (int32_t i = 0; i < table->memoCount; i++) {
    column4memo* memo = &table->memos[i];
    column4* field = memo->field;
    const bool contents = !memo->notRead && memo->buffer.length > 0;
    if (!contents) {
      if (!(field->nullable && column4isNull(field))) table4putReference(field, table->record, 0);
      continue;
    }
    if (!data->hasMemo) return engine4reportTexts(table->engine, e4write, 94441, table->alias);
    int32_t block = 0;
    const int rc = memo4fileWrite(&data->memo, &block, memo4bufferText(&memo->buffer), memo->buffer.length);
    if (rc != 0) return rc;
    table4putReference(field, table->record, block);
  }
  return 0;
}

// Writes the buffer as record count + 1, followed by the end mark except in
// format-30 tables; exclusive files hold appended records back.
int writeAppended(table4* table, int32_t count) {
  table4file* data = table->dataFile;
  const int held = table4holdBack(table, count + 1);
  if (held <= 0) return held;
  const uint32_t length = data->recordLength;
  const int64_t position = table4recordPosition(data, count + 1);
  const bool endMark = data->version != table4versionFormat30;
  const int64_t bytes = length + (endMark ? 1 : 0);
  if (position + bytes > INT32_MAX) return engine4reportTexts(table->engine, e4write, 94442, table->alias);
  if (endMark) table->record[length] = static_cast<char>(table4fileEndMark);
  const int rc = file4store(&data->file, static_cast<int32_t>(position), table->record, static_cast<int32_t>(bytes));
  table->record[length] = '\0';
  if (rc < 0) return rc;
  data->recordsWritten = true;
  return 0;
}

}  // namespace

int table4appendStart(table4* table, bool copyMemos) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94445);
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  int rc = table4flushRecord(table, true);
  if (rc < 0) return rc;
  table4memosReset(table);
  if (copyMemos && table->recordNumber > 0 && !table->atEnd && table->memoCount > 0) {
    rc = table4lockRecord(table, table->recordNumber);
    if (rc != 0) return rc;
    rc = table4fileWriteOut(table->dataFile);
    if (rc < 0) return rc;
    if (table4readRecord(table, table->recordNumber, table->record) != 0)
      return engine4reportTexts(engine, e4read, 94446, table->alias);
    for (int32_t i = 0; i < table->memoCount; i++) {
      column4memoLen(table->memos[i].field);
      if (engine4errorHeld(engine)) return engine->lastError;
    }
  }
  for (int32_t i = 0; i < table->memoCount; i++) table4putReference(table->memos[i].field, table->record, 0);
  table->recordNumber = 0;
  table->atBeginning = false;
  table->atEnd = false;
  table->savedValid = false;
  return table4releaseOwn(table);
}

int table4append(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94450);
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (table->readOnly) return engine4reportTexts(engine, e4write, 94451, table->alias);
  table4file* data = table->dataFile;

  int32_t count = 0;
  int rc = lockForAppend(table, &count);
  if (rc != 0) {
    if (data->appendLockOwner == table->handleId) table4releaseAppendLock(table);
    return rc;
  }
  table->atBeginning = false;
  table->atEnd = false;
  const int32_t n = count + 1;

  rc = table4keysAppend(table, n);
  bool keysAdded = rc == 0;
  if (rc == 0) rc = writeNewMemos(table);
  if (rc == 0) rc = writeAppended(table, count);
  if (rc != 0 && keysAdded) table4keysRemoveAppended(table, n);
  if (rc == 0) {
    data->heldCount = n;
    data->countHeld = true;
    table->lastSeenCount = n;
    table->recordNumber = n;
    table->recordChanged = false;
    for (int32_t i = 0; i < table->memoCount; i++) table->memos[i].changed = false;
    std::memcpy(table->saved, table->record, data->recordLength);
    table->savedNumber = n;
    table->savedValid = true;
    if (data->file.shareMode != 1) rc = table4writeHeaderNow(data);
  } else {
    table->recordNumber = 0;
  }
  if (engine->autoUnlockMode != 0 || rc != 0) {
    const int released = table4releaseAppendLock(table);
    if (released < 0 && rc == 0) rc = released;
  }
  if (rc != 0) table4unlockRecord(table, n);
  return rc;
}

int table4appendBlank(table4* table) {
  int rc = table4appendStart(table, false);
  if (rc != 0) return rc;
  rc = table4blank(table);
  if (rc != 0) return rc;
  return table4append(table);
}

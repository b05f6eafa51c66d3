// Writing records back: securing the current record, writing a record with
// its memo contents and index keys, the write every move begins with, the
// header rewrite, flushing, and the write-behind of exclusively opened
// files.
#include <cstring>

#include "support/byte4.h"
#include "support/mem4.h"
#include "table/table4internal.h"
#include "table/table4writeinternal.h"

namespace {

// Writes every changed memo buffer through the memo file and stores the
// block numbers now holding them: 0, a positive condition (nothing more is
// written then) or a negative code.
int writeMemos(table4* table) {
  table4file* data = table->dataFile;
  for (int32_t i = 0; i < table->memoCount; i++) {
    column4memo* memo = &table->memos[i];
    if (!memo->changed) continue;
    if (!data->hasMemo) return engine4reportTexts(table->engine, e4write, 94400, table->alias);
    column4* field = memo->field;
    // The block number now in the record buffer goes in as the starting block, with 0 for none;
    // the memo layer hands back the block that holds the contents afterwards.
    const int32_t old = column4long(field);
    int32_t block = old > 0 ? old : 0;
    const int rc = memo4fileWrite(&data->memo, &block, memo4bufferText(&memo->buffer), memo->buffer.length);
    if (rc != 0) return rc;
    if (block != old) table4putReference(field, table->record, block);
    // Cleared only after the write succeeded, so a buffer whose write failed is still marked for
    // the next attempt.
    memo->changed = false;
  }
  return 0;
}

}  // namespace

// A field of 4 bytes holds the block number as little-endian binary, any other length as text. No
// block is stored as four zero bytes or as blanks; table4getReference reads back the same two
// forms.
void table4putReference(const column4* field, char* record, int32_t block) {
  char* p = record + field->offset;
  if (field->length == 4) {
    byte4putLe32(p, static_cast<uint32_t>(block > 0 ? block : 0));
  } else if (block <= 0) {
    std::memset(p, ' ', field->length);
  } else {
    field4longText(p, field->length, block, false);
  }
}

int32_t table4getReference(const column4* field, const char* record) {
  const char* p = record + field->offset;
  if (field->length == 4) return static_cast<int32_t>(byte4le32(p));
  return static_cast<int32_t>(field4textToLong(p, field->length));
}

int32_t column4memoReference(const column4* field) {
  if (field == nullptr || field->memo == nullptr) return 0;
  return table4getReference(field, field->table->record);
}

int table4storeRecord(table4* table, int32_t recordNumber, const char* bytes) {
  table4file* data = table->dataFile;
  const uint32_t length = data->recordLength;
  // A record still held in the write-behind block is changed there and not in the file, since
  // writing out the block later would overwrite the file's copy. With first record 101 and 3 held,
  // record 102 lies one record length into the block.
  if (data->writeBehindCount > 0 && recordNumber >= data->writeBehindFirst &&
      recordNumber < data->writeBehindFirst + data->writeBehindCount) {
    std::memcpy(data->writeBehind + static_cast<size_t>(recordNumber - data->writeBehindFirst) * length, bytes,
                length);
    data->recordsWritten = true;
    return 0;
  }
  const int64_t position = table4recordPosition(data, recordNumber);
  // File positions are passed as 32-bit values, so a record that would end beyond INT32_MAX is
  // refused before the narrowing casts.
  if (position + length > INT32_MAX) return engine4reportTexts(table->engine, e4write, 94401, table->alias);
  const int rc = file4store(&data->file, static_cast<int32_t>(position), bytes, static_cast<int32_t>(length));
  if (rc < 0) {
    // After a failed write the file's bytes are uncertain, so the block read ahead no longer
    // counts as a copy of them.
    table4fileDropReadAhead(data);
    return rc;
  }
  // A record read ahead is updated in place, so that a scan that changes
  // records keeps its block.
  if (data->readAheadCount > 0 && recordNumber >= data->readAheadFirst &&
      recordNumber < data->readAheadFirst + data->readAheadCount) {
    std::memcpy(data->readAhead + static_cast<size_t>(recordNumber - data->readAheadFirst) * length, bytes, length);
  }
  // A separately held image of this record must get the same bytes, or a later read from it would
  // return the old contents.
  if (char* held = table4fileHeldRecord(data, recordNumber)) std::memcpy(held, bytes, length);
  data->recordsWritten = true;
  return 0;
}

int table4fileWriteOut(table4file* data) {
  if (data == nullptr || data->writeBehindCount == 0) return 0;
  const uint32_t length = data->recordLength;
  // The end mark takes one byte behind the last record; table4holdBack keeps that byte free when
  // it checks for room.
  size_t bytes = static_cast<size_t>(data->writeBehindCount) * length;
  // The block ends the file: the end mark follows it.
  if (data->version != table4versionFormat30)
    data->writeBehind[bytes++] = static_cast<char>(table4fileEndMark);
  const int64_t position = table4recordPosition(data, data->writeBehindFirst);
  if (position + static_cast<int64_t>(bytes) > INT32_MAX)
    return engine4reportTexts(data->engine, e4write, 94402, data->file.name);
  // Kept when the write fails, so that a later flush tries again.
  const int rc = file4store(&data->file, static_cast<int32_t>(position), data->writeBehind, static_cast<int32_t>(bytes));
  if (rc == 0) data->writeBehindCount = 0;
  return rc;
}

// Answers 0 when the record was taken into the block, 1 when it is not held back and the caller
// has to write it, or a negative code when writing out the earlier block failed.
int table4holdBack(table4* table, int32_t recordNumber) {
  table4file* data = table->dataFile;
  const uint32_t length = data->recordLength;
  constexpr uint32_t blockBytes = 131072;
  // A block must have room for at least four records with their end mark byte: 131072 / 4 = 32768,
  // so record lengths up to 32767 qualify.
  if (data->file.shareMode != 1 || length + 1 > blockBytes / 4) return 1;
  if (data->writeBehind == nullptr) {
    data->writeBehind = static_cast<char*>(mem4alloc(table->engine, blockBytes));
    if (data->writeBehind == nullptr) return 1;  // written at once instead
    data->writeBehindSize = blockBytes;
  }
  const bool follows = data->writeBehindCount > 0 && recordNumber == data->writeBehindFirst + data->writeBehindCount;
  // For a record length of 100 the block takes 1310 records: 1310 * 100 + 1 = 131001 fits, while
  // 1311 would need 131101 bytes.
  const bool room = (static_cast<size_t>(data->writeBehindCount) + 1) * length + 1 <= data->writeBehindSize;
  // The block is one unbroken run of record numbers written with a single store, so a record that
  // does not follow the last one, or no longer fits, sends the block out first and starts a new
  // one.
  if (data->writeBehindCount > 0 && (!follows || !room)) {
    const int rc = table4fileWriteOut(data);
    if (rc < 0) return rc;
  }
  if (data->writeBehindCount == 0) data->writeBehindFirst = recordNumber;
  std::memcpy(data->writeBehind + static_cast<size_t>(data->writeBehindCount) * length, table->record, length);
  data->writeBehindCount++;
  // Set although nothing has reached the file yet, so that a later flush knows the header is due.
  data->recordsWritten = true;
  return 0;
}

int table4writeHeaderNow(table4file* data) {
  // Held records go out before the header, and a failure here leaves the header as it was.
  int rc = table4fileWriteOut(data);
  if (rc < 0) return rc;
  rc = table4fileWriteHeader(data);
  if (rc == 0) data->refreshDate = true;
  return rc;
}

// Brings the file's image of the current record into saved, under the record's lock, so that no
// other holder can change it between the read and a following write. Returns at once when there is
// no record or saved already holds it.
int table4secureRecord(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94405);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  const int32_t n = table->recordNumber;
  if (n < 1 || (table->savedValid && table->savedNumber == n)) return 0;
  int rc = table4lockRecord(table, n);
  if (rc != 0) return rc;
  table4file* data = table->dataFile;
  // The record may exist only in the write-behind block, and the read below needs it in the file.
  rc = table4fileWriteOut(data);
  if (rc < 0) return rc;
  rc = table4readRecord(table, n, table->saved);
  if (engine4errorHeld(table->engine)) return table->engine->lastError;
  if (rc != 0) return engine4reportTexts(table->engine, e4read, 94406, table->alias);
  // An unchanged record takes over the memo references just read, which may differ from those in
  // its buffer if the record was rewritten since. A changed record keeps its buffer as it is.
  if (!table->recordChanged) {
    for (int32_t i = 0; i < table->memoCount; i++) {
      const column4* field = table->memos[i].field;
      std::memcpy(table->record + field->offset, table->saved + field->offset, field->length);
    }
  }
  table->savedNumber = n;
  table->savedValid = true;
  return 0;
}

// Writes the record buffer as recordNumber, with -1 for the current record. The order is lock, old
// image, index keys, memo contents, record; each step runs only if those before it returned 0.
int table4write(table4* table, int32_t recordNumber, bool releaseAfter) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94410);
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (recordNumber == -1) recordNumber = table->recordNumber;
  if (recordNumber == 0 || recordNumber < -1) return engine4reportTexts(engine, e4parm, 94411, table->alias);
  if (table->readOnly) return engine4reportTexts(engine, e4write, 94412, table->alias);

  // The lock asked for here must not make the automatic release write
  // this very record again.
  const bool nested = table->writeInProgress;
  table->writeInProgress = true;
  int rc = table4lockRecord(table, recordNumber);
  if (rc == 0) {
    const int32_t count = table4recCount(table);
    // One past the count is allowed only to a handle that holds the count, as for an append: with
    // 10 records, record 11 passes when it is held, otherwise 10 is the highest.
    const int32_t limit = count + (table4holdsCount(table) ? 1 : 0);
    if (count < 0) {
      rc = engine4reportTexts(engine, e4read, 94413, table->alias);
    } else if (table->atEnd || table->recordNumber < 0 || recordNumber > limit) {
      rc = engine4reportTexts(engine, e4write, 94414, table->alias);
    }
  }
  if (rc == 0 && table->memoCount > 0 && recordNumber == table->recordNumber) rc = table4secureRecord(table);
  if (rc == 0) {
    // The old image is fetched before the keys are updated, while the file still has the record as
    // it was.
    rc = table4readSaved(table, recordNumber);
    if (rc == 0) rc = table4keysUpdate(table, recordNumber);
  }
  bool keysChanged = rc == 0;
  // Memo contents come before the record because writing them may put new block numbers into the
  // record buffer.
  if (rc == 0) rc = writeMemos(table);
  if (rc == 0) rc = table4lockRecord(table, recordNumber);
  if (rc == 0) rc = table4storeRecord(table, recordNumber, table->record);
  // Keys already updated are taken back when the memo or record write did not succeed, so that the
  // index does not describe a record that was not stored.
  if (rc != 0 && keysChanged) table4keysUndo(table, recordNumber);
  table->writeInProgress = nested;
  if (rc != 0) return rc;
  table->recordChanged = false;
  // The saved image predates this write, so the next use has to read it again.
  table->savedValid = false;
  table->savedNumber = -1;
  if (releaseAfter) return table4releaseOwn(table);
  return 0;
}

int table4flushRecord(table4* table, bool releaseAfter) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94420);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  // At the end, or with no record or an append in preparation, there is nothing to write: pending
  // changes are dropped, and releaseAfter has no effect.
  if (table->recordNumber < 1 || table->atEnd) {
    table->recordChanged = false;
    table4memosReset(table);
    return 0;
  }
  if (table->recordChanged) {
    const int rc = table4write(table, table->recordNumber, releaseAfter);
    if (rc != 0) return rc;
    // Memo buffers are reset only after the write; resetting them earlier would lose contents not
    // yet stored.
    table4memosReset(table);
    table->savedValid = false;
    return 0;
  }
  table4memosReset(table);
  return releaseAfter ? table4releaseOwn(table) : 0;
}

int table4updateHeader(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94425);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  int rc = table4flushRecord(table, false);
  if (rc < 0) return rc;
  table4file* data = table->dataFile;
  // The header is rewritten only by a handle that holds the count, because otherwise another
  // program could be appending at the same time.
  if (data->recordsWritten && !data->file.readOnly && table4holdsCount(table)) {
    rc = table4writeHeaderNow(data);
    if (rc < 0) return rc;
  }
  return table4keysWriteBack(table);
}

int table4flush(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94430);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  table4file* data = table->dataFile;
  // Later steps still run after a failure, and the first failure is the one returned. Only the
  // header rewrite is skipped then.
  const int written = table4flushRecord(table, false);
  engine4firstFailure failure;
  failure.keep(written);
  failure.keep(table4fileWriteOut(data));
  if (data->file.shareMode == share4exclusive && data->recordsWritten && !data->file.readOnly &&
      !failure.failed())
    failure.keep(table4writeHeaderNow(data));
  // Committing comes after the record, the held block and the header have been handed to the file,
  // so that it covers them all.
  failure.keep(file4commit(&data->file));
  if (data->hasMemo) failure.keep(file4commit(&data->memo.file));
  failure.keep(table4keysCommit(table));
  // The record write's outcome stands unless a step failed.
  return failure.failed() ? failure.code : written;
}

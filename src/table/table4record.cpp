// The record buffer and positioning in record-number order: record counts
// as each handle sees them, reading records (in blocks for files no one
// else writes), and the moves.
#include <cstring>

#include "support/byte4.h"
#include "support/mem4.h"
#include "table/table4internal.h"

namespace {

constexpr uint32_t readAheadBytes = 65536;

void blankBuffer(table4* table) {
  std::memcpy(table->record, table->blankRecord, table->dataFile->recordLength);
}

}  // namespace

int table4leaveRecord(table4* table) {
  if (table->recordChanged) {
    const bool onRecord = table->recordNumber > 0 && !table->atEnd;
    if (onRecord) {
      const int rc = table4flushRecord(table, false);
      if (rc != 0) return rc;  // a refused write keeps the change
    }
    table->recordChanged = false;
  }
  table4memosReset(table);
  return 0;
}

bool table4holdsCount(const table4* table) {
  const table4file* data = table->dataFile;
  return table4fileUnshared(data) || data->fileLockOwner == table->handleId ||
         data->appendLockOwner == table->handleId;
}

int32_t table4recCount(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94101);
  if (engine4errorHeld(table->engine)) return -1;
  table4file* data = table->dataFile;
  if (data->countHeld) {
    table->lastSeenCount = table4holdsCount(table) ? data->heldCount : data->lastReadCount;
    return table->lastSeenCount;
  }
  unsigned char bytes[4];
  if (file4read(&data->file, table4headerCountAt, bytes, 4) != 4) return -1;
  const int32_t count = static_cast<int32_t>(byte4le32(bytes));
  if (count < 0) return -1;
  data->lastReadCount = count;
  if (table4fileUnshared(data) || data->fileLockOwner != 0 || data->appendLockOwner != 0) {
    data->heldCount = count;
    data->countHeld = true;
  }
  table->lastSeenCount = count;
  return count;
}

int32_t table4recNo(const table4* table) { return table != nullptr ? table->recordNumber : -1; }

int table4eof(const table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94102);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  return table->atEnd ? 1 : 0;
}

int table4bof(const table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94103);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  return table->atBeginning ? 1 : 0;
}

char* table4recordBuffer(table4* table) { return table != nullptr ? table->record : nullptr; }

uint32_t table4recordLength(const table4* table) {
  return table != nullptr && table->dataFile != nullptr ? table->dataFile->recordLength : 0;
}

int table4deleted(const table4* table) { return table != nullptr && table->record[0] != ' ' ? 1 : 0; }

int table4exists(table4* table, int32_t recordNumber) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94104);
  if (recordNumber < 1) return 0;
  const table4file* data = table->dataFile;
  const int32_t known = table->lastSeenCount < data->lastReadCount ? table->lastSeenCount : data->lastReadCount;
  if (recordNumber <= known) return 1;
  const int32_t count = table4recCount(table);
  if (count < 0) return engine4reportTexts(table->engine, e4read, 94105, data->file.name);
  return recordNumber <= count ? 1 : 0;
}

void table4fileDropReadAhead(table4file* data) {
  if (data == nullptr) return;
  data->readAheadCount = 0;
  data->prefetchCount = 0;
}

int table4readRecord(table4* table, int32_t recordNumber, char* buffer) {
  table4file* data = table->dataFile;
  const uint32_t length = data->recordLength;
  if (data->writeBehindCount > 0 && table4fileWriteOut(data) < 0) return r4noRecord;
  if (table4fileUnshared(data)) {
    // Nobody else writes the file: records are served from those read ahead
    // out of order, or from a block read ahead, refilled when a scan runs
    // past it.
    if (const char* held = table4fileHeldRecord(data, recordNumber)) {
      std::memcpy(buffer, held, length);
      return 0;
    }
    if (recordNumber >= data->readAheadFirst && recordNumber < data->readAheadFirst + data->readAheadCount) {
      std::memcpy(buffer, data->readAhead + static_cast<size_t>(recordNumber - data->readAheadFirst) * length, length);
      return 0;
    }
    const bool sequential = data->readAheadCount > 0 && recordNumber == data->readAheadFirst + data->readAheadCount;
    const bool nextOfSingle = data->readAheadCount == 0 && data->readAheadFirst > 0 && recordNumber == data->readAheadFirst + 1;
    if ((sequential || nextOfSingle) && length <= readAheadBytes / 2) {
      if (data->readAhead == nullptr) {
        data->readAhead = static_cast<char*>(mem4alloc(table->engine, readAheadBytes));
        data->readAheadSize = data->readAhead != nullptr ? readAheadBytes : 0;
      }
      if (data->readAhead != nullptr) {
        const uint32_t records = data->readAheadSize / length;
        const int32_t got = file4read(&data->file, static_cast<int32_t>(table4recordPosition(data, recordNumber)),
                                      data->readAhead, static_cast<int32_t>(records * length));
        const int32_t whole = got / static_cast<int32_t>(length);
        if (whole > 0) {
          data->readAheadFirst = recordNumber;
          data->readAheadCount = whole;
          std::memcpy(buffer, data->readAhead, length);
          return 0;
        }
      }
    }
    data->readAheadCount = 0;
    data->readAheadFirst = recordNumber;
  }
  const int64_t position = table4recordPosition(data, recordNumber);
  if (position + length > INT32_MAX) return r4noRecord;
  const int32_t got = file4read(&data->file, static_cast<int32_t>(position), buffer, static_cast<int32_t>(length));
  if (got != static_cast<int32_t>(length)) {
    std::memcpy(buffer, table->blankRecord, length);
    return r4noRecord;
  }
  return 0;
}

int table4goRecord(table4* table, int32_t recordNumber, bool quiet) {
  engine4* engine = table->engine;
  int exists = recordNumber > 0 ? table4exists(table, recordNumber) : 0;
  if (exists < 0) return exists;
  bool lockedHere = false;
  if (exists == 1) {
    const int locked = table4lockForRead(table, recordNumber, &lockedHere);
    if (locked != 0) return locked;
  }
  if (exists == 1 && table4readRecord(table, recordNumber, table->record) != 0) {
    if (lockedHere) table4unlockRecord(table, recordNumber);
    if (engine4errorHeld(engine)) return engine->lastError;
    exists = 0;
  }
  if (exists == 0) {
    table->recordNumber = -1;
    blankBuffer(table);
    if (quiet || !engine->reportGoPastEnd) return r4noRecord;
    return recordNumber > 0 ? engine4reportTexts(engine, e4read, 94106, table->alias)
                            : engine4reportTexts(engine, e4read, 94107, table->dataFile->file.name);
  }
  table->recordNumber = recordNumber;
  table->atBeginning = false;
  table->atEnd = false;
  if (table4isLocked(table, recordNumber)) {
    std::memcpy(table->saved, table->record, table->dataFile->recordLength);
    table->savedNumber = recordNumber;
    table->savedValid = true;
  } else {
    table->savedValid = false;
  }
  return 0;
}

namespace {

// Leaves the current record and goes to recordNumber (quiet: see table4goRecord).
int leaveAndGo(table4* table, int32_t recordNumber, bool quiet) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94110);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  const int rc = table4leaveRecord(table);
  if (rc != 0) return rc;
  return table4goRecord(table, recordNumber, quiet);
}

}  // namespace

int table4go(table4* table, int32_t recordNumber) { return leaveAndGo(table, recordNumber, false); }

int table4goQuiet(table4* table, int32_t recordNumber) { return leaveAndGo(table, recordNumber, true); }

int table4goEnd(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94111);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  const int rc = table4leaveRecord(table);
  if (rc != 0) return rc;
  const int32_t count = table4recCount(table);
  if (count < 0) return -1;
  table->recordNumber = count + 1;
  table->atEnd = true;
  if (count == 0) table->atBeginning = true;
  blankBuffer(table);
  return r4eof;
}

int table4goBeforeFirst(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94119);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  const int rc = table4leaveRecord(table);
  if (rc != 0) return rc;
  table->recordNumber = -1;
  table->atBeginning = true;
  table->atEnd = false;
  table->savedValid = false;
  blankBuffer(table);
  return 0;
}

// With a selected tag the moves follow its order (table4tagorder.cpp).
int table4top(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94112);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  if (table4tagOrder(table)) return table4tagTop(table);
  int rc = table4leaveRecord(table);
  if (rc != 0) return rc;
  const int32_t count = table4recCount(table);
  if (count < 0) return -1;
  if (count > 0) {
    rc = table4goRecord(table, 1, true);
    if (rc != r4noRecord) return rc;
  }
  table->atBeginning = true;
  return table4goEnd(table);
}

int table4bottom(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94113);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  if (table4tagOrder(table)) return table4tagBottom(table);
  int rc = table4leaveRecord(table);
  if (rc != 0) return rc;
  const int32_t count = table4recCount(table);
  if (count < 0) return -1;
  if (count > 0) return table4goRecord(table, count, false);
  table->atBeginning = true;
  return table4goEnd(table);
}

int table4skip(table4* table, int32_t count) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94114);
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (table->recordNumber < 1) {
    return engine->reportSkipWithoutRecord ? engine4reportTexts(engine, e4noRecordMove, 94115, table->alias)
                                           : e4noRecordMove;
  }
  if (table4tagOrder(table)) return table4tagSkip(table, count);
  table->atBeginning = false;
  const int32_t records = table4recCount(table);
  if (records < 0) return -1;
  if (records == 0) {
    const int rc = table4goEnd(table);
    if (rc < 0) return rc;
    table->atBeginning = true;
    return count < 0 ? r4bof : r4eof;
  }
  const int64_t target = static_cast<int64_t>(table->recordNumber) + count;
  if (target > records) return table4goEnd(table);
  int rc = table4leaveRecord(table);
  if (rc != 0) return rc;
  if (target >= 1) {
    rc = table4goRecord(table, static_cast<int32_t>(target), true);
    return rc == r4noRecord ? table4goEnd(table) : rc;
  }
  rc = table4goRecord(table, 1, true);
  if (rc == r4noRecord) return table4goEnd(table);
  if (rc < 0) return rc;
  table->atBeginning = true;
  return r4bof;
}

int table4blank(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94116);
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (engine->requireLockToEdit && table->recordNumber > 0 && !table4isLocked(table, table->recordNumber))
    return engine4reportTexts(engine, e4lock, 94117, table->alias);
  blankBuffer(table);
  table->recordChanged = true;
  return 0;
}

int table4readSaved(table4* table, int32_t recordNumber) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94118);
  if (engine4errorHeld(table->engine)) return -1;
  const uint32_t length = table->dataFile->recordLength;
  if (recordNumber <= 0) {
    std::memcpy(table->saved, table->blankRecord, length);
    table->savedNumber = recordNumber;
    return 0;
  }
  if (table->savedNumber == recordNumber) return 0;
  table4readRecord(table, recordNumber, table->saved);
  table->savedNumber = recordNumber;
  return engine4errorHeld(table->engine) ? -1 : 0;
}

void table4blankInto(const table4* table, char* buffer) {
  const uint32_t length = table->dataFile->recordLength;
  std::memset(buffer, ' ', length);
  for (int32_t i = 0; i < table->columnCount; i++) {
    const column4* c = &table->columns[i];
    if (column4storedBinary(c)) std::memset(buffer + c->offset, 0, c->length);
  }
  buffer[length] = '\0';
}

bool column4storedBinary(const column4* field) {
  if (field->storage != column4text) return true;
  if (field->table->dataFile->version != table4versionFormat30) return false;
  switch (field->type) {
    case 'B': case 'I': case 'T': case 'Y': case '0':
      return true;
    default:
      return false;
  }
}

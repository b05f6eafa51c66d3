// Deletion marks, packing (removing marked records), zapping (removing a
// range of records), rebuilding the indexes afterwards, and compacting the
// memo file with the records' references.
#include <cstring>

#include "support/byte4.h"
#include "support/mem4.h"
#include "table/table4journal.h"
#include "table/table4internal.h"
#include "table/table4writeinternal.h"

namespace {

int markRecord(table4* table, char mark, int site) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, site);
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (table->record[0] == mark) return 0;
  if (table4editNeedsLock(table))
    return engine4reportTexts(engine, e4lock, site + 1, table->alias);
  table->record[0] = mark;
  table->recordChanged = true;
  return 0;
}

// Removes records from the file: records readFrom to count are read in
// order and those keep() accepts go to record target on; with leadingStay
// the records before the first one keep() refuses stay where they are (a
// pack), else the copy starts at target at once (a zap). *newCount is the
// count afterwards.
//
// The records that move are written to the journal first and the journal
// is flushed to disk; only then are they copied into the table file, the
// count lowered and the file cut. A kill at any moment leaves either the
// table as it was (no journal, or one that does not check out) or a journal
// whose copy the next open of the table does again. On success the journal
// is left open for the caller to remove once the indexes are rebuilt. When nothing moves and
// the count stays, only the end mark and the length are set.
template <typename Keep>
int removeRecords(table4* table, int32_t readFrom, int32_t count, int32_t target, bool leadingStay, Keep keep,
                  int32_t* newCount, table4journal& journal, int memorySite) {
  engine4* engine = table->engine;
  table4file* data = table->dataFile;
  const uint32_t length = data->recordLength;
  // The copy buffers: from copyBufferSize down in steps of 2048 while above
  // the record length, else none (the copy then goes unbuffered).
  file4copyBuffers buffers;
  file4copyBuffersTake(&buffers, engine, engine->copyBufferSize, static_cast<int32_t>(length) + 1, 2048);
  char* work = static_cast<char*>(mem4alloc(engine, length));
  if (work == nullptr) return engine4reportTexts(engine, e4memory, memorySite, table->alias);
  file4seqReader reader;
  int rc = file4seqReaderInit(&reader, &data->file, static_cast<int32_t>(table4recordPosition(data, readFrom)),
                              buffers.read, buffers.read ? buffers.size : 1);
  bool moving = !leadingStay;
  if (rc == 0 && moving) rc = table4journalCreate(&journal, engine, data->file.name);
  int32_t staged = 0;
  for (int32_t n = readFrom; rc == 0 && n <= count; n++) {
    rc = file4seqReadAll(&reader, work, static_cast<int32_t>(length));
    if (rc != 0) break;
    if (!moving) {
      if (keep(work)) {
        target++;
        continue;
      }
      moving = true;
      rc = table4journalCreate(&journal, engine, data->file.name);
      continue;
    }
    if (keep(work)) {
      rc = table4journalPut(&journal, work, static_cast<int32_t>(length));
      staged++;
    }
  }
  mem4free(work);
  *newCount = moving ? target - 1 + staged : count;
  if (rc == 0 && !moving) {
    // Nothing moves: the end mark and the length are made right.
    const char endMark = static_cast<char>(table4fileEndMark);
    const int64_t end = table4recordPosition(data, count + 1);
    rc = end + 1 > INT32_MAX ? engine4reportTexts(engine, e4lengthSet, 94600, table->alias)
                             : file4store(&data->file, static_cast<int32_t>(end), &endMark, 1);
    if (rc == 0) rc = file4resize(&data->file, static_cast<int32_t>(end + 1));
    return rc < 0 ? -1 : 0;
  }
  table4journalState state;
  state.kind = table4journalRecords;
  state.headerLength = data->headerLength;
  state.recordLength = length;
  state.firstRecord = target;
  state.stagedCount = staged;
  state.newCount = *newCount;
  if (rc == 0) rc = table4journalCommit(&journal, &state);
  if (rc != 0) {
    // Nothing has changed in the table yet.
    table4journalRemove(&journal);
    return rc < 0 ? -1 : rc;
  }
  rc = table4journalApplyRecords(engine, &data->file, &journal.file, state);
  if (rc != 0) {
    // The journal stays: the next open (or pack) of the table finishes it.
    table4journalClose(&journal);
    return -1;
  }
  return 0;
}

// After the copy: the count and the handle's position.
int afterCopy(table4* table, int32_t count) {
  table4file* data = table->dataFile;
  data->heldCount = count;
  data->countHeld = true;
  data->lastReadCount = count;
  data->recordsWritten = true;
  table->lastSeenCount = count;
  table4fileDropReadAhead(data);
  table->recordNumber = -1;
  table->savedValid = false;
  table->savedNumber = -1;
  table->recordChanged = false;
  std::memcpy(table->record, table->blankRecord, data->recordLength);
  table4memosReset(table);
  table->atBeginning = table->atEnd = count == 0;
  return 0;
}

// Finishes or undoes what a process that died left in the journal beside
// the table (the caller holds the file lock); the count is read again
// when records were moved.
int recoverLeftover(table4* table) {
  table4file* data = table->dataFile;
  bool moved = false;
  const int rc = table4journalRecover(table->engine, &data->file, data->hasMemo ? &data->memo : nullptr, &moved);
  if (rc != 0) return rc;
  if (moved) {
    data->countHeld = false;
    table4fileDropReadAhead(data);
  }
  return 0;
}

// The steps pack, zap and compaction begin with: everything locked, the
// pending record and the header written, a journal left over finished,
// the count in hand. Records that are to move need indexes that can be
// rebuilt (moveRecords), else nothing is done (-1090).
int prepareRemoval(table4* table, int32_t* count, int site, bool moveRecords = true) {
  if (table->readOnly) return engine4reportTexts(table->engine, e4write, site, table->alias);
  if (moveRecords && !table4keysRebuildable(table))
    return engine4reportTexts(table->engine, e4notSupported, site, table->alias);
  int rc = table4lockAll(table);
  if (rc != 0) return rc;
  rc = table4updateHeader(table);
  if (rc < 0) return rc;
  rc = table4lockFile(table);
  if (rc != 0) return rc;
  rc = table4fileWriteOut(table->dataFile);
  if (rc < 0) return rc;
  rc = recoverLeftover(table);
  if (rc != 0) return rc;
  *count = table4recCount(table);
  if (*count < 0) return engine4reportTexts(table->engine, e4read, site + 1, table->alias);
  return 0;
}

// Rebuilds the indexes, then writes the header; the first failure wins.
// The journal of the records moved goes last, so that an open after a
// kill before then moves them again and rebuilds the indexes.
int finishRemoval(table4* table, int result, table4journal& journal) {
  const int rebuilt = table4reindex(table);
  if (result == 0) result = rebuilt;
  const int header = table4writeHeaderNow(table->dataFile);
  if (result == 0) result = header;
  if (result == 0) result = file4commit(&table->dataFile->file);
  if (result == 0) {
    result = table4journalRemove(&journal);
  } else {
    table4journalClose(&journal);
  }
  return result;
}

// The records' side of memo compaction.
struct compactContext {
  table4* table;
  table4journalField* fields;   // the memo fields' places
  table4journal journal;
};

int readAllReferences(void* context, int32_t* refs) {
  auto* c = static_cast<compactContext*>(context);
  table4* table = c->table;
  table4file* data = table->dataFile;
  return table4journalReadReferences(table->engine, &data->file, data->headerLength, data->recordLength,
                                     table->lastSeenCount, c->fields, table->memoCount, refs);
}

int writeAllReferences(void* context, const int32_t* refs) {
  auto* c = static_cast<compactContext*>(context);
  table4* table = c->table;
  table4file* data = table->dataFile;
  const int rc = table4journalPatchReferences(table->engine, &data->file, data->headerLength, data->recordLength,
                                              table->lastSeenCount, c->fields, table->memoCount, refs);
  table4fileDropReadAhead(data);
  data->recordsWritten = true;
  return rc;
}

// Keeps the journal of the compaction (see memo4refs::journal).
int journalCompaction(void* context, int stage, const memo4compactPlan* plan, const int32_t* highRefs) {
  auto* c = static_cast<compactContext*>(context);
  table4* table = c->table;
  table4file* data = table->dataFile;
  if (stage == 0) return table4journalRemove(&c->journal);
  int rc = 0;
  if (stage == 1) {
    rc = table4journalCreate(&c->journal, table->engine, data->file.name);
  } else if (stage == 2) {
    for (int32_t i = 0; rc == 0 && i < table->memoCount; i++) {
      unsigned char place[8];
      byte4putLe32(place, c->fields[i].offset);
      byte4putLe32(place + 4, c->fields[i].length);
      rc = table4journalPut(&c->journal, place, 8);
    }
    const size_t slots = static_cast<size_t>(table->lastSeenCount) * static_cast<size_t>(table->memoCount);
    unsigned char chunk[4096];
    for (size_t i = 0; rc == 0 && i < slots;) {
      size_t n = 0;
      for (; n < sizeof chunk / 4 && i < slots; ++n, ++i)
        byte4putLe32(chunk + 4 * n, static_cast<uint32_t>(highRefs[i]));
      rc = table4journalPut(&c->journal, chunk, static_cast<int32_t>(4 * n));
    }
  }
  if (rc != 0) return rc < 0 ? rc : -1;
  table4journalState state;
  state.kind = stage == 1 ? table4journalMemoUndo : stage == 2 ? table4journalMemoRedo : table4journalMemoCut;
  state.headerLength = data->headerLength;
  state.recordLength = data->recordLength;
  state.recordCount = table->lastSeenCount;
  state.fieldCount = table->memoCount;
  state.plan = *plan;
  return table4journalCommit(&c->journal, &state);
}

}  // namespace

int table4delete(table4* table) { return markRecord(table, '*', 94620); }
int table4recall(table4* table) { return markRecord(table, ' ', 94622); }

int table4pack(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94630);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  int32_t count = 0;
  int rc = prepareRemoval(table, &count, 94631);
  if (rc != 0) return rc;
  int32_t kept = 0;
  table4journal journal;
  rc = removeRecords(
      table, 1, count, 1, true, [](const char* record) { return record[0] == ' '; }, &kept, journal, 94633);
  if (rc != 0) return rc;
  rc = afterCopy(table, kept);
  return finishRemoval(table, rc, journal);
}

int table4zap(table4* table, int32_t first, int32_t last) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94640);
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (last < first) return 0;
  if (first < 1 || last < 1) return engine4reportTexts(engine, e4parm, 94641, table->alias);
  int32_t count = 0;
  int rc = prepareRemoval(table, &count, 94642);
  if (rc != 0) return rc;
  table4journal journal;
  if (count < first) {
    rc = afterCopy(table, count);
    return finishRemoval(table, rc, journal);
  }
  if (last > count) last = count;
  int32_t kept = 0;
  rc = removeRecords(table, last + 1, count, first, false, [](const char*) { return true; }, &kept, journal, 94644);
  if (rc != 0) return rc;
  rc = afterCopy(table, kept);
  return finishRemoval(table, rc, journal);
}

int table4reindex(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94650);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  const int rc = table4flushRecord(table, false);
  if (rc < 0) return rc;
  if (table->readOnly) return engine4reportTexts(table->engine, e4write, 94651, table->alias);
  return table4keysRebuild(table);
}

int table4memoCompact(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94660);
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  table4file* data = table->dataFile;
  if (!data->hasMemo || table->memoCount == 0) return 0;
  int32_t count = 0;
  int rc = prepareRemoval(table, &count, 94661, false);
  if (rc != 0) return rc;
  table->lastSeenCount = count;
  compactContext context{table,
                         static_cast<table4journalField*>(
                             mem4alloc(engine, sizeof(table4journalField) * static_cast<size_t>(table->memoCount))),
                         {}};
  if (context.fields == nullptr) return engine4reportTexts(engine, e4memory, 94663, table->alias);
  for (int32_t i = 0; i < table->memoCount; i++)
    context.fields[i] = {table->memos[i].field->offset, table->memos[i].field->length};
  memo4refs refs;
  refs.context = &context;
  refs.recordCount = count;
  refs.fieldCount = table->memoCount;
  refs.readAll = readAllReferences;
  refs.writeAll = writeAllReferences;
  refs.journal = journalCompaction;
  rc = memo4fileCompact(&data->memo, &refs);
  table4journalClose(&context.journal);
  mem4free(context.fields);
  // The references were rewritten in the file: the buffer reads them again.
  table->savedValid = false;
  table->savedNumber = -1;
  if (table->recordNumber > 0 && !table->atEnd) {
    const int r = table4readRecord(table, table->recordNumber, table->record);
    if (r != 0 && rc == 0) rc = engine->lastError < 0 ? engine->lastError : e4read;
  }
  table4memosReset(table);
  const int header = table4writeHeaderNow(data);
  return rc != 0 ? rc : header;
}

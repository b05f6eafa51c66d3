// Deletion marks, packing (removing marked records), zapping (removing a
// range of records), rebuilding the indexes afterwards, and compacting the
// memo file with the records' references.
#include <cstring>

#include "support/mem4.h"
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

// The copy buffers of pack and zap: two of the largest size from
// copyBufferSize down in steps of 2048 that can be had and exceeds the
// record length, or none (the copy then goes unbuffered).
struct copyBuffers {
  char* read = nullptr;
  char* write = nullptr;
  int32_t size = 0;
  ~copyBuffers() {
    mem4free(read);
    mem4free(write);
  }
};

void chooseBuffers(engine4* engine, uint32_t recordLength, copyBuffers& buffers) {
  for (int32_t size = engine->copyBufferSize; size > static_cast<int32_t>(recordLength); size -= 2048) {
    buffers.read = static_cast<char*>(mem4alloc(engine, static_cast<size_t>(size)));
    buffers.write = buffers.read != nullptr ? static_cast<char*>(mem4alloc(engine, static_cast<size_t>(size))) : nullptr;
    if (buffers.write != nullptr) {
      buffers.size = size;
      return;
    }
    mem4free(buffers.read);
    buffers.read = nullptr;
  }
}

// Copies records from readFrom to writeTo (record numbers), keeping those
// keep() accepts, then the end mark; *kept receives the number written.
template <typename Keep>
int copyRecords(table4* table, int32_t readFrom, int32_t last, int32_t writeTo, Keep keep, int32_t* kept,
                int memorySite) {
  engine4* engine = table->engine;
  table4file* data = table->dataFile;
  const uint32_t length = data->recordLength;
  copyBuffers buffers;
  chooseBuffers(engine, length, buffers);
  char* work = static_cast<char*>(mem4alloc(engine, length));
  if (work == nullptr) return engine4reportTexts(engine, e4memory, memorySite, table->alias);
  const auto offsetOf = [&](int32_t n) { return static_cast<int32_t>(table4recordPosition(data, n)); };
  file4seqReader reader;
  file4seqWriter writer;
  int rc = file4seqReaderInit(&reader, &data->file, offsetOf(readFrom), buffers.read, buffers.read ? buffers.size : 1);
  if (rc == 0)
    rc = file4seqWriterInit(&writer, &data->file, offsetOf(writeTo), buffers.write, buffers.write ? buffers.size : 1);
  int32_t written = 0;
  for (int32_t n = readFrom; rc == 0 && n <= last; n++) {
    rc = file4seqReadAll(&reader, work, static_cast<int32_t>(length));
    if (rc == 0 && keep(work)) {
      rc = file4seqPut(&writer, work, static_cast<int32_t>(length));
      written++;
    }
  }
  const char endMark = 0x1A;
  if (rc == 0) rc = file4seqPut(&writer, &endMark, 1);
  if (rc == 0) rc = file4seqPutFlush(&writer);
  mem4free(work);
  *kept = written;
  return rc < 0 ? -1 : 0;
}

// After the copy: count, length and the handle's position.
int afterCopy(table4* table, int32_t count, bool setLength) {
  table4file* data = table->dataFile;
  data->heldCount = count;
  data->countHeld = true;
  data->lastReadCount = count;
  data->recordsWritten = true;
  table->lastSeenCount = count;
  table4fileDropReadAhead(data);
  const int64_t length = table4recordPosition(data, count + 1) + 1;  // the end mark follows
  int rc = 0;
  if (setLength) {
    rc = length > INT32_MAX ? engine4reportTexts(table->engine, e4lengthSet, 94600, table->alias)
                            : file4resize(&data->file, static_cast<int32_t>(length));
  }
  table->recordNumber = -1;
  table->savedValid = false;
  table->savedNumber = -1;
  table->recordChanged = false;
  std::memcpy(table->record, table->blankRecord, data->recordLength);
  table4memosReset(table);
  table->atBeginning = table->atEnd = count == 0;
  return rc;
}

// The steps pack and zap begin with: everything locked, the pending record
// and the header written, the count in hand.
int prepareRemoval(table4* table, int32_t* count, int site) {
  if (table->readOnly) return engine4reportTexts(table->engine, e4write, site, table->alias);
  int rc = table4lockAll(table);
  if (rc != 0) return rc;
  rc = table4updateHeader(table);
  if (rc < 0) return rc;
  rc = table4lockFile(table);
  if (rc != 0) return rc;
  rc = table4fileWriteOut(table->dataFile);
  if (rc < 0) return rc;
  *count = table4recCount(table);
  if (*count < 0) return engine4reportTexts(table->engine, e4read, site + 1, table->alias);
  return 0;
}

// Rebuilds the indexes, then writes the header; the first failure wins.
int finishRemoval(table4* table, int result) {
  const int rebuilt = table4reindex(table);
  if (result == 0) result = rebuilt;
  const int header = table4writeHeaderNow(table->dataFile);
  return result != 0 ? result : header;
}

struct compactContext {
  table4* table;
  char* work;
};

int readReferences(void* context, int32_t record, int32_t* blocks) {
  auto* c = static_cast<compactContext*>(context);
  table4* table = c->table;
  if (table4readRecord(table, record, c->work) != 0) return engine4reportTexts(table->engine, e4read, 94610, table->alias);
  for (int32_t i = 0; i < table->memoCount; i++) {
    const column4* field = table->memos[i].field;
    const int32_t block = table4getReference(field, c->work);
    blocks[i] = block > 0 ? block : 0;
  }
  return 0;
}

int writeReferences(void* context, int32_t record, const int32_t* blocks) {
  auto* c = static_cast<compactContext*>(context);
  table4* table = c->table;
  if (table4readRecord(table, record, c->work) != 0) return engine4reportTexts(table->engine, e4read, 94611, table->alias);
  for (int32_t i = 0; i < table->memoCount; i++) table4putReference(table->memos[i].field, c->work, blocks[i]);
  return table4storeRecord(table, record, c->work);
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
  rc = copyRecords(table, 1, count, 1, [](const char* record) { return record[0] == ' '; }, &kept, 94633);
  if (rc != 0) return rc;
  rc = afterCopy(table, kept, true);
  return finishRemoval(table, rc);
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
  if (count < first) {
    rc = afterCopy(table, count, false);
    return finishRemoval(table, rc);
  }
  if (last > count) last = count;
  int32_t moved = 0;
  rc = copyRecords(table, last + 1, count, first, [](const char*) { return true; }, &moved, 94644);
  if (rc != 0) return rc;
  rc = afterCopy(table, count - (last - first + 1), true);
  return finishRemoval(table, rc);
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
  int rc = prepareRemoval(table, &count, 94661);
  if (rc != 0) return rc;
  compactContext context{table, static_cast<char*>(mem4alloc(engine, data->recordLength))};
  if (context.work == nullptr) return engine4reportTexts(engine, e4memory, 94663, table->alias);
  memo4refs refs;
  refs.context = &context;
  refs.recordCount = count;
  refs.fieldCount = table->memoCount;
  refs.read = readReferences;
  refs.write = writeReferences;
  rc = memo4fileCompact(&data->memo, &refs);
  mem4free(context.work);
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

// Building the trees of an index file from the table's records: every tag's
// keys computed in one pass over the records and fed to its own sorter,
// then the whole file written bottom-up into a scratch file beside it that
// replaces the index file's content. Rebuilding, and the rebuild the table
// layer asks for after pack, zap and reindex.
#include <algorithm>
#include <cstring>
#include <new>

#include "expr/expr4.h"
#include "expr/key4.h"
#include "file/sorter4.h"
#include "index/index4build.h"
#include "index/index4internal.h"
#include "index/index4write.h"
#include "support/mem4.h"
#include "support/path4.h"
#include "table/table4.h"
#include "table/table4internal.h"

namespace {

int noKeysFrom(void*, unsigned char*, uint32_t*) { return 0; }

// One tag being built: its sorter and the last key handed to the writer.
struct feed {
  indexTag4* tag;
  sorter4 sorter;
  bool unique;
  bool skipNulls;          // candidate tags leave records with null keys out
  bool hasPrevious;
  expression4fieldKey field;  // keys made from one field of the record, when they can be
  char fieldKey[key4doubleLength];  // a key made from the field
  int failure;             // a failure before the keys: answered at once
  unsigned char previous[index4keyLengthMax];
};

// Hands the tag's sorted keys to the writer, applying the unique mode to
// equal keys: 1 with a key, 0 at the end, 20 or -340 for a refused
// duplicate, or the sorter's error.
int nextKey(void* context, unsigned char* key, uint32_t* record) {
  auto* f = static_cast<feed*>(context);
  indexTag4* tag = f->tag;
  const size_t length = static_cast<size_t>(tag->keyLength);
  if (f->failure != 0) return f->failure;
  for (;;) {
    int32_t number = 0;
    const char* sorted = nullptr;
    const int rc = sorter4next(&f->sorter, &number, &sorted, nullptr);
    if (rc == 1) return 0;
    if (rc != 0) return rc < 0 ? rc : e4index;
    if (f->unique && f->hasPrevious && std::memcmp(sorted, f->previous, length) == 0) {
      const int mode = indexTag4uniqueMode(tag);
      if (mode == e4unique || mode == -360) return engine4reportTexts(tag->engine, e4unique, 96801, tag->name);
      if (mode == 15 || mode == r4uniqueRefused) return r4uniqueRefused;
      continue;
    }
    if (f->unique) std::memcpy(f->previous, sorted, length);
    f->hasPrevious = true;
    mem4copySmall(key, sorted, length);
    *record = static_cast<uint32_t>(number);
    return 1;
  }
}

// Reads the records 1..count in order through a sequential reader into the
// handle's record buffer and adds each tag's key: 0 or a negative code.
int feedRecords(table4* table, feed* feeds, int count, int32_t records) {
  engine4* engine = table->engine;
  table4file* data = table->dataFile;
  if (records == 0) return 0;
  // The largest buffer a sequential reader takes.
  const int32_t size = 63 * 1024;
  char* buffer = static_cast<char*>(mem4alloc(engine, static_cast<size_t>(size)));
  if (buffer == nullptr) return engine4report(engine, e4memory, 96810);
  file4seqReader reader;
  int rc = file4seqReaderInit(&reader, &data->file, static_cast<int32_t>(table4recordPosition(data, 1)), buffer, size);
  const int32_t length = static_cast<int32_t>(data->recordLength);
  for (int32_t r = 1; rc == 0 && r <= records; r++) {
    rc = file4seqReadAll(&reader, table->record, length);
    if (rc != 0) break;
    table->recordNumber = r;
    for (int i = 0; rc == 0 && i < count; i++) {
      indexTag4* tag = feeds[i].tag;
      // A candidate tag's keys carry no null marker: its null values get no key.
      if (feeds[i].skipNulls && expression4nullable(tag->expression, 1) != 0) continue;
      if (tag->filter != nullptr) {
        const int keep = expression4true(tag->filter);
        if (keep < 0) rc = engine->lastError < 0 ? engine->lastError : keep;
        if (keep <= 0) continue;
      }
      const char* key = nullptr;
      int got = tag->keyLength;
      if (feeds[i].field.kind != expression4fieldKeyKind::none)
        key = expression4fieldKeyMake(feeds[i].field, table->record, feeds[i].fieldKey);
      else
        got = indexTag4keyFromRecord(tag, &key);
      if (got < 0) {
        rc = got;
      } else if (got != tag->keyLength) {
        rc = engine4reportTexts(engine, e4index, 96811, tag->name);
      } else {
        rc = sorter4add(&feeds[i].sorter, r, key, nullptr);
      }
    }
  }
  mem4free(buffer);
  if (rc > 0) rc = engine4reportTexts(engine, e4read, 96812, table->alias);
  return rc;
}

// The memory all the sorters of one build share, and the most one
// sorter's blocks take. A sorter with blocks of b bytes holds about 8 b
// bytes with keys of 20 bytes: b for the pointer array, 4 b for the pairs
// its sort orders, 3 b for the entries.
constexpr int64_t buildSortMemory = 8 * 1024 * 1024;
constexpr int32_t buildSortBlockMost = 512 * 1024;

// The block size of each of count sorters: their share of the build's
// memory, never below the engine's sortBufferSize.
int32_t sortBufferFor(const engine4* engine, int count) {
  const int64_t share = buildSortMemory / 8 / (count > 0 ? count : 1);
  return static_cast<int32_t>(std::max<int64_t>(engine->sortBufferSize, std::min<int64_t>(share, buildSortBlockMost)));
}

// Sets up a feed per tag and fills the sorters: 0 or a negative code.
int prepareFeeds(index4file* file, table4* table, feed* feeds, int count, int32_t records) {
  int i = 0;
  for (chain4node* n = chain4first(file->tags); n != nullptr; n = chain4next(file->tags, n), i++) {
    auto* tag = reinterpret_cast<indexTag4*>(n);
    indexTag4release(tag);
    feed& f = feeds[i];
    f.tag = tag;
    const uint8_t options = tag->header.options;
    f.unique = (options & (index4optUnique | index4optCandidate)) != 0;
    f.skipNulls = (options & index4optCandidate) != 0;
  }
  int rc = 0;
  for (i = 0; rc == 0 && i < count; i++) {
    indexTag4* tag = feeds[i].tag;
    rc = expression4bind(tag->expression, table);
    if (rc == 0 && tag->filter != nullptr) rc = expression4bind(tag->filter, table);
    feeds[i].field = expression4fieldKey{expression4fieldKeyKind::none, 0, 0};
    if (rc == 0 && expression4keyLength(tag->expression) == tag->keyLength)
      feeds[i].field = expression4fieldKeyOf(tag->expression, tag);
    if (rc == 0) rc = sorter4beginSized(&feeds[i].sorter, table->engine, tag->keyLength, 0, sortBufferFor(table->engine, count));
  }
  if (rc > 0) rc = e4index;
  if (rc == 0) rc = feedRecords(table, feeds, count, records);
  for (i = 0; rc == 0 && i < count; i++) rc = sorter4finishInput(&feeds[i].sorter);
  return rc;
}

// After the content changed: the tags read their new headers, nothing
// cached survives. 0 or -310.
int reloadHeaders(index4file* file) {
  const int32_t size = file4size(&file->file);
  file->end = size > 0 ? size - size % index4blockSize : 0;
  // The cache of an exclusive file is sized again for the new length.
  index4cacheFree(file);
  index4cacheStart(file);
  file->freeHead = 0;
  // Nothing of the maintenance before the rebuild is left to write back.
  file->changed = false;
  int i = 0;
  for (chain4node* n = chain4first(file->tags); n != nullptr; n = chain4next(file->tags, n), i++) {
    auto* tag = reinterpret_cast<indexTag4*>(n);
    indexTag4release(tag);
    tag->rootChanged = false;
    tag->changeRecord = 0;
    tag->headerOffset = index4tagHeaderOffset(i);
    unsigned char block[index4blockSize];
    if (file4read(&file->file, tag->headerOffset, block, index4blockSize) != index4blockSize)
      return engine4reportTexts(file->engine, e4index, 96820, file->file.name);
    index4headerDecode(block, &tag->header);
  }
  unsigned char head[index4blockSize];
  if (file4read(&file->file, 0, head, index4blockSize) == index4blockSize) {
    index4header h;
    index4headerDecode(head, &h);
    file->version = h.version;
  }
  return 0;
}

// Writes the built file into a scratch file beside the index and gives its
// content to the index file: 0, the condition or the first error.
int writeBuilt(index4file* file, feed* feeds, int count, int32_t records) {
  index4tagSource sources[index4tagsMax];
  for (int i = 0; i < count; i++) {
    index4tagSourceOf(feeds[i].tag, &sources[i]);
    sources[i].recordCount = records;
    sources[i].next = nextKey;
    sources[i].context = &feeds[i];
  }
  bool replaced = false;
  const int rc = index4fileReplace(file, sources, count, &replaced);
  if (!replaced) return rc;
  engine4* engine = file->engine;
  const int held = index4errorSetAside(engine);
  const int reloaded = reloadHeaders(file);
  index4errorRestore(engine, held);
  return rc != 0 ? rc : reloaded;
}

}  // namespace

void index4tagSourceOf(const indexTag4* tag, index4tagSource* s) {
  *s = index4tagSource{};
  s->name = tag->name;
  s->expression = expression4source(tag->expression);
  s->filter = tag->filter != nullptr ? expression4source(tag->filter) : nullptr;
  s->options = static_cast<uint8_t>(tag->header.options & (index4optUnique | index4optCandidate));
  s->descending = tag->header.descending != 0;
  s->collation = tag->header.collation;
  s->keyLength = tag->keyLength;
  s->pad = tag->pad;
  s->next = noKeysFrom;
}

int index4fileReplace(index4file* file, const index4tagSource* sources, int count, bool* replaced) {
  engine4* engine = file->engine;
  *replaced = false;
  char directory[path4size];
  if (path4directory(directory, sizeof directory, file->file.name) < 0)
    return engine4reportTexts(engine, e4parm, 96830, file->file.name);
  file4 scratch{};
  // Temporary files are made exclusively.
  int rc = file4tempMakeIn(&scratch, engine, directory, true);
  if (rc != 0) return rc < 0 ? rc : e4create;
  bool whole = false;
  const int built = index4writeTo(engine, &scratch, sources, count, file->version + 1, &whole);
  if (!whole) {
    file4release(&scratch);
    return built < 0 ? built : e4write;
  }
  // A failed swap reports its own error; the index file keeps what it had
  // unless the move went through and the reopen failed.
  const int held = index4errorSetAside(engine);
  // A shared file is written over in place: the mark names the scratch file
  // until the copy is done, so that a copy cut short is done again (and the
  // tags rebuilt) at the next open.
  const bool copied = file->file.shareMode == share4shared;
  int swapped = copied ? index4markCopyBegin(file, &scratch) : 0;
  if (swapped == 0) swapped = file4swapContent(&file->file, &scratch);
  *replaced = swapped == 0;
  if (swapped != 0) {
    // A scratch file the mark names stays for the next open.
    if (copied && file->markOnDisk == index4markCopy) scratch.deleteOnClose = 0;
    if (file4isOpen(&scratch)) file4release(&scratch);
    rc = engine->lastError < 0 ? engine->lastError : e4write;
  } else {
    swapped = index4markRebuilt(file);
    if (swapped != 0) rc = swapped;
  }
  index4errorRestore(engine, held);
  return swapped != 0 ? rc : built;
}

int index4buildFile(index4file* file, table4* table) {
  if (file == nullptr || table == nullptr) return engine4report(nullptr, e4parmNull, 96840);
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  const int count = file->tags.count;
  if (count > index4tagsMax) return engine4reportTexts(engine, e4index, 96841, file->file.name);
  int rc = table4fileWriteOut(table->dataFile);
  if (rc < 0) return rc;
  const int32_t records = table4recCount(table);
  if (records < 0) return engine4reportTexts(engine, e4read, 96842, table->alias);
  auto* feeds = static_cast<feed*>(mem4alloc(engine, sizeof(feed) * (count > 0 ? count : 1)));
  if (feeds == nullptr) return engine4report(engine, e4memory, 96843);
  for (int i = 0; i < count; i++) new (&feeds[i]) feed{};
  const int32_t position = table->recordNumber;
  rc = prepareFeeds(file, table, feeds, count, records);
  const int restored = index4recordRestore(table, position, records);
  if (rc == 0) rc = restored;
  // A failed feed still writes the file, every tag empty, so that its
  // headers never point into blocks written over.
  // The error is set aside while the file is written.
  int held = 0;
  if (rc != 0) {
    for (int i = 0; i < count; i++) sorter4release(&feeds[i].sorter);
    if (count > 0) feeds[0].failure = rc;
    held = index4errorSetAside(engine);
  }
  const int written = writeBuilt(file, feeds, count, records);
  index4errorRestore(engine, held);
  for (int i = 0; i < count; i++) sorter4release(&feeds[i].sorter);
  mem4free(feeds);
  return rc != 0 ? rc : written;
}

int index4recordRestore(table4* table, int32_t position, int32_t records) {
  int rc = 0;
  table->recordNumber = position;
  if (position >= 1 && position <= records) {
    if (table4readRecord(table, position, table->record) != 0) rc = e4read;
  } else {
    std::memcpy(table->record, table->blankRecord, table->dataFile->recordLength);
  }
  table->savedValid = false;
  table->savedNumber = -1;
  return rc;
}

int index4workBegin(index4* index, int site) {
  if (index == nullptr) return engine4report(nullptr, e4parmNull, site);
  table4* table = index->table;
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  // The pending change of the current record goes out before records are read.
  const int rc = table4flushRecord(table, false);
  if (rc < 0) return rc;
  return table4lockAll(table);
}

int index4rebuild(index4* index) {
  const int rc = index4workBegin(index, 96850);
  if (rc != 0) return rc;
  table4* table = index->table;
  if (table->readOnly || index->file->file.readOnly != 0)
    return engine4reportTexts(table->engine, e4write, 96851, table->alias);
  return index4buildFile(index->file, table);
}

int index4rebuildAll(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 96855);
  if (chain4first(table->indexes) == nullptr) return 0;
  int rc = table4lockAll(table);
  if (rc != 0) return rc;
  for (chain4node* n = chain4first(table->indexes); n != nullptr && rc == 0; n = chain4next(table->indexes, n))
    rc = index4buildFile(reinterpret_cast<index4*>(n)->file, table);
  return rc;
}

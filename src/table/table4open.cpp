// Creating, opening and closing tables: the shared table4file of each open
// file, the handles on it and their buffers and field objects.
#include <cstring>
#include <new>

#include "platform/sys4.h"
#include "support/mem4.h"
#include "support/path4.h"
#include "support/pool4.h"
#include "support/service4.h"
#include "table/table4internal.h"
#include "table/table4journal.h"
#include "table/table4writeinternal.h"

namespace {

const table4indexOps* gIndexOps = nullptr;
int32_t gNextHandleId = 0;  // handle ids rise by one at every open in the process

const char* aliasOf(const table4* table) { return table->alias; }
int closeThroughEngine(table4* table) { return table4close(table); }
constexpr engine4tableOps tableOps = {closeThroughEngine, aliasOf};

// Full path of a table name: "dbf" added when there is no extension.
int completeName(engine4* engine, const char* name, char* path, int site) {
  int rc = path4fullName(path, path4size, name);
  if (rc == 0) rc = path4setExtension(path, path4size, "dbf", false);
  if (rc < 0) return engine4reportTexts(engine, rc, site, name);
  return 0;
}

table4file* openDataFileByName(engine4* engine, const char* path) {
  for (chain4node* n = chain4first(engine->dataFiles); n != nullptr; n = chain4next(engine->dataFiles, n)) {
    auto* data = reinterpret_cast<table4file*>(n);
    if (data->file.name != nullptr && std::strcmp(data->file.name, path) == 0) return data;
  }
  return nullptr;
}

table4file* openDataFileById(engine4* engine, const file4id& id, const table4file* except) {
  for (chain4node* n = chain4first(engine->dataFiles); n != nullptr; n = chain4next(engine->dataFiles, n)) {
    auto* data = reinterpret_cast<table4file*>(n);
    if (data != except && data->identity == id) return data;
  }
  return nullptr;
}

// Closes the files of a data file that is not (or no longer) linked and
// returns it to the pool. The first negative code met.
int freeDataFile(engine4* engine, table4file* data, bool linked) {
  engine4firstFailure rc;
  if (data->hasMemo) {
    rc.keep(memo4fileClose(&data->memo));
    data->hasMemo = false;
  }
  if (linked) chain4remove(engine->dataFiles, &data->link);
  rc.keep(file4release(&data->file));
  mem4free(data->descriptors);
  mem4free(data->readAhead);
  table4fileReleasePrefetch(data);
  mem4free(data->writeBehind);
  data->~table4file();
  pool4give(engine->dataFilePool, data);
  return rc.code;
}

// Drops one handle from data; the last one writes the header when due and
// closes the files.
int releaseDataFile(engine4* engine, table4file* data) {
  if (--data->handles > 0) return 0;
  const int before = engine->lastError;
  int rc = table4fileWriteOut(data);
  if (file4isOpen(&data->file) && data->recordsWritten && !data->file.readOnly &&
      data->file.shareMode == 1) {
    if (data->refreshDate) date4headerToday(data->updated);
    const int h = table4fileWriteHeader(data);
    if (rc == 0) rc = h;
  }
  const int f = freeDataFile(engine, data, true);
  if (f < 0 && rc == 0) rc = f;
  // The first failure stands: one held before, else the cause that the
  // failing step reported (a step answering -1 leaves it in the engine),
  // else the bare code.
  if (rc >= 0 || before < 0)
    engine->lastError = before;
  else if (engine->lastError >= 0)
    engine->lastError = rc;
  return rc;
}

// Opens the file of a new data file and reads its structure and memo file.
int openDataFile(engine4* engine, table4file* data, const char* path, const file4options& options) {
  int rc = file4openPath(&data->file, engine, path, true, options);
  if (rc != 0) return rc;
  rc = file4identity(&data->file, &data->identity);
  if (rc < 0) return engine4reportTexts(engine, e4open, 94201, path);
  rc = table4fileReadStructure(data);
  if (rc < 0) return rc;
  // Other xBase programs lay out their record locks by whether the table's
  // production index file exists when they open it.
  char indexName[path4size];
  data->peerIndexed = table4indexName(data, indexName, sizeof indexName) == 0 && sys4exists(indexName);
  const bool format30 = data->version == table4versionFormat30;
  bool announced = format30 ? (data->flags & table4flagMemo) != 0 : (data->version & 0x80) != 0;
  char memoName[path4size];
  if (path4companion(memoName, sizeof memoName, path, "FPT") < 0)
    return engine4reportTexts(engine, e4open, 94202, path);
  // Format-30 tables written by some programs leave the memo flag unset;
  // their memo fields still have their file.
  if (!announced && format30 && data->memoFieldCount > 0 && sys4exists(memoName)) announced = true;
  if (announced) {
    rc = memo4fileOpen(&data->memo, engine, memoName, options);
    if (rc < 0) return engine->lastError < 0 ? engine->lastError : rc;
    data->hasMemo = true;
  }
  return 0;
}

bool shareModesAgree(int requested, int opened) {
  if (requested < 0 || requested > 2) return false;
  if (requested == 1) return opened == 1;
  if (requested == 2) return opened != 0;
  return true;
}

// Builds the handle's buffers and field objects from its data file.
int buildHandle(table4* table) {
  engine4* engine = table->engine;
  table4file* data = table->dataFile;
  const size_t recordBytes = data->recordLength + 1;
  const int32_t fields = data->fieldCount;
  const bool format30 = data->version == table4versionFormat30;
  const size_t columnBytes = sizeof(column4) * static_cast<size_t>(fields > 0 ? fields : 1);
  const size_t memoBytes = sizeof(column4memo) * static_cast<size_t>(data->memoFieldCount);
  // One block: the columns and memo buffers first (for alignment), then the
  // record, saved and blank buffers.
  const size_t total = columnBytes + memoBytes + 3 * recordBytes;
  char* block = static_cast<char*>(mem4alloc(engine, total));
  if (block != nullptr) {
    table->ownBlock = block;
    table->columns = reinterpret_cast<column4*>(block);
    table->memos = data->memoFieldCount > 0 ? reinterpret_cast<column4memo*>(block + columnBytes) : nullptr;
    table->record = block + columnBytes + memoBytes;
    table->saved = table->record + recordBytes;
    table->blankRecord = table->saved + recordBytes;
  } else {
    // No single block: each part on its own.
    table->columns = static_cast<column4*>(mem4alloc(engine, columnBytes));
    table->memos = memoBytes > 0 ? static_cast<column4memo*>(mem4alloc(engine, memoBytes)) : nullptr;
    table->record = static_cast<char*>(mem4alloc(engine, recordBytes));
    table->saved = static_cast<char*>(mem4alloc(engine, recordBytes));
    table->blankRecord = static_cast<char*>(mem4alloc(engine, recordBytes));
    if (table->columns == nullptr || (memoBytes > 0 && table->memos == nullptr) || table->record == nullptr ||
        table->saved == nullptr || table->blankRecord == nullptr)
      return engine4report(engine, e4memory, 94203);
  }
  table->columnCount = fields;
  table->memoCount = data->memoFieldCount;
  uint32_t offset = 1;
  int16_t nullBit = 0;
  int32_t memoIndex = 0;
  for (int32_t i = 0; i < fields; i++) {
    const auto* d = reinterpret_cast<const unsigned char*>(data->descriptors) + i * table4descriptorSize;
    column4* c = &table->columns[i];
    std::memcpy(c->name, d, 10);
    c->name[10] = '\0';
    c->type = table4descriptorType(d);
    c->table = table;
    c->offset = offset;
    c->nullBit = -1;
    c->length = static_cast<uint16_t>(table4descriptorLength(d));
    const bool memoField = table4descriptorMemo(d, format30);
    if (table4descriptorBinaryValue(d, format30)) {
      c->storage = column4binary;
      if (c->type == '@') c->type = 'T';  // the same 8 bytes as a T field
    }
    if (c->type == 'F' || c->type == 'N' || c->type == 'T' || c->type == 'Y' || c->type == 'I' ||
        (c->type == 'B' && !memoField))
      c->decimals = d[table4descriptorDecimalsAt];
    offset += c->length;
    if (format30) {
      if (c->type != '0' && (d[table4descriptorFlagsAt] & field4flagNullable) != 0) {
        c->nullable = true;
        c->nullBit = nullBit++;
      }
      if ((d[table4descriptorFlagsAt] & field4flagBinary) != 0) {
        c->storage = column4binary;
      } else if (c->type == 'M' || c->type == 'G') {
        c->storage = column4memo30;
      }
      if (c->type == '0') table->nullFlags = c;
    }
    if (memoField && memoIndex < table->memoCount) {
      column4memo* m = &table->memos[memoIndex++];
      m->field = c;
      m->notRead = true;
      c->memo = m;
    }
  }
  table4blankInto(table, table->blankRecord);
  std::memcpy(table->record, table->blankRecord, data->recordLength);
  std::memcpy(table->saved, table->blankRecord, data->recordLength);
  table->recordNumber = -1;
  table->savedNumber = -1;
  return 0;
}

// Frees what a handle owns and returns it to the pool (the data file is
// released by the caller).
void freeHandle(engine4* engine, table4* table, bool linked) {
  if (table->memos != nullptr)
    for (int32_t i = 0; i < table->memoCount; i++) memo4bufferFree(&table->memos[i].buffer);
  if (table->ownBlock != nullptr) {
    mem4free(table->ownBlock);
  } else {
    mem4free(table->columns);
    mem4free(table->memos);
    mem4free(table->record);
    mem4free(table->saved);
    mem4free(table->blankRecord);
  }
  if (linked) chain4remove(engine->tables, &table->link);
  table->~table4();
  pool4give(engine->tablePool, table);
}

// Removes the files of a table whose creation failed after they were written.
void removeCreated(const char* path, bool withMemo) {
  if (withMemo) {
    char memoName[path4size];
    if (path4companion(memoName, sizeof memoName, path, "fpt") == 0) file4remove(memoName);
  }
  file4remove(path);
}

// Closes a handle whose open or creation failed part-way; the engine keeps
// the failure's code, whatever the closing reports.
void closeFailed(table4* table) {
  engine4* engine = table->engine;
  const int held = engine->lastError;
  engine->lastError = 0;
  table4close(table);
  engine->lastError = held;
}

bool productionIndexExists(const table4file* data) {
  char indexName[path4size];
  return table4indexName(data, indexName, sizeof indexName) == 0 && sys4exists(indexName);
}

}  // namespace

void table4setIndexOps(const table4indexOps* ops) { gIndexOps = ops; }
const table4indexOps* table4indexOpsInstalled() { return gIndexOps; }

int table4indexName(const table4file* data, char* buffer, size_t size) {
  return path4companion(buffer, size, data->file.name, "cdx");
}

table4options table4optionsFrom(const engine4& engine) {
  table4options options;
  options.file = file4optionsFrom(engine);
  options.openProductionIndex = engine.openProductionIndex != 0;
  return options;
}

table4* table4open(engine4* engine, const char* name) {
  if (engine == nullptr) {
    engine4report(nullptr, e4parmNull, 94210);
    return nullptr;
  }
  return table4open(engine, name, table4optionsFrom(*engine));
}

table4* table4create(engine4* engine, const char* name, const field4info* fields, const tag4info* tags) {
  if (engine == nullptr) {
    engine4report(nullptr, e4parmNull, 94220);
    return nullptr;
  }
  return table4create(engine, name, fields, tags, table4optionsFrom(*engine));
}

table4* table4open(engine4* engine, const char* name, const table4options& options) {
  if (engine == nullptr) {
    engine4report(nullptr, e4parmNull, 94210);
    return nullptr;
  }
  if (engine4errorHeld(engine)) return nullptr;
  if (name == nullptr) {
    engine4report(engine, e4parmNull, 94211);
    return nullptr;
  }
  engine4setTableOps(&tableOps);
  char path[path4size];
  if (completeName(engine, name, path, 94212) != 0) return nullptr;

  void* unit = pool4takeCreating(engine, &engine->tablePool, engine->tablePoolFirst,
                                 static_cast<int>(sizeof(table4)), engine->tablePoolGrowth, false);
  if (unit == nullptr) {
    engine4report(engine, e4memory, 94213);
    return nullptr;
  }
  auto* table = new (unit) table4{};
  table->engine = engine;
  chain4append(engine->tables, &table->link);
  path4part(table->alias, sizeof table->alias, path, false, false);

  table4file* data = openDataFileByName(engine, path);
  int rc = 0;
  bool rebuildIndexes = false;
  if (data == nullptr) {
    void* dataUnit = pool4takeCreating(engine, &engine->dataFilePool, engine->dataFilePoolFirst,
                                       static_cast<int>(sizeof(table4file)),
                                       engine->dataFilePoolGrowth, false);
    if (dataUnit == nullptr) {
      engine4report(engine, e4memory, 94214);
      freeHandle(engine, table, true);
      return nullptr;
    }
    data = new (dataUnit) table4file{};
    data->engine = engine;
    // An operation cut short in the files is finished or undone first.
    rc = table4journalRecoverOnOpen(engine, path);
    if (rc > 0) rebuildIndexes = true;
    rc = rc < 0 ? rc : openDataFile(engine, data, path, options.file);
    table4file* same = rc == 0 ? openDataFileById(engine, data->identity, nullptr) : nullptr;
    if (rc != 0 || same != nullptr) {
      freeDataFile(engine, data, false);
      data = same;
      if (rc != 0 || same == nullptr) {
        freeHandle(engine, table, true);
        return nullptr;
      }
    } else {
      chain4append(engine->dataFiles, &data->link);
      data->handles = 1;
      table->dataFile = data;
      data = nullptr;
    }
  }
  if (data != nullptr) {
    // The file is open in this engine already.
    if (engine->refuseSecondOpen) {
      engine4reportTexts(engine, e4openTwice, 94215, path);
      freeHandle(engine, table, true);
      return nullptr;
    }
    if (!shareModesAgree(options.file.shareMode, data->file.shareMode)) {
      engine4reportTexts(engine, e4openShare, 94216, path);
      freeHandle(engine, table, true);
      return nullptr;
    }
    data->handles++;
    table->dataFile = data;
  }
  data = table->dataFile;
  table->codePage = data->codePage;
  rc = buildHandle(table);
  // Numbered before the indexes open: an index marked for a rebuild is
  // rebuilt under this handle's locks.
  table->handleId = ++gNextHandleId;
  table->readOnly = data->file.readOnly != 0 || options.file.readOnly;
  // The production index opens with the table when the header announces
  // it, and, as other programs do, whenever the companion index exists.
  const bool announced = (data->flags & table4flagProductionIndex) != 0;
  if (rc == 0 && options.openProductionIndex && (announced || productionIndexExists(data))) {
    if (gIndexOps != nullptr && gIndexOps->openProduction != nullptr) {
      rc = gIndexOps->openProduction(table, options.file);
      if (rc == 0) data->productionOpened = true;
    } else if (announced) {
      char indexName[path4size];
      table4indexName(data, indexName, sizeof indexName);
      if (options.file.openFailureIsError) {
        rc = engine4reportTexts(engine, e4openNotFound, 94217, indexName);
      } else {
        engine4errorSet(*engine, r4noOpen);
        rc = r4noOpen;
      }
    }
  }
  // Records moved by the recovery: the indexes opened with the table follow
  // where they can be rebuilt.
  if (rc == 0 && rebuildIndexes && !table->readOnly && table4keysRebuildable(table)) rc = table4keysRebuild(table);
  if (rc != 0) {
    closeFailed(table);
    return nullptr;
  }
  return table;
}

table4* table4create(engine4* engine, const char* name, const field4info* fields, const tag4info* tags,
                     const table4options& options) {
  if (engine == nullptr) {
    engine4report(nullptr, e4parmNull, 94220);
    return nullptr;
  }
  if (engine4errorHeld(engine)) return nullptr;
  if (fields == nullptr) {
    engine4report(engine, e4parmNull, 94221);
    return nullptr;
  }
  const bool temporary = options.file.deleteOnClose;
  if (name == nullptr && !temporary) {
    engine4report(engine, e4parmNull, 94222);
    return nullptr;
  }
  char path[path4size] = {};
  if (name != nullptr) {
    if (completeName(engine, name, path, 94223) != 0) return nullptr;
    // A name without a base of its own ("", "/", "sub/.") would create a
    // file named by its extension or beside the folder it names.
    if (path4baseEmpty(name) || openDataFileByName(engine, path) != nullptr) {
      if (options.file.createFailureIsError) {
        engine4reportTexts(engine, e4create, 94224, path);
      } else {
        engine4errorSet(*engine, r4noCreate);
      }
      return nullptr;
    }
  }
  file4options written = options.file;
  written.readOnly = false;
  bool withMemo = false;
  int rc = table4fileWriteNew(engine, path, fields, name == nullptr, path, sizeof path, &withMemo,
                              written);
  if (rc != 0) return nullptr;
  // A journal beside the name belongs to a file that is gone.
  table4journalDiscard(engine, path);

  // The new table is first opened exclusively and without its index, which
  // does not exist yet; a table kept beyond the call is opened again as
  // asked once its index is written.
  const bool withTags = tags != nullptr && tags[0].name != nullptr;
  table4options first = options;
  first.file.shareMode = share4exclusive;
  first.openProductionIndex = false;
  table4* table = table4open(engine, path, first);
  if (table == nullptr) {
    // A creation that fails leaves no file behind.
    engine4errorSet(*engine, 0);
    removeCreated(path, withMemo);
    engine4reportTexts(engine, e4open, 94225, path);
    return nullptr;
  }
  if (temporary) {
    table->dataFile->file.deleteOnClose = 1;
    if (table->dataFile->hasMemo) table->dataFile->memo.file.deleteOnClose = 1;
  }
  if (withTags) {
    if (gIndexOps == nullptr || gIndexOps->createProduction == nullptr) {
      engine4reportTexts(engine, e4notSupported, 94226, path);
      table4close(table);
      return nullptr;
    }
    rc = gIndexOps->createProduction(table, tags, first.file);
    if (rc != 0) {
      if (rc > 0 && engine->lastError == 0) engine4reportTexts(engine, e4create, 94227, path);
      closeFailed(table);
      return nullptr;
    }
  }
  if (!temporary) {
    table4close(table);
    table4options again = options;
    again.openProductionIndex = withTags;
    table = table4open(engine, path, again);
    if (table == nullptr) {
      removeCreated(path, withMemo);
      return nullptr;
    }
  }
  if (withTags && gIndexOps->findTag != nullptr) {
    for (const tag4info* t = tags; t->name != nullptr; t++) {
      if (gIndexOps->findTag(table, t->name) == nullptr) {
        engine4reportTexts(engine, e4nameConflict, 94228, table->alias, t->name);
        break;
      }
    }
  }
  return table;
}

int table4close(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94230);
  engine4* engine = table->engine;
  const int pending = engine->lastError;
  if (pending == e4unique) table->recordChanged = false;
  engine4firstFailure rc;
  {
    // An error held when the close began is the engine's error afterwards.
    const engine4savedError held(*engine, engine4keep::held);
    table4file* data = table->dataFile;
    if (data != nullptr) {
      if (table->recordChanged) {
        rc.keep(table4flushRecord(table, false));
        if (engine->lastError == e4unique) engine->lastError = 0;
      }
      // Locks the handle still holds go with it (a record that failed to
      // be written above is not tried again).
      if (rc.failed()) table->recordChanged = false;
      {
        const engine4savedError failed(*engine);
        rc.keep(table4unlock(table));
      }
      if (gIndexOps != nullptr && gIndexOps->closeAll != nullptr) rc.keep(gIndexOps->closeAll(table));
      rc.keep(releaseDataFile(engine, data));
      table->dataFile = nullptr;
    }
    freeHandle(engine, table, true);
  }
  // A failure reported above keeps its cause (a step that answers -1
  // leaves the cause in the engine); a bare code is recorded as it is.
  if (pending >= 0 && rc.failed() && engine->lastError >= 0) engine->lastError = rc.code;
  return rc.code;
}

const char* table4alias(const table4* table) { return table != nullptr ? table->alias : nullptr; }

int table4fieldCount(const table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94231);
  const int n = table->columnCount;
  return (n > 0 && table->columns[n - 1].type == '0') ? n - 1 : n;
}

const char* table4fileName(const table4* table) {
  return table != nullptr && table->dataFile != nullptr ? table->dataFile->file.name : nullptr;
}

bool table4isFormat30(const table4* table) {
  return table != nullptr && table->dataFile != nullptr && table->dataFile->version == table4versionFormat30;
}

// The index layer's side of tables and expressions: the operations it
// installs on both seams (the production index, closing, finding tags,
// walking a tag for moves in tag order, index locks; tag-bound key
// building and collation), and refreshing a file another program changed.
#include <cstring>

#include "expr/expr4.h"
#include "index/index4build.h"
#include "index/index4internal.h"
#include "support/byte4.h"
#include "table/table4.h"

// Seeking on the table (index4seek.cpp).
int index4tableSeek(table4* table, indexTag4* tag, const char* text, bool next);
// Key maintenance on the table (index4keys.cpp).
int index4keysUpdate(table4* table, int32_t n);
int index4keysAppend(table4* table, int32_t n);
int index4keysUndo(table4* table, int32_t n);
int index4keysWriteBack(table4* table);
int index4keysCommit(table4* table);

namespace {

index4* indexOf(chain4node* n) { return reinterpret_cast<index4*>(n); }

int openProduction(table4* table, const file4options& options) {
  return index4openFile(table, nullptr, options) != nullptr ? 0 : table->engine->lastError;
}

int closeAll(table4* table) {
  engine4firstFailure rc;
  while (chain4node* n = chain4first(table->indexes)) rc.keep(index4close(indexOf(n)));
  return rc.code;
}

indexTag4* findTag(table4* table, const char* name) {
  engine4* engine = table->engine;
  const int32_t reportMissing = engine->tagNameIsError;
  indexTag4* found = nullptr;
  {
    // Each index is asked quietly; a name none of them has is reported once.
    const engine4settingScope quiet(engine->tagNameIsError, 0);
    for (chain4node* n = chain4first(table->indexes); n != nullptr && found == nullptr;
         n = chain4next(table->indexes, n))
      found = index4tagByName(indexOf(n), name);
  }
  if (found == nullptr && reportMissing) engine4reportTexts(engine, e4tagName, 96301, name);
  return found;
}

indexTag4* firstTag(table4* table) {
  chain4node* n = chain4first(table->indexes);
  if (n == nullptr) return nullptr;
  return reinterpret_cast<indexTag4*>(chain4first(indexOf(n)->file->tags));
}

int tagEdge(table4* table, indexTag4* tag, bool last) {
  const int rc = index4refresh(tag->file);
  if (rc < 0) return rc;
  return last ? indexTag4bottom(tag) : indexTag4top(tag);
}

int32_t tagRecord(indexTag4* tag) { return indexTag4recno(tag); }

int tagLocate(table4* table, indexTag4* tag, int32_t n, int32_t* taken) {
  *taken = 0;
  int rc = index4refresh(tag->file);
  if (rc < 0) return rc;
  // An exclusive file keeps the tag where the last move left it.
  const bool held = tag->file->file.shareMode != 0 && indexTag4eof(tag) == 0;
  if (held && indexTag4recno(tag) == table->recordNumber) return 0;
  if (expression4bind(tag->expression, table) < 0) return -1;
  const char* key = nullptr;
  const int length = indexTag4keyFromRecord(tag, &key);
  if (length < 0) return length;
  std::memcpy(tag->compared, key, static_cast<size_t>(tag->keyLength));
  rc = indexTag4seekRecord(tag, tag->compared, static_cast<uint32_t>(table->recordNumber), false);
  if (rc <= 0) return rc;
  // On the entry that follows the record's place in key order: a step
  // already taken when the move goes that way.
  const bool forward = tag->header.descending != 0 ? n < 0 : n > 0;
  if (forward) *taken = n > 0 ? 1 : -1;
  return 0;
}

int reload(table4* table) {
  for (chain4node* n = chain4first(table->indexes); n != nullptr; n = chain4next(table->indexes, n)) {
    chain4& tags = indexOf(n)->file->tags;
    for (chain4node* t = chain4first(tags); t != nullptr; t = chain4next(tags, t))
      indexTag4release(reinterpret_cast<indexTag4*>(t));
  }
  return 0;
}

int createProduction(table4* table, const tag4info* tags, const file4options& options) {
  return index4create(table, nullptr, tags, options) != nullptr ? 0 : table->engine->lastError != 0 ? table->engine->lastError : e4create;
}

const table4indexOps tableOps = {
    openProduction,   closeAll,          createProduction, findTag,          firstTag,
    index4tableSeek,  tagEdge,           indexTag4skip,    tagRecord,        tagLocate,
    index4lockTable,  index4unlockTable, reload,           index4rebuildAll, index4keysUpdate,
    index4keysAppend, index4keysUndo,    index4keysWriteBack, index4keysCommit,
};

bool twoLevel(const collation4* collation) { return collation4twoLevel(collation) != 0; }

int buildKey(const collation4* collation, char* out, int width, const char* text, int length) {
  const int written = collation4buildKey(reinterpret_cast<unsigned char*>(out),
                                         reinterpret_cast<const unsigned char*>(text), length, width, collation);
  if (written < 0) return written;
  if (written < width) std::memset(out + written, 0, static_cast<size_t>(width - written));
  return 0;
}

const collation4* tagCollation(const indexTag4* tag) { return &tag->collation; }

int tagOptions(const indexTag4* tag) { return tag->header.options; }

const expression4indexOps expressionOps = {twoLevel, buildKey, tagCollation, tagOptions};

}  // namespace

int index4refresh(index4file* file) {
  if (file == nullptr) return engine4report(nullptr, e4parmNull, 96302);
  if (file->file.shareMode != 0) return 0;  // no one else writes it
  unsigned char counter[4];
  if (file4read(&file->file, 8, counter, 4) != 4) return 0;
  const uint32_t version = byte4be32(counter);
  if (version == file->version) return 0;
  file->version = version;
  index4cacheDrop(file);
  for (chain4node* t = chain4first(file->tags); t != nullptr; t = chain4next(file->tags, t))
    indexTag4release(reinterpret_cast<indexTag4*>(t));
  return 0;
}

void index4install() {
  table4setIndexOps(&tableOps);
  expression4setIndexOps(&expressionOps);
}

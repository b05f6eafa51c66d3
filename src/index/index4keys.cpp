// Keeping the tags of a handle's open indexes in step with its records: a
// rewritten record's keys replaced where key or filter result changed, an
// appended record's keys added, each change remembered per tag so that a
// refusal or a later failure of the record write puts every tag back as
// it was. The operations the table layer reaches through its index seam.
#include <cstring>

#include "expr/expr4.h"
#include "index/index4internal.h"
#include "support/mem4.h"
#include "table/table4.h"

namespace {

index4file* fileOf(chain4node* n) { return reinterpret_cast<index4*>(n)->file; }

// Calls step(tag) for every tag of the handle's open indexes until one
// answers other than 0; that answer, or 0.
template <typename Step>
int eachTag(table4* table, Step step) {
  for (chain4node* n = chain4first(table->indexes); n != nullptr; n = chain4next(table->indexes, n)) {
    chain4& tags = fileOf(n)->tags;
    for (chain4node* t = chain4first(tags); t != nullptr; t = chain4next(tags, t)) {
      const int rc = step(reinterpret_cast<indexTag4*>(t));
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int keyBuffers(indexTag4* tag) {
  if (tag->oldKey != nullptr && tag->newKey != nullptr) return 0;
  const size_t size = static_cast<size_t>(tag->keyLength) + 1;
  if (tag->oldKey == nullptr) tag->oldKey = static_cast<unsigned char*>(mem4alloc(tag->engine, size));
  if (tag->newKey == nullptr) tag->newKey = static_cast<unsigned char*>(mem4alloc(tag->engine, size));
  if (tag->oldKey == nullptr || tag->newKey == nullptr) return engine4report(tag->engine, e4memory, 96550);
  return 0;
}

// The key of record bytes `buffer` (as record number n) into key, and
// whether it passes the tag's filter: 0 or a negative code.
int keyOf(table4* table, indexTag4* tag, char* buffer, int32_t n, unsigned char* key, bool* pass) {
  char* record = table->record;
  const int32_t number = table->recordNumber;
  table->record = buffer;
  table->recordNumber = n;
  int rc = expression4bind(tag->expression, table);
  if (rc == 0 && tag->filter != nullptr) rc = expression4bind(tag->filter, table);
  *pass = true;
  if (rc == 0 && tag->filter != nullptr) {
    const int t = expression4true(tag->filter);
    if (t < 0) rc = t;
    *pass = t == 1;
  }
  if (rc == 0) {
    const char* bytes = nullptr;
    const int length = indexTag4keyFromRecord(tag, &bytes);
    if (length < 0) rc = length;
    else std::memcpy(key, bytes, static_cast<size_t>(tag->keyLength));
  }
  table->record = record;
  table->recordNumber = number;
  return rc;
}

void forget(indexTag4* tag) {
  tag->changeRecord = 0;
  tag->changeRemoved = false;
  tag->changeAdded = false;
}

// Puts back what was done to tag for its remembered record.
int putBack(indexTag4* tag) {
  engine4firstFailure rc;
  const uint32_t n = static_cast<uint32_t>(tag->changeRecord);
  if (tag->changeAdded) {
    const int r = indexTag4removeKey(tag, tag->newKey, n);
    rc.keep(r);
  }
  if (tag->changeRemoved) rc.keep(indexTag4addKey(tag, tag->oldKey, n, 0));
  forget(tag);
  return rc.code;
}

// Puts every tag of the handle back, the engine's error set aside for the
// walk: 0 or the walk's first failure.
int putAllBack(table4* table) {
  engine4savedError saved(*table->engine);
  const int locked = index4lockTable(table);
  engine4firstFailure rc;
  rc.keep(locked);
  if (locked == 0) {
    eachTag(table, [&](indexTag4* tag) {
      if (tag->changeRecord != 0) rc.keep(putBack(tag));
      return 0;
    });
    // Keys that could not be put back leave the files marked for a rebuild.
    if (rc.code != 0)
      for (chain4node* n = chain4first(table->indexes); n != nullptr; n = chain4next(table->indexes, n))
        index4markFailed(fileOf(n));
    rc.keep(index4unlockTable(table));
  }
  return rc.code;
}

// Changes record n's keys: old from oldRecord (null: an append), new from
// the record buffer. 0, 20, -340, or a negative code; anything but 0
// leaves every tag as before.
int change(table4* table, int32_t n, char* oldRecord) {
  eachTag(table, [](indexTag4* tag) {
    forget(tag);
    return 0;
  });
  bool locked = false;
  int rc = eachTag(table, [&](indexTag4* tag) {
    int r = keyBuffers(tag);
    bool newPass = false, oldPass = false;
    if (r == 0) r = keyOf(table, tag, table->record, n, tag->newKey, &newPass);
    if (r == 0 && oldRecord != nullptr) r = keyOf(table, tag, oldRecord, n, tag->oldKey, &oldPass);
    if (r != 0) return r;
    if (oldPass == newPass && (!newPass || std::memcmp(tag->oldKey, tag->newKey, static_cast<size_t>(tag->keyLength)) == 0))
      return 0;
    if (!locked) {
      r = index4lockTable(table);
      if (r != 0) return r;
      locked = true;
    }
    tag->changeRecord = n;
    if (oldPass) {
      r = indexTag4removeKey(tag, tag->oldKey, static_cast<uint32_t>(n));
      if (r == 0) tag->changeRemoved = true;
      else if (r != r4noRecord) return r;
    }
    if (newPass) {
      r = indexTag4addKey(tag, tag->newKey, static_cast<uint32_t>(n), indexTag4uniqueMode(tag));
      if (r == 0) tag->changeAdded = true;
      else if (r != r4uniqueSkipped) return r;
    }
    return 0;
  });
  // A refusal or failure puts back what the tags before it received.
  if (rc != 0 && locked) putAllBack(table);
  if (rc != 0) return rc;
  return locked ? index4unlockTable(table) : 0;
}

}  // namespace

int index4keysUpdate(table4* table, int32_t n) {
  if (std::memcmp(table->saved, table->record, table->dataFile->recordLength) == 0) return 0;
  return change(table, n, table->saved);
}

int index4keysAppend(table4* table, int32_t n) { return change(table, n, nullptr); }

int index4keysUndo(table4* table, int32_t) { return putAllBack(table); }

int index4keysWriteBack(table4* table) {
  engine4firstFailure rc;
  for (chain4node* n = chain4first(table->indexes); n != nullptr; n = chain4next(table->indexes, n))
    rc.keep(index4writeBack(fileOf(n)));
  return rc.code;
}

int index4keysCommit(table4* table) {
  engine4firstFailure rc;
  for (chain4node* n = chain4first(table->indexes); n != nullptr; n = chain4next(table->indexes, n)) {
    index4file* file = fileOf(n);
    rc.keep(index4writeBack(file));
    if (file->file.readOnly == 0) rc.keep(file4commit(&file->file));
  }
  return rc.code;
}

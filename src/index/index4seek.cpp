// Seeking on a table: the search key built from the seek text for the
// tag's type, the seek and the next-match seek, and the finishing step that
// moves past entries of records the handle does not see and, on a shared
// file, past entries whose record no longer carries the key.
#include <cstring>

#include "expr/expr4.h"
#include "index/index4internal.h"
#include "table/table4.h"

int index4tableSeek(table4* table, indexTag4* tag, const char* text, bool next);

namespace {

// Builds the search key of text into tag->search: its length, or a
// negative code.
int searchKey(table4* table, indexTag4* tag, const char* text, bool next) {
  unsigned char* out = tag->search;
  const size_t textLength = std::strlen(text);
  const bool format30 = table4isFormat30(table);
  if (format30 && !next && textLength == 0) {
    std::memset(out, 0, static_cast<size_t>(tag->keyLength));
    return tag->keyLength;
  }
  if (format30) {
    const char* value = nullptr;
    if (expression4bind(tag->expression, table) < 0 || expression4evaluate(tag->expression, &value) < 0) return -1;
  }
  int marker = 0;
  if (format30 && indexTag4nullable(tag)) {
    if (textLength == 0) {
      out[0] = 0;
      return 1;
    }
    out[0] = 0x80;
    marker = 1;
  }
  const int room = tag->keyLength - marker;
  int length = 0;
  if (tag->kind == index4keyKind::text && indexTag4general(tag)) {
    const int half = room / 2;
    const int characters = static_cast<int>(textLength) < half ? static_cast<int>(textLength) : half;
    length = collation4buildKey(out + marker, reinterpret_cast<const unsigned char*>(text), characters, room,
                                &tag->collation);
    if (length < 0) return length;
  } else {
    length = indexTag4seekKeyFromText(tag, text, textLength, out + marker);
    if (length < 0) return length;
  }
  if (tag->kind == index4keyKind::text) return marker + (length > 0 ? length : static_cast<int>(textLength) < room ? static_cast<int>(textLength) : room);
  return tag->keyLength;
}

// The key of the table's current record copied into tag->compared: 0 or a
// negative code.
int recordKey(table4* table, indexTag4* tag) {
  if (expression4bind(tag->expression, table) < 0) return -1;
  const char* key = nullptr;
  const int length = indexTag4keyFromRecord(tag, &key);
  if (length < 0) return length;
  std::memcpy(tag->compared, key, static_cast<size_t>(tag->keyLength));
  return 0;
}

bool sharedUnlocked(const table4* table) {
  const table4file* data = table->dataFile;
  return data->file.shareMode == 0 && data->fileLockOwner != table->handleId;
}

// Goes to record quietly: 0, 5 missing, or a negative code.
int goQuiet(table4* table, int32_t record) { return table4goQuiet(table, record); }

// Moves the tag one entry on in logical order: true when it moved.
bool stepOn(indexTag4* tag, int* error) {
  const int32_t moved = indexTag4skip(tag, 1);
  if (engine4errorHeld(tag->engine)) *error = tag->engine->lastError;
  return moved == 1;
}

// Compares an entry's (or record's) key with the search key in logical
// order: 0 equal, 1 after it, -1 before it.
int logicalCompare(const indexTag4* tag, const unsigned char* key, const unsigned char* search, int length) {
  const int c = indexTag4compare(tag, key, search, length);
  return tag->header.descending != 0 ? -c : c;
}

int finish(table4* table, indexTag4* tag, int result, int length) {
  if (length > tag->keyLength) length = tag->keyLength;
  if (result == r4eof || indexTag4eof(tag) != 0) return table4goEnd(table);
  int error = 0;
  bool moved = false;
  for (;;) {
    const int32_t record = indexTag4recno(tag);
    const int exists = table4exists(table, record);
    if (exists < 0) return exists;
    if (exists == 1) break;
    if (!stepOn(tag, &error)) return error < 0 ? error : table4goEnd(table);
    moved = true;
  }
  if (!sharedUnlocked(table)) {
    const int rc = goQuiet(table, indexTag4recno(tag));
    if (rc != 0) return rc == r4noRecord ? -1 : rc;
    if (!moved) return result;
    return indexTag4compare(tag, indexTag4key(tag), tag->search, length) == 0 ? 0 : r4keyNotFound;
  }
  // A shared file: the entry is trusted only when its record still
  // carries the key it was found under. The walk ends with the tag.
  for (;;) {
    const int32_t record = indexTag4recno(tag);
    const int exists = table4exists(table, record);
    if (exists < 0) return exists;
    if (exists == 1) {
      const int rc = goQuiet(table, record);
      if (rc < 0) return rc;
      if (rc == 0) {
        const int k = recordKey(table, tag);
        if (k < 0) return k;
        const unsigned char* entry = indexTag4key(tag);
        if (entry != nullptr && std::memcmp(tag->compared, entry, static_cast<size_t>(tag->keyLength)) == 0) {
          if (!moved) return result;
          const int c = logicalCompare(tag, tag->compared, tag->search, length);
          if (c == 0) return 0;
          if (c > 0) return r4keyNotFound;
        }
      }
    }
    if (!stepOn(tag, &error)) return error < 0 ? error : table4goEnd(table);
    moved = true;
  }
}

}  // namespace

int index4tableSeek(table4* table, indexTag4* tag, const char* text, bool next) {
  int length = searchKey(table, tag, text, next);
  if (length < 0) return length;
  int rc = index4refresh(tag->file);
  if (rc < 0) return rc;
  if (next && table->recordNumber >= 1 && !table->atEnd) {
    // Put the tag on the current record's entry.
    bool onRecord = indexTag4eof(tag) == 0 && indexTag4recno(tag) == table->recordNumber;
    bool present = true;
    if (onRecord) {
      std::memcpy(tag->compared, indexTag4key(tag), static_cast<size_t>(tag->keyLength));
    } else {
      if (!table4isLocked(table, table->recordNumber)) {
        rc = goQuiet(table, table->recordNumber);
        if (rc < 0) return rc;
        present = rc == 0;
      }
      if (present) {
        rc = recordKey(table, tag);
        if (rc < 0) return rc;
        std::memcpy(tag->work2, tag->compared, static_cast<size_t>(tag->keyLength));
        rc = indexTag4seekRecord(tag, tag->work2, static_cast<uint32_t>(table->recordNumber), false);
        if (rc < 0) return rc;
      }
    }
    if (present && indexTag4compare(tag, tag->compared, tag->search, length) == 0) {
      int error = 0;
      if (!stepOn(tag, &error)) return error < 0 ? error : r4noRecord;
      const unsigned char* entry = indexTag4key(tag);
      if (entry == nullptr || indexTag4compare(tag, entry, tag->search, length) != 0) return r4noRecord;
      rc = finish(table, tag, 0, length);
      return rc == 0 ? 0 : rc < 0 ? rc : r4noRecord;
    }
  }
  const int32_t from = table->recordNumber;
  rc = indexTag4seek(tag, tag->search, length);
  if (rc < 0) return rc;
  // A next-match seek that finds no equal key where the handle already
  // stands has no further record with the key (a skip after a seek that
  // found nothing would otherwise stay on that record for ever).
  if (next && rc == r4keyNotFound && indexTag4recno(tag) == from) return r4noRecord;
  return finish(table, tag, rc, length);
}

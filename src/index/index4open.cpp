// Opening an index file for a table (its directory walked and every tag
// loaded with its expressions), sharing it between handles of one table
// file, closing it, and finding tags by name.
#include <cstring>
#include <new>

#include "expr/expr4.h"
#include "index/index4internal.h"
#include "index/index4write.h"
#include "support/mem4.h"
#include "support/path4.h"
#include "table/table4.h"

namespace {

// Copies at most max characters and then writes the terminator, so out must hold max + 1 bytes.
// Only a to z change; other bytes pass through. With max 10, "customer_name" becomes "CUSTOMER_N".
void upperName(char* out, const char* name, size_t max) {
  size_t i = 0;
  for (; i < max && name[i] != '\0'; i++) {
    const char c = name[i];
    out[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  out[i] = '\0';
}

// The file name of the index: the production index beside the table, or
// name with the index extension when it has none.
int indexPath(table4* table, const char* name, char* path) {
  if (name == nullptr) return path4companion(path, path4size, table->dataFile->file.name, "cdx");
  int rc = path4fullName(path, path4size, name);
  if (rc == 0) rc = path4setExtension(path, path4size, "cdx", false);
  return rc;
}

// The match is an exact comparison of names, so path has to come from indexPath, as the stored
// names do. The cast from chain node to file relies on link being the first member of index4file.
index4file* openFileByName(table4file* data, const char* path) {
  for (chain4node* n = chain4first(data->indexFiles); n != nullptr; n = chain4next(data->indexFiles, n)) {
    auto* f = reinterpret_cast<index4file*>(n);
    if (std::strcmp(f->file.name, path) == 0) return f;
  }
  return nullptr;
}

// Deselects every tag of file on the handles of its table file.
void deselectTags(index4file* file, table4* only) {
  engine4* engine = file->engine;
  for (chain4node* n = chain4first(engine->tables); n != nullptr; n = chain4next(engine->tables, n)) {
    auto* t = reinterpret_cast<table4*>(n);
    // A null `only` means every handle on the table file; index4close uses both forms.
    if (only != nullptr && t != only) continue;
    if (t->dataFile != file->dataFile || t->selectedTag == nullptr) continue;
    if (t->selectedTag->file == file) t->selectedTag = nullptr;
  }
}

// Changed blocks are not written here, so index4close calls index4writeBack first. The file must
// already be off its table file's chain, or never have joined it. The structure goes last because
// the steps before it still use it.
void releaseFile(index4file* file) {
  while (chain4node* n = chain4pop(file->tags)) index4tagFree(reinterpret_cast<indexTag4*>(n));
  index4cacheFree(file);
  index4markClose(file);
  file4release(&file->file);
  mem4free(file);
}

// Walks the directory and loads each tag it names: 0 or the error.
int loadTags(index4file* file, table4* table) {
  engine4* engine = file->engine;
  unsigned char head[index4blockSize];
  // A short read, as from an empty file, is reported as index damage.
  if (file4read(&file->file, 0, head, index4blockSize) != index4blockSize)
    return engine4reportTexts(engine, e4index, 96001, file->file.name);
  index4header h;
  index4headerDecode(head, &h);
  if (h.root < 1 || (h.options & index4optCompact) == 0)
    return engine4reportTexts(engine, e4index, 96002, file->file.name);
  file->version = h.version;
  file->freeHead = h.freeHead;
  // Without the compound option the file holds a single tag: its header is the one at offset 0 and
  // its name comes from the file name.
  if ((h.options & index4optCompound) == 0) {
    char name[path4tagSize];
    path4part(name, sizeof name, file->file.name, false, false);
    indexTag4* tag = index4tagLoad(file, table, name, 0, false);
    // Falling back to e4index keeps a failed load from being returned as 0 when the engine holds
    // no negative error.
    if (tag == nullptr) return engine->lastError < 0 ? engine->lastError : e4index;
    chain4append(file->tags, &tag->link);
    return 0;
  }
  // The directory is itself a tag with its header at offset 0. It never joins file->tags, so it is
  // freed below however the walk ends.
  indexTag4* directory = index4tagLoad(file, table, "", 0, true);
  if (directory == nullptr) return engine->lastError < 0 ? engine->lastError : e4index;
  int rc = index4physicalTop(directory);
  // Every entry names a tag and the offset of its header; a directory
  // holds no more entries than the file has blocks.
  const int32_t limit = file->end / index4blockSize;
  for (int32_t entries = 0; rc == 0 && indexTag4eof(directory) == 0; entries++) {
    // Block links that form a ring would otherwise keep this walk loading tags without end.
    if (entries > limit) {
      rc = engine4reportTexts(engine, e4index, 96003, file->file.name);
      break;
    }
    const unsigned char* key = indexTag4key(directory);
    const int32_t offset = indexTag4recno(directory);
    char name[path4tagSize] = {};
    // A name takes at most 10 bytes and stops early at the key length or a zero byte; the zeroed
    // array supplies the terminator. Trailing blanks then go, so "AGE" padded to ten bytes is
    // loaded as "AGE".
    for (int i = 0; i < 10 && i < directory->keyLength && key[i] != 0; i++) name[i] = static_cast<char>(key[i]);
    for (int i = static_cast<int>(std::strlen(name)); i > 0 && name[i - 1] == ' '; i--) name[i - 1] = '\0';
    indexTag4* tag = index4tagLoad(file, table, name, offset, false);
    if (tag == nullptr) {
      rc = engine->lastError < 0 ? engine->lastError : e4index;
      break;
    }
    // Joining the chain at once lets the caller free the tags already loaded if a later entry
    // fails.
    chain4append(file->tags, &tag->link);
    const int32_t moved = index4physicalSkip(directory, 1);
    if (moved < 0) rc = moved;
    if (moved == 0) break;
  }
  index4tagFree(directory);
  return rc;
}

}  // namespace

int index4path(table4* table, const char* name, char* path) { return indexPath(table, name, path); }

// Being open on the table file is not enough: a file that only another handle has attached gives
// null here.
index4file* index4fileOpenFor(table4* table, const char* path) {
  index4file* file = openFileByName(table->dataFile, path);
  if (file == nullptr) return nullptr;
  for (chain4node* n = chain4first(table->indexes); n != nullptr; n = chain4next(table->indexes, n))
    if (reinterpret_cast<index4*>(n)->file == file) return file;
  return nullptr;
}

// Share mode 0 is the shared one. index4openFile raises lockCount around loadTags, so this answers
// true throughout the load even for a shared file.
bool index4fileTrusted(const index4file* file) { return file->lockCount > 0 || file->file.shareMode != 0; }

index4* index4openFile(table4* table, const char* name) {
  if (table == nullptr) {
    engine4report(nullptr, e4parmNull, 96010);
    return nullptr;
  }
  // The null check above cannot be left to the other overload, because the engine is dereferenced
  // here to build the options.
  return index4openFile(table, name, file4optionsFrom(*table->engine));
}

index4* index4openFile(table4* table, const char* name, const file4options& options) {
  if (table == nullptr) {
    engine4report(nullptr, e4parmNull, 96010);
    return nullptr;
  }
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return nullptr;
  index4install();
  char path[path4size];
  if (indexPath(table, name, path) != 0) {
    engine4reportTexts(engine, e4parm, 96011, name != nullptr ? name : "");
    return nullptr;
  }
  table4file* data = table->dataFile;
  // Handles on one table file share a single index4file with its tags and cache; each gets its own
  // index4. A handle may attach to the same file only once.
  index4file* file = openFileByName(data, path);
  if (file != nullptr) {
    for (chain4node* n = chain4first(table->indexes); n != nullptr; n = chain4next(table->indexes, n)) {
      if (reinterpret_cast<index4*>(n)->file == file) {
        engine4reportTexts(engine, e4openTwice, 96012, path);
        return nullptr;
      }
    }
  }
  auto* index = static_cast<index4*>(mem4alloc(engine, sizeof(index4)));
  if (index == nullptr) {
    engine4report(engine, e4memory, 96013);
    return nullptr;
  }
  index->table = table;
  index->engine = engine;
  upperName(index->name, name != nullptr ? name : path, index4nameMax);
  if (file == nullptr) {
    void* unit = mem4alloc(engine, sizeof(index4file));
    if (unit == nullptr) {
      engine4report(engine, e4memory, 96014);
      mem4free(index);
      return nullptr;
    }
    // The memory is raw, so placement new runs the member initialisers before the fields are used.
    file = new (unit) index4file{};
    file->engine = engine;
    file->dataFile = data;
    file->isProduction = name == nullptr;
    if (file4openPath(&file->file, engine, path, true, options) != 0) {
      // Nothing but memory exists yet, so releaseFile is not needed on this path.
      mem4free(file);
      mem4free(index);
      return nullptr;
    }
    const int32_t size = file4size(&file->file);
    // A partial block at the end is left out, and a failed or zero size gives 0. With blocks of
    // 512 bytes, a size of 1300 gives an end of 1024.
    file->end = size > 0 ? size - size % index4blockSize : 0;
    index4cacheStart(file);
    file->lockCount++;
    int rc = loadTags(file, table);
    if (rc != 0) {
      // A copy of a rebuilt content cut short is done again, then loaded.
      const int held = index4errorSetAside(engine);
      if (index4markRestoreCopy(file) == 1) {
        while (chain4node* n = chain4pop(file->tags)) index4tagFree(reinterpret_cast<indexTag4*>(n));
        index4cacheDrop(file);
        rc = loadTags(file, table);
      } else {
        // No copy was restored, so the error of the first load is the one the caller sees.
        index4errorRestore(engine, held);
      }
    }
    file->lockCount--;
    if (rc != 0) {
      if (engine->lastError == 0) engine4reportTexts(engine, rc < 0 ? rc : e4index, 96015, path);
      releaseFile(file);
      mem4free(index);
      return nullptr;
    }
    // Linked only after a complete load, so openFileByName cannot hand out a file whose tags are
    // partly loaded.
    chain4append(data->indexFiles, &file->link);
  }
  file->users++;
  index->file = file;
  chain4append(table->indexes, &index->link);
  // A change or copy cut short left the file marked: rebuilt from the table.
  if (file->users == 1 && index4markRecover(index) != 0) {
    index4close(index);
    return nullptr;
  }
  return index;
}

int index4close(index4* index) {
  if (index == nullptr) return engine4report(nullptr, e4parmNull, 96020);
  table4* table = index->table;
  index4file* file = index->file;
  chain4remove(table->indexes, &index->link);
  // Other handles may still be using the file, so only this handle loses its selected tag at this
  // point.
  deselectTags(file, table);
  mem4free(index);
  // Changed blocks reach the file whatever the engine holds.
  engine4savedError saved(*table->engine);
  engine4firstFailure rc;
  rc.keep(index4unlockFile(file, table));
  // While other handles remain, the file stays open with its tags and cache.
  if (--file->users > 0) return rc.code;
  // The write has to come before releaseFile frees the cache. A failure does not stop the close:
  // the file is still released and the code returned.
  rc.keep(index4writeBack(file));
  deselectTags(file, nullptr);
  chain4remove(file->dataFile->indexFiles, &file->link);
  releaseFile(file);
  return rc.code;
}

indexTag4* index4tagByName(index4* index, const char* name) {
  if (index == nullptr || name == nullptr) {
    engine4report(index != nullptr ? index->engine : nullptr, e4parmNull, 96030);
    return nullptr;
  }
  char wanted[path4tagSize];
  // The wanted name is cut to 10 characters like the names in the directory, so "customer_name"
  // finds the tag CUSTOMER_N.
  upperName(wanted, name, 10);
  index4file* file = index->file;
  for (chain4node* n = chain4first(file->tags); n != nullptr; n = chain4next(file->tags, n)) {
    auto* tag = reinterpret_cast<indexTag4*>(n);
    if (std::strcmp(tag->name, wanted) == 0) return tag;
  }
  // Without tagNameIsError a missing tag gives null and no error, so callers can probe for a name.
  if (index->engine->tagNameIsError) engine4reportTexts(index->engine, e4tagName, 96031, name);
  return nullptr;
}

tag4description* index4tagInfo(index4* index) {
  if (index == nullptr) {
    engine4report(nullptr, e4parmNull, 96040);
    return nullptr;
  }
  chain4& tags = index->file->tags;
  // One entry more than there are tags is allocated, and the loop leaves that last one as it was
  // allocated. The caller owns the array, but its names point into the tags, so they are valid
  // only while the index file stays open.
  auto* info = static_cast<tag4description*>(mem4alloc(index->engine, (tags.count + 1) * sizeof(tag4description)));
  if (info == nullptr) {
    engine4report(index->engine, e4memory, 96041);
    return nullptr;
  }
  int i = 0;
  for (chain4node* n = chain4first(tags); n != nullptr; n = chain4next(tags, n), i++) {
    auto* tag = reinterpret_cast<indexTag4*>(n);
    info[i].name = tag->name;
    info[i].expression = expression4source(tag->expression);
    info[i].filter = expression4source(tag->filter);
    info[i].unique = indexTag4uniqueMode(tag);
    info[i].descending = tag->header.descending != 0 ? tag4descending : tag4ascending;
  }
  return info;
}

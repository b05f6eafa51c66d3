// Creating an index file for a table from tag descriptions: each
// description checked and its expressions compiled to learn the key
// length, an index with every tag empty written and opened, its tags built
// from the records, and the production index announced in the table header.
#include <algorithm>
#include <cstring>

#include "expr/expr4.h"
#include "index/index4build.h"
#include "index/index4internal.h"
#include "index/index4write.h"
#include "support/mem4.h"
#include "support/path4.h"
#include "table/table4.h"

namespace {

// Turns an array of tag descriptions, ended by a null name, into index tags: in a new file through
// index4create, or in an open one through index4addTags. Both pass each description through
// planTag first, so a refused description stops the work before the file is touched. The plans
// become writer sources without keys, the file is written from them, and the tags are then loaded
// from it. Unique modes are set on the loaded tags before index4rebuild or index4buildFile fills
// the trees. The production flag comes last, and only for an index created without a name.
constexpr uint8_t productionFlag = 0x01;  // table header byte 28

// One checked description, with the texts the header stores.
struct planned {
  // Ten characters and the terminator, with a to z folded to capitals by planTag.
  char name[11];
  // Both texts are borrowed from the caller's tag4info, so the descriptions must outlive the plan.
  // A missing or empty filter is held as nullptr.
  const char* expression;
  const char* filter;
  int32_t unique;
  bool descending;
  uint8_t options;
  int32_t keyLength;
  unsigned char pad;
};

// The key source of an empty tag: it reports the end on its first call and leaves key and record
// untouched.
int noKeys(void*, unsigned char*, uint32_t*) { return 0; }

// Folds the unique mode into the option bits a header can hold. 15 and -360 both become candidate,
// 0 sets nothing, and the remaining modes all become plain unique. The exact mode is lost here, so
// it is set again on the loaded tag with indexTag4uniqueModeSet.
uint8_t optionsFor(int32_t unique) {
  if (unique == 15 || unique == -360) return index4optCandidate;
  return unique != 0 ? index4optUnique : 0;
}

bool validUnique(int32_t mode) {
  return mode == 0 || mode == 15 || mode == r4uniqueRefused || mode == r4uniqueSkipped || mode == e4unique ||
         mode == -360;
}

// Compiles the description's expressions against table through a scratch
// tag holding the collation and options, to learn the key length and pad.
int planTag(table4* table, const tag4info& t, const collation4& collation, planned* p) {
  engine4* engine = table->engine;
  const char* name = t.name;
  if (name[0] == '\0') return engine4reportTexts(engine, e4tagInfo, 96901, name);
  int i = 0;
  // Longer names are cut without an error: "customer_name" becomes "CUSTOMER_N". i ends at 10 at
  // the latest, so the terminator still fits in the 11 bytes.
  for (; i < 10 && name[i] != '\0'; i++) p->name[i] = (name[i] >= 'a' && name[i] <= 'z') ? static_cast<char>(name[i] - 'a' + 'A') : name[i];
  p->name[i] = '\0';
  if (!validUnique(t.unique)) return engine4reportTexts(engine, e4tagInfo, 96902, name);
  if (t.descending != 0 && t.descending != 10) return engine4reportTexts(engine, e4tagInfo, 96903, name);
  if (t.expression == nullptr || t.expression[0] == '\0') return engine4reportTexts(engine, e4tagInfo, 96904, name);
  // The longest text accepted is 254 characters, for the key expression and the filter alike.
  if (std::strlen(t.expression) >= 255) return engine4reportTexts(engine, e4tagInfo, 96905, t.expression);
  const bool hasFilter = t.filter != nullptr && t.filter[0] != '\0';
  if (hasFilter && std::strlen(t.filter) >= 255) return engine4reportTexts(engine, e4tagInfo, 96906, t.filter);
  p->expression = t.expression;
  p->filter = hasFilter ? t.filter : nullptr;
  p->unique = t.unique;
  p->descending = t.descending == 10;
  p->options = optionsFor(t.unique);
  // The parser is handed a tag because collation and options must be known before the key length
  // is asked for. No real tag exists yet, so a zeroed one stands in and is freed before the
  // return.
  auto* scratch = static_cast<indexTag4*>(mem4alloc(engine, sizeof(indexTag4)));
  if (scratch == nullptr) return engine4report(engine, e4memory, 96907);
  std::memset(scratch, 0, sizeof(indexTag4));
  scratch->engine = engine;
  scratch->collation = collation;
  scratch->header.options = static_cast<uint8_t>(index4optCompact | index4optCompound | p->options);
  std::memcpy(scratch->name, p->name, sizeof p->name);
  // From here on errors are collected in rc instead of returned, so that the expressions and the
  // scratch tag are freed on one path.
  int rc = 0;
  expression4* key = expression4parse(table, t.expression, scratch);
  if (key == nullptr) {
    rc = engine->lastError < 0 ? engine->lastError : e4memory;
  } else {
    const char type = static_cast<char>(expression4type(key));
    p->keyLength = expression4keyLength(key);
    // Character keys under a one-level collation are filled with spaces. Other key types, and
    // character keys under a two-level collation, are filled with zero bytes.
    p->pad = type == 'C' && collation4twoLevel(&collation) == 0 ? ' ' : '\0';
    if (p->keyLength < 1 || p->keyLength > index4keyLengthMax)
      rc = engine4reportTexts(engine, e4tagInfo, 96908, name);
  }
  // The filter is parsed only to prove that it compiles and yields a logical value. The plan keeps
  // its text, not the parsed form.
  if (rc == 0 && p->filter != nullptr) {
    expression4* filter = expression4parse(table, p->filter, scratch);
    if (filter == nullptr) rc = engine->lastError < 0 ? engine->lastError : e4memory;
    else if (expression4type(filter) != 'L') rc = engine4reportTexts(engine, e4tagInfo, 96909, p->filter);
    expression4free(filter);
  }
  expression4free(key);
  // Freed after the expressions, since both were parsed with a pointer to it.
  mem4free(scratch);
  return rc;
}

// Writes the index file at path with every planned tag empty: 0, the
// create's condition (60 for a file kept), or a negative code.
// Writer sources without keys for count planned tags.
void emptySources(const planned* plans, int count, const collation4& collation, index4tagSource* sources) {
  for (int i = 0; i < count; i++) {
    const planned& p = plans[i];
    sources[i] = index4tagSource{};
    // This points into plans and is not a copy, so the plans must stay allocated until the sources
    // have been used.
    sources[i].name = p.name;
    sources[i].expression = p.expression;
    sources[i].filter = p.filter;
    sources[i].options = p.options;
    sources[i].descending = p.descending;
    sources[i].collation = collation4name(&collation);
    sources[i].keyLength = p.keyLength;
    sources[i].pad = p.pad;
    sources[i].next = noKeys;
  }
}

// Creates the file, writes headers and empty trees, and releases it again, so that index4create
// can open it the ordinary way. count must already be checked against index4tagsMax, because
// sources is a fixed array.
int writeEmpty(engine4* engine, const char* path, const planned* plans, int count, const collation4& collation) {
  index4tagSource sources[index4tagsMax];
  emptySources(plans, count, collation, sources);
  file4 file;
  file4options exclusive = file4optionsFrom(*engine);
  // Nobody else may open the file while it is only partly written.
  exclusive.shareMode = share4exclusive;
  int rc = file4createPath(&file, engine, path, true, exclusive);
  if (rc != 0) return rc;
  rc = index4writeTo(engine, &file, sources, count, 0, nullptr);
  // The file is released even when writing failed. The write error wins, and the release result
  // counts only after a good write.
  const int closed = file4release(&file);
  return rc != 0 ? rc : closed;
}

// Sets the production flag of the table header.
int announceProduction(table4* table) {
  table4file* data = table->dataFile;
  // With the flag already set, nothing is written. Otherwise only byte 28 of the header is stored
  // and the other header bytes stay as they are.
  if ((data->flags & productionFlag) != 0) return 0;
  data->flags = static_cast<uint8_t>(data->flags | productionFlag);
  return file4store(&data->file, 28, &data->flags, 1);
}

// Closes a half-made index without losing the reason for the failure: the engine's error is set
// aside during index4close and put back afterwards. It returns nullptr so that a caller can leave
// with one statement.
index4* failed(index4* index) {
  if (index != nullptr) {
    engine4* engine = index->engine;
    const int held = index4errorSetAside(engine);
    index4close(index);
    index4errorRestore(engine, held);
  }
  return nullptr;
}

}  // namespace

index4* index4create(table4* table, const char* name, const tag4info* tags) {
  if (table == nullptr) {
    engine4report(nullptr, e4parmNull, 96920);
    return nullptr;
  }
  return index4create(table, name, tags, file4optionsFrom(*table->engine));
}

index4* index4create(table4* table, const char* name, const tag4info* tags, const file4options& options) {
  if (table == nullptr || tags == nullptr) {
    engine4report(table != nullptr ? table->engine : nullptr, e4parmNull, 96920);
    return nullptr;
  }
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return nullptr;
  index4install();
  table4file* data = table->dataFile;
  // No name means the production index, which is created only when the table's shareMode is 1.
  if (name == nullptr && data->file.shareMode != 1) {
    engine4reportTexts(engine, e4create, 96921, table->alias);
    return nullptr;
  }
  char path[path4size];
  if (index4path(table, name, path) != 0) {
    engine4reportTexts(engine, e4parm, 96922, name != nullptr ? name : "");
    return nullptr;
  }
  // An index this table already has open at the same path must not be written over.
  if (index4fileOpenFor(table, path) != nullptr) {
    engine4reportTexts(engine, e4nameConflict, 96923, path);
    return nullptr;
  }
  int count = 0;
  while (tags[count].name != nullptr) count++;
  // The upper limit also protects the fixed source array in writeEmpty.
  if (count < 1 || count > index4tagsMax) {
    engine4reportTexts(engine, e4tagInfo, 96924, path);
    return nullptr;
  }
  collation4 collation{};
  if (collation4selectDefault(&collation, engine->defaultCollation) < 0 ||
      (collation4twoLevel(&collation) != 0 && collation4setCodePage(&collation, data->codePage) < 0)) {
    engine4reportTexts(engine, e4parm, 96925, path);
    return nullptr;
  }
  // A pending change to the current record goes to the file first, because the keys are built from
  // the stored records. The file lock that follows keeps others from changing them meanwhile.
  if (table4flushRecord(table, false) < 0) return nullptr;
  const int locked = table4lockFile(table);
  if (locked != 0) {
    if (locked > 0) engine4reportTexts(engine, e4lock, 96926, table->alias);
    return nullptr;
  }
  auto* plans = static_cast<planned*>(mem4alloc(engine, sizeof(planned) * static_cast<size_t>(count)));
  if (plans == nullptr) {
    engine4report(engine, e4memory, 96927);
    return nullptr;
  }
  int rc = 0;
  for (int i = 0; rc == 0 && i < count; i++) rc = planTag(table, tags[i], collation, &plans[i]);
  if (rc == 0) rc = writeEmpty(engine, path, plans, count, collation);
  mem4free(plans);
  if (rc != 0) {
    // A positive result, such as 60 for a file that was kept, would be lost behind the nullptr, so
    // it becomes the engine's error unless one is already held.
    if (rc > 0 && !engine4errorHeld(engine)) engine4errorSet(*engine, rc);
    return nullptr;
  }
  // The file just written names the production index only once it is built.
  index4* index = index4openFile(table, name != nullptr ? path : nullptr, options);
  if (index == nullptr) return nullptr;
  for (int i = 0; i < count; i++) {
    indexTag4* tag = index4tagByName(index, tags[i].name);
    // This must come before index4rebuild, which has to know how to treat duplicate keys, and the
    // header options do not tell the modes apart.
    if (tag != nullptr && tags[i].unique != 0) indexTag4uniqueModeSet(tag, tags[i].unique);
  }
  rc = index4rebuild(index);
  if (rc != 0) {
    if (rc == r4uniqueRefused || rc > 0) {
      // A positive result of 50 is reported as e4lock and other positive results as
      // r4uniqueRefused. An error already held is kept.
      if (!engine4errorHeld(engine)) engine4errorSet(*engine, rc == 50 ? e4lock : r4uniqueRefused);
    }
    return failed(index);
  }
  // Done after the build, so the table header does not announce an index whose build failed.
  if (name == nullptr) {
    index->file->isProduction = true;
    if (announceProduction(table) != 0) return failed(index);
  }
  return index;
}

// Adds tags to an open index by writing the whole file anew with old and new tags together, then
// building the new ones. An empty list returns 0 and changes nothing.
int index4addTags(index4* index, const tag4info* tags) {
  int rc = index4workBegin(index, 96940);
  if (rc != 0) return rc;
  table4* table = index->table;
  engine4* engine = table->engine;
  index4file* file = index->file;
  if (tags == nullptr) return engine4report(engine, e4parmNull, 96941);
  if (table->readOnly || file->file.readOnly != 0) return engine4reportTexts(engine, e4write, 96942, table->alias);
  int added = 0;
  while (tags[added].name != nullptr) added++;
  const int existing = file->tags.count;
  if (added == 0) return 0;
  if (existing + added > index4tagsMax) return engine4reportTexts(engine, e4tagInfo, 96943, file->file.name);
  collation4 collation{};
  if (collation4selectDefault(&collation, engine->defaultCollation) < 0 ||
      (collation4twoLevel(&collation) != 0 && collation4setCodePage(&collation, table->dataFile->codePage) < 0))
    return engine4reportTexts(engine, e4index, 96944, file->file.name);
  auto* plans = static_cast<planned*>(mem4alloc(engine, sizeof(planned) * static_cast<size_t>(added)));
  if (plans == nullptr) return engine4report(engine, e4memory, 96945);
  for (int i = 0; rc == 0 && i < added; i++) {
    rc = planTag(table, tags[i], collation, &plans[i]);
    if (rc != 0) break;
    bool taken = false;
    {
      // Not finding the name is the good outcome here, so the setting that makes it an error is
      // off for this lookup and restored at the end of the block.
      const engine4settingScope quiet(engine->tagNameIsError, 0);
      taken = index4tagByName(index, plans[i].name) != nullptr;
    }
    // New names are also compared with each other, in their cut and folded form: "customer_name"
    // and "Customer_No" both become "CUSTOMER_N" and clash.
    for (int j = 0; j < i; j++) taken = taken || std::strcmp(plans[j].name, plans[i].name) == 0;
    if (taken) rc = engine4reportTexts(engine, e4tagInfo, 96946, tags[i].name);
  }
  // The file with every tag, the new ones empty, headers in name order.
  index4tagSource sources[index4tagsMax];
  int count = 0;
  for (chain4node* n = chain4first(file->tags); rc == 0 && n != nullptr; n = chain4next(file->tags, n))
    index4tagSourceOf(reinterpret_cast<indexTag4*>(n), &sources[count++]);
  if (rc == 0) {
    emptySources(plans, added, collation, sources + count);
    count += added;
    // The position in this order fixes where a header lies: the loop below passes the same i to
    // index4tagHeaderOffset.
    std::stable_sort(sources, sources + count, [](const index4tagSource& a, const index4tagSource& b) {
      return std::strcmp(a.name, b.name) < 0;
    });
    bool replaced = false;
    rc = index4fileReplace(file, sources, count, &replaced);
    // This tests replaced and not rc, because once the new file is in place the cached blocks
    // describe the old one.
    if (replaced) {
      index4cacheDrop(file);
      // The tags already loaded keep their objects; the new ones are loaded
      // from their headers and take their places in name order.
      chain4node* at = chain4first(file->tags);
      // A merge of two sorted lists, with at on the first loaded tag not yet matched. With A and C
      // loaded and B added, A matches and at moves to C; B differs from C, so it is loaded from
      // header 1 and linked before C; then C matches. When at runs out, the remaining tags are
      // appended.
      for (int i = 0; i < count; i++) {
        const bool isNew = at == nullptr || std::strcmp(reinterpret_cast<indexTag4*>(at)->name, sources[i].name) != 0;
        if (!isNew) {
          at = chain4next(file->tags, at);
          continue;
        }
        indexTag4* tag = index4tagLoad(file, table, sources[i].name, index4tagHeaderOffset(i), false);
        if (tag == nullptr) {
          rc = engine->lastError < 0 ? engine->lastError : e4index;
          break;
        }
        if (at != nullptr)
          chain4insertBefore(file->tags, at, &tag->link);
        else
          chain4append(file->tags, &tag->link);
        for (int p = 0; p < added; p++)
          if (std::strcmp(plans[p].name, tag->name) == 0 && plans[p].unique != 0) indexTag4uniqueModeSet(tag, plans[p].unique);
      }
      if (rc == 0) rc = index4buildFile(file, table);
    }
  }
  // Held until now because the sources' names and the unique modes were read from the plans.
  mem4free(plans);
  return rc;
}

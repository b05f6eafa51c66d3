// Tag selection and seeking on the table level. The tags themselves belong
// to the index layer, reached through the operations it installs; a handle
// without an open index has no tag and every seek answers 80.
#include "table/table4.h"
#include "table/table4internal.h"

indexTag4* table4tagSelected(const table4* table) { return table ? table->selectedTag : nullptr; }

// A null tag is accepted and puts the handle back into record-number order. Selecting only stores
// the pointer; it does not move the handle.
void table4tagSelect(table4* table, indexTag4* tag) {
  if (table != nullptr) table->selectedTag = tag;
}

indexTag4* table4tag(table4* table, const char* name) {
  if (table == nullptr || name == nullptr) {
    engine4report(table ? table->engine : nullptr, e4parmNull, 92905);
    return nullptr;
  }
  const table4indexOps* ops = table4indexOpsInstalled();
  // Without index operations no name can be found. The engine's tagNameIsError decides whether
  // that is reported; the caller gets null either way.
  if (ops == nullptr || ops->findTag == nullptr) {
    if (table->engine->tagNameIsError) engine4reportTexts(table->engine, e4tagName, 92906, name);
    return nullptr;
  }
  return ops->findTag(table, name);
}

// Falls back to the first tag of the handle's indexes without storing it: selectedTag stays null,
// so moves keep record-number order while seeks use that tag.
indexTag4* table4tagDefault(table4* table) {
  if (table == nullptr) return nullptr;
  if (table->selectedTag != nullptr) return table->selectedTag;
  const table4indexOps* ops = table4indexOpsInstalled();
  if (ops == nullptr || ops->firstTag == nullptr || chain4first(table->indexes) == nullptr)
    return nullptr;
  return ops->firstTag(table);
}

namespace {

int table4seekWith(table4* table, const char* text, bool next, int location) {
  if (table == nullptr || text == nullptr) return engine4report(table ? table->engine : nullptr, e4parmNull, location);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  indexTag4* tag = table4tagDefault(table);
  if (tag == nullptr) return r4noTag;
  // A changed record is written before the index is searched. A positive outcome ends the seek
  // just as an error does.
  const int rc = table4flushRecord(table, false);
  if (rc != 0) return rc;
  const table4indexOps* ops = table4indexOpsInstalled();
  // Reported one above the caller's number: 92902 for table4seek, 92904 for table4seekNext.
  if (ops == nullptr || ops->seek == nullptr) return engine4report(table->engine, e4notSupported, location + 1);
  return ops->seek(table, tag, text, next);
}

}  // namespace

int table4seek(table4* table, const char* text) { return table4seekWith(table, text, false, 92901); }

int table4seekNext(table4* table, const char* text) { return table4seekWith(table, text, true, 92903); }

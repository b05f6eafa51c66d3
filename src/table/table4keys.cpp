// The seam between record changes and the index layer: every step that
// keeps index keys in step with the table goes through here. A handle
// without open index files has nothing to do; without the index layer's
// operations a step that would change keys is refused (-1090).
#include "table/table4internal.h"
#include "table/table4writeinternal.h"

namespace {

// Reads the table's index chain directly, so the table must not be null; of the functions here
// only table4reload checks for that first.
bool noIndexes(const table4* table) { return chain4first(table->indexes) == nullptr; }

// Callers arrive here for any of three reasons, so the chain is tested again: no index files gives
// 0, while open index files with a missing operation report e4notSupported under the caller's
// site.
int refused(table4* table, int site) {
  return noIndexes(table) ? 0 : engine4reportTexts(table->engine, e4notSupported, site, table->alias);
}

}  // namespace

// The last step of table4lockAll, after the file and memo locks; a nonzero result makes that
// function release what it took.
int table4indexLockAll(table4* table) {
  const table4indexOps* ops = table4indexOpsInstalled();
  if (noIndexes(table) || ops == nullptr || ops->lockAll == nullptr) return refused(table, 94501);
  return ops->lockAll(table);
}

int table4indexUnlockAll(table4* table) {
  const table4indexOps* ops = table4indexOpsInstalled();
  if (noIndexes(table) || ops == nullptr || ops->unlockAll == nullptr) return refused(table, 94502);
  return ops->unlockAll(table);
}

int table4keysUpdate(table4* table, int32_t n) {
  const table4indexOps* ops = table4indexOpsInstalled();
  if (noIndexes(table) || ops == nullptr || ops->keysUpdate == nullptr) return refused(table, 94503);
  return ops->keysUpdate(table, n);
}

int table4keysAppend(table4* table, int32_t n) {
  const table4indexOps* ops = table4indexOpsInstalled();
  if (noIndexes(table) || ops == nullptr || ops->keysAppend == nullptr) return refused(table, 94504);
  return ops->keysAppend(table, n);
}

// A missing operation gives the bare code here, without reporting it to the engine as refused
// would.
int table4keysUndo(table4* table, int32_t n) {
  const table4indexOps* ops = table4indexOpsInstalled();
  if (noIndexes(table) || ops == nullptr || ops->keysUndo == nullptr) return noIndexes(table) ? 0 : e4notSupported;
  return ops->keysUndo(table, n);
}

int table4keysRemoveAppended(table4* table, int32_t n) { return table4keysUndo(table, n); }

int table4keysRebuild(table4* table) {
  const table4indexOps* ops = table4indexOpsInstalled();
  if (noIndexes(table) || ops == nullptr || ops->rebuild == nullptr) return refused(table, 94505);
  return ops->rebuild(table);
}

// Tells without reporting anything whether table4keysRebuild would get past its own check; true
// does not promise that the rebuild succeeds.
bool table4keysRebuildable(const table4* table) {
  const table4indexOps* ops = table4indexOpsInstalled();
  return noIndexes(table) || (ops != nullptr && ops->rebuild != nullptr);
}

// Unlike the key changes above, a missing operation counts as success here and in
// table4keysCommit.
int table4keysWriteBack(table4* table) {
  const table4indexOps* ops = table4indexOpsInstalled();
  if (noIndexes(table) || ops == nullptr || ops->writeBack == nullptr) return 0;
  return ops->writeBack(table);
}

int table4keysCommit(table4* table) {
  const table4indexOps* ops = table4indexOpsInstalled();
  if (noIndexes(table) || ops == nullptr || ops->commit == nullptr) return 0;
  return ops->commit(table);
}

// The null test must precede noIndexes, and a held error returns -1 before the index layer is
// called.
int table4reload(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94499);
  if (engine4errorHeld(table->engine)) return -1;
  const table4indexOps* ops = table4indexOpsInstalled();
  if (noIndexes(table) || ops == nullptr || ops->reload == nullptr) return 0;
  return ops->reload(table);
}

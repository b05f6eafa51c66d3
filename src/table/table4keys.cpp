// The seam between record changes and the index layer: every step that
// keeps index keys in step with the table goes through here. The index
// layer fills these in; a handle without open index files has nothing to do.
#include "table/table4internal.h"
#include "table/table4writeinternal.h"

namespace {

bool noIndexes(const table4* table) { return chain4first(table->indexes) == nullptr; }

}  // namespace

int table4indexLockAll(table4* table) { return noIndexes(table) ? 0 : e4notSupported; }
int table4indexUnlockAll(table4* table) { return noIndexes(table) ? 0 : e4notSupported; }
int table4keysUpdate(table4* table, int32_t) { return noIndexes(table) ? 0 : e4notSupported; }
int table4keysUndo(table4* table, int32_t) { return noIndexes(table) ? 0 : e4notSupported; }
int table4keysAppend(table4* table, int32_t) { return noIndexes(table) ? 0 : e4notSupported; }
int table4keysRemoveAppended(table4* table, int32_t) { return noIndexes(table) ? 0 : e4notSupported; }
int table4keysRebuild(table4* table) { return noIndexes(table) ? 0 : e4notSupported; }
int table4keysWriteBack(table4* table) { return noIndexes(table) ? 0 : e4notSupported; }
int table4keysCommit(table4* table) { return noIndexes(table) ? 0 : e4notSupported; }

int table4reload(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94499);
  if (engine4errorHeld(table->engine)) return -1;
  return noIndexes(table) ? 0 : e4notSupported;
}

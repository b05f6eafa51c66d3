/*
 * Each command checks its parameters first, looks up the table or index it names, calls the index
 * or table layer and turns the result into an answer. Opening and creating end in
 * registerAndAnswer, where the index gets the ID that later close and reindex commands pass back.
 * Selecting, opening and creating work on the current table, while the table-wide rebuild and
 * check take a table ID.
 */
#include "commands/commandsIndex.h"

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandParams.h"
#include "commands/commandState.h"
#include "commands/commandsRelation.h"
#include "commands/commandSupport.h"
#include "engine/engine4.h"
#include "engine/error4.h"
#include "commands/fieldList.h"
#include "index/index4.h"
#include "index/index4build.h"
#include "index/index4check.h"
#include "table/table4.h"

// Closes nothing itself: only the IDs go, as in cmdCloseIndex, where closing and releasing are
// separate calls.
void releaseIndexIdsOf(const table4* table) {
  for (int id = 1; id <= idListSlots; id++) {
    const index4* index = indexById(id);
    if (index != nullptr && index->table == table) releaseIndex(id);
  }
}

namespace {

// Registers an index just opened or created and answers its ID (-120 for
// a full list).
void registerAndAnswer(index4& index) {
  const int id = registerIndex(index, index4close);
  if (id < 0) {
    answerError(0, codeOpen);
    return;
  }
  answerStatus(id);
}

}  // namespace

void cmdOpenIndex(commandCall& call) {
  const char* name = requireOpenName(call);
  if (name == nullptr) return;
  engine4& engine = commandEngine();
  index4* index = index4openFile(currentTable(), name);
  if (index == nullptr) {
    answerError(engine.lastError, codeOpen);
    return;
  }
  registerAndAnswer(*index);
}

void cmdCloseIndex(commandCall& call) {
  int64_t id = 0;
  if (!requireNumber(call, 1, id)) return;
  // An ID without an index gives null here. relationUsesIndex answers false for null, so the
  // answer comes from index4close: a second close of ID 1 gives -905.
  index4* index = indexById(id);
  // Checked before the close, because a relation still reading through a tag of this file would be
  // left with a closed index.
  if (relationUsesIndex(index)) {
    answerError(0, codeRelationState);
    return;
  }
  const int result = index4close(index);
  // The index is released whatever the close reports.
  if (index != nullptr) releaseIndex(id);
  answerMapped(result, mapKind::status);
}

void cmdSelectTag(commandCall& call) {
  if (!requireParams(call, 1)) return;
  const char* name = paramText(call, 1);
  table4* table = currentTable();
  if (name[0] == '\0') {
    table4tagSelect(table, nullptr);
    // Only the empty name ends seek mode. Selecting a named tag leaves seekActive as it was, so
    // later skips still follow the stored key.
    commandStateGet().seekActive = 0;
    answerStatus(0);
    return;
  }
  indexTag4* tag = table != nullptr ? table4tag(table, name) : nullptr;
  if (tag == nullptr) {
    answerError(commandEngine().lastError, codeTagName);
    return;
  }
  table4tagSelect(table, tag);
  answerStatus(0);
}

void cmdCreateIndex(commandCall& call) {
  if (!requireParams(call, 4)) return;
  engine4& engine = commandEngine();
  // Has to be set on the engine before index4create runs, since the create call takes no such
  // parameter.
  engine.keepExistingOnCreate = noOverwriteFlag(paramText(call, 4));
  int64_t count = 0;
  if (!requireNumber(call, 2, count)) return;
  tagList tags;
  // The count must agree with the list: "2" with a single tag is refused before any file is made.
  if (tagListParseCounted(paramText(call, 3), count, tags) != 0) {
    answerError(0, codeCreate);
    return;
  }
  const char* name = requireCreateName(call);
  if (name == nullptr) return;
  table4* table = currentTable();
  index4* index = table != nullptr ? index4create(table, name, tags.tags.data()) : nullptr;
  if (index == nullptr) {
    // Without a table index4create was not called, so lastError would not describe this failure
    // and e4parmNull stands in for it.
    answerError(table != nullptr ? engine.lastError : e4parmNull, codeCreate);
    return;
  }
  registerAndAnswer(*index);
}

void cmdReindexIndex(commandCall& call) {
  int64_t id = 0;
  if (!requireNumber(call, 1, id)) return;
  answerMapped(index4rebuild(indexById(id)), mapKind::move);
}

void cmdReindexTable(commandCall& call) {
  int64_t id = 0;
  if (!requireNumber(call, 1, id)) return;
  answerMapped(table4reindex(tableById(id)), mapKind::move);
}

void cmdCheckIndexes(commandCall& call) {
  int64_t id = 0;
  if (!requireNumber(call, 1, id)) return;
  // A damaged index answers its -310; "0" only when every index agrees.
  answerMapped(index4checkTable(tableById(id)), mapKind::move);
}

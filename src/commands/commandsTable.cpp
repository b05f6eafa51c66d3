#include "commands/commandsTable.h"

#include <cstring>
#include <string_view>

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandParams.h"
#include "commands/commandState.h"
#include "commands/commandsRelation.h"
#include "commands/commandSupport.h"
#include "commands/commandsIndex.h"
#include "commands/commandNumber.h"
#include "commands/fieldList.h"
#include "engine/engine4.h"
#include "engine/error4.h"
#include "table/table4.h"

namespace {

// Registers a table just opened or created: its ID, or 0 with -120 answered
// when the full ID list cannot take it (it is then closed again).
int registerOrAnswer(table4& table) {
  const int id = registerTable(table, table4close);
  if (id >= 0) return id;
  answerError(0, codeOpen);
  return 0;
}

// Opens the table of an open command and registers it: its ID, or 0 with
// the answer given.
int openAndRegister(const commandCall& call) {
  const char* name = requireOpenName(call);
  if (name == nullptr) return 0;
  engine4& engine = commandEngine();
  table4* table = table4open(&engine, name);
  if (table == nullptr) {
    const int mapped = mapResult(0, mapKind::afterOpen);
    // An open that failed without a recorded error is still a failure.
    answerError(engine.lastError, mapped < 0 ? mapped : codeOpen);
    return 0;
  }
  return registerOrAnswer(*table);
}

// The table named by parameter 1, or null with -7 or -240 answered.
table4* tableOfParam(const commandCall& call, int64_t& id) {
  if (!requireNumber(call, 1, id)) return nullptr;
  table4* table = tableById(id);
  if (table == nullptr) answerError(0, codeBadId);
  return table;
}

}  // namespace

int closeRegisteredTable(int64_t id) {
  table4* table = tableById(id);
  if (table == nullptr) return 0;
  // The relation must never reach a closed table: it ends first.
  if (relationUsesTable(table)) endRelation();
  releaseTable(id);
  releaseIndexIdsOf(table);
  return table4close(table);
}

void cmdOpenTable(commandCall& call) {
  const int id = openAndRegister(call);
  if (id == 0) return;
  commandState& state = commandStateGet();
  state.currentTableId = id;
  state.secondaryStatus = mapResult(table4top(tableById(id)), mapKind::move);
  answerStatus(id);
}

void cmdTestOpen(commandCall& call) {
  const int id = openAndRegister(call);
  if (id == 0) return;
  commandState& state = commandStateGet();
  state.currentTableId = 0;
  const int result = closeRegisteredTable(id);
  const int mapped = mapResult(result, mapKind::status);
  state.secondaryStatus = mapped;
  if (mapped < 0)
    answerError(result, mapped);
  else
    answerStatus(0);
}

void cmdCloseTable(commandCall& call) {
  int64_t id = 0;
  if (tableOfParam(call, id) == nullptr) return;
  const int result = closeRegisteredTable(id);
  const int mapped = mapResult(result, mapKind::status);
  commandStateGet().secondaryStatus = mapped;
  if (mapped < 0)
    answerError(result, mapped);
  else
    answerStatus(mapped);
}

void cmdSelectTable(commandCall& call) {
  int64_t id = 0;
  if (tableOfParam(call, id) == nullptr) return;
  commandStateGet().currentTableId = static_cast<int>(id);
  answerStatus(0);
}

void cmdCurrentTable(commandCall&) {
  const int id = commandStateGet().currentTableId;
  if (id == 0)
    answerError(0, codeBadId);
  else
    answerNumber(id);
}

void cmdCloseAll(commandCall&) {
  commandState& state = commandStateGet();
  // The relation's bitmaps, sorter memory and temporary files go first;
  // the slots only refer to objects the engine owns, and closing them all
  // is the engine's step below.
  endRelation();
  createIdLists();
  state.currentTableId = state.currentIndexId = state.currentRelationId = 0;
  answerMapped(engine4closeAll(&commandEngine()), mapKind::status);
}

namespace {

// cmdCreateTable and cmdCreateTableWithIndex: the field list at 3 and, with
// tags, the tag count and list at 4 and 5; the no-overwrite flag last.
void createTable(commandCall& call, bool withTags) {
  const int flagAt = withTags ? 6 : 4;
  if (!requireParams(call, flagAt)) return;
  engine4& engine = commandEngine();
  engine.keepExistingOnCreate = noOverwriteFlag(paramText(call, flagAt));
  int64_t count = 0;
  if (!requireNumber(call, 2, count)) return;
  fieldList fields;
  if (count < 1 || fieldListParse(paramText(call, 3), count, fields) != 0) {
    answerError(0, codeCreate);
    return;
  }
  tagList tags;
  if (withTags) {
    int64_t tagCount = 0;
    numberFromText(paramText(call, 4), tagCount);
    if (tagListParseCounted(paramText(call, 5), tagCount, tags) != 0) {
      answerError(0, codeCreate);
      return;
    }
  }
  const char* name = requireCreateName(call);
  if (name == nullptr) return;
  table4* table = table4create(&engine, name, fields.fields.data(), withTags ? tags.tags.data() : nullptr);
  if (table == nullptr) {
    answerError(engine.lastError, codeCreate);
    return;
  }
  const int id = registerOrAnswer(*table);
  if (id != 0) answerStatus(id);
}

}  // namespace

void cmdCreateTable(commandCall& call) { createTable(call, false); }
void cmdCreateTableWithIndex(commandCall& call) { createTable(call, true); }

void cmdSetShareMode(commandCall& call) {
  const char* letters = paramText(call, 1);
  const char first = letters[0];
  const char second = first != '\0' ? letters[1] : '\0';
  int mode = -1;
  if (first == 'X' || first == 'x')
    mode = 1;
  else if ((first == 'R' || first == 'r') && (second == 'S' || second == 's'))
    mode = 2;
  else if ((first == 'R' || first == 'r') && (second == 'W' || second == 'w'))
    mode = 0;
  if (mode < 0) {
    answerError(0, codeParameter);
    return;
  }
  engine4& engine = commandEngine();
  engine.shareMode = mode;
  engine.openReadOnly = 0;
  engine.lockBeforeRead = 0;
  engine.lockRetryCount = -1;
  engine.requireLockToEdit = 0;
  answerStatus(0);
}

namespace {

// The first and last record of a range command (parameters 1 and 2); false
// with -7 answered when one is missing or not numeric.
bool rangeParams(const commandCall& call, int64_t& first, int64_t& last) {
  return requireNumber(call, 1, first) && requireNumber(call, 2, last);
}

// Steps through records first to last of table, going to each and applying
// change to it. A move or a change that fails is answered and stops the
// command; the records done so far stay changed.
void changeRange(table4* table, int64_t first, int64_t last, int (*change)(table4*)) {
  for (int64_t record = first; record <= last; record++) {
    const int moved = table4go(table, int32From(record));
    if (answerIfError(moved, mapKind::move)) return;
    if (answerIfError(change(table), mapKind::move)) return;
  }
  answerStatus(0);
}

// Answers a maintenance step and the memo compaction after it.
void answerWithCompaction(table4* table, int result) {
  if (answerIfError(result, mapKind::move)) return;
  answerMapped(table4memoCompact(table), mapKind::move);
}

// A lock command's result: a lock held by another user answers -400.
void answerLock(int result) {
  if (!answerIfError(result, mapKind::move)) answerStatus(0);
}

}  // namespace

void cmdDeleteRange(commandCall& call) {
  int64_t first = 0, last = 0;
  if (rangeParams(call, first, last)) changeRange(currentTable(), first, last, table4delete);
}

void cmdRecallRange(commandCall& call) {
  int64_t first = 0, last = 0;
  if (!rangeParams(call, first, last)) return;
  table4* table = currentTable();
  if (!requireRecordTable(table)) return;
  if (answerIfError(table4lockAll(table), mapKind::move)) return;
  changeRange(table, first, last, table4recall);
}

void cmdZapRange(commandCall& call) {
  int64_t first = 0, last = 0;
  if (!rangeParams(call, first, last)) return;
  table4* table = currentTable();
  answerWithCompaction(table, table4zap(table, int32From(first), int32From(last)));
}

void cmdPack(commandCall&) {
  table4* table = currentTable();
  answerWithCompaction(table, table4pack(table));
}

void cmdLockRecord(commandCall&) {
  table4* table = requireCurrentTable();
  if (table == nullptr) return;
  // A record number is never an error itself; the lock refuses one that
  // names no record.
  answerLock(table4lockRecord(table, table4recNo(table)));
}

void cmdLockTable(commandCall&) {
  table4* table = requireCurrentTable();
  if (table != nullptr) answerLock(table4lockFile(table));
}

void cmdUnlock(commandCall&) {
  table4* table = requireCurrentTable();
  if (table == nullptr) return;
  if (answerIfError(table4unlock(table), mapKind::move)) return;
  answerLock(table4flush(table));
}

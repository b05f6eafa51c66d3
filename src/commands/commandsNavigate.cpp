/*
 * Moves the current position and reports where it stands. Top, bottom and plain skips go through
 * setTop, setBottom and setSkip, which act on the relation if there is one and on the current
 * table otherwise. A seek stores its key and sets seekActive in the command state; from then on
 * cmdSkip steps through the records matching that key instead of the whole order.
 */
#include "commands/commandsNavigate.h"

#include <cstdint>

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandParams.h"
#include "commands/commandState.h"
#include "commands/commandSupport.h"
#include "commands/commandsRelation.h"
#include "engine/error4.h"
#include "table/table4.h"

namespace {

// Answers a move's result mapped as a move: the error, or the outcome.
void answerMove(int result) { answerMapped(result, mapKind::move); }

}  // namespace

void cmdGoRecord(commandCall& call) {
  int64_t record = 0;
  if (!requireNumber(call, 1, record)) return;
  answerMove(table4go(currentTable(), int32From(record)));
}

void cmdTop(commandCall&) { answerMove(setTop()); }

void cmdBottom(commandCall&) { answerMove(setBottom()); }

void cmdSeek(commandCall& call) {
  if (!requireParams(call, 1)) return;
  const char* key = paramText(call, 1);
  if (!storeSeekKey(key)) {
    answerError(0, codeParameter);
    return;
  }
  // Seeks with the stored copy of the key, the same text that cmdSkip later hands to
  // table4seekNext.
  const int result = table4seek(currentTable(), commandStateGet().seekKey.c_str());
  if (answerIfError(result, mapKind::move)) return;
  // Set for any outcome that is not an error, a missed key included: after seeking P55 (answer 2)
  // a skip of 1 finds no match and answers 3.
  commandStateGet().seekActive = 1;
  answerStatus(mapResult(result, mapKind::move));
}

void cmdSkip(commandCall& call) {
  int64_t count = 0;
  if (!requireNumber(call, 1, count)) return;
  // Tested before seekActive, so a zero skip gets the same answer in both modes.
  if (count == 0) {
    answerError(0, codeNoCurrent);
    return;
  }
  const commandState& state = commandStateGet();
  if (state.seekActive == 0) {
    answerMove(setSkip(int32From(count)));
    return;
  }
  // After a successful seek a skip walks the records that carry its key.
  if (count < 1) {
    answerError(0, codeSeekSkip);
    return;
  }
  table4* table = currentTable();
  int mapped = 0;
  for (int64_t step = 0; step < count; step++) {
    // One call for each step. With P1 to P10 and the key "P1", a skip of 2 from record 1 reaches
    // record 10, then finds no match and ends at the bottom of the order.
    const int result = table4seekNext(table, state.seekKey.c_str());
    if (result == r4noRecord) {
      // No further record carries the key: the last record of the order.
      if (!answerIfError(table4bottom(table), mapKind::move)) answerStatus(r4eof);
      return;
    }
    mapped = mapResult(result, mapKind::move);
    if (mapped != 0) {
      answerError(result, mapped);
      return;
    }
  }
  answerStatus(mapped);
}

void cmdRecordCount(commandCall&) {
  // Answers the missing table itself with the bad-ID code, whereas the moves pass a null table
  // down and answer -905.
  table4* table = requireCurrentTable();
  if (table == nullptr) return;
  const int32_t count = table4recCount(table);
  if (!answerIfError(count, mapKind::status)) answerStatus(count);
}

void cmdRecordNumber(commandCall&) {
  const int32_t record = table4recNo(currentTable());
  // Only 0 means no record. A negative number is passed on as it is, such as the -1 after a failed
  // go.
  if (record == 0)
    answerError(0, codeNoRecord);
  else
    answerStatus(record);
}

void cmdIsDeleted(commandCall& call) {
  int64_t record = 0;
  if (!requireNumber(call, 1, record)) return;
  table4* table = currentTable();
  // The go really moves the table: afterwards the tested record is the current one.
  if (answerIfError(table4go(table, int32From(record)), mapKind::move)) return;
  // answerText carries no status, so the error flag of an earlier command has to be cleared by
  // hand.
  globalWrite("gDBErrorFlag", "0");
  answerText(table4deleted(table) ? "Y" : "N");
}

void cmdCountRecords(commandCall&) {
  int result = setTop();
  if (answerIfError(result, mapKind::move)) return;
  if (result == r4eof) {
    answerStatus(0);
    return;
  }
  if (result != 0 && currentRelation() != nullptr) {
    answerError(result, codeRelationState);
    return;
  }
  // setTop already stands on the first record. With ten records nine skips succeed and the tenth
  // reports the end, giving 10.
  int64_t count = 1;
  // Without a relation the walk visits each record of the table once at
  // most; a relation may visit a master record once per slave.
  table4* table = currentRelation() == nullptr ? currentTable() : nullptr;
  walkBound bound{table};
  while ((result = setSkip(1)) == 0) {
    ++count;
    // The walk stops here without a count, as further records would exceed what the table can
    // hold.
    if (table != nullptr && !walkWithin(bound, count)) return;
  }
  if (answerIfError(result, mapKind::move)) return;
  if (result != r4eof) {
    answerError(result, codeRelationState);
    return;
  }
  // The walk has ended past the last record; the caller is left on the first one, not on the
  // record it came from.
  result = setTop();
  if (answerIfError(result, mapKind::move)) return;
  answerStatus(count);
}

// Running compiled expressions: binding to a table, evaluating the whole
// program or one subtree under the process-wide evaluation lock, and the
// typed views of a result.

#include <cstring>

#include "expr/expr4state.h"
#include "support/pool4.h"
#include "table/date4.h"
#include "table/table4.h"

namespace {

// The process-wide evaluation state; only touched under the evaluation lock.
expression4state gState;

// Runs instructions first..last (inclusive); *result the value left at the
// bottom of the stack.
void run(expression4* e, int first, int last, const char** result) {
  pool4evaluationLock();
  expression4state& s = gState;
  s.work = e->engine->exprWork.data;
  s.top = s.stack;
  s.expression = e;
  s.constants = e->constants;
  for (int i = first; i <= last; i++) {
    s.item = e->items + i;
    s.item->handler(s);
  }
  *result = s.stack[0];
  s.top = nullptr;
  s.item = nullptr;
  s.expression = nullptr;
  s.constants = nullptr;
  s.work = nullptr;
  pool4evaluationUnlock();
}

// The work area was sized by the parser; an engine restarted since then
// has lost it, which is grown back here rather than overrun.
int ready(expression4* e) {
  if (e->engine->exprWork.size >= static_cast<size_t>(e->workSize)) return 0;
  return engine4bufferGrow(e->engine, e->engine->exprWork, static_cast<size_t>(e->workSize));
}

// What every evaluation checks first: 0, or the code to give back (-935
// reported at site for a missing expression or result, -1410 while the
// engine holds an error).
int evaluationRefused(expression4* e, const char** result, int site) {
  if (e == nullptr || result == nullptr) return engine4report(e != nullptr ? e->engine : nullptr, e4parmNull, site);
  if (engine4errorHeld(e->engine)) return e4errorHeld;
  return 0;
}

}  // namespace

int expression4bind(expression4* e, table4* table) {
  if (e == nullptr || table == nullptr) return engine4report(e != nullptr ? e->engine : nullptr, e4parmNull, 52001);
  if (table == e->table) return 0;
  // The new table must lay out the referenced fields as the old one did
  // (it is open on the same file); otherwise the binding stays as it was.
  for (int i = 0; i < e->itemCount; i++) {
    const expression4item& item = e->items[i];
    if (!item.ownTable || item.fieldNumber == 0) continue;
    const column4* field = table4fieldByNumber(table, item.fieldNumber);
    if (field == nullptr || field->type != item.column->type || field->length != item.column->length ||
        field->offset != item.column->offset)
      return engine4report(e->engine, e4parm, 52007);
  }
  e->table = table;
  e->dataFile = table->dataFile;
  for (int i = 0; i < e->itemCount; i++) {
    expression4item& item = e->items[i];
    if (!item.ownTable) continue;
    if (item.fieldNumber > 0) item.column = table4fieldByNumber(table, item.fieldNumber);
    item.reference.record = &table->record;
  }
  return 0;
}

int expression4evaluate(expression4* e, const char** result) {
  if (const int refused = evaluationRefused(e, result, 52002); refused != 0) return refused;
  if (ready(e) != 0) return e4memory;
  run(e, 0, e->itemCount - 1, result);
  return e->resultLength;
}

int expression4evaluatePart(expression4* e, int index, const char** result) {
  if (const int refused = evaluationRefused(e, result, 52003); refused != 0) return refused;
  if (index < 0 || index >= e->itemCount) return engine4report(e->engine, e4parm, 52004);
  if (ready(e) != 0) return e4memory;
  run(e, index + 1 - e->items[index].subtreeSize, index, result);
  return e->engine->lastError < 0 ? e->engine->lastError : 0;
}

int expression4text(expression4* e, const char** result) {
  if (result != nullptr) *result = nullptr;
  const char* value = nullptr;
  const int length = expression4evaluate(e, &value);
  if (length < 0) return length;
  if (e->resultType != 'C' && e->resultType != 'D') return engine4report(e->engine, e4parm, 52005);
  *result = value;
  return length;
}

int expression4true(expression4* e) {
  const char* value = nullptr;
  if (expression4evaluate(e, &value) < 0) return -1;
  if (e->resultType != 'L') return engine4report(e->engine, e4result, 52006);
  return expr4logical(value) != 0 ? 1 : 0;
}

double expression4number(expression4* e) {
  const char* value = nullptr;
  const int length = expression4evaluate(e, &value);
  if (length < 0) return 0.0;
  switch (e->resultType) {
    case 'C':
    case 'N': return expr4textToDouble(value, static_cast<size_t>(length));
    case 'D': return date4dayNumber(value);
    case 'd':
    case 'n': return expr4double(value);
    default: return 0.0;
  }
}

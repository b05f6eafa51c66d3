/*
 * Combines a lookup or check with the answer to give when it fails. Apart from nameInList and
 * memoValueText, which leave answering to the caller, a null or false result means the answer has
 * already been made and the command should simply return.
 */
#include "commands/commandSupport.h"

#include <cstring>

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandState.h"
#include "commands/textScramble.h"
#include "engine/error4.h"
#include "table/table4.h"

column4* requireMemoField(table4* table, const char* name, int missingCode) {
  column4* field = table4field(table, name);
  if (field == nullptr) {
    answerError(0, missingCode);
    return nullptr;
  }
  if (column4type(field) != 'M') {
    answerError(0, codeNotMemo);
    return nullptr;
  }
  return field;
}

// Compares whole entries, so "AGE" is not found in "NAME,AGES". An empty list counts as one empty
// name.
bool nameInList(std::string_view list, std::string_view name) {
  while (true) {
    const size_t comma = list.find(',');
    if (list.substr(0, comma) == name) return true;
    if (comma == std::string_view::npos) return false;
    list.remove_prefix(comma + 1);
  }
}

table4* requireCurrentTable() {
  table4* table = currentTable();
  if (table == nullptr) answerError(0, codeBadId);
  return table;
}

bool requireRecordTable(table4* table) {
  // A record number is never an error in itself (-1 only says there is no
  // current record); a missing table is the engine's null-argument case.
  if (table != nullptr) return true;
  answerError(e4parmNull, mapResult(e4parmNull, mapKind::status));
  return false;
}

bool memoValueText(column4* field, std::string& value) {
  const uint32_t length = column4memoLen(field);
  const char* bytes = column4memoPtr(field);
  if (length == 0 || bytes == nullptr) return false;
  value.assign(bytes, length);
  return true;
}

// The limit starts at 0, so the first step reads the record count. With 5 records, steps 2 to 5
// pass without reading; step 6 reads again and fails unless the table has grown.
bool walkWithin(walkBound& bound, int64_t steps) {
  if (steps <= bound.limit) return true;
  const int32_t count = table4recCount(bound.table);
  if (answerIfError(count, mapKind::status)) return false;
  bound.limit = count;
  if (steps <= bound.limit) return true;
  answerError(e4index, mapResult(e4index, mapKind::status));
  return false;
}

bool scrambleValue(std::string& value, const char* key, int mode) {
  const int result = textScramble(value.data(), value.size(), key, mode);
  if (result == 0) return true;
  answerError(0, result);
  return false;
}


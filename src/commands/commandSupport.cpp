#include "commands/commandSupport.h"

#include <cstring>

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandParams.h"
#include "commands/commandState.h"
#include "commands/textScramble.h"
#include "engine/error4.h"
#include "table/table4.h"

bool requireParams(const commandCall& call, int n) {
  if (paramCount(call) >= n) return true;
  answerError(0, codeParameter);
  return false;
}

column4* memoField(table4* table, const char* name, int missingCode) {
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

bool numericParam(const commandCall& call, int n, int64_t& value) {
  if (paramNumber(call, n, value)) return true;
  answerError(0, codeParameter);
  return false;
}

int32_t int32From(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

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

bool currentRecordUsable(table4* table) {
  // A record number is never an error in itself (-1 only says there is no
  // current record); a missing table is the engine's null-argument case.
  if (table != nullptr) return true;
  answerError(e4parmNull, mapResult(e4parmNull, mapStatus));
  return false;
}

bool memoValueText(column4* field, std::string& value) {
  const uint32_t length = column4memoLen(field);
  const char* bytes = column4memoPtr(field);
  if (length == 0 || bytes == nullptr) return false;
  value.assign(bytes, length);
  return true;
}

bool scrambleValue(std::string& value, const char* key, int mode) {
  const int result = textScramble(value.data(), value.size(), key, mode);
  if (result == 0) return true;
  answerError(0, result);
  return false;
}
namespace {
constexpr size_t prefixMin = 3;  // a directory prefix needs at least this many characters
}  // namespace

// The file name of an open command: p1, or with exactly two parameters the
// prefix p2 followed directly by p1. Null with the answer given (-7 no name
// or a name beyond the path buffer, -962 a short prefix).
const char* createName(const commandCall& call) {
  const char* path = joinPath({}, paramText(call, 1));
  if (path == nullptr) answerError(0, codeParameter);
  return path;
}

const char* openName(const commandCall& call) {
  if (!requireParams(call, 1)) return nullptr;
  const std::string_view name = paramText(call, 1);
  std::string_view prefix;
  if (paramCount(call) == 2) {
    prefix = paramText(call, 2);
    if (prefix.size() < prefixMin) {
      answerError(0, codePrefixShort);
      return nullptr;
    }
  }
  const char* path = joinPath(prefix, name);
  if (path == nullptr) answerError(0, codeParameter);
  return path;
}


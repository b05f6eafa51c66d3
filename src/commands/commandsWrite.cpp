// Writing a whole record: from a text of "name,value" lines, or from the
// Lingo globals named after the fields (optionally scrambling the values
// of listed fields), to an existing record or to a new one appended at the
// end.
#include "commands/commandsWrite.h"

#include <string>
#include <string_view>

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandParams.h"
#include "commands/commandState.h"
#include "commands/commandSupport.h"
#include "commands/fieldValue.h"
#include "commands/textScramble.h"
#include "table/table4.h"

namespace {

constexpr size_t fieldNameMax = 10;  // characters of a field name in a record text

struct writeOptions {
  bool globals = false;   // G: values come from the globals named after the fields
  bool scramble = false;  // E: listed fields are scrambled with the key
};

// Ends a record write at a field it cannot take: the record moves back to
// the target, which writes the fields assigned so far (the move's result
// becomes the secondary status), and code is answered.
void stopAtField(table4* table, int32_t target, int code) {
  commandStateGet().secondaryStatus = mapResult(table4go(table, target), mapKind::move);
  answerError(0, code);
}

// Assigns value to a field that is not a memo by its reported type. False
// with the answer given when the engine refuses or the text is not a value
// of the field's type (-7, the field left as it was).
bool assignField(table4* table, int32_t target, column4* field, const std::string& value) {
  bool isValue = true;
  const int result = assignByType(field, value.c_str(), isValue);
  if (!isValue) {
    stopAtField(table, target, codeParameter);
    return false;
  }
  return !answerIfError(result, mapKind::status);
}

// The global named after field, scrambled when the options ask for it and
// the field is listed. False with the answer given when the scrambler
// refuses.
bool globalValue(const commandCall& call, const writeOptions& options, column4* field,
                 std::string& value) {
  value = globalRead(column4name(field));
  return !options.scramble || !nameInList(paramText(call, 3), column4name(field)) ||
         scrambleValue(value, paramText(call, 4), scrambleForward);
}

// Globals mode: every field but the memos, the record written, then the
// memos (written with the record at the next move or flush).
bool writeFromGlobals(const commandCall& call, const writeOptions& options, table4* table,
                      int32_t target) {
  const int fields = table4fieldCount(table);
  std::string value;
  for (int pass = 0; pass < 2; pass++) {
    for (int j = 1; j <= fields; j++) {
      column4* field = table4fieldByNumber(table, j);
      const bool memo = column4type(field) == 'M';
      if (memo != (pass == 1)) continue;
      if (!globalValue(call, options, field, value)) return false;
      if (!memo) {
        if (!assignField(table, target, field, value)) return false;
      } else if (answerIfError(column4memoAssignBytes(field, value.data(), static_cast<uint32_t>(value.size())),
                               mapKind::status)) {
        return false;
      }
    }
    if (pass == 0) {
      if (answerIfError(table4flush(table), mapKind::move)) return false;
      if (answerIfError(table4go(table, target), mapKind::move)) return false;
    }
  }
  return true;
}

// Text mode: the lines of text assigned field by field; a name that matches
// no field answers -4 and a value its field cannot take -7 (the fields
// before it stay assigned and are written by the move back to the target).
bool writeFromText(std::string_view text, table4* table, int32_t target) {
  std::string name;
  std::string value;
  while (!text.empty()) {
    const size_t end = text.find_first_of("\r\n");
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    if (line.empty()) continue;  // the second character of a CR LF pair
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos) break;
    name.assign(line.substr(0, comma < fieldNameMax ? comma : fieldNameMax));
    value.assign(line.substr(comma + 1));
    column4* field = table4field(table, name.c_str());
    if (field == nullptr) {
      stopAtField(table, target, codeFieldName);
      return false;
    }
    if (column4type(field) == 'M') continue;
    if (!assignField(table, target, field, value)) return false;
  }
  return !answerIfError(table4flush(table), mapKind::move);
}

}  // namespace

void cmdWriteRecord(commandCall& call) {
  if (!requireParams(call, 2)) return;
  table4* table = currentTable();
  if (!requireRecordTable(table)) return;
  int32_t count = table4recCount(table);
  if (answerIfError(count, mapKind::status)) return;
  if (table4recNo(table) < 1 && count > 0) {
    answerError(0, codeNoCurrent);
    return;
  }
  writeOptions options;
  for (const char* c = paramText(call, 1); *c != '\0'; c++) {
    if (*c == 'G' || *c == 'g') options.globals = true;
    if (*c == 'E' || *c == 'e') options.scramble = true;
  }
  if (options.scramble && !options.globals) {
    answerError(0, codeOptionLetters);
    return;
  }
  const int needed = options.globals ? (options.scramble ? 4 : 2) : 3;
  int64_t target = 0;
  if (!requireParams(call, needed) || !requireNumber(call, 2, target)) return;
  if (target > static_cast<int64_t>(count) + 1) {
    answerError(0, codeParameter);
    return;
  }
  const bool appending = target == static_cast<int64_t>(count) + 1;
  if (appending) {
    if (answerIfError(table4appendBlank(table), mapKind::move)) return;
    // The record just appended is current, locked and as written. Another
    // process may have appended since the count was read: the values go
    // into this append's own record, whatever its number.
    target = table4recNo(table);
  } else if (answerIfError(table4go(table, int32From(target)), mapKind::move)) {
    // An existing record is read afresh so that changes made elsewhere are
    // not overwritten.
    return;
  }
  const bool written = options.globals ? writeFromGlobals(call, options, table, int32From(target))
                                       : writeFromText(paramText(call, 3), table, int32From(target));
  if (written) answerStatus(0);
}

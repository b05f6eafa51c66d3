// Reading fields, memos and records, writing memos, describing the fields
// and summing a numeric field.
#include "commands/commandsField.h"

#include <charconv>
#include <cstring>
#include <string>

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandNumber.h"
#include "commands/commandParams.h"
#include "commands/commandState.h"
#include "commands/commandSupport.h"
#include "commands/fieldValue.h"
#include "commands/textScramble.h"
#include "support/service4.h"
#include "table/table4.h"

namespace {

// Ends each line of the record text and of the field description, the last line included.
constexpr char lineEnd = '\r';

// Unscrambles value with key when the option parameter optionIndex is given:
// it must begin with letter (either case) and the key parameter must follow.
// False with the answer given when the options are wrong or the scrambler
// refuses.
bool applyOption(const commandCall& call, int optionIndex, char letter, int mode, std::string& value) {
  if (paramCount(call) < optionIndex) return true;
  // Only the first character of the option counts, so "Dx" asks for the same as "D".
  const char given = paramText(call, optionIndex)[0];
  if (char4upper(given) != letter || paramCount(call) < optionIndex + 1) {
    answerError(0, codeParameter);
    return false;
  }
  // Changes value in place. On false the answer has already been given, so the callers only
  // return.
  return scrambleValue(value, paramText(call, optionIndex + 1), mode);
}

// The field of a read command and its value text answered, unscrambled
// when asked; field is null when the name or number named nothing.
void answerFieldValue(const commandCall& call, column4* field) {
  std::string value;
  // The null test comes first, so fieldValueText is called only with a field.
  if (field == nullptr || !fieldValueText(field, value)) {
    answerError(0, codeFieldName);
    return;
  }
  if (applyOption(call, 2, 'D', scrambleBack, value)) answerText(value);
}

// A reading number as cmdSumField reads a field value: leading blanks, line
// feeds and tabs skipped, an optional sign, digits, an optional point and
// digits; no digits read as 0.
double sumValue(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && (text[at] == ' ' || text[at] == '\n' || text[at] == '\t')) at++;
  const size_t start = at;
  if (at < text.size() && (text[at] == '-' || text[at] == '+')) at++;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') at++;
  if (at < text.size() && text[at] == '.') at++;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') at++;
  // For " -12.50 kg" start is 1 and at has stopped at 7, so number becomes "-12.50" and the rest
  // is ignored.
  std::string number(text.substr(start, at - start));
  // std::from_chars takes a minus sign but no plus sign, so without this "+5" would read as 0.
  if (!number.empty() && number[0] == '+') number.erase(0, 1);
  if (number.find_first_of("0123456789") == std::string::npos) return 0;
  double value = 0;
  // Reads the point the same way in every locale. A number outside the range of double leaves
  // value at 0.
  std::from_chars(number.data(), number.data() + number.size(), value);
  return value;
}

}  // namespace

void cmdReadField(commandCall& call) {
  if (!requireParams(call, 1)) return;
  table4* table = currentTable();
  if (!requireRecordTable(table)) return;
  answerFieldValue(call, table4field(table, paramText(call, 1)));
}

void cmdReadFieldByNumber(commandCall& call) {
  int64_t number = 0;
  if (!requireNumber(call, 1, number)) return;
  table4* table = currentTable();
  if (!requireRecordTable(table)) return;
  // Only the visible fields are numbered for a movie.
  const bool visible = number >= 1 && number <= table4fieldCount(table);
  // The range is checked on the 64-bit number before the cast. Narrowed first, 4294967297 could
  // turn into 1 and read the first field. A number out of range goes on as null and gets the same
  // answer as an unknown name.
  answerFieldValue(call, visible ? table4fieldByNumber(table, static_cast<int>(number)) : nullptr);
}

void cmdReadMemo(commandCall& call) {
  if (!requireParams(call, 1)) return;
  table4* table = currentTable();
  if (!requireRecordTable(table)) return;
  column4* field = requireMemoField(table, paramText(call, 1), codeFieldName);
  if (field == nullptr) return;
  std::string value;
  if (!memoValueText(field, value)) {
    answerError(0, codeMemoRead);
    return;
  }
  if (applyOption(call, 2, 'D', scrambleBack, value)) answerText(value);
}

void cmdWriteMemo(commandCall& call) {
  if (!requireParams(call, 2)) return;
  table4* table = currentTable();
  if (!requireRecordTable(table)) return;
  // An unknown name is answered with the code passed here, which differs from the codeFieldName
  // that cmdReadMemo passes.
  column4* field = requireMemoField(table, paramText(call, 1), codeNoCurrent);
  if (field == nullptr) return;
  std::string text = paramText(call, 2);
  // Scrambling works on the copy and comes before the assignment, so a wrong option leaves the
  // memo as it was.
  if (!applyOption(call, 3, 'E', scrambleForward, text)) return;
  const int result = column4memoAssignBytes(field, text.data(), static_cast<uint32_t>(text.size()));
  if (!answerIfError(result, mapKind::status)) answerStatus(0);
}

void cmdReadRecord(commandCall& call) {
  if (!requireParams(call, 1)) return;
  table4* table = currentTable();
  if (!requireRecordTable(table)) return;
  char mode = '\0';
  bool unscramble = false;
  // Letters may come in any order and either case, and unknown ones are skipped. Of B, C and G the
  // last one wins, so "BG" means G. B, C and no mode letter all lead to the text answer below. D
  // takes effect only with G; beside B or C the values are answered as they are stored.
  for (const char* c = paramText(call, 1); *c != '\0'; c++) {
    const char letter = char4upper(*c);
    if (letter == 'B' || letter == 'C' || letter == 'G') mode = letter;
    if (letter == 'D') unscramble = true;
  }
  if (unscramble && mode == '\0') {
    answerError(0, codeOptionLetters);
    return;
  }
  const int fields = table4fieldCount(table);
  if (mode == 'G') {
    // Unscrambling needs the list of field names as parameter 2 and the key as parameter 3.
    // Checking here, before the loop, means a missing one leaves the globals untouched.
    if (unscramble && !requireParams(call, 3)) return;
    for (int j = 1; j <= fields; j++) {
      column4* field = table4fieldByNumber(table, j);
      std::string value;
      if (column4type(field) == 'M') {
        if (!memoValueText(field, value)) {
          answerError(0, codeMemoRead);
          return;
        }
      } else if (!fieldValueText(field, value)) {
        answerError(0, codeFieldName);
        return;
      }
      // Only fields named in the list are unscrambled. A refusal has already been answered by
      // scrambleValue, hence the bare return.
      if (unscramble && nameInList(paramText(call, 2), column4name(field)) &&
          !scrambleValue(value, paramText(call, 3), scrambleBack))
        return;
      // Each global is set as soon as its field is read, so a failure at a later field leaves the
      // earlier globals changed.
      globalWrite(column4name(field), value);
    }
    answerStatus(0);
    return;
  }
  // The text is the record number, the deletion mark and one line per field, as in
  // "1\rN\rNAME,C,abc\r".
  std::string text = textFromInteger(table4recNo(table));
  text += lineEnd;
  text += table4deleted(table) ? 'Y' : 'N';
  text += lineEnd;
  for (int j = 1; j <= fields; j++) {
    column4* field = table4fieldByNumber(table, j);
    const char type = column4type(field);
    text += column4name(field);
    text += ',';
    text += type;
    // A memo field gives only its name and type, as in "NOTES,M"; its text has to be read with
    // cmdReadMemo or mode G.
    if (type != 'M') {
      std::string value;
      if (!fieldValueText(field, value)) {
        answerError(0, codeAnswerMemory);
        return;
      }
      text += ',';
      text += value;
    }
    text += lineEnd;
  }
  answerText(text);
}

void cmdDescribeFields(commandCall&) {
  table4* table = requireCurrentTable();
  if (table == nullptr) return;
  const int fields = table4fieldCount(table);
  std::string text = textFromInteger(fields);
  text += lineEnd;
  for (int j = 1; j <= fields; j++) {
    const column4* field = table4fieldByNumber(table, j);
    text += column4name(field);
    text += ',';
    text += column4type(field);
    text += ',';
    text += textFromInteger(column4len(field));
    text += ',';
    text += textFromInteger(column4decimals(field));
    text += lineEnd;
  }
  // Set here because a text answer by itself leaves the flag as it was.
  globalWrite("gDBErrorFlag", "0");
  answerText(text);
}

void cmdSumField(commandCall& call) {
  table4* table = requireCurrentTable();
  if (table == nullptr) return;
  if (!requireParams(call, 1)) return;
  column4* field = table4field(table, paramText(call, 1));
  if (field == nullptr) {
    answerError(0, codeFieldName);
    return;
  }
  if (!fieldSummable(field)) {
    answerError(0, codeNotNumericField);
    return;
  }
  const bool binary = column4isBinaryValue(field);
  const int32_t count = table4recCount(table);
  if (count < 1) {
    answerError(0, codeNoRecord);
    return;
  }
  const int32_t remembered = table4recNo(table);
  double sum = 0;
  std::string value;
  // Goes through the records by number and does not look at the deletion mark. The loop moves the
  // table's current record, which is why the position was remembered above.
  for (int32_t record = 1; record <= count; record++) {
    // A record that cannot be reached must not count as a blank 0.
    if (answerIfError(table4go(table, record), mapKind::move)) return;
    if (binary) {
      sum += fieldBinaryNumber(field);
      continue;
    }
    if (!fieldValueText(field, value)) {
      answerError(0, codeFieldName);
      return;
    }
    sum += sumValue(value);
  }
  // A remembered position outside 1 to count, such as 11 in a table of ten records, is no record
  // to go back to, so the table is left at its end.
  const int back = remembered >= 1 && remembered <= count ? table4go(table, remembered) : table4goEnd(table);
  if (answerIfError(back, mapKind::move)) return;
  // The largest double takes 309 digits before the point; with a sign, the point and six decimals
  // that is 317 characters, so the buffer cannot be too short.
  char buffer[400];
  const auto formatted = std::to_chars(buffer, buffer + sizeof buffer, sum, std::chars_format::fixed, 6);
  // std::to_chars writes no terminating zero, so the length comes from the returned pointer.
  answerText(std::string_view(buffer, static_cast<size_t>(formatted.ptr - buffer)));
}

// Searching the current table: locating the next record for which an
// expression is true, searching memo texts, and collecting the values of
// several records into column globals.
#include "commands/commandsSearch.h"

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandParams.h"
#include "commands/commandState.h"
#include "commands/commandsRelation.h"
#include "commands/commandSupport.h"
#include "commands/fieldValue.h"
#include "engine/engine4.h"
#include "engine/error4.h"
#include "expr/expr4.h"
#include "support/service4.h"
#include "table/table4.h"

namespace {

struct expressionRelease {
  void operator()(expression4* expression) const { expression4free(expression); }
};
using expressionHandle = std::unique_ptr<expression4, expressionRelease>;

constexpr size_t searchTextMax = 255;  // characters of a memo search text that take part
constexpr size_t columnsMax = 32;      // lines of a column list
constexpr int64_t columnTextMax = 32767;

void upperAscii(std::string& text) {
  for (char& c : text) c = char4upper(c);
}

std::string_view trimTrailingBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return text;
}

// One line of a column list: the global it fills, its field, its text.
struct column {
  std::string global;
  column4* field = nullptr;
  std::string text;
};

// Parses the column list into columns: 0, or -1 for an alias that names no
// open table, -4 for a field that does not exist.
int parseColumns(std::string_view list, table4* table, std::vector<column>& columns) {
  engine4& engine = commandEngine();
  while (!list.empty() && columns.size() < columnsMax) {
    const size_t end = list.find_first_of("\r\n");
    std::string_view line = list.substr(0, end);
    list.remove_prefix(end == std::string_view::npos ? list.size() : end + 1);
    if (line.empty()) continue;
    const size_t comma = line.find(',');
    column entry;
    entry.global = trimTrailingBlanks(line.substr(0, comma));
    std::string_view spec = comma == std::string_view::npos ? std::string_view() : line.substr(comma + 1);
    spec = trimTrailingBlanks(spec);
    table4* owner = table;
    const size_t arrow = spec.find("->");
    if (arrow != std::string_view::npos) {
      owner = engine4tableByAlias(&engine, std::string(spec.substr(0, arrow)).c_str());
      if (owner == nullptr) return codeNoRecord;
      spec.remove_prefix(arrow + 2);
    }
    entry.field = owner != nullptr ? table4field(owner, std::string(spec).c_str()) : nullptr;
    if (entry.field == nullptr) return codeFieldName;
    columns.push_back(std::move(entry));
  }
  return 0;
}

}  // namespace

void cmdLocate(commandCall& call) {
  if (!requireParams(call, 1)) return;
  const std::string_view text = paramText(call, 1);
  if (text.find_first_not_of(' ') == std::string_view::npos) {
    answerStatus(0);
    return;
  }
  table4* table = currentTable();
  if (table4recNo(table) < 1) {
    answerError(0, codeNoCurrent);
    return;
  }
  expressionHandle expression(expression4parse(table, paramText(call, 1), nullptr));
  if (expression == nullptr) {
    answerError(commandEngine().lastError, codeLocate);
    return;
  }
  walkBound bound{table};
  for (int64_t steps = 1; walkWithin(bound, steps); steps++) {
    const int truth = expression4true(expression.get());
    if (truth == 1) {
      answerStatus(0);
      return;
    }
    if (truth != 0) {
      answerError(truth, codeLocate);
      return;
    }
    const int moved = table4skip(table, 1);
    if (moved != 0) {
      answerMapped(moved, mapKind::move);
      return;
    }
  }
}

void cmdSearchMemo(commandCall& call) {
  if (!requireParams(call, 2)) return;
  std::string wanted = paramText(call, 2);
  upperAscii(wanted);
  table4* table = currentTable();
  if (!requireRecordTable(table)) return;
  column4* field = requireMemoField(table, paramText(call, 1), codeFieldName);
  if (field == nullptr) return;
  const std::string_view needle = std::string_view(wanted).substr(0, searchTextMax);
  int32_t record = table4recNo(table);
  if (record < 1) {
    answerError(0, codeNoCurrent);
    return;
  }
  const int32_t count = table4recCount(table);
  if (answerIfError(count, mapKind::status)) return;
  std::string memo;
  while (record <= count) {
    // An empty memo holds no match; the search goes on. A memo that could
    // not be read ends it as a failed memo read.
    if (!memoValueText(field, memo)) {
      if (table->engine->lastError < 0) {
        answerError(table->engine->lastError, codeMemoRead);
        return;
      }
      memo.clear();
    }
    upperAscii(memo);
    if (memo.find(needle) != std::string::npos) {
      answerStatus(0);
      return;
    }
    if (record == count) break;
    if (answerIfError(table4go(table, ++record), mapKind::move)) return;
  }
  // Every record was searched: the table stands at its end.
  if (answerIfError(table4goEnd(table), mapKind::move)) return;
  answerStatus(r4eof);
}

void cmdColumnsToGlobals(commandCall& call) {
  int64_t wanted = 0;
  if (!requireNumber(call, 2, wanted)) return;
  table4* table = currentTable();
  if (!requireRecordTable(table)) return;
  std::vector<column> columns;
  const int parsed = parseColumns(paramText(call, 1), table, columns);
  if (parsed != 0) {
    answerError(0, parsed);
    return;
  }
  if (wanted == 0) {
    wanted = INT64_MAX;
    for (const column& c : columns) {
      const int width = fieldTextWidth(c.field);
      const int64_t fit = columnTextMax / (width > 0 ? width : 1) - 1;
      if (fit < wanted) wanted = fit;
    }
    if (columns.empty()) wanted = 0;
  }
  for (const column& c : columns) globalWrite(c.global.c_str(), "");
  // The texts grow as the values come: each value also brings its line end.
  bool ranOut = table4eof(table) == 1;
  std::string value;
  for (int64_t taken = 0; taken < wanted && !ranOut; taken++) {
    for (column& c : columns) {
      if (!fieldValueText(c.field, value)) {
        answerError(0, codeAnswerMemory);
        return;
      }
      if (!c.text.empty()) c.text += '\r';
      c.text += value;
    }
    const commandState& state = commandStateGet();
    const int moved = state.seekActive != 0 ? table4seekNext(table, state.seekKey.c_str())
                                            : setSkip(1);
    if (moved != 0) ranOut = taken + 1 < wanted;
  }
  for (const column& c : columns) globalWrite(c.global.c_str(), c.text);
  answerStatus(ranOut ? r4eof : 0);
}

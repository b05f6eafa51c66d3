#include "commands/commandsText.h"

#include <cstring>
#include <new>
#include <string>
#include <string_view>

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandParams.h"
#include "commands/commandState.h"
#include "commands/commandSupport.h"
#include "commands/textScramble.h"

namespace {

constexpr char carriageReturn = '\r';
constexpr char lineFeed = '\n';

// Walks the lines of text: each ends at a carriage return or at the end of
// the text; a text that ends with a carriage return has no further line, and
// the empty text has none.
struct lineReader {
  std::string_view text;
  size_t position = 0;

  // The next line and whether a carriage return ended it; false at the end.
  bool next(std::string_view& line, bool& terminated) {
    if (position >= text.size()) return false;
    const size_t end = text.find(carriageReturn, position);
    terminated = end != std::string_view::npos;
    const size_t stop = terminated ? end : text.size();
    line = text.substr(position, stop - position);
    position = terminated ? end + 1 : text.size();
    return true;
  }
};

// A table text usable for conversion: at least 256 characters before any NUL.
bool tableUsable(const char* table) { return std::strlen(table) >= caseTableSize; }

// Replaces every character c of text by table[c].
void translateThrough(std::string& text, const char* table) {
  for (char& c : text) c = table[static_cast<unsigned char>(c)];
}

void scrambleCommand(commandCall& call, int mode) {
  if (!requireParams(call, 2)) return;
  std::string text = paramText(call, 1);
  if (scrambleValue(text, paramText(call, 2), mode)) answerText(text);
}

// Converts through the international table named tableGlobal when
// gDBWorldCase is set, else by ASCII letters from first to first + 25, moved
// by shift.
void caseCommand(commandCall& call, const char* tableGlobal, char first, int shift) {
  if (!requireParams(call, 1)) return;
  std::string text = paramText(call, 1);
  if (!globalRead("gDBWorldCase").empty()) {
    const std::string table = globalRead(tableGlobal);
    if (!tableUsable(table.c_str())) return answerError(0, codeParameter);
    translateThrough(text, table.c_str());
  } else {
    for (char& c : text)
      if (c >= first && c <= first + 25) c = static_cast<char>(c + shift);
  }
  answerText(text);
}

}  // namespace

void cmdScramble(commandCall& call) { scrambleCommand(call, scrambleForward); }

void cmdUnscramble(commandCall& call) { scrambleCommand(call, scrambleBack); }

void cmdUpperCase(commandCall& call) { caseCommand(call, "gDBWorldUpper", 'a', 'A' - 'a'); }

void cmdLowerCase(commandCall& call) { caseCommand(call, "gDBWorldLower", 'A', 'a' - 'A'); }

void cmdTranslate(commandCall& call) {
  if (!requireParams(call, 2)) return;
  const char* table = paramText(call, 2);
  if (!tableUsable(table)) return answerError(0, codeParameter);
  std::string text = paramText(call, 1);
  translateThrough(text, table);
  answerText(text);
}

void cmdConvertLineEnds(commandCall& call) {
  if (!requireParams(call, 1)) return;
  const std::string_view text = paramText(call, 1);
  if (text.size() > lineEndInputMax) return answerError(0, codeTooLong);
  const char letter = paramText(call, 2)[0];
  const bool macintosh = letter == 'M' || letter == 'm';
  std::string result;
  try {
    result.reserve(2 * text.size());
  } catch (const std::bad_alloc&) {
    return answerError(0, codeNoRecord);
  }
  // The limit is checked where a line break is written: a text without line
  // breaks is answered whole (the input limit bounds it).
  for (const char c : text) {
    bool lineBreak = false;
    if (macintosh) {
      if (c == carriageReturn) continue;
      lineBreak = c == lineFeed;
      result += lineBreak ? carriageReturn : c;
    } else if (c == carriageReturn) {
      lineBreak = true;
      result += carriageReturn;
      result += lineFeed;
    } else if (c != lineFeed) {
      result += c;
    }
    if (lineBreak && result.size() > lineEndResultMax) return answerError(0, codeTooLong);
  }
  answerText(result);
}

void cmdPadLines(commandCall& call) {
  if (!requireParams(call, 4)) return;
  int64_t width = 0;
  if (!requireNumber(call, 2, width)) return;
  const char pad = paramText(call, 3)[0];
  const char side = paramText(call, 4)[0];
  const bool after = side == 'L' || side == 'l';
  if (pad == '\0' || (!after && side != 'R' && side != 'r')) return answerError(0, codeParameter);
  std::string result;
  lineReader lines{paramText(call, 1)};
  std::string_view line;
  bool terminated = false;
  while (lines.next(line, terminated)) {
    if (line.size() > lineMax || width > static_cast<int64_t>(lineMax))
      return answerError(0, codeTooLong);
    const size_t padding = width > static_cast<int64_t>(line.size())
                               ? static_cast<size_t>(width) - line.size()
                               : 0;
    if (!after) result.append(padding, pad);
    result += line;
    if (after) result.append(padding, pad);
    if (terminated) result += carriageReturn;
    if (result.size() > listResultMax) return answerError(0, codeTooLong);
  }
  answerText(result);
}

void cmdJoinLines(commandCall& call) {
  if (!requireParams(call, 2)) return;
  lineReader first{paramText(call, 1)};
  lineReader second{paramText(call, 2)};
  std::string result;
  std::string_view a, b;
  bool terminatedA = false, terminatedB = false;
  for (;;) {
    const bool moreA = first.next(a, terminatedA);
    const bool moreB = second.next(b, terminatedB);
    if (moreA != moreB) return answerError(0, codeListLength);
    if (!moreA) break;
    if (a.size() + b.size() > lineMax) return answerError(0, codeTooLong);
    if (!result.empty()) result += carriageReturn;
    result += a;
    result += b;
    if (result.size() > listResultMax) return answerError(0, codeTooLong);
  }
  answerText(result);
}

void cmdRepeatText(commandCall& call) {
  if (!requireParams(call, 2)) return;
  int64_t count = 0;
  if (!requireNumber(call, 2, count)) return;
  const std::string_view text = paramText(call, 1);
  if (count <= 0 || text.empty()) return answerText("");
  // count copies and count - 1 separators
  if (count > static_cast<int64_t>(listResultMax) ||
      static_cast<int64_t>(text.size() + 1) * count - 1 > static_cast<int64_t>(listResultMax))
    return answerError(0, codeTooLong);
  std::string result;
  for (int64_t i = 0; i < count; i++) {
    if (!result.empty()) result += carriageReturn;
    result += text;
  }
  answerText(result);
}

void cmdGetGlobal(commandCall& call) {
  if (!requireParams(call, 1)) return;
  answerText(globalRead(paramText(call, 1)));
}

void cmdSetGlobal(commandCall& call) {
  if (!requireParams(call, 2)) return;
  globalWrite(paramText(call, 1), paramText(call, 2));
  answerStatus(0);
}

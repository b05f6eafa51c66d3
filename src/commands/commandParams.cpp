/*
 * Reads arguments through one clamped count, so a wrong claim by the caller never leads to an
 * index outside the array. The require… functions build on these readers and give the error answer
 * themselves, leaving the handler only to return.
 */
#include "commands/commandParams.h"

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandNumber.h"
#include "commands/commandState.h"

int argumentCount(const commandCall& call) {
  if (call.argCount < 0) return 0;
  return call.argCount > commandMaxArgs ? commandMaxArgs : call.argCount;
}

int paramCount(const commandCall& call) {
  const int count = argumentCount(call);
  return count > 1 ? count - 1 : 0;
}

const char* paramText(const commandCall& call, int n) {
  // The range is tested before args[n] is touched; the order matters.
  if (n < 1 || n > paramCount(call) || call.args[n] == nullptr) return "";
  return call.args[n];
}

bool paramNumber(const commandCall& call, int n, int64_t& value) {
  value = 0;
  if (n < 1 || n > paramCount(call) || call.args[n] == nullptr) return false;
  return numberFromText(call.args[n], value);
}

bool requireParams(const commandCall& call, int n) {
  if (paramCount(call) >= n) return true;
  answerError(0, codeParameter);
  return false;
}

bool requireNumber(const commandCall& call, int n, int64_t& value) {
  if (paramNumber(call, n, value)) return true;
  answerError(0, codeParameter);
  return false;
}

// Clamps because a plain cast would wrap: 4294967297 would turn into 1.
int32_t int32From(int64_t value) {
  if (value > INT32_MAX) return INT32_MAX;
  if (value < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(value);
}

namespace {
constexpr size_t prefixMin = 3;  // a directory prefix needs at least this many characters
}  // namespace

const char* requireOpenName(const commandCall& call) {
  if (!requireParams(call, 1)) return nullptr;
  const std::string_view name = paramText(call, 1);
  std::string_view prefix;
  // With three or more parameters p2 is not taken as a prefix and p1 stands alone.
  if (paramCount(call) == 2) {
    prefix = paramText(call, 2);
    // "C:" has two characters and is refused, "C:\" has three and passes.
    if (prefix.size() < prefixMin) {
      answerError(0, codePrefixShort);
      return nullptr;
    }
  }
  const char* path = joinPath(prefix, name);
  if (path == nullptr) answerError(0, codeParameter);
  return path;
}

const char* requireCreateName(const commandCall& call) {
  // A missing p1 is not caught here; it reaches joinPath as an empty name.
  const char* path = joinPath({}, paramText(call, 1));
  if (path == nullptr) answerError(0, codeParameter);
  return path;
}

#include "commands/commandParams.h"

#include "commands/command4.h"
#include "commands/commandNumber.h"

int argumentCount(const commandCall& call) {
  if (call.argCount < 0) return 0;
  return call.argCount > commandMaxArgs ? commandMaxArgs : call.argCount;
}

int paramCount(const commandCall& call) {
  const int count = argumentCount(call);
  return count > 1 ? count - 1 : 0;
}

const char* paramText(const commandCall& call, int n) {
  if (n < 1 || n > paramCount(call) || call.args[n] == nullptr) return "";
  return call.args[n];
}

bool paramNumber(const commandCall& call, int n, int64_t& value) {
  value = 0;
  if (n < 1 || n > paramCount(call) || call.args[n] == nullptr) return false;
  return numberFromText(call.args[n], value);
}

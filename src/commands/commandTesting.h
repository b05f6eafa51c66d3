// Test support for the command layer: a fixture that installs in-memory
// Lingo globals, runs commands through dispatchCommand as the host bridge
// does, and leaves the engine shut down afterwards. Header only; used by the
// command families' tests.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandRows.h"
#include "commands/commandState.h"
#include "commands/memoryGlobals.h"
#include "engine/engine4.h"

namespace commandTesting {

// Runs one call with the given argument texts (the code first) and gives its
// answer. argCount overrides the count the call claims (by default the real one).
inline std::string runArgs(const std::vector<std::string>& args,
                           std::optional<int> argCount = std::nullopt) {
  std::vector<std::vector<char>> buffers;
  commandCall call;
  for (const std::string& a : args) {
    buffers.emplace_back(a.begin(), a.end());
    buffers.back().push_back('\0');
  }
  for (size_t i = 0; i < buffers.size() && i < static_cast<size_t>(commandMaxArgs); i++)
    call.args[i] = buffers[i].data();
  call.argCount = static_cast<int16_t>(argCount.value_or(static_cast<int>(args.size())));
  dispatchCommand(call);
  return call.answer;
}

inline std::string run(std::initializer_list<std::string> args) { return runArgs(args); }

// The text of a command code as a movie passes it.
inline std::string codeText(commandCode code) { return std::to_string(static_cast<int>(code)); }

// Runs command code with the parameter texts after it and gives its answer.
inline std::string run(commandCode code, std::initializer_list<std::string> params = {}) {
  std::vector<std::string> args = {codeText(code)};
  args.insert(args.end(), params.begin(), params.end());
  return runArgs(args);
}

// The answer text of a code (one of the command layer's own codes, or an
// engine result as it is answered).
inline std::string answerOf(int code) { return std::to_string(code); }

// The fourteen state globals in the order they are published.
inline const std::vector<std::string>& stateGlobals() {
  static const std::vector<std::string> names = {
      "gDBNorvalisCore", "gDBParsedExprPtr", "gDBerror",     "gDBdbIDList",   "gDBdbIDCount",
      "gDBdbCurrID",     "gDBdxIDList",      "gDBdxIDCount", "gDBdxCurrID",   "gDBrxIDList",
      "gDBrxIDCount",    "gDBrxCurrID",      "gDBseekExpr",  "gDBseekActive"};
  return names;
}

class fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    commands4setGlobals(&globals);
    shutDown();
    globals.clearCounts();
  }
  void TearDown() override {
    shutDown();
    commands4setGlobals(nullptr);
  }
  // Leaves the engine stopped and the module's current IDs at 0.
  void shutDown() {
    if (commandEngine().started) run({"2"});
    commandState& state = commandStateGet();
    state.currentTableId = state.currentRelationId = 0;
  }
  memoryGlobals globals;
};

}  // namespace commandTesting

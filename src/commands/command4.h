// The command layer's entry: one call of the Lingo handler `Norvalis` as
// the command layer sees it, the dispatcher that serves it, and the
// host-neutral interface through which the command layer reads and writes
// Lingo globals (implemented in memory for tests and over the host's
// services by the host bridge).
#pragma once

#include <cstdint>
#include <string>

constexpr int commandMaxArgs = 16;

struct commandCall {
  int16_t argCount = 0;              // Lingo arguments, the command code included
  char* args[commandMaxArgs] = {};   // NUL-terminated texts, owned by the bridge for the call
  std::string answer;                // the one answer text, set through the answer helpers
};

// Lingo globals. readText follows the host bridge's rules: a string gives
// its text, an integer its decimal form, a float the shortest text that
// reads back as the same number, void and any other type the empty text.
class lingoGlobals {
 public:
  virtual ~lingoGlobals() = default;
  virtual std::string readText(const char* name) = 0;
  virtual void writeText(const char* name, const char* value) = 0;
};

// Installs the globals the command layer uses (null: none; reads give "").
void commands4setGlobals(lingoGlobals* globals);
lingoGlobals* commands4globals();

// Serves one call: leaves exactly one answer text in call.answer. Never throws.
void dispatchCommand(commandCall& call);

// Called when the module leaves the process without a shutdown command:
// closes every open table (pending records written, locks released) and
// stops the engine. Touches no Lingo global (the host may be gone).
void commands4unload();

// The command vocabulary: one row per command code with its handler and how
// the dispatcher treats it. The rows live in commandRows.cpp, the only place
// a command family adds its commands; each family declares its handlers in
// its own header (commandsCore.h, commandsText.h, ...).
#pragma once

#include <cstdint>

struct commandCall;

using commandHandler = void (*)(commandCall& call);

enum class commandRun : uint8_t {
  beforeEngine,  // answered without starting the engine (version, platform)
  quiet,         // runs against the engine; the state globals are not published after it
  publishing,    // runs against the engine; the state globals are published after it
};

struct commandRow {
  int code;                // the command code of argument 1
  commandHandler handler;  // answers the call through the answer helpers
  commandRun run;          // when it runs and whether the state is published after it
};

// The row of code, or null when the code names no command (answered with the
// banner).
const commandRow* commandFind(int64_t code);

// Every row, for tools and tests that walk the vocabulary.
const commandRow* commandRows(int& count);

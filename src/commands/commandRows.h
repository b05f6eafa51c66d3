// The command vocabulary: one row per command code with its handler and how
// the dispatcher treats it. The rows live in commandRows.cpp, the only place
// a command family adds its commands; each family declares its handlers in
// its own header (commandsCore.h, commandsText.h, ...).
#pragma once

#include <cstdint>

struct commandCall;

// The command codes of argument 1, one name each; the rows and the tests
// speak of commands by these names.
enum class commandCode : int {
  version = 0,
  start = 1,
  shutdown = 2,
  openTable = 3,
  closeTable = 4,
  selectTable = 5,
  closeAll = 6,
  openIndex = 7,
  closeIndex = 8,
  selectTag = 9,
  goRecord = 10,
  top = 11,
  bottom = 12,
  seek = 13,
  skip = 14,
  deleteRange = 15,
  recallRange = 16,
  zapRange = 17,
  pack = 18,
  recordCount = 19,
  isDeleted = 20,
  recordNumber = 21,
  sumField = 22,
  reserved23 = 23,
  readMemo = 24,
  writeMemo = 25,
  readField = 26,
  readFieldByNumber = 27,
  readRecord = 28,
  describeFields = 29,
  writeRecord = 30,
  createIndex = 31,
  reindexIndex = 32,
  createTable = 33,
  checkIndexes = 34,
  locate = 35,
  currentTable = 36,
  scramble = 38,
  unscramble = 39,
  searchMemo = 40,
  convertLineEnds = 41,
  platform = 42,
  testOpen = 43,
  translate = 48,
  upperCase = 49,
  lowerCase = 50,
  reindexTable = 52,
  createTableWithIndex = 53,
  setShareMode = 70,
  lockRecord = 71,
  lockTable = 72,
  unlock = 73,
  requery = 74,
  relationStart = 90,
  relationEnd = 91,
  selectRelation = 92,
  relateSingle = 93,
  relateMultiple = 94,
  relationQuery = 95,
  countRecords = 96,
  columnsToGlobals = 97,
  padLines = 98,
  joinLines = 99,
  repeatText = 100,
  getGlobal = 201,
  setGlobal = 202,
};


using commandHandler = void (*)(commandCall& call);

enum class commandRun : uint8_t {
  beforeEngine,  // answered without starting the engine (version, platform)
  quiet,         // runs against the engine; the state globals are not published after it
  publishing,    // runs against the engine; the state globals are published after it
};

struct commandRow {
  commandCode code;        // the command code of argument 1
  commandHandler handler;  // answers the call through the answer helpers
  commandRun run;          // when it runs and whether the state is published after it
};

// The row of code, or null when the code names no command (answered with the
// banner).
const commandRow* commandFind(int64_t code);

// Every row, for tools and tests that walk the vocabulary.
const commandRow* commandRows(int& count);

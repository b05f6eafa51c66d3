/*
 * Sends whole commands through the dispatcher and checks what a movie would see, the answer and
 * the globals written, together with the module's own engine and ID state. The cases follow the
 * path of a call: reading the code, starting or restarting the engine, running the handler,
 * publishing the state and clearing the engine error. Many tests run command 1 first and then
 * clear the write counts, so that the writes of the engine start are not mistaken for those of the
 * command under test. Tests that need open tables use a second fixture with fake tables.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commandAnswer.h"
#include "commands/commandTesting.h"
#include "commands/commandsCore.h"
#include "kit/testkit.h"
#include "engine/engine4.h"
#include "support/chain4.h"

namespace {

using commandTesting::run;
using commandTesting::runArgs;
using commandTesting::stateGlobals;

class Dispatch : public commandTesting::fixture {};

const std::string version = commandVersionText();
// The answer to a code that has no row in the command table.
const std::string banner = commandBanner;

struct firstArgumentCase {
  std::string code;
  std::string answer;
  bool startsEngine;
};

// Large codes must not be cut to a narrower type: 65536 would become 0 in 16 bits and 4294967297
// would become 1 in 32 bits, and both would then run a real command instead of giving the banner.
// The length limit counts characters, not value: 255 zeros read as 0, while 256 ones are rejected.
TEST_F(Dispatch, FirstArgumentDecidesTheCommand) {
  const firstArgumentCase cases[] = {
      {"abc", "-7", false},   {" 3", "-7", false},    {"3 ", "-7", false},
      {"", "-7", false},      {".", "-7", false},     {"-", "-7", false},
      {"--", "-7", false},    {"+1", "-7", false},    {std::string(256, '1'), "-7", false},
      {std::string(255, '0'), version, false},
      {"0", version, false},  {"-0", version, false}, {"0.9", version, false},
      {"000", version, false}, {"42", "NVWIN", false}, {"42.5", "NVWIN", false},
      {"37", banner, true},   {"44", banner, true},   {"150", banner, true},
      {"-1", banner, true},   {"203", banner, true},  {"65538", banner, true},
      {"65536", banner, true}, {"4294967297", banner, true},
      {"99999999999999999999999999", banner, true},
      {"1", "0", true},       {"1.9", "0", true},     {"23", "-570", true},
      {"100.9", "-7", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE("code \"" + c.code + "\"");
    // Each row begins with a stopped engine, so the started flag afterwards tells whether this
    // very code started it.
    shutDown();
    globals.clearCounts();
    EXPECT_EQ(run({c.code}), c.answer);
    EXPECT_EQ(commandEngine().started != 0, c.startsEngine);
    EXPECT_EQ(globals.writes("gDBNorvalisCore") > 0, c.startsEngine);
    // Both kinds of -7 leave the same trace: a rejected first argument, and code 100 whose handler
    // runs but misses its parameters. Only startsEngine tells them apart.
    if (c.answer == "-7") {
      EXPECT_EQ(globals.text("gDBTraceTemp"), "PC:0HXN7IP:720");
      EXPECT_EQ(globals.text("gDBErrorFlag"), "-7");
    }
  }
}

TEST_F(Dispatch, FractionalCodeRunsItsIntegerPart) {
  // 3.9 opens a table: a file that is not there answers the open's code,
  // not the rejection of the first argument.
  const testkit::TempDir dir;
  const std::string missing = dir.file("none.dbf");
  EXPECT_EQ(run({"3.9", missing}), "-240");
  EXPECT_EQ(run({"3.9", missing}), run({"3", missing}));
  // The key byte 1 moves each letter up by one under 38, and 39 moves it back.
  EXPECT_EQ(run({"38.9", "AB", "\x01"}), "BC");
  EXPECT_EQ(run({"39.1", "BC", "\x01"}), "AB");
}

TEST_F(Dispatch, MissingOrOverlongArgumentListsAreHandled) {
  EXPECT_EQ(runArgs({}), "-7");
  // A claimed count of 0 or less hides the arguments that are really there, so even the code
  // counts as missing.
  EXPECT_EQ(runArgs({"100", "x", "3"}, 0), "-7");
  EXPECT_EQ(runArgs({"100", "x", "3"}, -4), "-7");
  // A rejected first argument returns before ensureEngine is reached.
  EXPECT_EQ(commandEngine().started, 0);
  commandCall nullCode;
  // The count of 1 passes the count test, so it is the null check on the code that must catch this
  // call.
  nullCode.argCount = 1;
  dispatchCommand(nullCode);
  EXPECT_EQ(nullCode.answer, "-7");
  // A count beyond the 16 held arguments is cut to 16; a null parameter
  // within the count reads as the empty text.
  EXPECT_EQ(runArgs({"100", "x", "2"}, 300), "x\rx");
  commandCall holes;
  char code[] = "99";
  holes.args[0] = code;
  holes.argCount = 3;
  dispatchCommand(holes);
  EXPECT_EQ(holes.answer, "");
}

TEST_F(Dispatch, FirstUseStartsTheEngineAndEmptiesTheInternationalGlobals) {
  // The leftover text proves that the start writes these globals: the empty text found later
  // cannot come from a global nobody set.
  for (const char* name :
       {"gDBWorldSort", "gDBSortOrder", "gDBWorldCase", "gDBWorldUpper", "gDBWorldLower"})
    globals.setText(name, "left by a script");
  EXPECT_EQ(run({"1"}), "0");
  EXPECT_EQ(commandEngine().started, 1);
  EXPECT_FALSE(globals.text("gDBNorvalisCore").empty());
  for (const char* name :
       {"gDBWorldSort", "gDBSortOrder", "gDBWorldCase", "gDBWorldUpper", "gDBWorldLower"}) {
    EXPECT_EQ(globals.kindOf(name), memoryGlobals::kind::text) << name;
    EXPECT_EQ(globals.text(name), "") << name;
  }
  EXPECT_EQ(globals.text("gDBErrorFlag"), "0");
  // cmdStart publishes only through the start itself: a second call writes
  // nothing.
  globals.clearCounts();
  EXPECT_EQ(run({"1"}), "0");
  EXPECT_TRUE(globals.writeLog().empty());
}

TEST_F(Dispatch, StateGlobalsArePublishedAsStringsInOrder) {
  run({"1"});
  globals.clearCounts();
  EXPECT_EQ(run({"100", "ab", "2"}), "ab\rab");
  // Comparing the whole log fixes order and number at once; a missing, extra or repeated write
  // fails.
  EXPECT_EQ(globals.writeLog(), stateGlobals());
  for (const std::string& name : stateGlobals()) {
    EXPECT_EQ(globals.kindOf(name), memoryGlobals::kind::text) << name;
    EXPECT_FALSE(globals.text(name).empty()) << name;
  }
  for (const char* name : {"gDBParsedExprPtr", "gDBerror", "gDBdbIDCount", "gDBdbCurrID",
                           "gDBdxCurrID", "gDBrxCurrID", "gDBseekActive"})
    EXPECT_EQ(globals.text(name), "0") << name;
  for (const char* name : {"gDBNorvalisCore", "gDBdbIDList", "gDBdxIDList", "gDBrxIDList", "gDBseekExpr"})
    EXPECT_NE(globals.text(name), "0") << name;
}

TEST_F(Dispatch, StateIsNeverReadBackFromTheGlobals) {
  run({"1"});
  // These values contradict the module's state. A publishing command has to overwrite them from
  // commandState rather than take them over.
  globals.setText("gDBdbCurrID", "2");
  globals.setInteger("gDBseekActive", 1);
  globals.setText("gDBdbIDCount", "9");
  globals.clearCounts();
  run({"49", "x"});
  EXPECT_EQ(globals.text("gDBdbCurrID"), "0");
  EXPECT_EQ(globals.text("gDBseekActive"), "0");
  EXPECT_EQ(globals.text("gDBdbIDCount"), "0");
  EXPECT_EQ(commandStateGet().currentTableId, 0);
  // The single read allowed is the one in ensureEngine, which asks whether the movie still holds a
  // running engine.
  for (const std::string& name : stateGlobals())
    EXPECT_EQ(globals.reads(name), name == "gDBNorvalisCore" ? 1 : 0) << name;
}

TEST_F(Dispatch, GetAndSetGlobalDoNotPublish) {
  run({"1"});
  globals.setText("gDBdbCurrID", "7");
  globals.clearCounts();
  EXPECT_EQ(run({"202", "gScore", "12"}), "0");
  EXPECT_EQ(globals.text("gScore"), "12");
  EXPECT_EQ(globals.text("gDBErrorFlag"), "0");
  EXPECT_EQ(run({"201", "gScore"}), "12");
  // The planted 7 survives both commands, which it would not if either had published the state.
  EXPECT_EQ(globals.text("gDBdbCurrID"), "7");
  // Reading a global writes nothing, not even the error flag; both entries come from command 202.
  EXPECT_EQ(globals.writeLog(), (std::vector<std::string>{"gScore", "gDBErrorFlag"}));
}

// Reals come back as the shortest text that restores the same double, so one third needs 16 digits
// and 1e20 takes an exponent. Values with no text form read as empty, just like a global that was
// never set.
TEST_F(Dispatch, GetGlobalReadsEveryKindOfValue) {
  globals.setInteger("gI", 42);
  globals.setInteger("gNeg", -17);
  globals.setReal("gHalf", 0.5);
  globals.setReal("gMoney", 12345.67);
  globals.setReal("gThird", 1.0 / 3.0);
  globals.setReal("gBig", 1e20);
  globals.setOther("gList");
  globals.setVoid("gVoid");
  const struct {
    const char* name;
    std::string text;
  } cases[] = {{"gI", "42"},        {"gNeg", "-17"},     {"gHalf", "0.5"},
               {"gMoney", "12345.67"}, {"gThird", "0.3333333333333333"}, {"gBig", "1e+20"},
               {"gList", ""},       {"gVoid", ""},       {"gNeverSet", ""}};
  for (const auto& c : cases) EXPECT_EQ(run({"201", c.name}), c.text) << c.name;
}

TEST_F(Dispatch, ShutdownEmptiesTheGlobalsAndTheNextCommandStartsAfresh) {
  run({"1"});
  const std::string firstEngine = globals.text("gDBNorvalisCore");
  // Only the address of this int is used: it enters the ID list as table 1 but never joins the
  // engine's own list of tables.
  int dummy = 0;
  ASSERT_EQ(registerTable(*reinterpret_cast<table4*>(&dummy)), 1);
  commandStateGet().currentTableId = 1;
  globals.setText("gDBROFileTable", "x");
  globals.clearCounts();
  EXPECT_EQ(run({"2"}), "0");
  EXPECT_EQ(commandEngine().started, 0);
  for (const char* name :
       {"gDBNorvalisCore", "gDBROFileTable", "gDBdbIDList", "gDBdbIDCount", "gDBdbCurrID",
        "gDBdxIDList", "gDBdxIDCount", "gDBdxCurrID", "gDBrxIDList", "gDBrxIDCount", "gDBrxCurrID",
        "gDBseekExpr", "gDBseekActive"})
    EXPECT_EQ(globals.writes(name), 1) << name;
  EXPECT_EQ(globals.text("gDBNorvalisCore"), "");
  EXPECT_EQ(globals.writes("gDBParsedExprPtr"), 0);
  EXPECT_EQ(tableById(1), nullptr);
  // The next command of any kind starts a new engine; the current ID stays
  // but names an empty slot.
  EXPECT_EQ(run({"37"}), banner);
  EXPECT_EQ(commandEngine().started, 1);
  EXPECT_NE(globals.text("gDBNorvalisCore"), firstEngine);
  EXPECT_FALSE(globals.text("gDBNorvalisCore").empty());
  EXPECT_EQ(currentTable(), nullptr);
  EXPECT_EQ(globals.text("gDBdbCurrID"), "1");
}

// The reverse of a cleared global: the global claims an engine while the module has none.
// ensureEngine needs both to agree before it skips the start.
TEST_F(Dispatch, EngineStartsWhenTheModuleSaysItIsNotRunning) {
  run({"1"});
  run({"2"});
  globals.setText("gDBNorvalisCore", "5");  // survived a reload, or set by a script
  EXPECT_EQ(run({"49", "a"}), "A");
  EXPECT_EQ(commandEngine().started, 1);
  EXPECT_NE(globals.text("gDBNorvalisCore"), "5");
}

// A stand-in for an open table: the engine reaches tables only through
// their list node and the table operations.
struct fakeTable {
  // Stays the first member, so that the node and the table share one address and fakeClose can
  // cast its table4 pointer back.
  chain4node node{};
  engine4* engine = nullptr;
  int closes = 0;
  // A negative value makes fakeClose report that engine error.
  int closeResult = 0;
};

int fakeClose(table4* table) {
  auto* t = reinterpret_cast<fakeTable*>(table);
  t->closes++;
  // The node leaves the list before the outcome is decided, so a failing close also takes its
  // table out of the engine.
  chain4remove(t->engine->tables, &t->node);
  if (t->closeResult < 0) return engine4report(t->engine, t->closeResult, 99901);
  return 0;
}
const char* fakeAlias(const table4*) { return "FAKE"; }
const engine4tableOps fakeOps = {fakeClose, fakeAlias};

class DispatchWithTables : public Dispatch {
 protected:
  void SetUp() override {
    Dispatch::SetUp();
    engine4setTableOps(&fakeOps);
    run({"1"});
  }
  void TearDown() override {
    Dispatch::TearDown();
    // Withdrawn only after the base teardown, which therefore still runs with the fake operations
    // in place.
    engine4setTableOps(nullptr);
  }
  // An open table is known in two places: the engine's list, through which it is closed, and the
  // ID list, through which a movie names it. The engine pointer is set first because fakeClose
  // needs it to find the list.
  void open(fakeTable& table) {
    table.engine = &commandEngine();
    chain4append(commandEngine().tables, &table.node);
    ASSERT_GT(registerTable(*reinterpret_cast<table4*>(&table)), 0);
  }
};

// Here the engine is still running when ensureEngine decides to start afresh. Each old table must
// be closed exactly once, or it would stay open with no ID left to reach it.
TEST_F(DispatchWithTables, ClearedCoreGlobalClosesOpenTablesBeforeRestarting) {
  fakeTable a, b;
  open(a);
  open(b);
  globals.setText("gDBNorvalisCore", "");  // the movie cleared its globals
  EXPECT_EQ(run({"49", "q"}), "Q");
  EXPECT_EQ(a.closes, 1);
  EXPECT_EQ(b.closes, 1);
  EXPECT_EQ(commandEngine().tables.count, 0u);
  EXPECT_EQ(commandEngine().started, 1);
  EXPECT_EQ(tableById(1), nullptr);
  EXPECT_EQ(globals.text("gDBdbIDCount"), "0");
}

TEST_F(DispatchWithTables, FailedStopStillEmptiesGlobalsAndLists) {
  fakeTable a;
  a.closeResult = e4open;
  open(a);
  // The failed close records -60, which maps to -120. The failure changes the answer only: globals
  // and ID list are emptied as after a good stop.
  EXPECT_EQ(run({"2"}), "-120");
  EXPECT_EQ(a.closes, 1);
  EXPECT_EQ(globals.text("gDBErrorFlag"), "-120");
  EXPECT_EQ(globals.text("gDBTraceTemp"), "PC:N60HXN120IP:720");
  EXPECT_EQ(globals.text("gDBNorvalisCore"), "");
  EXPECT_EQ(globals.text("gDBdbIDList"), "");
  EXPECT_EQ(tableById(1), nullptr);
  EXPECT_EQ(commandEngine().lastError, 0);
  EXPECT_EQ(run({"50", "Q"}), "q");
  EXPECT_EQ(commandEngine().started, 1);
}

TEST_F(Dispatch, EngineErrorIsClearedAfterEveryCommand) {
  run({"1"});
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"37"}, {"201", "gX"}, {"49", "a"}, {"23"}, {"38"}}) {
    // The error is planted before the call, so a command that never touches it, such as 37 with
    // its banner, shows that the dispatcher itself clears it.
    commandEngine().lastError = e4memory;
    runArgs(args);
    EXPECT_EQ(commandEngine().lastError, 0) << args[0];
  }
}

}  // namespace

#include "commands/commandsCore.h"

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandState.h"
#include "commands/commandsRelation.h"
#include "engine/engine4.h"
#include "index/index4.h"

const char commandBanner[] = "Norvalis database Xtra for Director";
const char commandPlatformTag[] = "NVWIN";

namespace {

constexpr char versionText[] = "3.0.0 NV-2026.12\rNorvalis database Xtra for Director";
static_assert(sizeof versionText - 1 <= 127, "the version text holds at most 127 characters");

// Emptied at every engine start; scripts fill them, the case commands read
// the last three.
constexpr const char* internationalGlobals[] = {"gDBWorldSort", "gDBSortOrder", "gDBWorldCase",
                                                "gDBWorldUpper", "gDBWorldLower"};

// Emptied by a shutdown, in this order, so that the next command starts a
// fresh engine.
constexpr const char* shutdownGlobals[] = {
    "gDBNorvalisCore", "gDBROFileTable", "gDBdbIDList",  "gDBdbIDCount", "gDBdbCurrID",
    "gDBdxIDList",     "gDBdxIDCount",   "gDBdxCurrID",  "gDBrxIDList",  "gDBrxIDCount",
    "gDBrxCurrID",     "gDBseekExpr",    "gDBseekActive"};

// Stops a running engine, closing everything it holds, and gives up the ID
// lists; nothing when none runs.
void stopRunningEngine() {
  engine4& engine = commandEngine();
  if (!engine.started) return;
  engine4errorSet(engine, 0);
  engine4stop(&engine, true);
  releaseIdLists();
}

}  // namespace

const char* commandVersionText() { return versionText; }

void startEngine() {
  engine4& engine = commandEngine();
  commandState& state = commandStateGet();
  stopRunningEngine();  // a start clears the context: what the engine holds is closed first
  const int result = engine4start(&engine, engine4version);
  index4install();
  const int mapped = mapResult(result, mapKind::status);
  if (mapped < 0) {
    answerError(result, mapped);
    return;
  }
  state.engineNumber++;
  resetSeek();
  publishState();
  for (const char* name : internationalGlobals) globalWrite(name, "");
  createIdLists();
  state.parsedExpression = 0;
  answerStatus(mapped);
}

void commands4unload() { stopRunningEngine(); }

void cmdVersion(commandCall&) { answerText(versionText); }

void cmdPlatform(commandCall&) { answerText(commandPlatformTag); }

void cmdStart(commandCall&) { answerText("0"); }

void cmdReserved23(commandCall&) { answerNumber(codeReserved); }

void cmdShutdown(commandCall&) {
  engine4& engine = commandEngine();
  // Stopping frees pools without closing files: the relation's temporary
  // files are closed (and so deleted) here, its tables by the stop.
  endRelation();
  const int result = engine4stop(&engine, true);
  const int mapped = mapResult(result, mapKind::afterShutdown);
  // The engine is stopped whatever the stop reported: the globals and the
  // lists must say so, or the next command would not start it again.
  for (const char* name : shutdownGlobals) globalWrite(name, "");
  releaseIdLists();
  if (mapped < 0)
    answerError(result, mapped);
  else
    answerStatus(mapped);
}

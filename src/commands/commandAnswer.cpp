/*
 * Turns engine results into the numbers a command answers and stores them in the current call. A
 * result passes through mapResult, which consults one of two tables, and then reaches answerStatus
 * or answerError; both reset the engine's error and copy the answer to the gDBErrorFlag global.
 * Mapping has to come before answering, because an unlisted negative code is resolved through the
 * engine's lastError, which answering clears.
 */
#include "commands/commandAnswer.h"

#include <cstdlib>
#include <string>

#include "commands/command4.h"
#include "commands/commandNumber.h"
#include "commands/commandState.h"
#include "engine/engine4.h"

namespace {

struct codePair {
  int engine;
  int answer;
};

// Positive outcomes of moves and searches.
constexpr codePair outcomeTable[] = {
    {2, 2},       {3, 3},       {4, 1},       {5, -5},      {10, -300},   {20, -340},
    {25, -340},   {50, -400},   {60, -100},   {70, -120},   {80, -345},   {90, 4},
    {110, -950},  {120, -950},  {140, -430},  {150, -706},  {160, -950},  {170, -950},
    {180, -950},
};

// Engine errors.
constexpr codePair errorTable[] = {
    {-10, -180},    {-20, -100},    {-30, -142},    {-40, -166},    {-50, -400},
    {-60, -120},    {-61, -420},    {-62, -410},    {-63, -122},    {-64, -240},
    {-69, -126},    {-70, -140},    {-80, -162},    {-90, -164},    {-110, -450},
    {-120, -160},   {-200, -200},   {-210, -4},     {-220, -220},   {-230, -260},
    {-240, -280},   {-250, -144},   {-300, -330},   {-310, -320},   {-330, -345},
    {-340, -340},   {-350, -360},   {-400, -520},   {-410, -530},   {-420, -500},
    {-422, -591},   {-425, -592},   {-430, -550},   {-440, -540},   {-450, -560},
    {-460, -593},   {-470, -570},   {-480, -575},   {-490, -580},   {-500, -590},
    {-510, -594},   {-610, -830},   {-620, -850},   {-630, -860},   {-710, -820},
    {-720, -800},   {-730, -810},   {-910, -920},   {-920, -900},   {-930, -7},
    {-935, -905},   {-940, -910},   {-950, -930},   {-960, -915},   {-970, -945},
    {-1090, -935},  {-1095, -940},  {-1110, -630},  {-1120, -600},  {-1240, -955},
    {-1300, -700},  {-1310, -705},  {-1320, -710},  {-1330, -715},  {-1340, -720},
    {-1350, -725},  {-1360, -730},  {-1370, -735},  {-1380, -740},  {-1400, -1},
    {-1410, -950},  {-1420, -925},  {-1430, -430},  {-2100, -745},  {-2110, -750},
    {-2120, -956},
};

template <size_t N>
const codePair* findCode(const codePair (&table)[N], int value) {
  for (const codePair& pair : table)
    if (pair.engine == value) return &pair;
  return nullptr;
}

// The value's own entry wins; failing that, the engine's recorded error is looked up. A plain -1
// has no entry, so with lastError at -60 it becomes -120.
int mapNegative(int value) {
  if (const codePair* pair = findCode(errorTable, value)) return pair->answer;
  const int recorded = commandEngine().lastError;
  if (recorded < 0)
    if (const codePair* pair = findCode(errorTable, recorded)) return pair->answer;
  return codeEngineUnknown;
}

void setAnswer(std::string_view text) {
  // Outside a call the text is dropped.
  if (commandCall* call = currentCall()) call->answer.assign(text);
}

void clearEngineError() { engine4errorSet(commandEngine(), 0); }

// "PC:" [N] |engineCode| "HX" [N] |mappedCode| "IP:720"
std::string traceText(int engineCode, int mappedCode) {
  // N stands in for the minus sign: -60 and -120 give PC:N60HXN120IP:720. Widening before llabs
  // keeps the lowest int in range.
  std::string trace = "PC:";
  if (engineCode < 0) trace += 'N';
  trace += textFromInteger(std::llabs(static_cast<long long>(engineCode)));
  trace += "HX";
  if (mappedCode < 0) trace += 'N';
  trace += textFromInteger(std::llabs(static_cast<long long>(mappedCode)));
  trace += "IP:720";
  return trace;
}

}  // namespace

int mapResult(int value, mapKind kind) {
  // For these two kinds the passed value is ignored and lastError alone decides.
  if (kind == mapKind::afterShutdown || kind == mapKind::afterOpen) {
    value = commandEngine().lastError;
    kind = mapKind::status;
  }
  // A positive move outcome can map to a negative answer, as 5 does to -5, and then counts as an
  // error for the callers below. Unlisted outcomes pass unchanged.
  if (kind == mapKind::move && value > 0) {
    const codePair* pair = findCode(outcomeTable, value);
    return pair != nullptr ? pair->answer : value;
  }
  // Positive results of the other kinds become 0.
  return value < 0 ? mapNegative(value) : 0;
}

void answerText(std::string_view text) { setAnswer(text); }

void answerNumber(int64_t n) { setAnswer(textFromInteger(n)); }

void answerStatus(int64_t n) {
  clearEngineError();
  // A negative secondary status replaces n in both the answer and the global.
  const int secondary = commandStateGet().secondaryStatus;
  const std::string text = textFromInteger(secondary < 0 ? secondary : n);
  setAnswer(text);
  globalWrite("gDBErrorFlag", text);
}

void answerError(int engineCode, int mappedCode) {
  clearEngineError();
  globalWrite("gDBTraceTemp", traceText(engineCode, mappedCode));
  const std::string text = textFromInteger(mappedCode);
  globalWrite("gDBErrorFlag", text);
  setAnswer(text);
}

// On false, neither the call nor the engine's error has been touched, so the command can go on; on
// true the answer is already set.
bool answerIfError(int result, mapKind kind) {
  const int mapped = mapResult(result, kind);
  if (mapped >= 0) return false;
  answerError(result, mapped);
  return true;
}

// Unlike answerIfError, this also answers on success, with the mapped number.
void answerMapped(int result, mapKind kind) {
  const int mapped = mapResult(result, kind);
  if (mapped < 0)
    answerError(result, mapped);
  else
    answerStatus(mapped);
}

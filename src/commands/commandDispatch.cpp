#include <cstddef>
#include <new>

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandNumber.h"
#include "commands/commandParams.h"
#include "commands/commandState.h"
#include "commands/commandRows.h"
#include "commands/commandsCore.h"
#include "engine/engine4.h"

namespace {

constexpr size_t codeTextMax = 255;

// True when text holds more than codeTextMax characters; reads no further.
bool codeTextTooLong(const char* text) {
  for (size_t i = 0; i <= codeTextMax; i++)
    if (text[i] == '\0') return false;
  return true;
}

// The engine runs when the module started it and the movie's gDBNorvalisCore
// still says so; otherwise it is started afresh (a movie that cleared its
// globals, a shutdown, or the first command of all).
void ensureEngine() {
  const bool running = commandEngine().started != 0;
  const bool globalSaysRunning =
      commands4globals() == nullptr || !globalRead("gDBNorvalisCore").empty();
  if (running && globalSaysRunning) return;
  startEngine();
  publishState();
}

void dispatchOne(commandCall& call) {
  call.answer.clear();
  int64_t code = 0;
  if (argumentCount(call) < 1 || call.args[0] == nullptr || codeTextTooLong(call.args[0]) ||
      !numberFromText(call.args[0], code)) {
    answerError(0, codeParameter);
    return;
  }
  const commandRow* row = commandFind(code);
  if (row != nullptr && row->run == commandRun::beforeEngine) {
    row->handler(call);
    return;
  }
  commandState& state = commandStateGet();
  state.secondaryStatus = 0;
  state.errorWord = 0;
  ensureEngine();
  if (row == nullptr) {
    answerText(commandBanner);
  } else {
    row->handler(call);
    if (row->run == commandRun::publishing) publishState();
  }
  engine4errorSet(commandEngine(), 0);
}

}  // namespace

void dispatchCommand(commandCall& call) {
  setCurrentCall(&call);
  try {
    dispatchOne(call);
  } catch (const std::bad_alloc&) {
    // Only the texts of the command layer allocate through the library; the
    // engine's own allocations report -920 instead.
    call.answer.clear();
    call.answer.append("-900");
    engine4errorSet(commandEngine(), 0);
  }
  setCurrentCall(nullptr);
}

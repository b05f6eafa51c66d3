// While the engine waits for a lock another program holds, the wait calls
// this hook between its short sleeps: the first time in a call it says on
// the terminal that the program is waiting, so a long pause is explained.
#include "host/xtra4.h"
#include "platform/sys4.h"
#include "support/service4.h"

namespace {

bool noticeGiven = false;

void waitHook() {
  if (noticeGiven) return;
  noticeGiven = true;
  if (sys4stderrIsTerminal()) sys4writeStderr("norvalis: waiting for a lock held by another program...\n");
}

}  // namespace

void bridge4installWaitHook() { message4setPumpHook(waitHook); }

void bridge4resetWaitNotice() { noticeGiven = false; }

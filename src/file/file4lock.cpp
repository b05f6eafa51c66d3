// Byte-range locks with the engine's retry policy.
#include "engine/engine4.h"
#include "file/file4.h"
#include "platform/os4file.h"
#include "support/service4.h"

namespace {

// A file that nobody else may write needs no locks: read-only here, or
// opened exclusively or "others may only read".
bool lockNeeded(const file4* file, int32_t length) {
  return length != 0 && file->readOnly == 0 && file->shareMode == 0;
}

}  // namespace

int file4rangeLock(file4* file, int32_t offset, int32_t length) {
  if (file == nullptr) return engine4report(nullptr, e4parmNull, 96180);
  if (offset < 0 || length < 0) return engine4report(file->engine, e4parm, 96181);
  if (!lockNeeded(file, length)) return 0;
  if (file4isOpen(file) == 0) return engine4report(file->engine, e4parm, 96182);
  engine4* engine = file->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;

  // -1 (any negative count) tries until granted; 0 counts as one attempt.
  int32_t attempts = engine != nullptr ? engine->lockRetryCount : -1;
  if (attempts == 0) attempts = 1;
  for (;;) {
    const int result = os4rangeLock(file->handle, offset, length);
    if (result == 0) return 0;
    if (result < 0) return engine4reportTexts(engine, e4lock, 86180, file->name);
    if (attempts == 1) return r4locked;
    message4pump(engine != nullptr ? engine->lockRetryPause : 100);
    if (attempts > 1) --attempts;
  }
}

int file4rangeUnlock(file4* file, int32_t offset, int32_t length) {
  if (file == nullptr) return engine4report(nullptr, e4parmNull, 96183);
  if (offset < 0 || length < 0) return engine4report(file->engine, e4parm, 96184);
  if (!lockNeeded(file, length)) return 0;
  if (file4isOpen(file) == 0) return engine4report(file->engine, e4parm, 96185);
  if (os4rangeUnlock(file->handle, offset, length) != 0)
    return engine4reportTexts(file->engine, e4unlock, 86181, file->name);
  return 0;
}

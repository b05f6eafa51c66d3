// Byte-range locks with the engine's retry policy.
#include "engine/engine4.h"
#include "file/file4.h"
#include "platform/os4file.h"
#include "support/service4.h"

namespace {

// A file that nobody else may write needs no locks: read-only here, or
// opened exclusively or "others may only read".
bool lockNeeded(const file4* file, int32_t length) {
  return length != 0 && file->readOnly == 0 && file->shareMode == share4shared;
}

}  // namespace

namespace {

// One look at a range during a pause: the outcome of the last try.
struct rangeTry {
  int32_t handle;
  int32_t offset;
  int32_t length;
  bool shared;
  int result;
};

int tryRange(rangeTry* t) {
  t->result = t->shared ? os4rangeLockShared(t->handle, t->offset, t->length)
                        : os4rangeLock(t->handle, t->offset, t->length);
  return t->result;
}

// Asked by the pause: ends it once the range is granted or a try fails.
bool rangeSettled(void* context) { return tryRange(static_cast<rangeTry*>(context)) != 1; }

int lockRange(file4* file, int32_t offset, int32_t length, bool shared, int32_t attempts, int site) {
  if (file == nullptr) return engine4report(nullptr, e4parmNull, site);
  if (offset < 0 || length < 0) return engine4report(file->engine, e4parm, site + 1);
  if (!lockNeeded(file, length)) return 0;
  if (file4isOpen(file) == 0) return engine4report(file->engine, e4parm, site + 2);
  engine4* engine = file->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;

  // -1 (any negative count) tries until granted; 0 counts as one attempt.
  if (attempts == 0) attempts = 1;
  rangeTry look{file->handle, offset, length, shared, 1};
  for (;;) {
    // An attempt; then, unless it was the last, the pause, which looks at
    // the range again every few milliseconds.
    if (tryRange(&look) == 1 && attempts != 1) {
      message4pumpUntil(engine != nullptr ? engine->lockRetryPause : 100, rangeSettled, &look);
      if (attempts > 1) --attempts;
      if (look.result == 1) continue;
    }
    if (look.result == 0) return 0;
    if (look.result < 0) return engine4reportTexts(engine, e4lock, 86180, file->name);
    return r4locked;
  }
}

// The engine's count of attempts (until granted without an engine).
int32_t engineAttempts(const file4* file) {
  const engine4* engine = file != nullptr ? file->engine : nullptr;
  return engine != nullptr ? engine->lockRetryCount : -1;
}

}  // namespace

int file4rangeLock(file4* file, int32_t offset, int32_t length) {
  return lockRange(file, offset, length, false, engineAttempts(file), 96180);
}

int file4rangeLockShared(file4* file, int32_t offset, int32_t length) {
  return lockRange(file, offset, length, true, engineAttempts(file), 96186);
}

int file4rangeLockTries(file4* file, int32_t offset, int32_t length, int32_t attempts, bool shared) {
  return lockRange(file, offset, length, shared, attempts, shared ? 96186 : 96180);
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

/*
 * Puts null checks, size limits and simple result codes around the platform calls, and runs a
 * timed wait on top of them. The wait reads the clock, lets the end test decide, then pumps
 * messages, calls the hook, sleeps and asks the caller's condition, pass after pass. The hook is
 * the one piece of state kept between calls, and it is atomic.
 */
#include "support/service4.h"

#include <atomic>
#include <cstring>

#include "engine/error4.h"
#include "platform/sys4.h"

namespace {
std::atomic<message4pumpHook> gPumpHook{nullptr};

// The waiting loop sleeps at most this long between looks at the clock.
constexpr int kPumpStepMillis = 5;

// Splits the millisecond count into two fields: 12345 becomes 12 seconds and 345.
message4clock message4now() {
  const int64_t ms = sys4monotonicMillis();
  return message4clock{ms / 1000, static_cast<int32_t>(ms % 1000)};
}
}  // namespace

int name4char(int character) {
  return (character >= 'a' && character <= 'z') || (character >= 'A' && character <= 'Z') ||
                 (character >= '0' && character <= '9') || character == '_'
             ? 1
             : 0;
}

int text4copy(char* destination, const char* source, size_t size) {
  if (destination == nullptr || source == nullptr || size == 0)
    return engine4report(nullptr, e4parm, 92601);
  size_t count = 0;
  while (count + 1 < size && source[count] != '\0') count++;
  // The length is found before any byte moves, and memmove allows the two texts to overlap.
  std::memmove(destination, source, count);
  destination[count] = '\0';
  return static_cast<int>(count);
}

const char* env4get(const char* name, bool required) {
  if (name == nullptr) {
    engine4report(nullptr, e4parm, 92602);
    return nullptr;
  }
  const char* value = sys4getenv(name);
  // A required variable that is missing is the "cannot proceed" error.
  if (value == nullptr && required) engine4reportTexts(nullptr, e4noRecordMove, 92603, name);
  return value;
}

void date4headerToday(uint8_t header[3]) {
  if (header == nullptr) return;
  sys4localTime now{};
  if (!sys4localNow(now)) {
    header[0] = header[1] = header[2] = 0;
    return;
  }
  const int years = now.year - 1900;
  // The year has one byte, so it is held to 0-255 instead of wrapping round.
  header[0] = static_cast<uint8_t>(years < 0 ? 0 : years > 255 ? 255 : years);
  header[1] = static_cast<uint8_t>(now.month);
  header[2] = static_cast<uint8_t>(now.day);
}

int file4remove(const char* name) { return sys4remove(name) ? 0 : -1; }

int file4rename(const char* oldName, const char* newName) {
  return sys4rename(oldName, newName) ? 0 : -1;
}

bool message4pumpDone(message4clock start, message4clock now, int hundredths) {
  const int64_t seconds = now.seconds - start.seconds;
  const int whole = hundredths / 100;
  if (seconds > whole + 1) return true;
  // A negative field difference cannot exceed the remainder; the test above ends such waits.
  return seconds >= whole && (now.millis - start.millis) / 10 > hundredths % 100;
}

message4pumpHook message4setPumpHook(message4pumpHook hook) { return gPumpHook.exchange(hook); }

void message4pump(int hundredths) { message4pumpUntil(hundredths, nullptr, nullptr); }

bool message4pumpUntil(int hundredths, bool (*ready)(void*), void* context) {
  const message4clock start = message4now();
  while (!message4pumpDone(start, message4now(), hundredths)) {
    sys4pumpMessages();
    // One load serves both test and call, so a hook cleared meanwhile cannot become a null call.
    if (message4pumpHook hook = gPumpHook.load()) hook();
    sys4sleepMillis(kPumpStepMillis);
    if (ready != nullptr && ready(context)) return true;
  }
  return false;
}

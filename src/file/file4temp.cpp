// Temporary files: "TEMPnnnn.TMP" in the user's temporary directory,
// created only where no file or link has the name. The four digits start
// from a number mixed from the clock, the process id and a count of the
// names this process has asked for, so that two files made at once, here
// or in another process, start apart; a taken name moves on to the next
// number at once, until every number was tried.
#include <atomic>
#include <cstring>

#include "engine/engine4.h"
#include "file/file4.h"
#include "platform/sys4.h"

namespace {

constexpr int32_t tempNumbers = 10000;  // four digits
constexpr size_t tempNameMax = 255;     // longest full name

// Names asked for by this process so far.
std::atomic<uint32_t> tempRequests{0};

// directory + separator + "TEMPnnnn.TMP" into out (tempNameMax + 1 bytes);
// false when it does not fit.
bool tempName(char* out, const char* directory, int32_t number) {
  const size_t length = std::strlen(directory);
  const bool separator = length > 0 && directory[length - 1] != '/' && directory[length - 1] != sys4separator;
  if (length + (separator ? 1 : 0) + 12 > tempNameMax) return false;
  std::memcpy(out, directory, length);
  size_t at = length;
  if (separator) out[at++] = sys4separator;
  std::memcpy(out + at, "TEMP0000.TMP", 13);
  for (size_t i = at + 7; number > 0; --i, number /= 10) out[i] = static_cast<char>('0' + number % 10);
  return true;
}

// The first number a request tries: requests of one process lie 1237
// apart (a number prime to 10000, so they go round every number), and
// processes apart by their id and the clock.
int32_t tempFirstNumber() {
  const uint64_t request = tempRequests.fetch_add(1, std::memory_order_relaxed);
  const uint64_t mixed = static_cast<uint64_t>(sys4processId()) * 7919u +
                         static_cast<uint64_t>(sys4wallSeconds()) + request * 1237u;
  return static_cast<int32_t>(mixed % tempNumbers);
}

}  // namespace

int file4tempMake(file4* file, engine4* engine, bool deleteOnClose) {
  return file4tempMakeIn(file, engine, nullptr, deleteOnClose);
}

int file4tempMakeIn(file4* file, engine4* engine, const char* directory, bool deleteOnClose) {
  if (file == nullptr || engine == nullptr) return engine4report(engine, e4parmNull, 96170);

  // Exclusive, never replacing: a taken name is a quiet refusal and the
  // next number is tried.
  file4options options = file4optionsFrom(*engine);
  options.createFailureIsError = false;
  options.shareMode = share4exclusive;
  options.keepExisting = true;

  if (directory == nullptr) directory = sys4tempDirectory();
  char name[tempNameMax + 1];
  int result = 1;
  if (!tempName(name, directory, 0)) {
    result = engine4reportTexts(engine, e4create, 86170, directory);
  } else {
    const int32_t first = tempFirstNumber();
    for (int32_t attempt = 0; attempt < tempNumbers && result > 0; ++attempt) {
      tempName(name, directory, (first + attempt) % tempNumbers);
      result = file4createPath(file, engine, name, true, options);
    }
    if (result > 0) result = engine4reportTexts(engine, e4create, 86171, directory);
  }

  if (result == 0 && deleteOnClose) file->deleteOnClose = 1;
  return result;
}

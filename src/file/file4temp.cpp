// Temporary files: "TEMPnnnn.TMP" in the user's temporary directory, named
// from the clock and created only where no file or link has the name.
#include <cstring>

#include "engine/engine4.h"
#include "file/file4.h"
#include "platform/sys4.h"
#include "support/service4.h"

namespace {

constexpr int tempAttempts = 100;
constexpr int tempPause = 50;         // hundredths of a second between attempts
constexpr size_t tempNameMax = 255;   // longest full name

// directory + separator + "TEMPnnnn.TMP" into out (tempNameMax + 1 bytes);
// false when it does not fit.
bool tempName(char* out, const char* directory, int64_t seconds) {
  const size_t length = std::strlen(directory);
  const bool separator = length > 0 && directory[length - 1] != '/' && directory[length - 1] != sys4separator;
  if (length + (separator ? 1 : 0) + 12 > tempNameMax) return false;
  std::memcpy(out, directory, length);
  size_t at = length;
  if (separator) out[at++] = sys4separator;
  int digits = static_cast<int>(seconds % 10000);
  if (digits < 0) digits += 10000;
  std::memcpy(out + at, "TEMP0000.TMP", 13);
  for (size_t i = at + 7; digits > 0; --i, digits /= 10) out[i] = static_cast<char>('0' + digits % 10);
  return true;
}

}  // namespace

int file4tempMake(file4* file, engine4* engine, bool deleteOnClose) {
  return file4tempMakeIn(file, engine, nullptr, deleteOnClose);
}

int file4tempMakeIn(file4* file, engine4* engine, const char* directory, bool deleteOnClose) {
  if (file == nullptr || engine == nullptr) return engine4report(engine, e4parmNull, 96170);

  // Exclusive, never replacing: a taken name is a quiet refusal and the
  // next attempt comes when the clock has moved on.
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
    for (int attempt = 0; attempt < tempAttempts && result > 0; ++attempt) {
      if (attempt > 0) message4pump(tempPause);
      tempName(name, directory, sys4wallSeconds());
      result = file4createPath(file, engine, name, true, options);
    }
    if (result > 0) result = engine4reportTexts(engine, e4create, 86171, directory);
  }

  if (result == 0 && deleteOnClose) file->deleteOnClose = 1;
  return result;
}

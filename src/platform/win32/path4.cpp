// Path routines of the Windows build: the Windows conventions of
// support/path4win.h over this process's current drive and the current
// directory of each drive. A "/" in a name is taken as "\", as Windows
// itself takes it.
#include "support/path4.h"

#include <direct.h>

#include <cstring>

#include "engine/error4.h"
#include "support/path4win.h"

namespace {

bool currentDirectoryOf(void*, int drive, char* buffer, size_t size) {
  return size <= 0x7FFFFFFF && _getdcwd(drive, buffer, static_cast<int>(size)) != nullptr;
}

path4winSystem liveSystem() { return path4winSystem{_getdrive(), currentDirectoryOf, nullptr}; }

void backslashes(char* text) {
  for (; *text != '\0'; text++)
    if (*text == '/') *text = '\\';
}

// A copy of text with "\" for "/" in copy (room for path4size * 4 bytes);
// null for a missing text, or when it does not fit (reported as -930).
const char* converted(const char* text, char* copy, size_t size) {
  if (text == nullptr) return nullptr;
  const size_t length = std::strlen(text);
  if (length >= size) return nullptr;
  std::memcpy(copy, text, length + 1);
  backslashes(copy);
  return copy;
}

constexpr size_t kCopy = path4size * 4;

}  // namespace

int path4fullName(char* buffer, size_t size, const char* name) {
  char copy[kCopy];
  if (name != nullptr && converted(name, copy, sizeof copy) == nullptr) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    return engine4report(nullptr, e4parm, 92530);
  }
  return path4winFullName(liveSystem(), buffer, size, name != nullptr ? copy : nullptr);
}

int path4normalise(char* path) {
  if (path != nullptr) backslashes(path);
  return path4winNormalise(path);
}

int path4setExtension(char* path, size_t size, const char* extension, bool replace) {
  if (path != nullptr) backslashes(path);
  return path4winSetExtension(path, size, extension, replace);
}

int path4part(char* buffer, size_t size, const char* path, bool withDirectory, bool withExtension) {
  char copy[kCopy];
  return path4winPart(buffer, size, path != nullptr ? converted(path, copy, sizeof copy) : nullptr, withDirectory,
                      withExtension);
}

int path4directory(char* buffer, size_t size, const char* path) {
  char copy[kCopy];
  return path4winDirectory(buffer, size, path != nullptr ? converted(path, copy, sizeof copy) : nullptr);
}

int path4extensionOf(char* buffer, size_t size, const char* name) {
  char copy[kCopy];
  return path4winExtensionOf(buffer, size, name != nullptr ? converted(name, copy, sizeof copy) : nullptr);
}

bool path4baseEmpty(const char* name) {
  char copy[kCopy];
  return name != nullptr && (converted(name, copy, sizeof copy) == nullptr || path4winBaseEmpty(copy));
}

int path4join(char* buffer, size_t size, const char* drive, const char* directory, const char* name) {
  char directoryCopy[kCopy];
  char nameCopy[kCopy];
  return path4winJoin(buffer, size, drive,
                      directory != nullptr ? converted(directory, directoryCopy, sizeof directoryCopy) : nullptr,
                      name != nullptr ? converted(name, nameCopy, sizeof nameCopy) : nullptr);
}

// Names on Windows are upper-cased and the file system ignores case, so
// the companion is the data file's name with the extension replaced.
int path4companion(char* buffer, size_t size, const char* dataPath, const char* extension) {
  if (buffer == nullptr || dataPath == nullptr || extension == nullptr || size == 0)
    return engine4report(nullptr, e4parm, 92531);
  char copy[kCopy];
  if (converted(dataPath, copy, sizeof copy) == nullptr || std::strlen(copy) >= size) {
    buffer[0] = '\0';
    return engine4report(nullptr, e4parm, 92532);
  }
  std::memcpy(buffer, copy, std::strlen(copy) + 1);
  if (path4winSetExtension(buffer, size, extension, true) != 0) {
    buffer[0] = '\0';
    return e4parm;
  }
  return 0;
}

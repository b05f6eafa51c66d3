// Path routines of this platform: "/" separators (a "\" counts as one),
// no drives, names keep their case.
#include "support/path4.h"

#include <cstring>

#include "engine/error4.h"
#include "platform/sys4.h"
#include "support/path4steps.h"
#include "support/service4.h"

namespace {
// Passed to every shared step below; it selects the separators, the case rule and the base of the
// error sites.
constexpr const path4style& kStyle = path4posixStyle;

// name, or a copy of it in spare when it lies inside buffer (so that a
// caller may resolve a buffer in place); null when the copy does not fit.
const char* path4detach(const char* name, const char* buffer, size_t size, char* spare,
                        size_t spareSize) {
  if (name < buffer || name >= buffer + size) return name;
  const size_t length = std::strlen(name);
  // The copy needs length + 1 bytes, so a name of exactly spareSize characters is refused too.
  if (length >= spareSize) return nullptr;
  std::memcpy(spare, name, length + 1);
  return spare;
}

// True only for text with at least one upper-case letter and no lower-case one: ".DBF" gives true,
// ".Dbf" and ".123" give false.
bool path4hasUpperLetters(const char* text) {
  bool upper = false;
  for (; *text != '\0'; text++) {
    if (*text >= 'a' && *text <= 'z') return false;
    if (*text >= 'A' && *text <= 'Z') upper = true;
  }
  return upper;
}

// Writes extension into out (room for path4size bytes) in upper or lower case.
void path4caseCopy(char* out, const char* extension, bool upper) {
  size_t i = 0;
  for (; extension[i] != '\0' && i + 1 < path4size; i++) {
    out[i] = upper ? char4upper(extension[i]) : char4lower(extension[i]);
  }
  out[i] = '\0';
}
}  // namespace

int path4fullName(char* buffer, size_t size, const char* name) {
  if (buffer == nullptr || name == nullptr || size == 0) return path4fail(kStyle, e4parm, 20);
  char spare[path4size * 4];
  // Must come before the first write to buffer: both branches below overwrite it, and name may
  // point into it.
  name = path4detach(name, buffer, size, spare, sizeof spare);
  if (name == nullptr) {
    buffer[0] = '\0';
    return path4fail(kStyle, e4parm, 21);
  }
  if (path4isSeparator(kStyle, name[0])) {
    size_t length = 0;
    buffer[0] = '\0';
    // The name has to fit as written, before normalising shortens it, because the components are
    // folded inside buffer itself.
    if (!path4append(buffer, size, length, name, std::strlen(name)))
      return path4fail(kStyle, e4parm, 22);
    return path4normaliseStyled(kStyle, buffer);
  }
  if (!sys4currentDirectory(buffer, size)) {
    buffer[0] = '\0';
    return path4fail(kStyle, e4parm, 23);
  }
  // With a root length of 0, climbing may use up the whole directory: "/home/u" and "../../../x"
  // end as an empty text, and the separator put back before "x" gives "/x".
  return path4resolveStyled(kStyle, buffer, size, 0, name);
}

bool path4baseEmpty(const char* name) { return path4baseEmptyStyled(kStyle, name); }

int path4normalise(char* path) { return path4normaliseStyled(kStyle, path); }

int path4setExtension(char* path, size_t size, const char* extension, bool replace) {
  return path4setExtensionStyled(kStyle, path, size, extension, replace);
}

int path4part(char* buffer, size_t size, const char* path, bool withDirectory,
              bool withExtension) {
  return path4partStyled(kStyle, buffer, size, path, withDirectory, withExtension);
}

int path4directory(char* buffer, size_t size, const char* path) {
  return path4directoryStyled(kStyle, buffer, size, path);
}

int path4extensionOf(char* buffer, size_t size, const char* name) {
  return path4extensionOfStyled(kStyle, buffer, size, name);
}

int path4join(char* buffer, size_t size, const char* drive, const char* directory,
              const char* name) {
  if (buffer == nullptr || name == nullptr || size == 0) return path4fail(kStyle, e4parm, 24);
  char spare[path4size * 4];
  char spareDirectory[path4size * 4];
  name = path4detach(name, buffer, size, spare, sizeof spare);
  // Remembered because a null directory is allowed, while a null that path4detach returns means
  // the copy did not fit.
  const bool hadDirectory = directory != nullptr;
  if (hadDirectory)
    directory = path4detach(directory, buffer, size, spareDirectory, sizeof spareDirectory);
  if (name == nullptr || (hadDirectory && directory == nullptr)) {
    buffer[0] = '\0';
    return path4fail(kStyle, e4parm, 25);
  }
  size_t length = 0;
  buffer[0] = '\0';
  // Adds as much of text as there is room for. The count never exceeds size - 1 - length, which
  // path4append accepts, so its result needs no check.
  auto appendCut = [&](const char* text, size_t count) {
    const size_t room = size - 1 - length;
    path4append(buffer, size, length, text, count < room ? count : room);
  };
  // A name that starts with a separator is absolute and stands alone; the directory is then left
  // out.
  if (directory != nullptr && directory[0] != '\0' && !path4isSeparator(kStyle, name[0]))
    appendCut(directory, std::strlen(directory));
  if (length > 0) {
    if (!path4isSeparator(kStyle, buffer[length - 1])) appendCut("/", 1);
    while (path4isSeparator(kStyle, name[0])) name++;
  }
  appendCut(name, std::strlen(name));
  // Only the separators are unified here; "." and ".." components stay in the result.
  for (size_t i = 0; i < length; i++)
    if (buffer[i] == '\\') buffer[i] = '/';
  return static_cast<int>(length);
}

int path4companion(char* buffer, size_t size, const char* dataPath, const char* extension) {
  if (buffer == nullptr || dataPath == nullptr || extension == nullptr || size == 0)
    return path4fail(kStyle, e4parm, 26);
  // The data file's own extension: after the last "." of its last component.
  const char* own = std::strrchr(dataPath + path4lastComponent(kStyle, dataPath), '.');
  // Read from dataPath before buffer is written, since the two may overlap. A data file without an
  // extension counts as lower case.
  const bool upper = own != nullptr && path4hasUpperLetters(own);
  if (extension[0] == '.') extension++;
  char matching[path4size];
  char other[path4size];
  // Both spellings are copied out before buffer changes, so extension may also lie inside buffer.
  path4caseCopy(matching, extension, upper);
  path4caseCopy(other, extension, !upper);
  char spare[path4size * 4];
  dataPath = path4detach(dataPath, buffer, size, spare, sizeof spare);
  size_t length = 0;
  buffer[0] = '\0';
  if (dataPath == nullptr || !path4append(buffer, size, length, dataPath, std::strlen(dataPath)))
    return path4fail(kStyle, e4parm, 27);
  // path4setExtension has reported the failure already, so the code is returned without a second
  // report.
  if (path4setExtension(buffer, size, matching, true) != 0) {
    buffer[0] = '\0';
    return e4parm;
  }
  // The spellings are equal when the extension has no letters, as in "001"; there is then no other
  // file to look for. Otherwise an existing file in the matching case wins over one in the other
  // case.
  if (std::strcmp(matching, other) == 0 || sys4exists(buffer)) return 0;
  char alternative[path4size * 4];
  // A path too long for the local copy keeps the matching spelling; the other case is not tried.
  if (std::strlen(buffer) >= sizeof alternative) return 0;
  std::memcpy(alternative, buffer, std::strlen(buffer) + 1);
  if (path4setExtension(alternative, sizeof alternative, other, true) == 0 &&
      sys4exists(alternative) && std::strlen(alternative) < size)
    std::memcpy(buffer, alternative, std::strlen(alternative) + 1);
  // Existence is no condition for success: when neither file is there, buffer holds the matching
  // spelling, which suits a file about to be created.
  return 0;
}

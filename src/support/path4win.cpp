// Path routines under the Windows conventions, over an injected current
// drive and current directories.
#include "support/path4win.h"

#include <cstring>

#include "engine/error4.h"
#include "support/path4.h"
#include "support/path4steps.h"
#include "support/service4.h"

namespace {
constexpr const path4style& kStyle = path4windowsStyle;


// Copies text into buffer and normalises it; -930 when it does not fit.
int path4winCopyNormalised(char* buffer, size_t size, size_t length, const char* text) {
  // A failed append leaves the buffer as it was, and it may already hold a drive or a "\\SERVER\"
  // prefix. Emptying it keeps a caller from reading half a path. Site 92521 is the 92500 base of
  // the style plus the offset 21.
  if (!path4append(buffer, size, length, text, std::strlen(text))) {
    buffer[0] = '\0';
    return path4fail(kStyle, e4parm, 21);
  }
  return path4normaliseStyled(kStyle, buffer);
}
}  // namespace

int path4winFullName(const path4winSystem& system, char* buffer, size_t size, const char* name) {
  if (buffer == nullptr || name == nullptr || size == 0) return path4fail(kStyle, e4parm, 20);
  char copy[path4size * 4];
  const size_t nameLength = std::strlen(name);
  if (nameLength >= sizeof copy) {
    buffer[0] = '\0';
    return path4fail(kStyle, e4parm, 22);
  }
  std::memcpy(copy, name, nameLength + 1);  // buffer and name may be the same text
  name = copy;
  // The appends below build on what the buffer holds, so it starts as an empty text of length 0.
  // The source is the copy by now, so this cannot destroy the name.
  buffer[0] = '\0';
  size_t length = 0;

  // A network path keeps "\\SERVER\" and continues with the rest.
  if (name[0] == '\\' && name[1] == '\\') {
    // The search starts behind the two leading separators. For "\\server\share" it stops at index
    // 8, so the prefix is the 9 characters "\\server\"; with no further "\" the whole name is the
    // prefix and nothing remains to add.
    const char* end = std::strchr(name + 2, '\\');
    const size_t prefix = end ? static_cast<size_t>(end - name) + 1 : nameLength;
    if (!path4append(buffer, size, length, name, prefix)) return path4fail(kStyle, e4parm, 23);
    return path4winCopyNormalised(buffer, size, length, name + prefix);
  }

  char drive[3] = {0, ':', 0};
  const char* rest = name;
  if (char4isLetter(name[0]) && name[1] == ':') {
    // Already a full path: the current directory is not asked for, so this form works even for a
    // drive whose directory cannot be read.
    if (name[2] == '\\') return path4winCopyNormalised(buffer, size, 0, name);
    drive[0] = char4upper(name[0]);
    rest = name + 2;
  } else {
    // Checked only when the name brings no drive of its own. The range keeps the letter within A
    // to Z: drive 3 gives 64 + 3 = 67, "C".
    if (system.currentDrive < 1 || system.currentDrive > 26) return path4fail(kStyle, e4parm, 24);
    drive[0] = static_cast<char>(64 + system.currentDrive);
    if (name[0] == '\\') {
      path4append(buffer, size, length, drive, 2);
      return path4winCopyNormalised(buffer, size, length, name);
    }
  }

  // The current directory of the drive, without a drive prefix of its own.
  char current[path4size * 4];
  // The callback counts drives from 1, so "D" is asked for as 68 - 64 = 4. A missing callback
  // counts as a directory that cannot be read.
  if (system.currentDirectory == nullptr ||
      !system.currentDirectory(system.context, drive[0] - 64, current, sizeof current)) {
    buffer[0] = '\0';
    return path4fail(kStyle, e4parm, 25);
  }
  const char* directory = current;
  // Both kinds of answer come out alike: "C:\APP" is read from its "\", and "\APP" is taken whole,
  // behind the "C:" appended next.
  if (char4isLetter(current[0]) && current[1] == ':') directory += 2;
  if (!path4append(buffer, size, length, drive, 2) ||
      !path4append(buffer, size, length, directory, std::strlen(directory))) {
    buffer[0] = '\0';
    return path4fail(kStyle, e4parm, 26);
  }
  // Only the 2 characters of the drive are protected, so surplus ".." components stop there:
  // "..\..\..\cust.dbf" from C:\APP gives C:\CUST.DBF. A full "C:\..\x" went to the normaliser
  // above instead and fails with a name conflict.
  return path4resolveStyled(kStyle, buffer, size, 2, rest);
}

int path4winNormalise(char* path) { return path4normaliseStyled(kStyle, path); }

int path4winSetExtension(char* path, size_t size, const char* extension, bool replace) {
  return path4setExtensionStyled(kStyle, path, size, extension, replace);
}

int path4winPart(char* buffer, size_t size, const char* path, bool withDirectory,
                 bool withExtension) {
  return path4partStyled(kStyle, buffer, size, path, withDirectory, withExtension);
}

int path4winDirectory(char* buffer, size_t size, const char* path) {
  return path4directoryStyled(kStyle, buffer, size, path);
}

int path4winExtensionOf(char* buffer, size_t size, const char* name) {
  return path4extensionOfStyled(kStyle, buffer, size, name);
}

bool path4winBaseEmpty(const char* name) { return path4baseEmptyStyled(kStyle, name); }

int path4winJoin(char* buffer, size_t size, const char* drive, const char* directory,
                 const char* name) {
  if (buffer == nullptr || name == nullptr || size == 0) return path4fail(kStyle, e4parm, 27);
  char names[3][path4size * 4];
  const char* parts[3] = {drive, directory, name};
  for (int i = 0; i < 3; i++) {
    // Only the drive and the directory can be null here; they stay null and are skipped below.
    if (parts[i] == nullptr) continue;
    const size_t length = std::strlen(parts[i]);
    if (length >= sizeof names[i]) {
      buffer[0] = '\0';
      return path4fail(kStyle, e4parm, 28);
    }
    std::memcpy(names[i], parts[i], length + 1);  // a part may be the buffer itself
    parts[i] = names[i];
  }
  drive = parts[0];
  directory = parts[1];
  name = parts[2];
  size_t length = 0;
  buffer[0] = '\0';
  // Adds as much of a part as fits, keeping one character for the terminator. With size 6 and
  // "C:\" stored, the room is 6 - 1 - 3 = 2, so "APP" goes in as "AP".
  auto appendCut = [&](const char* text, size_t count) {
    const size_t room = size - 1 - length;
    path4append(buffer, size, length, text, count < room ? count : room);
  };
  const bool nameHasDrive = char4isLetter(name[0]) && name[1] == ':';
  if (drive != nullptr && std::strlen(drive) == 2 && !nameHasDrive) appendCut(drive, 2);
  if (directory != nullptr && directory[0] != '\0' && name[0] != '\\') {
    appendCut("\\", 1);
    if (directory[0] == '\\') directory++;
    appendCut(directory, std::strlen(directory));
  }
  // With nothing stored yet no separator is added, so a bare "x" stays relative. A drive alone
  // does get one: "C:" and "x" give "C:\X", not "C:X".
  if (length > 0 && buffer[length - 1] != '\\') appendCut("\\", 1);
  if (name[0] == '\\') name++;
  appendCut(name, std::strlen(name));
  path4applyCase(kStyle, buffer);
  // Cutting is not an error: this is the length of the text as stored, at most size - 1.
  return static_cast<int>(length);
}

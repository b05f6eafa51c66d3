// File names and paths under the Windows conventions (drive letter and
// colon, "\" separators, "\\SERVER\" network prefixes, upper-cased results),
// as pure functions: the current drive and the current directory of each
// drive come from a path4winSystem the caller supplies, so the rules run
// and are tested on any platform. Same buffers, results and errors as the
// forms of path4.h.
#pragma once

#include <cstddef>

struct path4winSystem {
  int currentDrive;  // 1 = A, 2 = B, 3 = C ...
  // Writes the current directory of drive (1 = A) into buffer, with or
  // without its "X:" prefix; false when it cannot be read or does not fit.
  bool (*currentDirectory)(void* context, int drive, char* buffer, size_t size);
  void* context;     // passed back to currentDirectory
};

// Full, normalised, upper-case path of name (network path, "X:\...",
// "X:NAME" on drive X's current directory, "\NAME" on the current drive,
// else the current directory of the current drive, leading ".." climbing
// but never removing the drive). 0, -930 or -1420.
int path4winFullName(const path4winSystem& system, char* buffer, size_t size, const char* name);
// Resolves "..\" and removes ".\" components, then upper-cases. 0, -930 for
// a null path, -1420 for a ".." after a character other than "\" beyond the
// first two, or one that would remove the root.
int path4winNormalise(char* path);
int path4winSetExtension(char* path, size_t size, const char* extension, bool replace);
int path4winPart(char* buffer, size_t size, const char* path, bool withDirectory,
                 bool withExtension);
// Directory part up to its last "\" or ":".
int path4winDirectory(char* buffer, size_t size, const char* path);
int path4winExtensionOf(char* buffer, size_t size, const char* name);
// True when the last component of name names no file of its own (empty,
// "." or "..", or nothing before its extension); false for a null name.
bool path4winBaseEmpty(const char* name);
// The drive (exactly 2 characters, only when name has none); then "\" and
// the directory (its leading "\" skipped) when given and name does not begin
// with "\"; then "\" unless the text is empty or ends with one, and name
// (its leading "\" skipped). Each part cut to the room left; upper-cased.
int path4winJoin(char* buffer, size_t size, const char* drive, const char* directory,
                 const char* name);

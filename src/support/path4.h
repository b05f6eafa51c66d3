// File names and paths on this platform: full names against the current
// directory, normalising, extensions, parts of paths and the names of
// companion files. Separators are "/"; a "\" in a name given by a script is
// taken as a separator too. There are no drives, and names keep their case
// (file systems here are case-sensitive): aliases and tag names are compared
// without regard to case by their callers, which upper-case both sides.
//
// Every routine takes a NUL-terminated text and writes into a caller buffer
// of `size` bytes (the NUL included). A result that does not fit is -930 and
// leaves a result buffer empty (a path changed in place stays unchanged),
// except where a routine is said to cut. Errors are reported through the
// error routine without a context.
#pragma once

#include <cstddef>

// Bytes of the engine's path buffers, the terminating NUL included.
constexpr size_t path4size = 258;
// Buffers for names cut out of paths: an alias and a tag name, NUL included.
constexpr size_t path4aliasSize = 33;
constexpr size_t path4tagSize = 11;

// Full, normalised path of name: an absolute name is normalised as it
// stands; a relative one is resolved against the current directory, its
// leading ".." components climbing (never above the root). 0; -930 when a
// text is missing, the result does not fit or the current directory cannot
// be read; -1420 when a ".." component cannot be resolved.
int path4fullName(char* buffer, size_t size, const char* name);

// In place: turns "\" into "/", drops "." components, resolves ".."
// components against the directory before them and folds repeated
// separators. 0; -930 for a null path; -1420 when a ".." would climb above
// the root. A relative path keeps the leading ".." it cannot resolve.
int path4normalise(char* path);

// Cuts trailing blanks; then, when the last component has no extension or
// replace is true, puts "." and extension (its own leading "." skipped) in
// place of any extension; an empty extension removes it. The extension of a
// path is the text after the last "." of its last component. 0; -930 for a
// missing text or when the result does not fit in size bytes.
int path4setExtension(char* path, size_t size, const char* extension, bool replace);

// Copies a part of path: without withDirectory only the last component;
// without withExtension without its extension. Cut to size - 1 characters.
// The count copied; -930 for a missing text or a size of 0.
int path4part(char* buffer, size_t size, const char* path, bool withDirectory,
              bool withExtension);

// The directory part of path with its final separator (empty when path has
// none). Its length; -930 for a missing text or when it does not fit.
int path4directory(char* buffer, size_t size, const char* path);

// The characters after the first "." of the last component of name, cut to
// size - 1. The count; -930 for a missing text or a size below 3.
int path4extensionOf(char* buffer, size_t size, const char* name);

// directory (when given and name is not absolute), a separator unless the
// text so far is empty or ends with one, then name. drive is accepted for
// the same calls as on Windows and ignored here. Each part is cut to the
// room left. The length; -930 for a missing buffer or name or a size of 0.
int path4join(char* buffer, size_t size, const char* drive, const char* directory,
              const char* name);

// True when the last component of name (blanks at its end cut) names no
// file of its own: it is empty, "." or "..", or nothing precedes its
// extension. Such a name is never created ("" would become ".dbf", "sub/."
// the file "sub.dbf" beside the folder). False for a null name.
bool path4baseEmpty(const char* name);

// The name of a file that goes with the data file dataPath (memo, production
// index): dataPath with its extension replaced by extension, written in the
// case of dataPath's own extension (".DBF" gives ".FPT", ".dbf" ".fpt"; a
// data file without extension takes lower case). When that file does not
// exist but the one in the other case does, the other is given. 0; -930 for
// a missing text or when the name does not fit.
int path4companion(char* buffer, size_t size, const char* dataPath, const char* extension);

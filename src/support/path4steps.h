// The steps shared by the path routines of both conventions (this
// platform's "/" names that keep their case, and the Windows "\" names that
// are upper-cased), parameterised by a path4style. Used only by path4.cpp
// and path4win.cpp.
#pragma once

#include <cstddef>

struct path4style {
  bool windows;   // "\" only, drives and ":" end components, results upper-cased
  int siteBase;   // first reporting-site number of this form's failures
};

constexpr path4style path4posixStyle{false, 92400};
constexpr path4style path4windowsStyle{true, 92500};

bool path4isSeparator(const path4style& style, char c);
char path4separator(const path4style& style);
// Upper-cases a to z in place under the Windows style; nothing otherwise.
void path4applyCase(const path4style& style, char* text);
// Index where the last component of path begins.
size_t path4lastComponent(const path4style& style, const char* path);
// Length of the root of path that ".." never removes: "/" here; "\\SERVER\",
// "X:\", "X:" or "\" under Windows; 0 for a relative path.
size_t path4rootLength(const path4style& style, const char* path);
// Reports code from the form's site base + offset and returns code.
int path4fail(const path4style& style, int code, int offset);

// Appends text to buffer (holding length characters) when it fits; false
// otherwise, leaving buffer as it was.
bool path4append(char* buffer, size_t size, size_t& length, const char* text, size_t count);

// The routines of path4.h / path4win.h, for a style.
int path4normaliseStyled(const path4style& style, char* path);
// Steps shared by the full-name forms: buffer holds a directory whose first
// rootLength characters are never removed; each leading ".." component of
// rest climbs one directory, then a separator and the rest are appended and
// the whole is normalised.
int path4resolveStyled(const path4style& style, char* buffer, size_t size, size_t rootLength,
                       const char* rest);
int path4setExtensionStyled(const path4style& style, char* path, size_t size,
                            const char* extension, bool replace);
int path4partStyled(const path4style& style, char* buffer, size_t size, const char* path,
                    bool withDirectory, bool withExtension);
int path4directoryStyled(const path4style& style, char* buffer, size_t size, const char* path);
// True when the last component of name (trailing blanks cut) is empty, "."
// or "..", or nothing precedes its extension; false for a null name.
bool path4baseEmptyStyled(const path4style& style, const char* name);
int path4extensionOfStyled(const path4style& style, char* buffer, size_t size, const char* name);

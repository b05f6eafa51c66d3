/*
 * Implements the path routines once for two styles, Windows and this platform's, with the style
 * passed to each step. Callers build a path in a buffer with path4append or path4resolveStyled,
 * and the normaliser then folds its components in place. The parts and extension routines all
 * start from path4lastComponent, so a "." in a directory name is never taken for an extension.
 * Failures go through path4fail, which adds the style's base to a number of the failing place. No
 * state is kept between calls.
 */
#include "support/path4steps.h"

#include <cstring>

#include "engine/error4.h"
#include "support/service4.h"

namespace {

// Index of the last "." in path[from, to), or to when there is none.
size_t path4lastDot(const char* path, size_t from, size_t to) {
  // i stays one above the index tested, so the loop can end at from = 0 without the unsigned index
  // wrapping.
  for (size_t i = to; i > from; i--)
    if (path[i - 1] == '.') return i - 1;
  return to;
}

// Copies count characters of source to destination, writing every separator
// in the style's own form, and ends it with a NUL.
void path4copyPart(const path4style& style, char* destination, const char* source, size_t count) {
  // Each character is read before the same index is written, so source and destination may be the
  // same buffer.
  for (size_t i = 0; i < count; i++)
    destination[i] = path4isSeparator(style, source[i]) ? path4separator(style) : source[i];
  destination[count] = '\0';
  path4applyCase(style, destination);
}

// One pass of the normaliser. With write false it only decides whether the
// path can be resolved; with write true (after a successful check) it
// rewrites the path in place. Every character is read before anything is
// written at or beyond it, since the write position never passes the read
// position.
int path4normalisePass(const path4style& style, char* path, bool write) {
  const size_t root = path4rootLength(style, path);
  // A drive without a separator, such as "C:" in "C:x", is a root but not an absolute one; a ".."
  // after it is kept rather than refused.
  const bool rootAbsolute = root > 0 && path4isSeparator(style, path[root - 1]);
  if (write)
    for (size_t k = 0; k < root; k++)
      if (path4isSeparator(style, path[k])) path[k] = path4separator(style);
  size_t read = root;
  size_t out = root;
  int depth = 0;  // directories written after the root that a ".." may remove
  bool droppedLast = false;
  while (path[read] != '\0') {
    size_t end = read;
    while (path[end] != '\0' && !path4isSeparator(style, path[end])) end++;
    const size_t length = end - read;
    const bool hasSeparator = path[end] != '\0';
    const size_t next = hasSeparator ? end + 1 : end;
    // Windows names resolve only "." and ".." followed by a separator; here
    // a final "." or ".." resolves too.
    const bool resolvable = hasSeparator || !style.windows;
    const bool dot = length == 1 && path[read] == '.';
    const bool dotDot = length == 2 && path[read] == '.' && path[read + 1] == '.';
    droppedLast = false;
    if (length == 0) {
      // A repeated separator.
    } else if (dot && resolvable) {
      // Dropping a final "." or ".." leaves the separator of the component before it at the end of
      // the output; the flag has it removed after the loop.
      droppedLast = !hasSeparator;
    } else if (dotDot && resolvable) {
      // In "/a/b/../c" the output is "/a/b/" with out = 5 when ".." is met. start moves from 4 to
      // 3, where the "/" before "b" stops it, and out = 3 lets "c" overwrite "b", giving "/a/c".
      if (depth > 0) {
        depth--;
        if (write) {
          size_t start = out - 1;  // out - 1 holds the previous directory's separator
          while (start > root && !path4isSeparator(style, path[start - 1])) start--;
          out = start;
        }
        droppedLast = !hasSeparator;
      } else if (rootAbsolute) {
        // The checking pass keeps the same depth count as the writing pass, so this return is
        // reached before anything has been rewritten.
        return e4nameConflict;
      } else if (write) {
        // A relative path keeps the ".." it cannot resolve.
        std::memmove(path + out, path + read, length);
        // depth is not raised for a kept "..", so a following ".." cannot cancel it: "../../x"
        // stays as it is.
        out += length;
        if (hasSeparator) path[out++] = path4separator(style);
      }
    } else {
      // Under Windows a ".." glued to a name ("NAME..\") beyond the first
      // two characters cannot be resolved.
      if (style.windows && hasSeparator && length > 2 && path[end - 1] == '.' &&
          path[end - 2] == '.' && end - 2 > 2)
        return e4nameConflict;
      if (write) {
        // memmove, because source and target overlap when the output lags behind by less than the
        // component's length.
        std::memmove(path + out, path + read, length);
        out += length;
        if (hasSeparator) path[out++] = path4separator(style);
      }
      depth++;
    }
    read = next;
  }
  if (write) {
    // "/a/." has written "/a/" and is cut to "/a". The test against root keeps the "/" of "/a/..".
    // A separator that the path itself ended with, as in "/a/", is not touched.
    if (droppedLast && out > root && path4isSeparator(style, path[out - 1])) out--;
    path[out] = '\0';
    path4applyCase(style, path);
  }
  return 0;
}
}  // namespace

// "\" separates in both styles, but "/" is an ordinary character in the Windows style.
bool path4isSeparator(const path4style& style, char c) {
  return c == '\\' || (!style.windows && c == '/');
}

char path4separator(const path4style& style) { return style.windows ? '\\' : '/'; }

void path4applyCase(const path4style& style, char* text) {
  if (!style.windows) return;
  for (; *text != '\0'; text++) *text = char4upper(*text);
}

// Gives the index after the last separator, or after a later drive colon in the Windows style. A
// path that ends in a separator gives the index of its NUL, an empty component.
size_t path4lastComponent(const path4style& style, const char* path) {
  size_t start = 0;
  for (size_t i = 0; path[i] != '\0'; i++)
    if (path4isSeparator(style, path[i]) || (style.windows && path[i] == ':')) start = i + 1;
  return start;
}

// Length of the prefix that ".." must not remove. In the Windows style "C:\x" gives 3, "C:x" gives
// 2 and "\\srv\data" gives 6, up to the separator after "srv"; without that separator the whole
// text is root.
size_t path4rootLength(const path4style& style, const char* path) {
  if (!style.windows) return path4isSeparator(style, path[0]) ? 1 : 0;
  if (path[0] == '\\' && path[1] == '\\') {
    const char* end = std::strchr(path + 2, '\\');
    return end ? static_cast<size_t>(end - path) + 1 : std::strlen(path);
  }
  if (char4isLetter(path[0]) && path[1] == ':') return path[2] == '\\' ? 3 : 2;
  return path[0] == '\\' ? 1 : 0;
}

int path4fail(const path4style& style, int code, int offset) {
  return engine4report(nullptr, code, style.siteBase + offset);
}

bool path4append(char* buffer, size_t size, size_t& length, const char* text, size_t count) {
  // Needs length < size on entry, or the unsigned difference wraps. The ">=" reserves the NUL:
  // with size 8 and length 4, 3 characters fit and 4 do not. A refused text leaves buffer and
  // length unchanged.
  if (count >= size - length) return false;
  std::memcpy(buffer + length, text, count);
  length += count;
  buffer[length] = '\0';
  return true;
}

int path4normaliseStyled(const path4style& style, char* path) {
  if (path == nullptr) return path4fail(style, e4parm, 1);
  // The dry run comes first so that a path that cannot be resolved is handed back unchanged.
  if (path4normalisePass(style, path, false) != 0) return path4fail(style, e4nameConflict, 2);
  return path4normalisePass(style, path, true);
}

// buffer holds the starting directory on entry and the full path on return. The leading ".." of
// rest are taken off here, before anything is appended, so they need no room in buffer.
int path4resolveStyled(const path4style& style, char* buffer, size_t size, size_t rootLength,
                       const char* rest) {
  size_t length = std::strlen(buffer);
  // A final ".." without a separator does not match; it is appended and left to the normaliser.
  while (rest[0] == '.' && rest[1] == '.' && path4isSeparator(style, rest[2])) {
    if (length > rootLength && path4isSeparator(style, buffer[length - 1])) length--;
    size_t cut = length;
    while (cut > rootLength && !path4isSeparator(style, buffer[cut - 1])) cut--;
    // For "/home/u" cut is 6 and length becomes 5, leaving "/home". With nothing left to remove,
    // length stays and the ".." is simply used up.
    if (cut > rootLength) length = cut - 1;  // drop the last directory and its separator
    rest += 3;
  }
  buffer[length] = '\0';
  const char separator = path4separator(style);
  // An empty text counts as lacking a separator, which restores the "/" after climbing has
  // consumed everything.
  const bool needSeparator = (length == 0 || !path4isSeparator(style, buffer[length - 1])) &&
                             !path4isSeparator(style, rest[0]);
  if ((needSeparator && !path4append(buffer, size, length, &separator, 1)) ||
      !path4append(buffer, size, length, rest, std::strlen(rest))) {
    buffer[0] = '\0';
    return path4fail(style, e4parm, 3);
  }
  return path4normaliseStyled(style, buffer);
}

int path4setExtensionStyled(const path4style& style, char* path, size_t size,
                            const char* extension, bool replace) {
  if (path == nullptr || extension == nullptr || size == 0)
    return path4fail(style, e4parm, 4);
  size_t length = std::strlen(path);
  while (length > 0 && path[length - 1] == ' ') length--;
  const size_t component = path4lastComponent(style, path);
  const size_t dot = path4lastDot(path, component < length ? component : length, length);
  // An existing extension is kept, but the blanks after it are still cut.
  if (dot < length && !replace) {
    path[length] = '\0';
    path4applyCase(style, path);
    return 0;
  }
  if (extension[0] == '.') extension++;
  const size_t extensionLength = std::strlen(extension);
  // Without an extension dot equals length, so the new one is added at the end. "cust.txt" with
  // "dbf" needs 4 + 1 + 3 = 8 characters; an empty extension needs only 4, which removes the "."
  // as well.
  const size_t needed = dot + (extensionLength > 0 ? 1 + extensionLength : 0);
  // Checked before the first write, so the path is unchanged on failure.
  if (needed >= size) return path4fail(style, e4parm, 5);
  if (extensionLength > 0) {
    path[dot] = '.';
    std::memcpy(path + dot + 1, extension, extensionLength);
  }
  path[needed] = '\0';
  path4applyCase(style, path);
  return 0;
}

int path4partStyled(const path4style& style, char* buffer, size_t size, const char* path,
                    bool withDirectory, bool withExtension) {
  if (buffer == nullptr || path == nullptr || size == 0) return path4fail(style, e4parm, 6);
  const size_t length = std::strlen(path);
  const size_t component = path4lastComponent(style, path);
  const size_t start = withDirectory ? 0 : component;
  // When there is no ".", path4lastDot returns length and nothing is cut.
  const size_t end = withExtension ? length : path4lastDot(path, component, length);
  size_t count = end - start;
  if (count > size - 1) count = size - 1;
  // buffer may overlap path at another offset, which the forward copy in path4copyPart could not
  // handle. The text is moved first and its separators are then rewritten in place.
  std::memmove(buffer, path + start, count);
  path4copyPart(style, buffer, buffer, count);
  return static_cast<int>(count);
}

int path4directoryStyled(const path4style& style, char* buffer, size_t size, const char* path) {
  if (buffer == nullptr || path == nullptr || size == 0) return path4fail(style, e4parm, 7);
  const size_t end = path4lastComponent(style, path);
  // A directory is refused rather than cut, since a shortened one would name a different place.
  if (end >= size) {
    buffer[0] = '\0';
    return path4fail(style, e4parm, 8);
  }
  std::memmove(buffer, path, end);
  path4copyPart(style, buffer, buffer, end);
  return static_cast<int>(end);
}

int path4extensionOfStyled(const path4style& style, char* buffer, size_t size, const char* name) {
  if (buffer == nullptr || name == nullptr || size < 3) return path4fail(style, e4parm, 9);
  const char* component = name + path4lastComponent(style, name);
  // The first "." counts here, while path4setExtensionStyled goes by the last: "x.tar.gz" gives
  // "tar.gz", but replacing its extension changes only "gz".
  const char* dot = std::strchr(component, '.');
  size_t count = dot ? std::strlen(dot + 1) : 0;
  if (count > size - 1) count = size - 1;
  if (dot) std::memmove(buffer, dot + 1, count);
  buffer[count] = '\0';
  path4applyCase(style, buffer);
  return static_cast<int>(count);
}

bool path4baseEmptyStyled(const path4style& style, const char* name) {
  if (name == nullptr) return false;
  const char* base = name + path4lastComponent(style, name);
  size_t length = std::strlen(base);
  while (length > 0 && base[length - 1] == ' ') length--;
  if (length == 0 || (length == 1 && base[0] == '.') || (length == 2 && base[0] == '.' && base[1] == '.'))
    return true;
  // ".dbf" has no second "." and is all extension, so it is true. In ".a.dbf" the last "." starts
  // the extension and ".a" precedes it, so it is false.
  return base[0] == '.' && std::memchr(base + 1, '.', length - 1) == nullptr;
}

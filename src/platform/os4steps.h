// Steps the Linux and the Windows forms of the platform layer share: the
// loop of a positioned transfer done in parts, and copying a text out into
// a caller's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Repeats step(done, left) (the bytes it moved, 0 at the end of the file,
// -1 on failure) until count bytes are moved. The bytes moved; on a failure
// -1, or the bytes already moved when keepPartial and there are some.
template <typename Step>
int64_t os4transfer(int64_t count, bool keepPartial, Step step) {
  int64_t done = 0;
  while (done < count) {
    const int64_t moved = step(done, count - done);
    if (moved < 0) return keepPartial && done > 0 ? done : -1;
    if (moved == 0) break;
    done += moved;
  }
  return done;
}

// Copies length bytes of text into buffer with a closing NUL when they fit
// (size bytes); otherwise leaves "" and answers false.
inline bool os4copyOut(const char* text, size_t length, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return false;
  buffer[0] = '\0';
  if (length >= size) return false;
  std::memcpy(buffer, text, length);
  buffer[length] = '\0';
  return true;
}

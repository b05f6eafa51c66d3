// The evaluation state shared by the evaluator and the row handlers: the
// value stack of references, the current instruction and expression, and
// the work area. One evaluation runs at a time in the process (the
// evaluation lock guards it).
#pragma once

#include <cstring>

#include "expr/expr4.h"

struct expression4state {
  const char* stack[expression4stackDepth];  // references to pending values
  const char** top;                          // next free stack entry
  const expression4item* item;               // instruction being run
  const expression4* expression;             // expression being run
  const char* constants;                     // its constant area
  char* work;                                // work-area base
};

// The place of the current instruction's value in the work area.
inline char* expr4own(expression4state& s) { return s.work + s.item->resultOffset; }

// Arguments of the current instruction (count of them, the last on top),
// taken off the stack.
inline const char** expr4args(expression4state& s, int count) {
  s.top -= count;
  return s.top;
}

inline void expr4push(expression4state& s, const char* value) { *s.top++ = value; }

inline double expr4double(const char* p) {
  double v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void expr4putDouble(char* p, double v) { std::memcpy(p, &v, sizeof v); }
inline int32_t expr4logical(const char* p) {
  int32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void expr4putLogical(char* p, int32_t v) { std::memcpy(p, &v, sizeof v); }

// The collation of a tag's keys as the index layer reports it, or null.
const collation4* expr4tagCollation(const indexTag4* tag);

// Bytes of key buffer a value of length bytes needs: a two-level key twice
// its length, the text itself behind it, the null marker and the NUL.
inline size_t expr4keyRoom(int32_t length) {
  return 3 * static_cast<size_t>(length < 8 ? 8 : length) + 16;
}

// Text to double as field4textToDouble reads it (at most 49 characters),
// with a quick exact path for the plain form numeric fields hold.
double expr4textToDouble(const char* text, size_t length);

// Bounds on one tag: the constants in the relation's value buffer, how two
// of them compare, and the merging of two leaves on one tag under .AND.
// (the intersection of their keys) and .OR. (the union).
#include <cstring>
#include <initializer_list>

#include "engine/engine4.h"
#include "engine/error4.h"
#include "relate/query4internal.h"
#include "support/mem4.h"

int query4valueAdd(engine4* engine, query4values& values, const void* bytes, int32_t length,
                   query4bound* out) {
  // Room for one byte more, so that even an empty constant has an address.
  const int64_t needed = static_cast<int64_t>(values.length) + length + 1;
  if (length < 0 || needed > INT32_MAX) return engine4report(engine, e4parm, 97211);
  if (needed > values.capacity) {
    int64_t capacity = values.capacity < 64 ? 64 : values.capacity;
    while (capacity < needed) capacity *= 2;
    if (capacity > INT32_MAX) capacity = needed;
    if (mem4grow(engine, &values.data, static_cast<size_t>(values.capacity), static_cast<size_t>(capacity)) < 0)
      return engine4report(engine, e4memory, 97212);
    values.capacity = static_cast<int32_t>(capacity);
  }
  if (length > 0) std::memcpy(values.data + values.length, bytes, static_cast<size_t>(length));
  *out = {values.length, length};
  values.length += length;
  return 0;
}

const unsigned char* query4valueBytes(const query4values& values, query4bound bound) {
  return reinterpret_cast<const unsigned char*>(values.data + bound.offset);
}

query4bound query4notEqualAt(const query4values& values, const query4bounds& bounds, int i) {
  query4bound entry;
  std::memcpy(&entry, values.data + bounds.notEqual.offset + i * static_cast<int32_t>(sizeof entry), sizeof entry);
  return entry;
}

int query4boundCount(const query4node* leaf) {
  const query4bounds& b = leaf->bounds;
  return (b.lowerExclusive.present() || b.lowerInclusive.present() ? 1 : 0) +
         (b.upperExclusive.present() || b.upperInclusive.present() ? 1 : 0) + (b.equal.present() ? 1 : 0) +
         b.notEqualCount;
}

namespace {

// Text constants one of which begins the other (and is shorter): the keys
// they bound interleave, so neither is the greater.
constexpr int undecided = 2;

// Texts compare as unsigned bytes over the shorter length, numbers and
// dates as doubles. -1, 0, 1, undecided; -910 for any other type.
int compareValues(engine4* engine, const query4values& values, char type, query4bound a, query4bound b,
                  int* result) {
  const unsigned char* x = query4valueBytes(values, a);
  const unsigned char* y = query4valueBytes(values, b);
  switch (type) {
    case 'C':
    case 'N': {
      const int32_t shorter = a.length < b.length ? a.length : b.length;
      const int c = std::memcmp(x, y, static_cast<size_t>(shorter));
      *result = c < 0 ? -1 : c > 0 ? 1 : a.length == b.length ? 0 : undecided;
      return 0;
    }
    case 'n':
    case 'd': {
      double p = 0, q = 0;
      if (a.length != sizeof p || b.length != sizeof q) return engine4report(engine, e4noRecordMove, 97213);
      std::memcpy(&p, x, sizeof p);
      std::memcpy(&q, y, sizeof q);
      *result = p < q ? -1 : p > q ? 1 : 0;
      return 0;
    }
    default: return engine4report(engine, e4noRecordMove, 97214);
  }
}

struct edge {
  query4bound value;
  bool inclusive = false;
  bool present() const { return value.present(); }
};

edge lowerOf(const query4bounds& b) {
  return b.lowerExclusive.present() ? edge{b.lowerExclusive, false} : edge{b.lowerInclusive, true};
}
edge upperOf(const query4bounds& b) {
  return b.upperExclusive.present() ? edge{b.upperExclusive, false} : edge{b.upperInclusive, true};
}
void setLower(query4bounds& b, edge e) {
  b.lowerExclusive = b.lowerInclusive = query4bound{};
  (e.inclusive ? b.lowerInclusive : b.lowerExclusive) = e.value;
}
void setUpper(query4bounds& b, edge e) {
  b.upperExclusive = b.upperInclusive = query4bound{};
  (e.inclusive ? b.upperInclusive : b.upperExclusive) = e.value;
}

// Every constant of a leaf, for checking that two leaves' constants compare.
int constantsOf(const query4values& values, const query4bounds& b, query4bound* out, int room) {
  int n = 0;
  for (query4bound v : {lowerOf(b).value, upperOf(b).value, b.equal})
    if (v.present() && n < room) out[n++] = v;
  for (int i = 0; i < b.notEqualCount && n < room; i++) out[n++] = query4notEqualAt(values, b, i);
  return n;
}

// The work of one merge: a copy of a's bounds that b's bounds are added
// to, so that a stays as it was when the two are left apart. Every pair of
// constants met here compares (checked first), so cmp never fails.
struct merger {
  engine4* engine;
  query4values& values;
  char type;
  query4bounds r;
  bool none = false;  // no key remains (under .AND.)
  bool all = false;   // every key (under .OR.)
  int rc = 0;

  int cmp(query4bound a, query4bound b) {
    int c = 0;
    compareValues(engine, values, type, a, b, &c);
    return c;
  }
  // v lies above the lower edge e (or there is none).
  bool aboveLower(query4bound v, edge e) {
    if (!e.present()) return true;
    const int c = cmp(v, e.value);
    return c > 0 || (c == 0 && e.inclusive);
  }
  bool belowUpper(query4bound v, edge e) {
    if (!e.present()) return true;
    const int c = cmp(v, e.value);
    return c < 0 || (c == 0 && e.inclusive);
  }
  // The not-equal list with v added: extended in place when it is the last
  // thing in the buffer, else copied to its end.
  void appendNotEqual(query4bound v) {
    const int32_t entry = sizeof(query4bound);
    if (r.notEqualCount == 0 || r.notEqual.offset + r.notEqual.length != values.length) {
      query4bound copy;
      rc = query4valueAdd(engine, values, nullptr, 0, &copy);
      for (int i = 0; i < r.notEqualCount && rc == 0; i++) {
        const query4bound old = query4notEqualAt(values, r, i);
        query4bound ignored;
        rc = query4valueAdd(engine, values, &old, entry, &ignored);
      }
      if (rc < 0) return;
      r.notEqual = {copy.offset, r.notEqualCount * entry};
    }
    query4bound ignored;
    rc = query4valueAdd(engine, values, &v, entry, &ignored);
    if (rc < 0) return;
    r.notEqual.length += entry;
    r.notEqualCount++;
  }

  // --- Intersection ---
  // A lower (or upper) bound: the tighter of it and r's stays, of two on
  // one value the exclusive one.
  void andEdge(edge e, bool lower) {
    if (!e.present() || none) return;
    if (r.equal.present()) {
      none = !(lower ? aboveLower(r.equal, e) : belowUpper(r.equal, e));
      return;
    }
    const edge current = lower ? lowerOf(r) : upperOf(r);
    const int c = current.present() ? cmp(e.value, current.value) * (lower ? 1 : -1) : 1;
    if (c > 0 || (c == 0 && !e.inclusive)) (lower ? setLower : setUpper)(r, e);
  }
  // A lower bound above the upper one leaves nothing; the two on one value
  // (both inclusive) are that equal value.
  void andSettle() {
    const edge lower = lowerOf(r), upper = upperOf(r);
    if (none || !lower.present() || !upper.present()) return;
    const int c = cmp(lower.value, upper.value);
    if (c > 0 || (c == 0 && !(lower.inclusive && upper.inclusive))) {
      none = true;
    } else if (c == 0) {
      r.equal = lower.value;
      setLower(r, edge{});
      setUpper(r, edge{});
    }
  }
  void andEqual(query4bound v) {
    if (!v.present() || none) return;
    if (r.equal.present()) {
      none = cmp(v, r.equal) != 0;
      return;
    }
    if (!aboveLower(v, lowerOf(r)) || !belowUpper(v, upperOf(r))) {
      none = true;
      return;
    }
    r.equal = v;
    setLower(r, edge{});
    setUpper(r, edge{});
  }
  void andNotEqual(query4bound v) {
    if (none || rc < 0) return;
    if (r.equal.present()) {
      none = cmp(v, r.equal) == 0;
      return;
    }
    const edge lower = lowerOf(r), upper = upperOf(r);
    if (!aboveLower(v, lower) || !belowUpper(v, upper)) return;
    // On an inclusive bound: the bound becomes exclusive.
    if (lower.present() && cmp(v, lower.value) == 0) return setLower(r, edge{v, false});
    if (upper.present() && cmp(v, upper.value) == 0) return setUpper(r, edge{v, false});
    for (int i = 0; i < r.notEqualCount; i++)
      if (cmp(v, query4notEqualAt(values, r, i)) == 0) return;
    appendNotEqual(v);
  }

  // --- Union ---
  // Every key of v is kept by r.
  bool orHolds(query4bound v) {
    if (r.notEqualCount > 0) return cmp(v, query4notEqualAt(values, r, 0)) != 0;
    const edge upper = upperOf(r), lower = lowerOf(r);
    if (upper.present() && belowUpper(v, upper)) return true;
    if (lower.present() && aboveLower(v, lower)) return true;
    return r.equal.present() && cmp(v, r.equal) == 0;
  }
  void orNotEqual(query4bound v) {
    if (all || rc < 0) return;
    if (orHolds(v)) {
      all = true;
      return;
    }
    r = query4bounds{};
    appendNotEqual(v);
  }
  // A lower (or upper) bound: the looser of it and r's stays, of two on one
  // value the inclusive one.
  void orEdge(edge e, bool lower) {
    if (!e.present() || all) return;
    if (r.notEqualCount > 0) {
      const query4bound left = query4notEqualAt(values, r, 0);
      all = lower ? aboveLower(left, e) : belowUpper(left, e);
      return;
    }
    const edge current = lower ? lowerOf(r) : upperOf(r);
    const int c = current.present() ? cmp(e.value, current.value) * (lower ? -1 : 1) : 1;
    if (c > 0 || (c == 0 && e.inclusive)) (lower ? setLower : setUpper)(r, e);
  }
  // An equal value beside an exclusive bound of its value closes it; bounds
  // that meet keep every key, or every key but the one they both leave out.
  void orSettle() {
    if (all || rc < 0 || r.notEqualCount > 0) return;
    edge upper = upperOf(r), lower = lowerOf(r);
    if (r.equal.present()) {
      if (upper.present() && cmp(r.equal, upper.value) == 0) setUpper(r, upper = edge{upper.value, true});
      if (lower.present() && cmp(r.equal, lower.value) == 0) setLower(r, lower = edge{lower.value, true});
      if ((upper.present() && belowUpper(r.equal, upper)) || (lower.present() && aboveLower(r.equal, lower)))
        r.equal = query4bound{};
    }
    if (!upper.present() || !lower.present()) return;
    const int c = cmp(lower.value, upper.value);
    if (c < 0 || (c == 0 && (lower.inclusive || upper.inclusive))) {
      all = true;
    } else if (c == 0) {
      r = query4bounds{};
      appendNotEqual(upper.value);
    }
  }
  // False when r already holds another equal value.
  bool orEqual(query4bound v) {
    if (!v.present() || all) return true;
    if (orHolds(v)) return true;
    if (r.notEqualCount > 0) {
      all = true;
      return true;
    }
    const edge upper = upperOf(r), lower = lowerOf(r);
    if (upper.present() && !upper.inclusive && cmp(v, upper.value) == 0) {
      setUpper(r, edge{v, true});
      return true;
    }
    if (lower.present() && !lower.inclusive && cmp(v, lower.value) == 0) {
      setLower(r, edge{v, true});
      return true;
    }
    if (r.equal.present()) return false;
    r.equal = v;
    return true;
  }
};

// 0 when every constant of a compares with every constant of b, 1 when two
// do not (the leaves are left apart), -910.
int comparable(engine4* engine, const query4values& values, const query4node* a, const query4node* b) {
  if (a->tag != b->tag || a->type != b->type || a->degenerate || b->degenerate) return 1;
  constexpr int room = 64;
  query4bound x[room], y[room];
  const int nx = constantsOf(values, a->bounds, x, room), ny = constantsOf(values, b->bounds, y, room);
  if (nx == room || ny == room) return 1;
  for (int i = 0; i < nx; i++)
    for (int j = 0; j < ny; j++) {
      int c = 0;
      const int rc = compareValues(engine, values, a->type, x[i], y[j], &c);
      if (rc < 0) return rc;
      if (c == undecided) return 1;
    }
  return 0;
}

// A leaf whose bounds combine as logic does (a single bound combines either way).
bool shaped(const query4node* leaf, uint8_t logic) {
  return leaf->kind == query4leaf && (leaf->logic == logic || query4boundCount(leaf) <= 1);
}

}  // namespace

int query4mergeAnd(engine4* engine, query4values& values, query4node* a, const query4node* b) {
  if (!shaped(a, query4and) || !shaped(b, query4and)) return 1;
  const int check = comparable(engine, values, a, b);
  if (check != 0) return check;
  merger m{engine, values, a->type, a->bounds};
  m.andEdge(lowerOf(b->bounds), true);
  m.andEdge(upperOf(b->bounds), false);
  m.andSettle();
  m.andEqual(b->bounds.equal);
  // The not-equal values of both, checked again against the bounds now.
  const query4bounds old = m.r;
  m.r.notEqual = query4bound{};
  m.r.notEqualCount = 0;
  for (int i = 0; i < old.notEqualCount; i++) m.andNotEqual(query4notEqualAt(values, old, i));
  for (int i = 0; i < b->bounds.notEqualCount; i++) m.andNotEqual(query4notEqualAt(values, b->bounds, i));
  if (m.rc < 0) return m.rc;
  a->logic = query4and;
  a->degenerate = m.none;
  a->bounds = m.none ? query4bounds{} : m.r;
  return 0;
}

int query4mergeOr(engine4* engine, query4values& values, query4node* a, const query4node* b) {
  if (!shaped(a, query4or) || !shaped(b, query4or)) return 1;
  const int check = comparable(engine, values, a, b);
  if (check != 0) return check;
  merger m{engine, values, a->type, a->bounds};
  if (b->bounds.notEqualCount > 0) m.orNotEqual(query4notEqualAt(values, b->bounds, 0));
  m.orEdge(upperOf(b->bounds), false);
  m.orEdge(lowerOf(b->bounds), true);
  m.orSettle();
  if (!m.orEqual(b->bounds.equal)) return 1;
  m.orSettle();
  if (m.rc < 0) return m.rc;
  a->logic = query4or;
  a->degenerate = m.all;
  a->bounds = m.all ? query4bounds{} : m.r;
  return 0;
}

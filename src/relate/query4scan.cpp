// The master's bitmap from the constraint tree: every leaf positions its
// bounds in its tag and scans whichever side of them holds fewer keys (the
// set is then complemented), groups combine their members' sets.
#include <cstring>

#include "engine/engine4.h"
#include "engine/error4.h"
#include "expr/expr4.h"
#include "index/index4.h"
#include "relate/query4internal.h"

namespace {

constexpr int keyRoom = 256;

// A bound as the search key of the tag: a text constant's own bytes (it
// bounds the keys' first bytes), other constants converted like the tag's
// keys.
struct searchKey {
  unsigned char bytes[keyRoom];
  int length = 0;
  bool inclusive = false;
  bool present = false;
};

struct scanner {
  relation4* relation;
  indexTag4* tag;
  bitflags4* bits;
  int32_t last;  // the master's record count

  int make(const query4node* leaf, query4bound value, bool inclusive, searchKey* out) {
    *out = searchKey{};
    if (!value.present()) return 0;
    const unsigned char* bytes = query4valueBytes(relation->values, value);
    out->present = true;
    out->inclusive = inclusive;
    if (leaf->type == 'C') {
      if (value.length > keyRoom) return engine4report(relation->engine, e4noRecordMove, 97231);
      std::memcpy(out->bytes, bytes, static_cast<size_t>(value.length));
      out->length = value.length;
      return 0;
    }
    const char* key = nullptr;
    const int length = expression4keyConvert(tag->expression, reinterpret_cast<const char*>(bytes), value.length,
                                             leaf->type, tag, &key);
    if (length < 0) return length;
    if (length > keyRoom) return engine4report(relation->engine, e4noRecordMove, 97232);
    std::memcpy(out->bytes, key, static_cast<size_t>(length));
    out->length = length;
    return 0;
  }

  // The current key lies above the lower bound, below the upper bound.
  bool aboveLower(const searchKey& lower) {
    if (!lower.present) return true;
    const int c = indexTag4compare(tag, indexTag4key(tag), lower.bytes, lower.length);
    return c > 0 || (c == 0 && lower.inclusive);
  }
  bool belowUpper(const searchKey& upper) {
    if (!upper.present) return true;
    const int c = indexTag4compare(tag, indexTag4key(tag), upper.bytes, upper.length);
    return c < 0 || (c == 0 && upper.inclusive);
  }

  // Seeks the first key at or above (after: above) the first bytes of key:
  // 1 positioned, 0 no such key, or negative.
  int seek(const searchKey& key, bool after) {
    unsigned char search[keyRoom];
    int length = key.length;
    std::memcpy(search, key.bytes, static_cast<size_t>(length));
    if (after) {
      // The least key above every key that begins with these bytes.
      while (length > 0 && search[length - 1] == 0xFF) length--;
      if (length == 0) return 0;
      search[length - 1]++;
    }
    const int rc = indexTag4seek(tag, search, length);
    if (rc < 0) return rc;
    return indexTag4eof(tag) || indexTag4key(tag) == nullptr ? 0 : 1;
  }
  // The first key within the lower bound: 1, 0 none, negative.
  int toLower(const searchKey& lower) { return seek(lower, !lower.inclusive); }
  // The last key within the upper bound: 1, 0 none, negative.
  int toUpper(const searchKey& upper) {
    int rc = seek(upper, upper.inclusive);
    if (rc < 0) return rc;
    if (rc == 0) {
      // Every key lies within it.
      rc = indexTag4bottom(tag);
      if (rc < 0) return rc;
      return rc == 0 && indexTag4key(tag) != nullptr ? 1 : 0;
    }
    return step(-1);
  }
  // One key in direction dir: 1, 0 none, or negative.
  int step(int dir) {
    const int32_t moved = indexTag4skip(tag, dir);
    // A count of -1 is a step back; failures are held by the engine.
    if (engine4errorHeld(relation->engine)) return relation->engine->lastError;
    if (moved == 0) return 0;
    if (moved != dir) return moved < 0 ? moved : engine4report(relation->engine, e4result, 97234);
    return indexTag4key(tag) != nullptr ? 1 : 0;
  }

  // Puts record in the represented set (include) or takes it out. Records
  // outside 1 .. count (an append another program has not finished, a
  // damaged entry) have no bit and are never members.
  int mark(int32_t record, bool include) {
    if (record < 1 || record > last) return 0;
    return include != (bits->complemented != 0) ? bitflags4set(bits, record) : bitflags4reset(bits, record);
  }

  // Marks the keys from the current one in direction dir while they lie
  // within stop (below it going forward, above it going back).
  int walk(int dir, const searchKey& stop, bool include) {
    relation->tagScans++;
    for (;;) {
      if (indexTag4key(tag) == nullptr) return 0;
      if (!(dir > 0 ? belowUpper(stop) : aboveLower(stop))) return 0;
      relation->keysRead++;
      int rc = mark(indexTag4recno(tag), include);
      if (rc < 0) return rc;
      rc = step(dir);
      if (rc <= 0) return rc;
    }
  }
  // Marks the keys equal to key (those that begin with a text constant).
  int equalKeys(const searchKey& key, bool include) {
    searchKey both = key;
    both.inclusive = true;
    const int rc = toLower(both);
    return rc <= 0 ? rc : walk(1, both, include);
  }

  // The keys from the current one to the last (dir 1) or the first (-1),
  // one step away first when skip.
  int toEnd(int dir, bool skip) {
    if (skip) {
      const int rc = step(dir);
      if (rc <= 0) return rc;
    }
    return walk(dir, searchKey{}, true);
  }

  // The keys within lower and upper (either may be absent) into the empty
  // set: the side with fewer keys by the bounds' positions in the tag.
  int range(const searchKey& lower, const searchKey& upper) {
    if (!lower.present && !upper.present) return bitflags4flip(bits);
    double low = 0, high = 1;
    if (lower.present) {
      const int rc = toLower(lower);
      if (rc <= 0) return rc;
      if (!belowUpper(upper)) return 0;
      low = indexTag4position(tag);
    }
    if (upper.present) {
      const int rc = toUpper(upper);
      if (rc <= 0) return rc;
      high = indexTag4position(tag);
    }
    if (!upper.present) {
      // Finding the position kept the tag on the lower bound's key.
      if (low >= 0.5) return walk(1, searchKey{}, true);
      return toEndFlipped(-1);
    }
    if (!lower.present) {
      if (high < 0.5) return walk(-1, searchKey{}, true);
      return toEndFlipped(1);
    }
    if (high - low <= 0.5) return walk(-1, lower, true);
    // Most of the tag: the keys after the upper bound and before the lower
    // one, complemented.
    int rc = toEnd(1, true);
    if (rc < 0) return rc;
    rc = toLower(lower);
    if (rc < 0) return rc;
    // Found a moment ago: gone means the tag changed under the scan.
    if (rc == 0) return engine4report(relation->engine, e4result, 97233);
    rc = toEnd(-1, true);
    if (rc < 0) return rc;
    return bitflags4flip(bits);
  }
  // The keys beyond the current one in direction dir, complemented.
  int toEndFlipped(int dir) {
    const int rc = toEnd(dir, true);
    if (rc < 0) return rc;
    return bitflags4flip(bits);
  }
};

int leafSet(relation4* relation, const query4node* leaf, bitflags4* bits) {
  if (leaf->degenerate) return leaf->logic == query4or ? bitflags4flip(bits) : 0;
  const query4bounds& b = leaf->bounds;
  scanner s{relation, leaf->tag, bits, bits->count - 1};
  int rc = index4refresh(leaf->tag->file);
  if (rc < 0) return rc;
  searchKey lower, upper, equal;
  const bool lowerInclusive = b.lowerInclusive.present(), upperInclusive = b.upperInclusive.present();
  if ((rc = s.make(leaf, lowerInclusive ? b.lowerInclusive : b.lowerExclusive, lowerInclusive, &lower)) < 0 ||
      (rc = s.make(leaf, upperInclusive ? b.upperInclusive : b.upperExclusive, upperInclusive, &upper)) < 0 ||
      (rc = s.make(leaf, b.equal, true, &equal)) < 0)
    return rc;
  if (leaf->logic == query4or && b.notEqualCount == 0) {
    // Alternatives: below the upper bound, above the lower one, or equal.
    if (lower.present && upper.present) {
      // The gap between them, complemented.
      searchKey gapLower = upper, gapUpper = lower;
      gapLower.inclusive = !upper.inclusive;
      gapUpper.inclusive = !lower.inclusive;
      rc = s.range(gapLower, gapUpper);
      if (rc < 0) return rc;
      rc = bitflags4flip(bits);
    } else if (lower.present || upper.present) {
      rc = s.range(lower, upper);
    }
    if (rc < 0 || !equal.present) return rc;
    return s.equalKeys(equal, true);
  }
  // Restrictions together: the equal value, or the range less the
  // not-equal values.
  if (equal.present) return s.equalKeys(equal, true);
  rc = s.range(lower, upper);
  for (int i = 0; i < b.notEqualCount && rc >= 0; i++) {
    searchKey value;
    rc = s.make(leaf, query4notEqualAt(relation->values, b, i), true, &value);
    if (rc >= 0) rc = s.equalKeys(value, false);
  }
  return rc;
}

int nodeSet(relation4* relation, const query4node* node, int32_t count, bitflags4* out) {
  int rc = 0;
  if (node->kind == query4leaf || node->members.count == 0) {
    rc = bitflags4init(out, relation->engine, count);
    if (rc >= 0 && node->kind == query4leaf) rc = leafSet(relation, node, out);
    // An empty .AND. keeps every record, an empty .OR. none.
    if (rc >= 0 && node->kind == query4group && node->logic == query4and) rc = bitflags4flip(out);
  } else {
    for (chain4node* m = chain4first(node->members); m != nullptr && rc >= 0;
         m = chain4next(node->members, m)) {
      const auto* member = reinterpret_cast<const query4node*>(m);
      if (m == chain4first(node->members)) {
        rc = nodeSet(relation, member, count, out);
        continue;
      }
      bitflags4 other;
      rc = nodeSet(relation, member, count, &other);
      if (rc >= 0) rc = node->logic == query4and ? bitflags4and(out, &other) : bitflags4or(out, &other);
      bitflags4free(&other);
    }
  }
  if (rc < 0) {
    bitflags4free(out);
    return rc;
  }
  return 0;
}

}  // namespace

int query4scan(relation4* relation, const query4node* root, int32_t count, bitflags4* out) {
  return nodeSet(relation, root, count, out);
}

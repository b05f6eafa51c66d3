// Walking a tag: the path of blocks from the root to the current leaf,
// top, bottom, skip, seeking a key (with or without its record number),
// the current key and record, and the position as a fraction. Every block
// is checked as it is read; a block that fails the check is stale (being
// written by another program) or damaged, and every walk is bounded by the
// number of blocks in the file.
#include <cstdint>
#include <cstring>

#include "index/index4internal.h"
#include "support/byte4.h"
#include "support/mem4.h"

namespace {

index4block* leafOf(indexTag4* tag) { return tag->depth > 0 ? tag->path[tag->depth - 1] : nullptr; }

// The most leaves a walk may visit: the file's blocks.
int32_t leafLimit(const indexTag4* tag) { return tag->file->end / index4blockSize + 1; }

int32_t rootOffset(indexTag4* tag) {
  index4file* file = tag->file;
  if (file->file.shareMode == 0) {
    // Another program may have moved the root.
    unsigned char root[4];
    if (file4read(&file->file, tag->headerOffset, root, 4) == 4) tag->header.root = static_cast<int32_t>(byte4le32(root));
  }
  return tag->header.root;
}

uint32_t lastRecordOf(const indexTag4* tag, const index4block* b) {
  if (index4nodeIsLeaf(b->node)) return index4leafEntry(b->data, b->leaf, b->leaf.count - 1).record;
  return index4interiorRecord(b->data, tag->keyLength, b->node.count - 1);
}

// Reads the block at offset into path level `level`: 0, index4stale, or
// -920. expectRecord (>= 0) is the record number the parent entry holds
// for this child's last key.
int loadLevel(indexTag4* tag, int level, int32_t offset, int64_t expectRecord) {
  if (level >= index4depthMax) return index4stale;
  index4block*& b = tag->path[level];
  if (b == nullptr) {
    b = static_cast<index4block*>(mem4alloc(tag->engine, sizeof(index4block) + static_cast<size_t>(tag->keyLength)));
    if (b == nullptr) return engine4report(tag->engine, e4memory, 96201);
    b->key = reinterpret_cast<unsigned char*>(b + 1);
  }
  tag->depth = level;
  index4file* file = tag->file;
  int32_t slot = -1;
  const unsigned char* image = nullptr;
  if (index4blockRead(file, offset, b->own, &image, &slot) != 0) return index4stale;
  b->offset = offset;
  index4nodeDecode(image, &b->node);
  // A leaf stays in use after the descent: it gets its own copy.
  if (index4nodeIsLeaf(b->node) && image != b->own) std::memcpy(b->own, image, index4blockSize);
  b->data = index4nodeIsLeaf(b->node) ? b->own : image;
  b->position = 0;
  b->decoded = -1;
  b->stored = index4blockSize;
  tag->rows = 0;
  if (index4nodeIsLeaf(b->node)) {
    // A cached leaf that passed its check once needs no second one.
    if (slot >= 0 && file->cacheChecked[slot] == tag->keyLength) {
      b->leaf = file->cacheLeaves[slot];
    } else {
      if (!index4leafCheck(b->data, tag->keyLength, &b->leaf)) return index4stale;
      if (slot >= 0) {
        file->cacheLeaves[slot] = b->leaf;
        file->cacheChecked[slot] = static_cast<int16_t>(tag->keyLength);
      }
    }
  } else {
    if (!index4interiorCheck(b->data, tag->keyLength) || b->node.count == 0) return index4stale;
    b->leaf = {};
  }
  const int count = b->node.count;
  if (level > 0 && count == 0) return index4stale;
  if (tag->engine->verifyBlocks && expectRecord >= 0 && count > 0 &&
      lastRecordOf(tag, b) != static_cast<uint32_t>(expectRecord))
    return index4stale;
  tag->depth = level + 1;
  return 0;
}

// Makes room for the keys of a leaf of count entries: false when memory is
// short (the walk then decodes from the leaf's start as it would without).
bool rowsFit(indexTag4* tag, int count) {
  if (count <= tag->rowCapacity) return true;
  const size_t kl = static_cast<size_t>(tag->keyLength);
  const size_t had = static_cast<size_t>(tag->rowCapacity);
  const size_t want = static_cast<size_t>(count);
  if (mem4grow(tag->engine, reinterpret_cast<char**>(&tag->rowKeys), had * kl, want * kl) != 0 ||
      mem4grow(tag->engine, reinterpret_cast<char**>(&tag->rowStored), had * sizeof(int16_t),
               want * sizeof(int16_t)) != 0) {
    // Whatever grew stays: the capacity is what both arrays hold.
    return false;
  }
  tag->rowCapacity = count;
  return true;
}

// Keeps the entry just decoded into b->key when the rows held run up to it.
void keepRow(indexTag4* tag, const index4block* b) {
  const int p = b->decoded;
  if (p != tag->rows || p >= b->leaf.count || !rowsFit(tag, b->leaf.count)) return;
  const size_t kl = static_cast<size_t>(tag->keyLength);
  std::memcpy(tag->rowKeys + static_cast<size_t>(p) * kl, b->key, kl);
  tag->rowStored[p] = static_cast<int16_t>(b->stored);
  tag->rows = p + 1;
}

// Takes row p as the entry decoded.
void fromRow(indexTag4* tag, index4block* b, int p) {
  const size_t kl = static_cast<size_t>(tag->keyLength);
  std::memcpy(b->key, tag->rowKeys + static_cast<size_t>(p) * kl, kl);
  b->stored = tag->rowStored[p];
  b->record = index4leafEntry(b->data, b->leaf, p).record;
  b->decoded = p;
}

// Decodes entry p of a leaf into its key buffer: from the rows when they
// hold it, else onward from the nearest entry decoded or held before it.
void decodeFrom(indexTag4* tag, index4block* b, int p) {
  if (p < tag->rows) {
    fromRow(tag, b, p);
    return;
  }
  if (b->decoded > p || b->decoded < tag->rows - 1) {
    if (tag->rows > 0) {
      fromRow(tag, b, tag->rows - 1);
    } else {
      b->decoded = -1;
      b->stored = index4blockSize;
    }
  }
  while (b->decoded < p) {
    b->decoded++;
    b->record = index4leafDecode(b->data, b->leaf, b->decoded, tag->keyLength, tag->pad, b->key, &b->stored).record;
    keepRow(tag, b);
  }
}

// The entry decoded last is the one asked for more often than not.
inline void decodeTo(indexTag4* tag, index4block* b, int p) {
  if (b->decoded != p) decodeFrom(tag, b, p);
}

int compareKeys(const unsigned char* a, const unsigned char* b, int length) {
  return std::memcmp(a, b, static_cast<size_t>(length));
}

// How an interior entry or leaf position is chosen on the way down.
enum class descent { first, last, key, keyRecord };

struct target {
  descent how;
  const unsigned char* key;
  int length;
  uint32_t record;
  bool unique;
  bool uniqueHit;     // a unique tag met an equal key with another record
};

bool entryBefore(const unsigned char* entryKey, uint32_t entryRecord, const target& t) {
  const int c = compareKeys(entryKey, t.key, t.length);
  if (t.how == descent::key) return c < 0;
  return c < 0 || (c == 0 && entryRecord < t.record);
}

// The first entry of a leaf whose key is not below length bytes of search
// (count when none). Each key shares its duplicate count of leading bytes
// with the key before it, so while that count passes the bytes the key
// before matched, the key is below the search as well and is decoded
// without a comparison.
int scanLeaf(indexTag4* tag, index4block* b, const unsigned char* search, int length) {
  const int count = b->node.count;
  b->decoded = -1;
  b->stored = index4blockSize;
  int matched = 0;  // leading bytes the key before matched, the next one below the search
  for (int p = 0; p < count; p++) {
    const index4entry e =
        index4leafDecode(b->data, b->leaf, p, tag->keyLength, tag->pad, b->key, &b->stored);
    b->decoded = p;
    b->record = e.record;
    if (p > 0 && e.duplicate > matched) continue;
    int c = p > 0 ? e.duplicate : 0;
    while (c < length && b->key[c] == search[c]) c++;
    if (c == length || b->key[c] > search[c]) return p;
    matched = c;
  }
  return count;
}

// Moves the leaf to its right (dir 1) or left (dir -1) sibling: 0, 3 when
// there is none, index4stale, or a negative code.
int sibling(indexTag4* tag, int dir) {
  index4block* b = leafOf(tag);
  const int32_t from = b->offset;
  const int32_t next = dir > 0 ? b->node.right : b->node.left;
  if (next == index4noSibling) return r4eof;
  const int level = tag->depth - 1;
  const int rc = loadLevel(tag, level, next, -1);
  if (rc != 0) return rc;
  b = leafOf(tag);
  if (!index4nodeIsLeaf(b->node) || b->node.count == 0) return index4stale;
  if (tag->engine->verifyBlocks && (dir > 0 ? b->node.left : b->node.right) != from) return index4stale;
  b->position = dir > 0 ? 0 : b->node.count - 1;
  return 0;
}

// From the root down to a leaf as t says; in the leaf positions on the
// first entry not before the target (count when none). 0, index4stale or
// a negative code.
int descend(indexTag4* tag, target& t) {
  tag->eof = false;
  int32_t offset = rootOffset(tag);
  int64_t expect = -1;
  for (int level = 0;; level++) {
    const int rc = loadLevel(tag, level, offset, expect);
    if (rc != 0) return rc;
    index4block* b = tag->path[level];
    const int count = b->node.count;
    if (index4nodeIsLeaf(b->node)) {
      int p = 0;
      switch (t.how) {
        case descent::first: p = 0; break;
        case descent::last: p = count > 0 ? count - 1 : 0; break;
        case descent::key: p = scanLeaf(tag, b, t.key, t.length); break;
        default:
          while (p < count) {
            decodeTo(tag, b, p);
            if (!entryBefore(b->key, b->record, t)) break;
            p++;
          }
      }
      b->position = p;
      if (count == 0) tag->eof = true;
      return 0;
    }
    int i = 0;
    switch (t.how) {
      case descent::first: i = 0; break;
      case descent::last: i = count - 1; break;
      default: {
        int lo = 0, hi = count;  // first entry not before the target
        while (lo < hi) {
          const int mid = (lo + hi) / 2;
          const unsigned char* k = index4interiorKey(b->data, tag->keyLength, mid);
          if (entryBefore(k, index4interiorRecord(b->data, tag->keyLength, mid), t))
            lo = mid + 1;
          else
            hi = mid;
        }
        i = lo < count ? lo : count - 1;
        if (t.how == descent::keyRecord && t.unique && lo < count &&
            compareKeys(index4interiorKey(b->data, tag->keyLength, i), t.key, t.length) == 0 &&
            index4interiorRecord(b->data, tag->keyLength, i) != t.record) {
          b->position = i;
          t.uniqueHit = true;
          return 0;
        }
      }
    }
    b->position = i;
    expect = index4interiorRecord(b->data, tag->keyLength, i);
    offset = index4interiorChild(b->data, tag->keyLength, i);
  }
}

// After a descent that ended past a leaf's last entry: the next leaf's
// first entry, or the end of the tag.
int settle(indexTag4* tag) {
  index4block* b = leafOf(tag);
  if (b->position < b->node.count) return 0;
  if (b->node.count == 0 || b->node.right == index4noSibling) {
    tag->eof = true;
    return 0;
  }
  const int rc = sibling(tag, 1);
  if (rc == r4eof) tag->eof = true;
  return rc == r4eof ? 0 : rc;
}

bool emptyTag(indexTag4* tag) {
  index4block* b = leafOf(tag);
  return b == nullptr || b->node.count == 0;
}

// Runs step until it answers other than index4stale, waiting between tries.
template <typename Step>
int retried(indexTag4* tag, Step step) {
  if (engine4errorHeld(tag->engine)) return e4errorHeld;
  index4wait wait{};
  for (;;) {
    const int rc = step();
    if (rc != index4stale) return rc;
    const int w = index4staleWait(tag, &wait);
    if (w < 0) return w;
  }
}

int physicalEdge(indexTag4* tag, bool last) {
  return retried(tag, [&] {
    target t{last ? descent::last : descent::first, nullptr, 0, 0, false, false};
    const int rc = descend(tag, t);
    if (rc != 0) return rc;
    return emptyTag(tag) ? r4eof : 0;
  });
}

// Physical seek of length bytes of key: positioned on the first entry not
// below it (or past the end).
int physicalSeek(indexTag4* tag, const unsigned char* key, int length) {
  return retried(tag, [&] {
    target t{descent::key, key, length, 0, false, false};
    int rc = descend(tag, t);
    if (rc == 0) rc = settle(tag);
    return rc;
  });
}

// Skips n entries in physical order from the current position: the count
// moved with the sign of n, or a negative code. Stale siblings are waited
// out and the walk resumes from the last key seen.
int32_t physicalSkip(indexTag4* tag, int32_t n) {
  index4wait wait{};
  const int dir = n > 0 ? 1 : -1;
  int64_t moved = 0;
  const int64_t wanted = n > 0 ? n : -static_cast<int64_t>(n);
  int32_t leaves = 0;
  while (moved < wanted) {
    index4block* b = leafOf(tag);
    if (b == nullptr || b->node.count == 0) break;
    const int count = b->node.count;
    const int64_t room = dir > 0 ? count - 1 - b->position : b->position;
    if (room > 0) {
      const int64_t step = room < wanted - moved ? room : wanted - moved;
      b->position += static_cast<int32_t>(dir * step);
      moved += step;
      continue;
    }
    if (++leaves > leafLimit(tag)) return engine4reportTexts(tag->engine, e4index, 96210, tag->file->file.name, tag->name);
    // Remember where the walk stands before leaving the block.
    decodeTo(tag, b, b->position);
    std::memcpy(tag->work2, b->key, static_cast<size_t>(tag->keyLength));
    const uint32_t record = b->record;
    const int rc = sibling(tag, dir);
    if (rc == r4eof) break;  // no further block: stay on the last entry this way
    if (rc < 0) return rc;
    if (rc == 0) {
      moved++;
      continue;
    }
    // A stale block: wait, find the remembered entry again, go on from it.
    const int w = index4staleWait(tag, &wait);
    if (w < 0) return w;
    std::memcpy(tag->work, tag->work2, static_cast<size_t>(tag->keyLength));
    const int found = indexTag4seekRecord(tag, tag->work, record, false);
    if (found < 0) return found;
    if (found != 0 && dir > 0) moved++;  // already on the following entry
    if (tag->eof) break;
  }
  return static_cast<int32_t>(dir * moved);
}

bool descending(const indexTag4* tag) { return tag->header.descending != 0; }

// The collation the tree search adjusts search keys by: the tag's own for
// character keys, plain bytes for every other key type.
const collation4* searchCollation(const indexTag4* tag) {
  static const collation4 plain{};
  return tag->kind == index4keyKind::text ? &tag->collation : &plain;
}

bool positioned(indexTag4* tag) { return tag->depth > 0 && leafOf(tag)->node.attribute & index4attrLeaf; }

}  // namespace

int index4levelLoad(indexTag4* tag, int level, int32_t offset, int64_t expectRecord) {
  return loadLevel(tag, level, offset, expectRecord);
}

int index4physicalTop(indexTag4* tag) { return physicalEdge(tag, false); }
int32_t index4physicalSkip(indexTag4* tag, int32_t n) { return physicalSkip(tag, n); }

void indexTag4release(indexTag4* tag) {
  if (tag == nullptr) return;
  tag->depth = 0;
  tag->rows = 0;
  tag->eof = false;
}

int indexTag4top(indexTag4* tag) {
  if (tag == nullptr) return engine4report(nullptr, e4parmNull, 96220);
  return physicalEdge(tag, descending(tag));
}

int indexTag4bottom(indexTag4* tag) {
  if (tag == nullptr) return engine4report(nullptr, e4parmNull, 96221);
  return physicalEdge(tag, !descending(tag));
}

int32_t indexTag4skip(indexTag4* tag, int32_t n) {
  if (tag == nullptr) return engine4report(nullptr, e4parmNull, 96222);
  // No tag holds INT32_MAX keys: the count is kept within that either way,
  // so that it can be negated for descending tags.
  if (n < -INT32_MAX) n = -INT32_MAX;
  engine4* engine = tag->engine;
  if (engine4errorHeld(engine)) return -n;
  if (n == 0 || !positioned(tag)) return 0;
  int32_t first = 0;
  if (tag->eof) {
    // Past the end in physical order only moves back toward the keys lead anywhere.
    const bool toward = descending(tag) ? n > 0 : n < 0;
    if (!toward) return 0;
    const int rc = physicalEdge(tag, true);
    if (rc < 0) return rc;
    if (rc == r4eof) return 0;
    first = n > 0 ? 1 : -1;
    n -= first;
    if (n == 0) return first;
  }
  const int32_t moved = physicalSkip(tag, descending(tag) ? -n : n);
  if (engine4errorHeld(engine)) return engine->lastError;
  return first + (descending(tag) ? -moved : moved);
}

int indexTag4seek(indexTag4* tag, const unsigned char* key, int length) {
  if (tag == nullptr || key == nullptr) return engine4report(tag ? tag->engine : nullptr, e4parmNull, 96223);
  if (engine4errorHeld(tag->engine)) return e4errorHeld;
  if (length > tag->keyLength) length = tag->keyLength;
  if (length < 0) length = 0;
  // The search key lives in the tag's own buffer: raising it for a
  // descending tag leaves the caller's key as it was.
  unsigned char* search = tag->work;
  std::memcpy(search, key, static_cast<size_t>(length));
  const collation4* collation = searchCollation(tag);
  const int treeLength = collation4searchLength(search, length, collation);
  if (!descending(tag)) {
    const int rc = physicalSeek(tag, search, treeLength);
    if (rc != 0) return rc;
    if (tag->eof) return r4keyNotFound;
    index4block* b = leafOf(tag);
    decodeTo(tag, b, b->position);
    return indexTag4compare(tag, b->key, key, length) == 0 ? 0 : r4keyNotFound;
  }
  int rc = 0;
  if (collation4raise(search, treeLength, collation) == 0) {
    rc = physicalSeek(tag, search, treeLength);
    if (rc != 0) return rc;
    if (tag->eof) {
      rc = physicalEdge(tag, true);
      if (rc != 0) return rc == r4eof ? 3 : rc;
    } else {
      const int32_t moved = physicalSkip(tag, -1);
      if (engine4errorHeld(tag->engine)) return tag->engine->lastError;
      if (moved == 0) return 3;
    }
  } else {
    rc = physicalEdge(tag, true);
    if (rc != 0) return rc == r4eof ? 3 : rc;
  }
  index4block* b = leafOf(tag);
  decodeTo(tag, b, b->position);
  return indexTag4compare(tag, b->key, key, length) == 0 ? 0 : r4keyNotFound;
}

int indexTag4seekRecord(indexTag4* tag, const unsigned char* key, uint32_t record, bool forInsert) {
  if (tag == nullptr || key == nullptr) return engine4report(tag ? tag->engine : nullptr, e4parmNull, 96224);
  const int length = tag->keyLength;
  const bool unique = (tag->header.options & (index4optUnique | index4optCandidate)) != 0;
  return retried(tag, [&] {
    target t{descent::keyRecord, key, length, record, unique, false};
    int rc = descend(tag, t);
    if (rc != 0) return rc;
    if (t.uniqueHit) return 1;
    index4block* b = leafOf(tag);
    // Is the key present just before the landing place?
    bool before = false;
    if (b->position > 0) {
      decodeTo(tag, b, b->position - 1);
      before = compareKeys(b->key, key, length) == 0;
    }
    rc = settle(tag);
    if (rc != 0) return rc;
    if (tag->eof) return before ? 1 : 2;
    b = leafOf(tag);
    decodeTo(tag, b, b->position);
    if (compareKeys(b->key, key, length) != 0) return before ? 1 : 2;
    if (forInsert) return 1;
    return b->record == record ? 0 : 1;
  });
}

const unsigned char* indexTag4key(indexTag4* tag) {
  if (tag == nullptr || !positioned(tag) || tag->eof) return nullptr;
  index4block* b = leafOf(tag);
  if (b->position >= b->node.count) return nullptr;
  decodeTo(tag, b, b->position);
  return b->key;
}

int32_t indexTag4recno(indexTag4* tag) {
  if (tag == nullptr || !positioned(tag)) return -2;
  index4block* b = leafOf(tag);
  if (b->node.count == 0) return 0;
  if (tag->eof || b->position >= b->node.count) return -1;
  decodeTo(tag, b, b->position);
  return static_cast<int32_t>(b->record);
}

int indexTag4eof(indexTag4* tag) {
  if (tag == nullptr || !positioned(tag)) return 1;
  return tag->eof || emptyTag(tag) ? 1 : 0;
}

double indexTag4position(indexTag4* tag) {
  if (tag == nullptr || !positioned(tag) || emptyTag(tag)) return 0.0;
  if (tag->eof) return descending(tag) ? 0.0 : 1.0;
  // Sibling moves leave the upper levels behind: find the entry from the root.
  index4block* b = leafOf(tag);
  decodeTo(tag, b, b->position);
  std::memcpy(tag->work2, b->key, static_cast<size_t>(tag->keyLength));
  const uint32_t record = b->record;
  if (indexTag4seekRecord(tag, tag->work2, record, false) < 0 || tag->eof) return 0.0;
  bool allFirst = true, allLast = true;
  double value = 0.5;
  for (int level = tag->depth - 1; level >= 0; level--) {
    const index4block* p = tag->path[level];
    const int count = p->node.count > 0 ? p->node.count : 1;
    allFirst = allFirst && p->position == 0;
    allLast = allLast && p->position == count - 1;
    value = (p->position + value) / count;
  }
  if (allFirst) value = 0.0;
  if (allLast) value = 1.0;
  return descending(tag) ? 1.0 - value : value;
}

int indexTag4positionSet(indexTag4* tag, double fraction) {
  if (tag == nullptr) return engine4report(nullptr, e4parmNull, 96225);
  if (fraction < 0.0) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  if (descending(tag)) fraction = 1.0 - fraction;
  return retried(tag, [&] {
    double f = fraction;
    int32_t offset = rootOffset(tag);
    int64_t expect = -1;
    tag->eof = false;
    for (int level = 0;; level++) {
      const int rc = loadLevel(tag, level, offset, expect);
      if (rc != 0) return rc;
      index4block* b = tag->path[level];
      const int count = b->node.count;
      if (count == 0) {
        tag->eof = true;
        return r4eof;
      }
      int i = static_cast<int>(count * f);
      if (i >= count) i = count - 1;
      f = count * f - i;
      if (f > 1.0) f = 1.0;
      b->position = i;
      if (index4nodeIsLeaf(b->node)) return 0;
      expect = index4interiorRecord(b->data, tag->keyLength, i);
      offset = index4interiorChild(b->data, tag->keyLength, i);
    }
  });
}

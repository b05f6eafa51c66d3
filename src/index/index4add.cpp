// Adding keys: the duplicate test of unique and candidate tags, insertion
// into the leaf (widening its record bits when needed), splits that keep
// the sibling links right on disk, interior insertion, and the new root
// (which keeps the old root's offset while others may read the file).
#include <cstring>

#include "expr/expr4.h"
#include "index/index4leafEdit.h"
#include "index/index4maintain.h"
#include "support/byte4.h"

namespace {

// The two halves of a split block at path level `level`: the lower one in
// the path's buffer (at the block's offset), the upper one in upper, for
// offset upperAt. Links them, writes both, and enters the split in the
// parent (or makes a new root).
int splitFinish(indexTag4* tag, int level, unsigned char* upper, const index4leaf* upperLeaf, int32_t upperAt);

// A full block of two entries first passes one to a neighbour under the
// same parent that holds fewer: its first entry to the left neighbour when
// the insertion is not at its front, else its last entry to the right one.
// 0 when moved (the block's position follows), 1 when not, or negative.
int moveToNeighbour(indexTag4* tag, int level) {
  index4block* b = tag->path[level];
  index4block* parent = tag->path[level - 1];
  const int kl = tag->keyLength;
  const int entry = kl + 8;
  const int pi = parent->position;
  const bool left = b->position != 0;
  if (left ? pi == 0 : pi == parent->node.count - 1) return 1;
  const int32_t at = index4interiorChild(parent->own, kl, left ? pi - 1 : pi + 1);
  unsigned char own[index4blockSize];
  const unsigned char* image = nullptr;
  int32_t slot = -1;
  if (index4blockRead(tag->file, at, own, &image, &slot) != 0) return index4damaged(tag, 96513);
  if (image != own) std::memcpy(own, image, index4blockSize);
  const int count = byte4le16(own + 2);
  if (count >= 2 || count < 1 || index4nodeIsLeaf(b->node)) return 1;
  unsigned char* base = b->own + index4nodeHead;
  unsigned char* other = own + index4nodeHead;
  if (left) {
    std::memcpy(other + count * entry, base, static_cast<size_t>(entry));
    index4interiorSet(parent->own, kl, pi - 1, base, index4interiorRecord(b->own, kl, 0),
                      index4interiorChild(parent->own, kl, pi - 1));
    std::memmove(base, base + entry, static_cast<size_t>(entry));
    b->position--;
  } else {
    std::memmove(other + entry, other, static_cast<size_t>(count * entry));
    std::memcpy(other, base + entry, static_cast<size_t>(entry));
    index4interiorSet(parent->own, kl, pi, base, index4interiorRecord(b->own, kl, 0), b->offset);
  }
  std::memset(base + entry, 0, static_cast<size_t>(entry));
  byte4putLe16(b->own + 2, 1);
  byte4putLe16(own + 2, static_cast<uint16_t>(count + 1));
  int rc = index4blockWrite(tag->file, at, own, nullptr, kl);
  if (rc == 0) rc = index4levelWrite(tag, level);
  if (rc == 0) rc = index4levelWrite(tag, level - 1);
  return rc;
}

int interiorInsert(indexTag4* tag, int level, const unsigned char* lowKey, uint32_t lowRecord, int32_t lowChild,
                   const unsigned char* upKey, uint32_t upRecord, int32_t upChild) {
  index4block* b = tag->path[level];
  const int kl = tag->keyLength;
  const int entry = kl + 8;
  if (b->node.count == 2 && index4interiorMax(kl) == 2 && level > 0) {
    const int moved = moveToNeighbour(tag, level);
    if (moved < 0) return moved;
  }
  const int count = b->node.count;
  const int i = b->position;
  unsigned char* base = b->own + index4nodeHead;
  if (count < index4interiorMax(kl)) {
    std::memmove(base + (i + 2) * entry, base + (i + 1) * entry, static_cast<size_t>((count - i - 1) * entry));
    index4interiorSet(b->own, kl, i, lowKey, lowRecord, lowChild);
    index4interiorSet(b->own, kl, i + 1, upKey, upRecord, upChild);
    byte4putLe16(b->own + 2, static_cast<uint16_t>(count + 1));
    int rc = index4levelWrite(tag, level);
    if (rc == 0 && i + 1 == count) rc = index4parentsUpdate(tag, level, upKey, upRecord);
    return rc;
  }
  // Full: the count + 1 entries are shared between this block and a new
  // one to its right.
  unsigned char all[index4blockSize + 2 * (index4keyLengthMax + 8)];
  std::memcpy(all, base, static_cast<size_t>(i * entry));
  unsigned char* at = all + i * entry;
  std::memcpy(at, lowKey, static_cast<size_t>(kl));
  byte4putBe32(at + kl, lowRecord);
  byte4putBe32(at + kl + 4, static_cast<uint32_t>(lowChild));
  at += entry;
  std::memcpy(at, upKey, static_cast<size_t>(kl));
  byte4putBe32(at + kl, upRecord);
  byte4putBe32(at + kl + 4, static_cast<uint32_t>(upChild));
  std::memcpy(at + entry, base + (i + 1) * entry, static_cast<size_t>((count - i - 1) * entry));
  const int total = count + 1;
  const int keep = total - total / 2;
  const int32_t upperAt = index4extend(tag->file);
  if (upperAt < 0) return upperAt;
  unsigned char upper[index4blockSize] = {};
  std::memcpy(upper, b->own, index4nodeHead);
  std::memcpy(upper + index4nodeHead, all + keep * entry, static_cast<size_t>((total - keep) * entry));
  byte4putLe16(upper + 2, static_cast<uint16_t>(total - keep));
  std::memset(base, 0, index4interiorRoom);
  std::memcpy(base, all, static_cast<size_t>(keep * entry));
  byte4putLe16(b->own + 2, static_cast<uint16_t>(keep));
  return splitFinish(tag, level, upper, nullptr, upperAt);
}

// The last key and record of the block image at level (its own or upper).
uint32_t lastOf(indexTag4* tag, const unsigned char* image, const index4leaf* leaf, unsigned char* key) {
  const int kl = tag->keyLength;
  if (leaf != nullptr) return index4leafLastKey(image, *leaf, kl, tag->pad, key);
  const int count = byte4le16(image + 2);
  std::memcpy(key, index4interiorKey(image, kl, count - 1), static_cast<size_t>(kl));
  return index4interiorRecord(image, kl, count - 1);
}

int splitFinish(indexTag4* tag, int level, unsigned char* upper, const index4leaf* upperLeaf, int32_t upperAt) {
  index4file* file = tag->file;
  index4block* b = tag->path[level];
  const bool leaf = upperLeaf != nullptr;
  const bool root = level == 0;
  index4node node;
  index4nodeDecode(b->own, &node);
  const int32_t oldRight = node.right;
  int32_t lowerAt = b->offset;
  // While others may read the file the root keeps its offset: the lower
  // half moves to a new block and the new root takes the old one's place.
  if (root && index4rootStays(file)) {
    lowerAt = index4extend(file);
    if (lowerAt < 0) return lowerAt;
  }
  const uint16_t attribute = leaf ? index4attrLeaf : 0;
  index4nodeSetLinks(b->own, attribute, root ? index4noSibling : node.left, upperAt);
  index4nodeSetLinks(upper, attribute, lowerAt, oldRight);
  unsigned char lowKey[index4keyLengthMax], upKey[index4keyLengthMax];
  const uint32_t lowRecord = lastOf(tag, b->own, leaf ? &b->leaf : nullptr, lowKey);
  const uint32_t upRecord = lastOf(tag, upper, upperLeaf, upKey);
  const int kl = tag->keyLength;
  // The new block first, then the one that links to it, then the back
  // link of the block beyond.
  int rc = index4blockWrite(file, upperAt, upper, upperLeaf, kl);
  if (rc == 0) rc = index4blockWrite(file, lowerAt, b->own, leaf ? &b->leaf : nullptr, kl);
  if (rc == 0) rc = index4linkSet(file, oldRight, 4, upperAt);
  if (rc != 0) return rc;
  if (!root) {
    return interiorInsert(tag, level - 1, lowKey, lowRecord, lowerAt, upKey, upRecord, upperAt);
  }
  unsigned char top[index4blockSize] = {};
  index4nodeSetLinks(top, index4attrRoot, index4noSibling, index4noSibling);
  index4interiorSet(top, kl, 0, lowKey, lowRecord, lowerAt);
  index4interiorSet(top, kl, 1, upKey, upRecord, upperAt);
  byte4putLe16(top + 2, 2);
  int32_t rootAt = b->offset;
  if (!index4rootStays(file)) {
    rootAt = index4extend(file);
    if (rootAt < 0) return rootAt;
    tag->header.root = rootAt;
    tag->rootChanged = true;
  }
  return index4blockWrite(file, rootAt, top, nullptr, kl);
}

// A split left the key unplaced: the half that covers its place still
// lacked the room (long keys of unequal lengths).
constexpr int unplaced = 1;

// Inserts key at the leaf's position: 0, unplaced, or a negative code. The
// path is released after a split.
int leafInsert(indexTag4* tag, const unsigned char* key, uint32_t record) {
  const int level = tag->depth - 1;
  index4block* b = tag->path[level];
  const int kl = tag->keyLength;
  const int p = b->position;
  const int count = b->leaf.count;
  bool fits = index4leafFits(b->leaf, record) || index4leafWiden(b->own, &b->leaf);
  if (fits && index4leafFits(b->leaf, record) &&
      index4leafSplice(b->own, &b->leaf, kl, tag->pad, p, 0, key, record)) {
    int rc = index4levelWrite(tag, level);
    if (rc == 0 && p == count) rc = index4parentsUpdate(tag, level, key, record);
    return rc;
  }
  // Split: the upper count / 2 keys move to a new block to the right; the
  // key goes into the half that covers its position.
  if (count == 0) return index4damaged(tag, 96510);
  const int keep = count > 1 ? count - count / 2 : p;
  const int32_t upperAt = index4extend(tag->file);
  if (upperAt < 0) return upperAt;
  unsigned char upper[index4blockSize];
  index4leaf upperLeaf{};
  index4leafSplit(b->own, &b->leaf, kl, tag->pad, keep, upper, &upperLeaf);
  unsigned char* half = keep == 0 || p < keep ? b->own : upper;
  index4leaf* halfLeaf = half == b->own ? &b->leaf : &upperLeaf;
  const int at = half == b->own ? p : p - keep;
  // Each half holds fewer keys than the block did: when the key does not
  // fit its half, the split is finished without it and the insertion
  // starts again from the root, splitting that half in turn.
  const bool placed = (index4leafFits(*halfLeaf, record) || index4leafWiden(half, halfLeaf)) &&
                      index4leafFits(*halfLeaf, record) &&
                      index4leafSplice(half, halfLeaf, kl, tag->pad, at, 0, key, record);
  const int rc = splitFinish(tag, level, upper, &upperLeaf, upperAt);
  indexTag4release(tag);
  if (rc != 0) return rc;
  return placed ? 0 : unplaced;
}

bool nullKey(const indexTag4* tag) {
  return tag->expression != nullptr && expression4nullable(tag->expression, 1) == 1;
}

}  // namespace

int indexTag4addKey(indexTag4* tag, const unsigned char* key, uint32_t record, int uniqueMode) {
  if (tag == nullptr || key == nullptr) return engine4report(tag ? tag->engine : nullptr, e4parmNull, 96520);
  engine4* engine = tag->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  const bool unique = (tag->header.options & (index4optUnique | index4optCandidate)) != 0;
  if (!unique) uniqueMode = tag4uniqueNone;
  const bool candidate = uniqueMode == tag4candidateRefuse || uniqueMode == tag4candidateError;
  if ((tag->header.options & index4optCandidate) != 0 && candidate && nullKey(tag)) {
    if (uniqueMode == tag4candidateRefuse) return r4uniqueRefused;
    return engine4reportTexts(engine, e4unique, 96521, tag->name, tag->file->file.name);
  }
  // Halving the leaf that is to take the key places it within a few
  // rounds; a tree that never makes room is damaged.
  for (int round = 0; round < index4depthMax; round++) {
    bool equal = false;
    int rc = index4descendTo(tag, key, record,
                             unique && uniqueMode != tag4uniqueNone ? index4place::key : index4place::keyRecord,
                             &equal);
    if (rc != 0) return rc;
    if (equal && uniqueMode != tag4uniqueNone) {
      if (uniqueMode == tag4candidateRefuse || uniqueMode == tag4uniqueRefuse) return r4uniqueRefused;
      if (uniqueMode == tag4uniqueSkip) return r4uniqueSkipped;
      return engine4reportTexts(engine, e4unique, 96522, tag->name, tag->file->file.name);
    }
    tag->file->changed = true;
    rc = leafInsert(tag, key, record);
    if (rc != unplaced) return rc;
  }
  return index4damaged(tag, 96512);
}

int indexTag4addCurrent(indexTag4* tag, uint32_t record) {
  if (tag == nullptr) return engine4report(nullptr, e4parmNull, 96523);
  if (engine4errorHeld(tag->engine)) return e4errorHeld;
  if (tag->filter != nullptr) {
    const int pass = expression4true(tag->filter);
    if (pass < 0) return pass;
    if (pass == 0) return 0;
  }
  const char* key = nullptr;
  const int length = indexTag4keyFromRecord(tag, &key);
  if (length < 0) return length;
  std::memcpy(tag->compared, key, static_cast<size_t>(tag->keyLength));
  return indexTag4addKey(tag, tag->compared, record, indexTag4uniqueMode(tag));
}

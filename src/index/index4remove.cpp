// Removing keys: the leaf entry taken out with its neighbour re-encoded,
// new last keys carried upward, and blocks that become empty freed (the
// root instead becomes an empty leaf), their neighbours linked past them.
#include <cstring>

#include "index/index4leafEdit.h"
#include "index/index4maintain.h"
#include "support/byte4.h"

namespace {

// The block at path level `level` becomes empty: 0 or a negative code.
int blockRemove(indexTag4* tag, int level) {
  index4file* file = tag->file;
  index4block* b = tag->path[level];
  const int kl = tag->keyLength;
  // The root keeps its place in the file and is rewritten as a leaf with no entries.
  // index4leafCheck then refreshes the decoded description so that it agrees with the new bytes.
  if (level == 0) {
    index4leafWriter writer;
    index4leafWriterStart(&writer, b->own, index4widthsChoose(kl, index4recordCount(file)), kl, tag->pad);
    byte4putLe16(b->own, index4attrRoot | index4attrLeaf);
    index4leafCheck(b->own, kl, &b->leaf);
    return index4levelWrite(tag, 0);
  }
  // The neighbours skip the block before it goes to the free list.
  int rc = index4linkSet(file, b->node.left, 8, b->node.right);
  // With blocks A, B and C in a row, removing B makes A's right link C and C's left link A.
  if (rc == 0) rc = index4linkSet(file, b->node.right, 4, b->node.left);
  if (rc != 0) return rc;
  const int32_t freed = b->offset;
  index4block* parent = tag->path[level - 1];
  const int count = parent->node.count;
  // The parent's only entry pointed at this block, so the parent empties too. The recursion ends
  // at level 0 at the latest.
  if (count == 1) {
    rc = blockRemove(tag, level - 1);
  } else {
    const int i = parent->position;
    const int entry = kl + 8;
    unsigned char* base = parent->own + index4nodeHead;
    // With a 10-byte key an entry is 18 bytes. Removing entry 2 of 5 moves 36 bytes from offset 54
    // to 36, and the vacated slot at 72 is zeroed.
    std::memmove(base + i * entry, base + (i + 1) * entry, static_cast<size_t>((count - i - 1) * entry));
    std::memset(base + (count - 1) * entry, 0, static_cast<size_t>(entry));
    byte4putLe16(parent->own + 2, static_cast<uint16_t>(count - 1));
    rc = index4levelWrite(tag, level - 1);
    // The block's last key has changed, and the levels above carry it. count is at least 2 here,
    // so entry count - 2 exists.
    if (rc == 0 && i == count - 1) {
      rc = index4parentsUpdate(tag, level - 1, index4interiorKey(parent->own, kl, count - 2),
                               index4interiorRecord(parent->own, kl, count - 2));
    }
  }
  // Freed last, once neither neighbours nor parent refer to it; after an earlier failure it stays
  // off the free list.
  if (rc == 0) rc = index4freeBlock(file, freed);
  return rc;
}

}  // namespace

int indexTag4removeKey(indexTag4* tag, const unsigned char* key, uint32_t record) {
  if (tag == nullptr || key == nullptr) return engine4report(tag ? tag->engine : nullptr, e4parmNull, 96530);
  if (engine4errorHeld(tag->engine)) return e4errorHeld;
  bool equal = false;
  int rc = index4descendTo(tag, key, record, index4place::keyRecord, &equal);
  if (rc != 0) return rc;
  // Key and record must both match; otherwise nothing is changed.
  if (!equal) return r4noRecord;
  tag->file->changed = true;
  const int level = tag->depth - 1;
  index4block* b = tag->path[level];
  const int count = b->leaf.count;
  const int p = b->position;
  if (count == 1) {
    rc = blockRemove(tag, level);
    // The path may still hold blocks that were just freed, so the tag lets go of it.
    indexTag4release(tag);
    return rc;
  }
  // Takes out one entry at p and inserts none.
  if (!index4leafSplice(b->own, &b->leaf, tag->keyLength, tag->pad, p, 1, nullptr, 0)) return index4damaged(tag, 96531);
  rc = index4levelWrite(tag, level);
  if (rc == 0 && p == count - 1) {
    unsigned char last[index4keyLengthMax];
    const uint32_t lastRecord = index4leafLastKey(b->own, b->leaf, tag->keyLength, tag->pad, last);
    rc = index4parentsUpdate(tag, level, last, lastRecord);
  }
  return rc;
}

int indexTag4removeCurrent(indexTag4* tag, uint32_t record) {
  if (tag == nullptr) return engine4report(nullptr, e4parmNull, 96532);
  if (engine4errorHeld(tag->engine)) return e4errorHeld;
  const char* key = nullptr;
  const int length = indexTag4keyFromRecord(tag, &key);
  if (length < 0) return length;
  // The key is built from the record as it stands now, so the record must still hold the values it
  // was indexed under.
  std::memcpy(tag->compared, key, static_cast<size_t>(tag->keyLength));
  return indexTag4removeKey(tag, tag->compared, record);
}

// The descent to a key's place for maintenance, writing path levels,
// carrying new last keys upward, and sibling links off the path.
#include "index/index4maintain.h"

#include <cstring>

#include "support/byte4.h"
#include "table/table4.h"

namespace {

// Entries are ordered by key bytes, then by record. For index4place::key the record is ignored, so
// entries with an equal key compare alike and the search ends at the first of them.
int compareEntry(const unsigned char* entryKey, uint32_t entryRecord, const unsigned char* key, uint32_t record,
                 int keyLength, index4place how) {
  const int c = std::memcmp(entryKey, key, static_cast<size_t>(keyLength));
  if (c != 0 || how == index4place::key) return c;
  return entryRecord < record ? -1 : entryRecord > record ? 1 : 0;
}

}  // namespace

// An error already held is returned instead of a new report, so the earlier failure is not
// replaced.
int index4damaged(indexTag4* tag, int site) {
  if (engine4errorHeld(tag->engine)) return tag->engine->lastError;
  return engine4reportTexts(tag->engine, e4index, site, tag->file->file.name, tag->name);
}

int index4descendTo(indexTag4* tag, const unsigned char* key, uint32_t record, index4place how, bool* equal) {
  *equal = false;
  tag->eof = false;
  const int kl = tag->keyLength;
  int32_t offset = tag->header.root;
  // Records are unsigned 32-bit, so -1 cannot be one: the root has no parent entry to agree with,
  // while lower levels pass the record of the entry followed.
  int64_t expect = -1;
  for (int level = 0;; level++) {
    const int rc = index4levelLoad(tag, level, offset, expect);
    if (rc == index4stale) return index4damaged(tag, 96501);
    if (rc != 0) return rc;
    index4block* b = tag->path[level];
    // Later edits are made in own, so a block seen through another image is copied first and that
    // image stays unedited.
    if (b->data != b->own) {
      std::memcpy(b->own, b->data, index4blockSize);
      b->data = b->own;
    }
    const int count = b->node.count;
    if (index4nodeIsLeaf(b->node)) {
      int p = 0;
      b->decoded = -1;
      b->stored = index4blockSize;
      // matched: the leading bytes the entry before matched of the key (it
      // sorts below it). An entry sharing more than that with the one
      // before sorts below the key too; otherwise the comparison starts
      // where both agree.
      int matched = 0;
      for (; p < count; p++) {
        // Decoded even for entries skipped below, since the next key is built from this one.
        const index4entry e = index4leafDecode(b->own, b->leaf, p, kl, tag->pad, b->key, &b->stored);
        b->record = e.record;
        b->decoded = p;
        // Looking for SMITH after SMALL, matched is 2. SMART shares 3 bytes with SMALL, so it
        // differs from SMITH at the same byte and is skipped. SMILE shares 2, is compared from
        // byte 2 and raises matched to 3.
        if (p > 0 && e.duplicate > matched) continue;
        int from = p > 0 && e.duplicate < matched ? e.duplicate : matched;
        while (from < kl && b->key[from] == key[from]) from++;
        int c = from == kl ? 0 : b->key[from] < key[from] ? -1 : 1;
        if (c == 0 && how == index4place::keyRecord) c = b->record < record ? -1 : b->record > record ? 1 : 0;
        if (c >= 0) {
          *equal = c == 0 && (how == index4place::key || b->record == record);
          break;
        }
        matched = from;
      }
      // p equals count when all entries sort below the key, whose place is then after the last
      // one.
      b->position = p;
      if (count == 0) tag->eof = true;
      return 0;
    }
    int lo = 0, hi = count;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (compareEntry(index4interiorKey(b->own, kl, mid), index4interiorRecord(b->own, kl, mid), key, record, kl,
                       how) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    // A key above every entry goes to the last child; adding it there makes a new last key for
    // index4parentsUpdate to carry upward.
    const int i = lo < count ? lo : count - 1;
    b->position = i;
    expect = index4interiorRecord(b->own, kl, i);
    offset = index4interiorChild(b->own, kl, i);
  }
}

// The decoding state is reset because it described the bytes before the change. b->leaf is passed
// on as it stands, so a leaf edit has to keep it in step with own, as index4leafSplice does.
int index4levelWrite(indexTag4* tag, int level) {
  index4block* b = tag->path[level];
  index4nodeDecode(b->own, &b->node);
  b->decoded = -1;
  b->stored = index4blockSize;
  tag->rows = 0;
  const bool leaf = index4nodeIsLeaf(b->node);
  return index4blockWrite(tag->file, b->offset, b->own, leaf ? &b->leaf : nullptr, tag->keyLength);
}

void index4interiorSet(unsigned char* block, int keyLength, int i, const unsigned char* key, uint32_t record,
                       int32_t child) {
  // With a key length of 10 an entry takes 18 bytes, so entry 2 starts 36 bytes past the head.
  unsigned char* p = block + index4nodeHead + i * (keyLength + 8);
  std::memcpy(p, key, static_cast<size_t>(keyLength));
  byte4putBe32(p + keyLength, record);
  byte4putBe32(p + keyLength + 4, static_cast<uint32_t>(child));
}

int index4parentsUpdate(indexTag4* tag, int level, const unsigned char* key, uint32_t record) {
  for (int l = level - 1; l >= 0; l--) {
    index4block* b = tag->path[l];
    const int i = b->position;
    index4interiorSet(b->own, tag->keyLength, i, key, record, index4interiorChild(b->own, tag->keyLength, i));
    const int rc = index4levelWrite(tag, l);
    if (rc != 0) return rc;
    // A change before the last entry leaves this block's own last key alone, so the levels above
    // stay right: position 1 of 4 stops here, position 3 goes on.
    if (i != b->node.count - 1) break;
  }
  return 0;
}

int index4linkSet(index4file* file, int32_t offset, int field, int32_t value) {
  if (offset == index4noSibling) return 0;
  unsigned char own[index4blockSize];
  const unsigned char* image = nullptr;
  int32_t slot = -1;
  if (file->cacheSlots == 0) {
    unsigned char link[4];
    byte4putLe32(link, static_cast<uint32_t>(value));
    return index4store(file, offset + field, link, 4);
  }
  if (index4blockRead(file, offset, own, &image, &slot) != 0)
    return engine4reportTexts(file->engine, e4index, 96502, file->file.name);
  if (image != own) std::memcpy(own, image, index4blockSize);
  // cacheChecked holds the key length of a checked block and 0 otherwise. A new link leaves the
  // leaf's count and widths valid, so the cached leaf is passed on with the patched copy.
  const bool checked = slot >= 0 && file->cacheChecked[slot] != 0;
  const index4leaf leaf = checked ? file->cacheLeaves[slot] : index4leaf{};
  const int keyLength = checked ? file->cacheChecked[slot] : 0;
  byte4putLe32(own + field, static_cast<uint32_t>(value));
  return index4blockWrite(file, offset, own, checked ? &leaf : nullptr, keyLength);
}

int32_t index4recordCount(const index4file* file) {
  const table4file* data = file->dataFile;
  if (data == nullptr) return 0;
  return data->countHeld ? data->heldCount : data->lastReadCount;
}

bool index4rootStays(const index4file* file) { return file->file.shareMode != 1; }

// Editing compact leaves in place: replacing a run of entries (inserting or
// removing one key) with the entry after the run re-encoded against its new
// predecessor, widening the record-number bits, and splitting a leaf in two.
#include "index/index4leafEdit.h"

#include <cstring>

#include "support/byte4.h"

namespace {

uint64_t lowBits(int bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

int trailingOf(const unsigned char* key, int keyLength, unsigned char pad) {
  int n = 0;
  while (n < keyLength && key[keyLength - 1 - n] == pad) n++;
  return n;
}

// Leading bytes a and b share, at most limit.
int sharedPrefix(const unsigned char* a, const unsigned char* b, int limit) {
  int n = 0;
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

// The record takes the lowest bits, then the duplicate count, then the trailing count, written low
// byte first. With 16, 4 and 4 bits, record 5, duplicate 3 and trailing 2 give 0x230005, stored as
// 05 00 23. Nothing is masked: a record wider than its bits would run into the duplicate count.
void putEntry(unsigned char* block, const index4widths& w, int i, uint32_t record, int duplicate, int trailing) {
  const uint64_t v = record | (static_cast<uint64_t>(duplicate) << w.recordBits) |
                     (static_cast<uint64_t>(trailing) << (w.recordBits + w.duplicateBits));
  unsigned char* p = block + index4leafHead + i * w.bytes;
  for (int b = 0; b < w.bytes; b++) p[b] = static_cast<unsigned char>(v >> (8 * b));
}

// Derives the head fields from leaf, so its count, storedBytes and widths have to be final before
// the call. Bytes 4 to 11, the sibling links, stay as they are.
void putHead(unsigned char* block, const index4leaf& leaf) {
  byte4putLe16(block + 2, static_cast<uint16_t>(leaf.count));
  // Descriptors grow up from the head and key bytes grow down from the block's end; the free room
  // is the gap between them.
  const int32_t free = index4leafRoom - leaf.count * leaf.widths.bytes - leaf.storedBytes;
  byte4putLe16(block + 12, static_cast<uint16_t>(free));
  byte4putLe32(block + 14, static_cast<uint32_t>(lowBits(leaf.widths.recordBits)));
  block[18] = static_cast<unsigned char>(lowBits(leaf.widths.duplicateBits));
  block[19] = static_cast<unsigned char>(lowBits(leaf.widths.trailingBits));
  block[20] = leaf.widths.recordBits;
  block[21] = leaf.widths.duplicateBits;
  block[22] = leaf.widths.trailingBits;
  block[23] = leaf.widths.bytes;
}

// Duplicate count of key after basis (null: the first key of the block).
int duplicateOf(const unsigned char* basis, int basisTrailing, const unsigned char* key, int trailing, int keyLength) {
  if (basis == nullptr) return 0;
  // Padding of either key is kept out of the shared prefix. For two equal keys of length 10 with 8
  // pad bytes the limit is 2, so 10 - 2 - 8 = 0 bytes are stored; counting all 10 shared bytes
  // would make that -8.
  const int limit = keyLength - (basisTrailing > trailing ? basisTrailing : trailing);
  return sharedPrefix(basis, key, limit);
}

}  // namespace

bool index4leafFits(const index4leaf& leaf, uint32_t record) {
  return static_cast<uint64_t>(record) <= lowBits(leaf.widths.recordBits);
}

bool index4leafWiden(unsigned char* block, index4leaf* leaf) {
  index4widths w = leaf->widths;
  const int total = w.recordBits + w.duplicateBits + w.trailingBits;
  index4widths wider = w;
  wider.recordBits = static_cast<uint8_t>(w.recordBits + 8 > 32 ? 32 : w.recordBits + 8);
  if (wider.recordBits == w.recordBits) return false;
  const int widerTotal = total - w.recordBits + wider.recordBits;
  wider.bytes = static_cast<uint8_t>((widerTotal + 7) / 8);
  const int grow = (wider.bytes - w.bytes) * leaf->count;
  const int32_t free = index4leafRoom - leaf->count * w.bytes - leaf->storedBytes;
  if (grow > free) return false;
  // Runs from the last entry down because a wider slot reaches over old slots of later entries:
  // going from 3 to 4 bytes, new entry 1 covers bytes 4 to 7, part of old entry 2. leaf keeps the
  // old widths until the loop ends, since the old slots are read by them.
  for (int i = leaf->count - 1; i >= 0; i--) {
    const index4entry e = index4leafEntry(block, *leaf, i);
    putEntry(block, wider, i, e.record, e.duplicate, e.trailing);
  }
  leaf->widths = wider;
  putHead(block, *leaf);
  return true;
}

// Works out all sizes from decoded copies first; block and leaf are untouched until the room check
// has passed.
bool index4leafSplice(unsigned char* block, index4leaf* leaf, int keyLength, unsigned char pad, int p, int removeCount,
                      const unsigned char* key, uint32_t record) {
  const int count = leaf->count;
  const int q = p + removeCount;  // the entry that follows the run, re-encoded
  const index4widths& w = leaf->widths;
  unsigned char current[index4keyLengthMax];
  unsigned char previous[index4keyLengthMax];
  unsigned char next[index4keyLengthMax];
  int previousTrailing = 0, nextTrailing = 0;
  uint32_t nextRecord = 0;
  // Where each entry's bytes end (hi: above entry p) and where the run's
  // lowest bytes begin (lo).
  int below = index4blockSize;  // start of the bytes of the entry last decoded
  int hi = index4blockSize;
  // A key is rebuilt from the one before it, so decoding starts at entry 0 and current carries
  // each key into the next step.
  for (int i = 0; i < count && i <= q; i++) {
    if (i == p) hi = below;
    const index4entry e = index4leafDecode(block, *leaf, i, keyLength, pad, current, &below);
    if (i == p - 1) {
      std::memcpy(previous, current, static_cast<size_t>(keyLength));
      previousTrailing = e.trailing;
    }
    if (i == q) {
      std::memcpy(next, current, static_cast<size_t>(keyLength));
      nextTrailing = e.trailing;
      nextRecord = e.record;
    }
  }
  // When appending, the loop does not reach p, so hi and lo both end below the last entry and the
  // replaced run is empty.
  if (p >= count) hi = below;
  const int lo = below;
  const int lowest = index4blockSize - leaf->storedBytes;
  const bool insert = key != nullptr;
  const bool follows = q < count;

  const unsigned char* basis = p > 0 ? previous : nullptr;
  int basisTrailing = previousTrailing;
  int newDuplicate = 0, newTrailing = 0, newBytes = 0;
  if (insert) {
    newTrailing = trailingOf(key, keyLength, pad);
    newDuplicate = duplicateOf(basis, basisTrailing, key, newTrailing, keyLength);
    newBytes = keyLength - newDuplicate - newTrailing;
    // The entry that follows is coded against the inserted key, or after a plain removal against
    // the entry before p.
    basis = key;
    basisTrailing = newTrailing;
  }
  int nextDuplicate = 0, nextBytes = 0;
  if (follows) {
    nextDuplicate = duplicateOf(basis, basisTrailing, next, nextTrailing, keyLength);
    nextBytes = keyLength - nextDuplicate - nextTrailing;
  }
  // Net growth of the key bytes: if the run and its follower held 5 bytes and the new ones need 3
  // + 4, delta is 2 and the lowest used byte moves down by 2.
  const int delta = newBytes + nextBytes - (hi - lo);
  const int newCount = count + (insert ? 1 : 0) - removeCount;
  const int descriptorEnd = index4leafHead + newCount * w.bytes;
  const int newLowest = lowest - delta;
  if (newLowest < descriptorEnd) return false;

  // Entries after q build on q's key, which does not change, so their bytes move as one piece.
  // This comes before the new bytes are written, which may land where these lay.
  std::memmove(block + newLowest, block + lowest, static_cast<size_t>(lo - lowest));
  int at = hi;
  if (insert) {
    at -= newBytes;
    std::memcpy(block + at, key + newDuplicate, static_cast<size_t>(newBytes));
  }
  if (follows) {
    at -= nextBytes;
    std::memcpy(block + at, next + nextDuplicate, static_cast<size_t>(nextBytes));
  }
  const int firstRest = follows ? q + 1 : count;
  const int newFirstRest = p + (insert ? 1 : 0) + (follows ? 1 : 0);
  // Inserting at position 1 of 4 entries moves descriptors 2 and 3 to 3 and 4, before putEntry
  // fills slots 1 and 2.
  std::memmove(block + index4leafHead + newFirstRest * w.bytes, block + index4leafHead + firstRest * w.bytes,
               static_cast<size_t>((count - firstRest) * w.bytes));
  if (insert) putEntry(block, w, p, record, newDuplicate, newTrailing);
  if (follows) putEntry(block, w, p + (insert ? 1 : 0), nextRecord, nextDuplicate, nextTrailing);
  // Bytes the entries gave up are zeroed; a growing block fills only
  // bytes that were free (and zero) already.
  if (delta < 0 || newCount < count) std::memset(block + descriptorEnd, 0, static_cast<size_t>(newLowest - descriptorEnd));
  leaf->count = newCount;
  leaf->storedBytes += delta;
  putHead(block, *leaf);
  return true;
}

void index4leafSplit(unsigned char* block, index4leaf* leaf, int keyLength, unsigned char pad, int keep,
                     unsigned char* upper, index4leaf* upperLeaf) {
  const int count = leaf->count;
  const index4widths& w = leaf->widths;
  // Nothing to move: upper becomes an empty leaf and block is left alone.
  if (keep >= count) {
    std::memset(upper, 0, index4blockSize);
    std::memcpy(upper, block, index4leafHead);
    *upperLeaf = index4leaf{w, 0, 0};
    putHead(upper, *upperLeaf);
    return;
  }
  unsigned char key[index4keyLengthMax];
  int below = index4blockSize;
  int aboveKeep = index4blockSize;  // where the bytes of entry keep end
  index4entry first{};
  for (int i = 0; i <= keep && i < count; i++) {
    if (i == keep) aboveKeep = below;
    first = index4leafDecode(block, *leaf, i, keyLength, pad, key, &below);
  }
  const int lowest = index4blockSize - leaf->storedBytes;
  std::memset(upper, 0, index4blockSize);
  // The copied head includes the sibling links, so relinking the two leaves is up to the caller.
  std::memcpy(upper, block, index4leafHead);
  index4leaf up{};
  up.widths = w;
  up.count = count - keep;
  // The first key moved is stored in full (no duplicate bytes); the ones
  // after it keep their bytes as they are.
  const int firstBytes = keyLength - first.trailing;
  std::memcpy(upper + index4blockSize - firstBytes, key, static_cast<size_t>(firstBytes));
  const int restBytes = below - lowest;
  std::memcpy(upper + index4blockSize - firstBytes - restBytes, block + lowest, static_cast<size_t>(restBytes));
  std::memcpy(upper + index4leafHead, block + index4leafHead + keep * w.bytes, static_cast<size_t>(up.count * w.bytes));
  // Replaces the copied descriptor, whose duplicate count referred to a key that stays in block.
  putEntry(upper, w, 0, first.record, 0, first.trailing);
  up.storedBytes = firstBytes + restBytes;
  putHead(upper, up);
  *upperLeaf = up;

  leaf->count = keep;
  leaf->storedBytes = index4blockSize - aboveKeep;
  const int descriptorEnd = index4leafHead + keep * w.bytes;
  // Clears the moved descriptors and key bytes; index4leafSplice counts on free bytes being zero.
  std::memset(block + descriptorEnd, 0, static_cast<size_t>(aboveKeep - descriptorEnd));
  putHead(block, *leaf);
}

uint32_t index4leafLastKey(const unsigned char* block, const index4leaf& leaf, int keyLength, unsigned char pad,
                           unsigned char* key) {
  int below = index4blockSize;
  uint32_t record = 0;
  // Each decode builds on what key already holds, so the whole leaf is walked. With no entries,
  // key is untouched and the result is 0.
  for (int i = 0; i < leaf.count; i++) record = index4leafDecode(block, leaf, i, keyLength, pad, key, &below).record;
  return record;
}

// Decoding and encoding of tag headers, node heads, interior entries and
// compact leaves.
#include "index/index4format.h"

#include <bit>
#include <cstring>

#include "support/byte4.h"

namespace {

// Translates between raw index blocks and the structs used by the rest of the index code, and
// packs sorted keys into leaves. The decoders take fields as they stand, while index4leafCheck and
// index4interiorCheck decide whether a block may be read with a given key length. A leaf is
// written by choosing widths, calling index4leafWriterStart and then index4leafWriterAdd until it
// returns false; the writer struct carries the previous key and the fill level between calls.
// Interior blocks work the same way, with their count kept in the block itself.
int bitsFor(uint32_t value) {
  int bits = 0;
  while (value != 0) {
    bits++;
    value >>= 1;
  }
  return bits;
}

// The case of 64 is separate because shifting a 64-bit value by 64 is undefined. lowBits(20) is
// 0xFFFFF.
uint64_t lowBits(int bits) { return bits >= 64 ? ~0ull : (1ull << bits) - 1; }

// Eight bytes at a time, then byte by byte: in a little-endian word of the
// key's last bytes the highest byte is the last one.
int trailingPad(const unsigned char* key, int keyLength, unsigned char pad) {
  // The multiplication repeats the pad in all eight bytes, so one exclusive or compares eight key
  // bytes. For "AB" and eight spaces the first word matches whole, n becomes 8, and the byte loop
  // stops at 'B'.
  const uint64_t pads = 0x0101010101010101ull * pad;
  int n = 0;
  for (; n + 8 <= keyLength; n += 8) {
    const uint64_t differ = byte4le64(key + keyLength - n - 8) ^ pads;
    if (differ != 0) return n + std::countl_zero(differ) / 8;
  }
  while (n < keyLength && key[keyLength - 1 - n] == pad) n++;
  return n;
}

// The number of leading bytes, at most limit, that a and b share.
int sharedPrefix(const unsigned char* a, const unsigned char* b, int limit) {
  int n = 0;
  for (; n + 8 <= limit; n += 8) {
    const uint64_t differ = byte4le64(a + n) ^ byte4le64(b + n);
    // Here the lowest differing byte is the first one in the key, so zeros are counted from the
    // low end, the reverse of trailingPad.
    if (differ != 0) return n + std::countr_zero(differ) / 8;
  }
  while (n < limit && a[n] == b[n]) n++;
  return n;
}

}  // namespace

void index4headerDecode(const unsigned char* b, index4header* h) {
  h->root = static_cast<int32_t>(byte4le32(b));
  h->freeHead = static_cast<int32_t>(byte4le32(b + 4));
  h->version = byte4be32(b + 8);
  h->keyLength = byte4le16(b + 12);
  h->options = b[14];
  h->signature = b[15];
  std::memcpy(h->collation, b + 494, 8);
  // The field comes from disk and may lack a terminator, so one is forced. The encoder writes only
  // 7 bytes and leaves the eighth zero.
  h->collation[7] = '\0';
  h->descending = byte4le16(b + 502);
  h->filterLength = byte4le16(b + 506);
  h->expressionLength = byte4le16(b + 510);
}

void index4headerEncode(const index4header& h, unsigned char* b) {
  // b must hold a whole block. Bytes without a field in the struct are written as zero, so
  // encoding a decoded header does not preserve them.
  std::memset(b, 0, index4blockSize);
  byte4putLe32(b, static_cast<uint32_t>(h.root));
  byte4putLe32(b + 4, static_cast<uint32_t>(h.freeHead));
  byte4putBe32(b + 8, h.version);
  byte4putLe16(b + 12, h.keyLength);
  b[14] = h.options;
  b[15] = h.signature;
  std::memcpy(b + 494, h.collation, 7);
  byte4putLe16(b + 502, h.descending);
  byte4putLe16(b + 504, h.expressionLength);
  byte4putLe16(b + 506, h.filterLength);
  byte4putLe16(b + 510, h.expressionLength);
}

void index4nodeDecode(const unsigned char* b, index4node* node) {
  node->attribute = byte4le16(b);
  node->count = byte4le16(b + 2);
  node->left = static_cast<int32_t>(byte4le32(b + 4));
  node->right = static_cast<int32_t>(byte4le32(b + 8));
}

// Picks the bit widths of a leaf descriptor so that they fill whole bytes. Both counts need enough
// bits for keyLength, and the record number takes the rest, at least 12 bits. For a 40-byte key
// and 1500 records, dt is 6 and 1500 needs 11 bits; 4 are added to make 15, and the loop goes on
// to 20, since 20 + 12 = 32 bits, or 4 bytes.
index4widths index4widthsChoose(int keyLength, int32_t recordCount) {
  const int dt = bitsFor(static_cast<uint32_t>(keyLength));
  int r = bitsFor(recordCount > 0 ? static_cast<uint32_t>(recordCount) : 0) + (((-2 * dt) % 8) + 8) % 8;
  if (r < 12) r = 12;
  while ((r + 2 * dt) % 8 != 0) r++;
  index4widths w{};
  w.recordBits = static_cast<uint8_t>(r);
  w.duplicateBits = static_cast<uint8_t>(dt);
  w.trailingBits = static_cast<uint8_t>(dt);
  w.bytes = static_cast<uint8_t>((r + 2 * dt) / 8);
  return w;
}

// Decides whether a leaf can be decoded without leaving the block. leaf is filled in only on
// success, so a caller must not use it after false.
bool index4leafCheck(const unsigned char* block, int keyLength, index4leaf* leaf) {
  index4node node;
  index4nodeDecode(block, &node);
  if (!index4nodeIsLeaf(node) || keyLength < 1 || keyLength > index4keyLengthMax) return false;
  index4leaf l{};
  l.widths.recordBits = block[20];
  l.widths.duplicateBits = block[21];
  l.widths.trailingBits = block[22];
  l.widths.bytes = block[23];
  l.count = node.count;
  const index4widths& w = l.widths;
  if (w.bytes < 1 || w.bytes > 8 || w.recordBits < 1 || w.recordBits > 32 || w.duplicateBits > 16 ||
      w.trailingBits > 16 || w.recordBits + w.duplicateBits + w.trailingBits > 8 * w.bytes)
    return false;
  // Checked before the loop, so that each descriptor read below lies inside the block.
  int32_t room = index4leafRoom - l.count * w.bytes;
  if (room < 0) return false;
  for (int i = 0; i < l.count; i++) {
    const index4entry e = index4leafEntry(block, l, i);
    // A larger sum would make the count of stored bytes negative. A sum equal to keyLength is
    // valid and means that the key stores no bytes of its own.
    if (e.duplicate + e.trailing > keyLength) return false;
    l.storedBytes += keyLength - e.duplicate - e.trailing;
    if (l.storedBytes > room) return false;
  }
  *leaf = l;
  return true;
}

// Entries have a fixed size: the key, then record and child with 4 bytes each, both big-endian.
// The index i is not checked, so index4interiorCheck must have accepted the block and i must be
// below its count.
const unsigned char* index4interiorKey(const unsigned char* block, int keyLength, int i) {
  return block + index4nodeHead + i * (keyLength + 8);
}

uint32_t index4interiorRecord(const unsigned char* block, int keyLength, int i) {
  return byte4be32(index4interiorKey(block, keyLength, i) + keyLength);
}

int32_t index4interiorChild(const unsigned char* block, int keyLength, int i) {
  return static_cast<int32_t>(byte4be32(index4interiorKey(block, keyLength, i) + keyLength + 4));
}

// Limits the count to what fits in a block for this key length. A count of 0 passes, so a caller
// that goes down to a child has to test for it.
bool index4interiorCheck(const unsigned char* block, int keyLength) {
  if (keyLength < 1 || keyLength > index4keyLengthMax) return false;
  index4node node;
  index4nodeDecode(block, &node);
  return !index4nodeIsLeaf(node) && node.count <= index4interiorMax(keyLength);
}

// The entry count in bytes 2 and 3 is left alone, so links can be changed on a filled block.
void index4nodeSetLinks(unsigned char* block, uint16_t attribute, int32_t left, int32_t right) {
  byte4putLe16(block, attribute);
  byte4putLe32(block + 4, static_cast<uint32_t>(left));
  byte4putLe32(block + 8, static_cast<uint32_t>(right));
}

void index4leafWriterStart(index4leafWriter* w, unsigned char* block, index4widths widths, int keyLength,
                           unsigned char pad) {
  std::memset(block, 0, index4blockSize);
  w->block = block;
  w->widths = widths;
  w->keyLength = keyLength;
  w->pad = pad;
  w->count = 0;
  // Key bytes are placed from the end of the block downwards while descriptors grow upwards from
  // the head. stored is the lowest key byte used so far.
  w->stored = index4blockSize;
  index4nodeSetLinks(block, index4attrLeaf, index4noSibling, index4noSibling);
  byte4putLe16(block + 12, index4leafRoom);
  byte4putLe32(block + 14, static_cast<uint32_t>(lowBits(widths.recordBits)));
  block[18] = static_cast<unsigned char>(lowBits(widths.duplicateBits));
  block[19] = static_cast<unsigned char>(lowBits(widths.trailingBits));
  block[20] = widths.recordBits;
  block[21] = widths.duplicateBits;
  block[22] = widths.trailingBits;
  block[23] = widths.bytes;
}

// Appends one key, storing only what it neither shares with the previous key nor fills with pad.
// Keys must come in index order, or little is shared. False means that the record number needs too
// many bits or the block is full; block and writer are then unchanged, and the key can go into the
// next leaf.
bool index4leafWriterAdd(index4leafWriter* w, const unsigned char* key, uint32_t record) {
  const int kl = w->keyLength;
  if (static_cast<uint64_t>(record) > lowBits(w->widths.recordBits)) return false;
  const int trailing = trailingPad(key, kl, w->pad);
  // The limit leaves out the trailing pad, so no byte is counted twice. After "ABCD" in a 10-byte
  // key, "ABXY" has trailing 6 and duplicate 2, and only "XY" is stored. A repeated key costs just
  // its descriptor.
  const int duplicate = w->count > 0 ? sharedPrefix(key, w->previous, kl - trailing) : 0;
  const int bytes = kl - duplicate - trailing;
  const int descriptorEnd = index4leafHead + (w->count + 1) * w->widths.bytes;
  if (w->stored - bytes < descriptorEnd) return false;
  w->stored -= bytes;
  std::memcpy(w->block + w->stored, key + duplicate, static_cast<size_t>(bytes));
  // Record in the low bits, then duplicate, then trailing, written low byte first. With widths 16,
  // 4 and 4, record 5, duplicate 2 and trailing 6 give 0x620005, stored as 05 00 62.
  const uint64_t v = record | (static_cast<uint64_t>(duplicate) << w->widths.recordBits) |
                     (static_cast<uint64_t>(trailing) << (w->widths.recordBits + w->widths.duplicateBits));
  unsigned char* p = w->block + index4leafHead + w->count * w->widths.bytes;
  for (int b = 0; b < w->widths.bytes; b++) p[b] = static_cast<unsigned char>(v >> (8 * b));
  w->count++;
  std::memcpy(w->previous, key, static_cast<size_t>(kl));
  // Count and free space are brought up to date with every key, so the block is complete after any
  // add and needs no closing step.
  byte4putLe16(w->block + 2, static_cast<uint16_t>(w->count));
  byte4putLe16(w->block + 12, static_cast<uint16_t>(w->stored - descriptorEnd));
  return true;
}

void index4interiorStart(unsigned char* block) {
  std::memset(block, 0, index4blockSize);
  index4nodeSetLinks(block, 0, index4noSibling, index4noSibling);
}

// Appends an entry behind the existing ones, so the caller supplies them in order. False means
// that the block is full and has not been changed.
bool index4interiorAdd(unsigned char* block, int keyLength, const unsigned char* key, uint32_t record,
                       int32_t child) {
  const int count = byte4le16(block + 2);
  if (count >= index4interiorMax(keyLength)) return false;
  unsigned char* p = block + index4nodeHead + count * (keyLength + 8);
  std::memcpy(p, key, static_cast<size_t>(keyLength));
  byte4putBe32(p + keyLength, record);
  byte4putBe32(p + keyLength + 4, static_cast<uint32_t>(child));
  byte4putLe16(block + 2, static_cast<uint16_t>(count + 1));
  return true;
}

// The consistency check of a table's index files: every block of a file
// reached once (free list, headers, trees with their sibling links, each
// interior key equal to the last key below it), then every tag's entries
// against the keys the records give. The first finding is -310.
#include <cstring>

#include "expr/expr4.h"
#include "index/index4check.h"
#include "index/index4internal.h"
#include "support/bitflags4.h"
#include "support/byte4.h"
#include "table/table4.h"

namespace {

constexpr int32_t any = -2;  // an expectation that holds for every offset

struct blockCheck {
  index4file* file;
  bitflags4* seen;
  int32_t blocks;
  int32_t keyLength;
  unsigned char pad;
  bool trailingChecked;     // the entries' trailing counts are checked
  const char* name;         // reported with a finding
};

int damaged(index4file* file, const char* name, int site) {
  return engine4reportTexts(file->engine, e4index, site, file->file.name, name);
}

// Marks block offset as reached: false when it lies outside the file or was
// reached before.
bool mark(blockCheck& c, int32_t offset) {
  if (offset < 0 || offset % index4blockSize != 0 || offset / index4blockSize >= c.blocks) return false;
  const int32_t n = offset / index4blockSize;
  if (bitflags4test(c.seen, n) != 0) return false;
  return bitflags4set(c.seen, n) == 0;
}

int trailingOf(const unsigned char* key, int length, unsigned char pad) {
  int n = 0;
  while (n < length && key[length - 1 - n] == pad) n++;
  return n;
}

// Walks the tree below offset, expected with the given siblings (any: not
// checked): 0 with the last key and record of the subtree in last and
// *lastRecord and the block's right sibling in *right, or -310.
int walkTree(blockCheck& c, int32_t offset, int32_t left, int32_t right, int depth, bool root,
             unsigned char* last, uint32_t* lastRecord, int32_t* rightOut) {
  if (depth >= index4depthMax || !mark(c, offset)) return damaged(c.file, c.name, 96701);
  unsigned char block[index4blockSize];
  if (file4read(&c.file->file, offset, block, index4blockSize) != index4blockSize)
    return damaged(c.file, c.name, 96702);
  index4node node;
  index4nodeDecode(block, &node);
  if ((left != any && node.left != left) || (right != any && node.right != right) ||
      ((node.attribute & index4attrRoot) != 0) != root)
    return damaged(c.file, c.name, 96703);
  *rightOut = node.right;
  const int kl = c.keyLength;
  if (index4nodeIsLeaf(node)) {
    index4leaf leaf;
    if (!index4leafCheck(block, kl, &leaf) || (leaf.count == 0 && !root)) return damaged(c.file, c.name, 96704);
    int stored = index4blockSize;
    for (int i = 0; i < leaf.count; i++) {
      const index4entry e = index4leafDecode(block, leaf, i, kl, c.pad, last, &stored);
      if (c.trailingChecked && e.trailing != trailingOf(last, kl, c.pad)) return damaged(c.file, c.name, 96705);
      *lastRecord = e.record;
    }
    return 0;
  }
  if (!index4interiorCheck(block, kl) || node.count == 0) return damaged(c.file, c.name, 96706);
  int32_t childLeft = node.left == index4noSibling ? index4noSibling : any;
  int32_t expected = index4interiorChild(block, kl, 0);
  for (int i = 0; i < node.count; i++) {
    const int32_t child = index4interiorChild(block, kl, i);
    if (child != expected) return damaged(c.file, c.name, 96707);
    const bool lastChild = i == node.count - 1;
    const int32_t childRight = lastChild && node.right == index4noSibling ? index4noSibling : any;
    int32_t next = 0;
    const int rc = walkTree(c, child, childLeft, childRight, depth + 1, false, last, lastRecord, &next);
    if (rc != 0) return rc;
    if (std::memcmp(last, index4interiorKey(block, kl, i), static_cast<size_t>(kl)) != 0 ||
        *lastRecord != index4interiorRecord(block, kl, i))
      return damaged(c.file, c.name, 96708);
    childLeft = child;
    expected = next;
  }
  return 0;
}

// Marks the two header blocks at offset and walks the tree of the header's root.
int checkTag(blockCheck& c, int32_t headerOffset) {
  if (!mark(c, headerOffset) || !mark(c, headerOffset + index4blockSize)) return damaged(c.file, c.name, 96710);
  unsigned char block[index4blockSize];
  if (file4read(&c.file->file, headerOffset, block, index4blockSize) != index4blockSize)
    return damaged(c.file, c.name, 96711);
  index4header h;
  index4headerDecode(block, &h);
  if (h.keyLength != c.keyLength) return damaged(c.file, c.name, 96712);
  unsigned char last[index4keyLengthMax];
  uint32_t record = 0;
  int32_t right = 0;
  return walkTree(c, h.root, index4noSibling, index4noSibling, 0, true, last, &record, &right);
}

int checkBlocks(index4file* file) {
  engine4* engine = file->engine;
  const int32_t size = file4size(&file->file);
  if (size < 0) return size;
  bitflags4 seen{};
  const int32_t blocks = size / index4blockSize;
  int rc = bitflags4init(&seen, engine, blocks);
  if (rc != 0) return rc;
  blockCheck c{file, &seen, blocks, 10, '\0', false, ""};
  unsigned char head[index4blockSize];
  if (file4read(&file->file, 0, head, index4blockSize) != index4blockSize) rc = damaged(file, "", 96720);
  index4header h{};
  if (rc == 0) index4headerDecode(head, &h);
  // The free list.
  for (int32_t link = h.freeHead, steps = 0; rc == 0 && link != 0 && link != size; steps++) {
    unsigned char bytes[4];
    if (steps > blocks || !mark(c, link) || file4read(&file->file, link, bytes, 4) != 4) {
      rc = damaged(file, "", 96721);
      break;
    }
    link = static_cast<int32_t>(byte4le32(bytes));
  }
  const bool compound = (h.options & index4optCompound) != 0;
  if (rc == 0 && compound) rc = checkTag(c, 0);
  for (chain4node* n = chain4first(file->tags); rc == 0 && n != nullptr; n = chain4next(file->tags, n)) {
    auto* tag = reinterpret_cast<indexTag4*>(n);
    c.keyLength = tag->keyLength;
    c.pad = tag->pad;
    c.trailingChecked = true;
    c.name = tag->name;
    rc = checkTag(c, tag->headerOffset);
  }
  if (rc == 0 && bitflags4allSet(&seen, 0, blocks - 1) != 1) rc = damaged(file, "", 96722);
  bitflags4free(&seen);
  return rc;
}

// The tag's entries against the records: 0 or -310.
int checkContent(table4* table, indexTag4* tag, int32_t records) {
  engine4* engine = table->engine;
  index4file* file = tag->file;
  int rc = expression4bind(tag->expression, table);
  if (rc == 0 && tag->filter != nullptr) rc = expression4bind(tag->filter, table);
  if (rc != 0) return rc;
  bitflags4 seen{};
  rc = bitflags4init(&seen, engine, records + 1);
  if (rc != 0) return rc;
  const int kl = tag->keyLength;
  const bool unique = (tag->header.options & (index4optUnique | index4optCandidate)) != 0;
  const bool candidate = (tag->header.options & index4optCandidate) != 0;
  unsigned char previous[index4keyLengthMax];
  uint32_t previousRecord = 0;
  bool hasPrevious = false;
  int step = index4physicalTop(tag);
  if (step == 3) step = 0;
  while (rc == 0 && step >= 0 && indexTag4eof(tag) == 0) {
    const unsigned char* stored = indexTag4key(tag);
    const int32_t record = indexTag4recno(tag);
    if (stored == nullptr || record < 1 || record > records || bitflags4test(&seen, record) != 0) {
      rc = damaged(file, tag->name, 96730);
      break;
    }
    bitflags4set(&seen, record);
    std::memcpy(tag->compared, stored, static_cast<size_t>(kl));
    if (hasPrevious) {
      const int order = indexTag4compare(tag, previous, tag->compared, kl);
      const bool equal = std::memcmp(previous, tag->compared, static_cast<size_t>(kl)) == 0;
      if (order > 0 || (equal && (unique || previousRecord >= static_cast<uint32_t>(record)))) {
        rc = damaged(file, tag->name, 96731);
        break;
      }
    }
    std::memcpy(previous, tag->compared, static_cast<size_t>(kl));
    previousRecord = static_cast<uint32_t>(record);
    hasPrevious = true;
    if (table4readRecord(table, record, table->record) != 0) {
      rc = damaged(file, tag->name, 96732);
      break;
    }
    table->recordNumber = record;
    const char* key = nullptr;
    const int length = indexTag4keyFromRecord(tag, &key);
    if (length < 0) {
      rc = length;
      break;
    }
    if (length != kl || std::memcmp(key, previous, static_cast<size_t>(kl)) != 0) {
      rc = damaged(file, tag->name, 96733);
      break;
    }
    step = index4physicalSkip(tag, 1);
    if (step == 0) break;
  }
  if (rc == 0 && step < 0) rc = step;
  // Every record whose filter holds has its key, but for a duplicate left
  // out of a unique tag or a null key left out of a candidate tag.
  for (int32_t r = 1; rc == 0 && r <= records; r++) {
    if (table4readRecord(table, r, table->record) != 0) {
      rc = damaged(file, tag->name, 96734);
      break;
    }
    table->recordNumber = r;
    bool wanted = true;
    if (tag->filter != nullptr) {
      const int holds = expression4true(tag->filter);
      if (holds < 0) {
        rc = engine->lastError < 0 ? engine->lastError : holds;
        break;
      }
      wanted = holds == 1;
    }
    const bool present = bitflags4test(&seen, r) != 0;
    if (present && !wanted) rc = damaged(file, tag->name, 96735);
    if (rc != 0 || present || !wanted) continue;
    bool excused = false;
    if (unique) {
      const char* key = nullptr;
      const int length = indexTag4keyFromRecord(tag, &key);
      if (length < 0) {
        rc = length;
        break;
      }
      std::memcpy(tag->compared, key, static_cast<size_t>(kl));
      excused = (candidate && expression4nullable(tag->expression, 1) != 0) ||
                indexTag4seekRecord(tag, tag->compared, 0, false) == 1;
    }
    if (!excused) rc = damaged(file, tag->name, 96736);
  }
  bitflags4free(&seen);
  indexTag4release(tag);
  return rc;
}

}  // namespace

int index4check(index4* index) {
  int rc = index4workBegin(index, 96740);
  if (rc != 0) return rc;
  table4* table = index->table;
  engine4* engine = table->engine;
  index4file* file = index->file;
  // The blocks and headers maintenance holds back are checked as written.
  rc = index4writeBack(file);
  if (rc != 0) return rc;
  // A file marked for a rebuild is damaged as far as anyone knows.
  if (index4markSet(file)) return engine4reportTexts(engine, e4index, 96742, file->file.name);
  index4cacheDrop(file);
  rc = checkBlocks(file);
  const int32_t records = table4recCount(table);
  if (rc == 0 && records < 0) rc = engine4reportTexts(engine, e4read, 96741, table->alias);
  // The position of the table comes back whatever the check finds.
  const int32_t position = table->recordNumber;
  for (chain4node* n = chain4first(file->tags); rc == 0 && n != nullptr; n = chain4next(file->tags, n))
    rc = checkContent(table, reinterpret_cast<indexTag4*>(n), records);
  const int restored = index4recordRestore(table, position, records);
  return rc != 0 ? rc : restored;
}

int index4checkTable(table4* table) {
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 96750);
  if (engine4errorHeld(table->engine)) return e4errorHeld;
  for (chain4node* n = chain4first(table->indexes); n != nullptr; n = chain4next(table->indexes, n)) {
    const int rc = index4check(reinterpret_cast<index4*>(n));
    if (rc != 0) return rc;
  }
  return 0;
}

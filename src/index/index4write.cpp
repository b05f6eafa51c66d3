// Bottom-up tree writing for index4writeFile.
#include "index/index4write.h"

#include <algorithm>
#include <cstring>

#include "engine/engine4.h"
#include "file/file4.h"
#include "index/index4format.h"
#include "support/byte4.h"
#include "support/mem4.h"

namespace {

// One level of the tree being built: the block being filled and the one
// finished before it (written once the next block's offset is known).
struct level {
  unsigned char current[index4blockSize];
  unsigned char previous[index4blockSize];
  int32_t currentOffset;
  int32_t previousOffset;   // 0: none held
  bool started;
  index4leafWriter leaf;    // level 0 only
  unsigned char lastKey[index4keyLengthMax];
  uint32_t lastRecord;
};

// Tree blocks are gathered in a window of consecutive offsets and written
// together: leaves come in ascending order, and the interior blocks that
// fall behind the window are written alone.
constexpr int32_t windowBlocks = 128;
// Every time this many bytes more were written, the system is asked to
// start writing them to the disk, so that the commit that makes the file
// safe before it replaces the old one finds most of it written.
constexpr int32_t writebackStep = 1024 * 1024;

struct window {
  unsigned char blocks[windowBlocks][index4blockSize];
  bool held[windowBlocks];
  int32_t base;             // offset of the first block, -1 when empty
};

struct builder {
  file4* file;
  window* pending;          // blocks not yet written
  int32_t end;
  int32_t keyLength;
  unsigned char pad;
  index4widths widths;
  level* levels;            // index4depthMax entries
  int depth;                // levels started
  uint32_t version;         // version counter of the directory header
  bool whole;               // every header and tree was written
  int32_t writebackFrom;    // start of the bytes not yet handed to writeback
};

constexpr int depthMax = 32;

int32_t allocate(builder& b) {
  const int32_t at = b.end;
  b.end += index4blockSize;
  return at;
}

// Writes the window's blocks, each run of neighbours at once, and empties
// it.
int flushWindow(builder& b) {
  window& w = *b.pending;
  int rc = 0;
  for (int32_t i = 0; i < windowBlocks;) {
    if (!w.held[i]) {
      i++;
      continue;
    }
    int32_t j = i;
    while (j < windowBlocks && w.held[j]) w.held[j++] = false;
    if (rc == 0)
      rc = file4store(b.file, w.base + i * index4blockSize, w.blocks[i], (j - i) * index4blockSize);
    i = j;
  }
  w.base = -1;
  if (rc == 0 && b.end - b.writebackFrom >= writebackStep) {
    file4startWriteback(b.file, b.writebackFrom, b.end - b.writebackFrom);
    b.writebackFrom = b.end;
  }
  return rc;
}

// Forgets the window's blocks (a tree that stopped is written again).
void dropWindow(builder& b) {
  std::memset(b.pending->held, 0, sizeof b.pending->held);
  b.pending->base = -1;
}

int store(builder& b, int32_t offset, const unsigned char* block) {
  window& w = *b.pending;
  if (w.base >= 0 && offset < w.base) return file4store(b.file, offset, block, index4blockSize);
  if (w.base < 0 || (offset - w.base) / index4blockSize >= windowBlocks) {
    const int rc = w.base >= 0 ? flushWindow(b) : 0;
    if (rc != 0) return rc;
    w.base = offset;
  }
  const int32_t slot = (offset - w.base) / index4blockSize;
  std::memcpy(w.blocks[slot], block, index4blockSize);
  w.held[slot] = true;
  return 0;
}

int addEntry(builder& b, int lv, const unsigned char* key, uint32_t record, int32_t child);

// The last key added to the level's current block.
const unsigned char* lastKeyOf(const level& l, int lv) { return lv == 0 ? l.leaf.previous : l.lastKey; }

// Starts a new block at level lv; the block finished before goes out with
// its right link.
int startBlock(builder& b, int lv) {
  level& l = b.levels[lv];
  const int32_t offset = allocate(b);
  if (l.started) {
    // The block being filled is finished: link it, pass its last key up.
    if (l.previousOffset != 0) {
      byte4putLe32(l.previous + 8, static_cast<uint32_t>(l.currentOffset));
      const int rc = store(b, l.previousOffset, l.previous);
      if (rc != 0) return rc;
    }
    byte4putLe32(l.current + 8, static_cast<uint32_t>(offset));
    std::memcpy(l.previous, l.current, index4blockSize);
    l.previousOffset = l.currentOffset;
    const int rc = addEntry(b, lv + 1, lastKeyOf(l, lv), l.lastRecord, l.currentOffset);
    if (rc != 0) return rc;
  }
  if (lv == 0)
    index4leafWriterStart(&l.leaf, l.current, b.widths, b.keyLength, b.pad);
  else
    index4interiorStart(l.current);
  byte4putLe32(l.current + 4, static_cast<uint32_t>(l.started ? l.currentOffset : index4noSibling));
  l.currentOffset = offset;
  l.started = true;
  if (lv + 1 > b.depth) b.depth = lv + 1;
  return 0;
}

int addEntry(builder& b, int lv, const unsigned char* key, uint32_t record, int32_t child) {
  if (lv >= depthMax) return e4parm;
  level& l = b.levels[lv];
  if (!l.started) {
    const int rc = startBlock(b, lv);
    if (rc != 0) return rc;
  }
  bool added = lv == 0 ? index4leafWriterAdd(&l.leaf, key, record)
                       : index4interiorAdd(l.current, b.keyLength, key, record, child);
  if (!added) {
    const int rc = startBlock(b, lv);
    if (rc != 0) return rc;
    added = lv == 0 ? index4leafWriterAdd(&l.leaf, key, record)
                    : index4interiorAdd(l.current, b.keyLength, key, record, child);
    if (!added) return e4parm;
  }
  // A leaf's last key is its writer's previous key.
  if (lv > 0) std::memcpy(l.lastKey, key, static_cast<size_t>(b.keyLength));
  l.lastRecord = record;
  return 0;
}

// Writes out every level; the top level's single block is the root.
// The root's offset, or a negative code.
int32_t finishTree(builder& b) {
  if (b.depth == 0) {
    const int rc = startBlock(b, 0);
    if (rc != 0) return rc;
  }
  for (int lv = 0; lv < b.depth; lv++) {
    level& l = b.levels[lv];
    if (l.previousOffset != 0) {
      const int rc = store(b, l.previousOffset, l.previous);
      if (rc != 0) return rc;
    }
    const bool top = lv == b.depth - 1;
    if (!top) {
      const int rc = addEntry(b, lv + 1, lastKeyOf(l, lv), l.lastRecord, l.currentOffset);
      if (rc != 0) return rc;
    }
    uint16_t attribute = lv == 0 ? index4attrLeaf : 0;
    if (top) attribute |= index4attrRoot;
    byte4putLe16(l.current, attribute);
    byte4putLe32(l.current + 8, static_cast<uint32_t>(index4noSibling));
    int rc = store(b, l.currentOffset, l.current);
    if (rc == 0 && top) rc = flushWindow(b);
    if (rc != 0) return rc;
    if (top) return l.currentOffset;
  }
  return e4parm;
}

int writeHeader(builder& b, int32_t at, const index4header& h, const char* expression, const char* filter) {
  unsigned char blocks[index4headerSize] = {};
  index4headerEncode(h, blocks);
  const size_t e = std::strlen(expression) + 1;
  std::memcpy(blocks + index4blockSize, expression, e);
  if (filter != nullptr) std::memcpy(blocks + index4blockSize + e, filter, std::strlen(filter) + 1);
  return file4store(b.file, at, blocks, index4headerSize);
}

// Writes one tree from next: the root offset, or what stopped the keys
// (a negative code or a positive condition) with *stopped set.
int32_t writeTree(builder& b, int (*next)(void*, unsigned char*, uint32_t*), void* context, bool* stopped) {
  unsigned char key[index4keyLengthMax];
  uint32_t record = 0;
  for (;;) {
    const int got = next(context, key, &record);
    if (got == 0) break;
    if (got != 1) {
      dropWindow(b);
      *stopped = true;
      return got;
    }
    const int rc = addEntry(b, 0, key, record, 0);
    if (rc != 0) {
      dropWindow(b);
      *stopped = true;
      return rc;
    }
  }
  const int32_t root = finishTree(b);
  if (root < 0) dropWindow(b);
  return root;
}

void resetLevels(builder& b) {
  std::memset(b.levels, 0, sizeof(level) * depthMax);
  b.depth = 0;
}

int noKeys(void*, unsigned char*, uint32_t*) { return 0; }

struct directoryEntries {
  const index4tagSource* tags;
  const int* order;
  int count;
  int at;
};

int nextDirectoryEntry(void* context, unsigned char* key, uint32_t* record) {
  auto* d = static_cast<directoryEntries*>(context);
  if (d->at >= d->count) return 0;
  const int i = d->order[d->at];
  std::memset(key, ' ', 10);
  const char* name = d->tags[i].name;
  for (int c = 0; c < 10 && name[c] != '\0'; c++)
    key[c] = static_cast<unsigned char>(name[c] >= 'a' && name[c] <= 'z' ? name[c] - 'a' + 'A' : name[c]);
  *record = static_cast<uint32_t>(index4tagHeaderOffset(i));
  d->at++;
  return 1;
}

void startTag(builder& b, const index4tagSource& t) {
  b.keyLength = t.keyLength;
  b.pad = t.pad;
  b.widths = index4widthsChoose(t.keyLength, t.recordCount);
  resetLevels(b);
}

// The directory header at 0, the tag headers after it in the order given,
// then the directory tree and each tag's tree. A tag whose keys stop with
// an error or a condition gets an empty tree, and so does every tag after
// it, so that the file stays consistent; the first such result is answered.
int writeAll(builder& b, const index4tagSource* tags, int count, bool* whole) {
  int order[index4tagsMax];
  for (int i = 0; i < count; i++) order[i] = i;
  std::sort(order, order + count, [&](int x, int y) { return std::strcmp(tags[x].name, tags[y].name) < 0; });
  b.end = index4tagHeaderOffset(count);
  directoryEntries d{tags, order, count, 0};
  b.keyLength = 10;
  b.pad = ' ';
  b.widths = index4widthsChoose(10, index4tagHeaderOffset(count));
  resetLevels(b);
  bool stopped = false;
  const int32_t directoryRoot = writeTree(b, nextDirectoryEntry, &d, &stopped);
  if (directoryRoot < 0 || stopped) return directoryRoot < 0 ? directoryRoot : e4parm;
  int result = 0;
  engine4* engine = b.file->engine;
  int held = 0;
  for (int i = 0; i < count; i++) {
    const index4tagSource& t = tags[i];
    const int32_t treeStart = b.end;
    int32_t root = 0;
    if (result == 0) {
      startTag(b, t);
      stopped = false;
      root = writeTree(b, t.next, t.context, &stopped);
      if (stopped) result = root;
      else if (root < 0) return root;
    }
    if (result != 0) {
      // The error is set aside while the rest of the file is written.
      if (held == 0) held = index4errorSetAside(engine);
      b.end = treeStart;
      startTag(b, t);
      root = writeTree(b, noKeys, nullptr, &stopped);
      if (root < 0) return root;
    }
    index4header h{};
    h.root = root;
    h.keyLength = static_cast<uint16_t>(t.keyLength);
    h.options = static_cast<uint8_t>(index4optCompact | index4optCompound | t.options | (t.filter ? index4optFilter : 0));
    h.signature = 1;
    std::strncpy(h.collation, t.collation != nullptr ? t.collation : "", 7);
    h.descending = t.descending ? 1 : 0;
    h.expressionLength = static_cast<uint16_t>(std::strlen(t.expression) + 1);
    h.filterLength = static_cast<uint16_t>(t.filter != nullptr ? std::strlen(t.filter) + 1 : 1);
    const int rc = writeHeader(b, index4tagHeaderOffset(i), h, t.expression, t.filter);
    if (rc != 0) return rc;
  }
  index4header h{};
  h.root = directoryRoot;
  h.version = b.version;
  h.keyLength = 10;
  h.options = index4optCompact | index4optCompound | index4optDirectory;
  h.signature = 1;
  h.expressionLength = 1;
  h.filterLength = 1;
  const int rc = writeHeader(b, 0, h, "", nullptr);
  index4errorRestore(engine, held);
  *whole = rc == 0;
  return rc != 0 ? rc : result;
}

int checkSources(engine4* engine, const index4tagSource* tags, int count) {
  if (tags == nullptr && count != 0) return engine4report(engine, e4parmNull, 96401);
  if (count < 0 || count > index4tagsMax) return engine4report(engine, e4parm, 96402);
  for (int i = 0; i < count; i++) {
    if (tags[i].expression == nullptr || tags[i].name == nullptr || tags[i].next == nullptr ||
        tags[i].keyLength < 1 || tags[i].keyLength > index4keyLengthMax)
      return engine4report(engine, e4parm, 96403);
    if (std::strlen(tags[i].expression) >= 255 || (tags[i].filter != nullptr && std::strlen(tags[i].filter) >= 255))
      return engine4reportTexts(engine, e4tagInfo, 96404, tags[i].name);
  }
  return 0;
}

}  // namespace

int index4errorSetAside(engine4* engine) {
  const int held = engine->lastError < 0 ? engine->lastError : 0;
  if (held < 0) engine->lastError = 0;
  return held;
}

void index4errorRestore(engine4* engine, int held) {
  if (held < 0) engine->lastError = held;
}

int index4writeTo(engine4* engine, file4* file, const index4tagSource* tags, int count, uint32_t version,
                  bool* whole) {
  if (whole != nullptr) *whole = false;
  if (engine == nullptr || file == nullptr) return engine4report(engine, e4parmNull, 96406);
  int rc = checkSources(engine, tags, count);
  if (rc != 0) return rc;
  builder b{};
  b.file = file;
  b.version = version;
  // The levels and the window in one allocation.
  void* memory = mem4alloc(engine, sizeof(level) * depthMax + sizeof(window));
  if (memory == nullptr) return engine4report(engine, e4memory, 96405);
  b.levels = static_cast<level*>(memory);
  b.pending = reinterpret_cast<window*>(b.levels + depthMax);
  b.pending->base = -1;
  rc = writeAll(b, tags, count, &b.whole);
  mem4free(b.levels);
  if (!b.whole) return rc;
  const int held = index4errorSetAside(engine);
  const int sized = file4resize(file, b.end);
  index4errorRestore(engine, held);
  if (sized != 0) return sized < 0 ? sized : e4write;
  if (whole != nullptr) *whole = true;
  return rc;
}

int index4writeFile(engine4* engine, const char* path, const index4tagSource* tags, int count) {
  if (engine == nullptr || path == nullptr || tags == nullptr) return engine4report(engine, e4parmNull, 96401);
  int rc = checkSources(engine, tags, count);
  if (rc != 0) return rc;
  file4 file;
  file4options replacing = file4optionsFrom(*engine);
  replacing.keepExisting = false;
  rc = file4createPath(&file, engine, path, true, replacing);
  if (rc != 0) return rc;
  rc = index4writeTo(engine, &file, tags, count, 0, nullptr);
  const int closed = file4release(&file);
  return rc != 0 ? rc : closed;
}

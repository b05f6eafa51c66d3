// Sorted output of a relation: the composite records the walk visits become
// rows of the record numbers of the tables the order needs, sorted by the
// sort key (equal keys in walk order) through the sorter and kept in a
// temporary row file that is deleted when closed, read back through a
// buffer of rows. Scan nodes that neither the sort key nor a kept node
// needs are left out of the rows and walked under each row.
#include <cstring>

#include "engine/engine4.h"
#include "engine/error4.h"
#include "expr/expr4.h"
#include "file/file4.h"
#include "relate/relate4.h"
#include "relate/relate4internal.h"
#include "support/mem4.h"
#include "table/table4.h"

namespace {

// A block of rows read back at once, with the records of its tables read
// ahead: as many rows as about 4 MB of row and records hold.
constexpr size_t blockBytes = 4 << 20;
constexpr int32_t blockRowsMin = 64;
constexpr int32_t blockRowsMax = 65536;

int32_t blockRowsFor(const relation4* relation) {
  size_t perRow = static_cast<size_t>(relation->rowWidth);
  for (int i = 0; i < relation->rowNodeCount; i++) perRow += table4recordLength(relation->rowNodes[i]->table);
  const size_t rows = blockBytes / perRow;
  return rows < blockRowsMin ? blockRowsMin : rows > blockRowsMax ? blockRowsMax : static_cast<int32_t>(rows);
}

// Reads the block of rows that holds row, placed ahead of it in the
// direction of travel (around it when it is no step from the current row),
// and has each table read its records of the block ahead: 0 or negative.
int loadBlock(relation4* relation, int32_t row) {
  const int32_t blockRows = relation->blockRows;
  int32_t first = row - blockRows / 2;
  // A little behind the row, so that stepping back and forth does not
  // reload the block each time.
  if (row == relation->currentRow + 1) first = row - blockRows / 8;
  if (row == relation->currentRow - 1) first = row - blockRows + 1 + blockRows / 8;
  if (first > relation->rowCount - blockRows + 1) first = relation->rowCount - blockRows + 1;
  if (first < 1) first = 1;
  int32_t rows = relation->rowCount - first + 1;
  if (rows > blockRows) rows = blockRows;
  const int32_t width = relation->rowWidth;
  int rc = file4readAll(&relation->rows, (first - 1) * width, relation->rowBuffer, rows * width);
  if (rc < 0) return rc;
  relation->rowBufferFirst = first;
  relation->rowBufferRows = rows;
  for (int i = 0; i < relation->rowNodeCount; i++) {
    for (int32_t k = 0; k < rows; k++)
      std::memcpy(&relation->blockRecords[k], relation->rowBuffer + static_cast<size_t>(k) * width + 4 * i, 4);
    rc = table4prefetch(relation->rowNodes[i]->table, relation->blockRecords, rows);
    if (rc < 0) return rc;
  }
  return 0;
}

int32_t positionOf(table4* table) {
  const int32_t record = table4recNo(table);
  return table4eof(table) || record < 1 ? 0 : record;
}

// Marks the nodes the rows keep, from node down with the mark inherited
// from above (exact: every exact node is kept): true when node is kept. A
// node is kept when the sort key reads its table, when it is exact under an
// exact mark, or when a node below it is kept; a scan node not kept stays
// unexpanded while the rows are built.
// (rowSlot holds each node's place in relation->nodes on entry.)
bool markNeeded(relate4* node, const bool* referenced, bool exactMark) {
  const bool read = referenced[node->rowSlot];
  const bool scan = node->type == relate4scan && node->master != nullptr;
  const bool below = read || (!scan && exactMark);
  bool anyKept = false;
  for (chain4node* n = chain4first(node->slaves); n != nullptr; n = chain4next(node->slaves, n))
    anyKept = markNeeded(reinterpret_cast<relate4*>(n), referenced, below) || anyKept;
  // The root is always kept: the rows order the master's records.
  const bool kept = read || (!scan && exactMark) || anyKept || node->master == nullptr;
  node->unexpanded = !kept && scan;
  node->rowSlot = kept ? 0 : -1;
  return kept;
}

bool keep(relate4* node) {
  if (node->rowSlot >= 0) return false;
  node->rowSlot = 0;
  node->unexpanded = false;
  return true;
}

// Decides the nodes of a row (relation->rowNodes, in the order the nodes
// were created) for the sort expression.
void chooseRowNodes(relation4* relation, const expression4* sort) {
  bool referenced[relate4nodeMax] = {};
  for (int i = 0; i < relation->nodeCount; i++) relation->nodes[i]->rowSlot = i;
  for (int i = 0; i < sort->itemCount; i++) {
    if (sort->items[i].column == nullptr) continue;
    const relate4* node = relation4nodeOf(relation, column4table(sort->items[i].column));
    if (node != nullptr) referenced[node->rowSlot] = true;
  }
  markNeeded(relation->root, referenced, true);
  // A kept node with a kept slave keeps all its slaves; so do the scan
  // nodes walked one after another with a kept one (with the nodes between
  // them and their owner), since the rows order their turns.
  for (bool changed = true; changed;) {
    changed = false;
    for (int i = 0; i < relation->nodeCount; i++) {
      relate4* node = relation->nodes[i];
      if (node->rowSlot < 0) continue;
      bool slaveKept = false;
      for (chain4node* n = chain4first(node->slaves); n != nullptr; n = chain4next(node->slaves, n))
        slaveKept = slaveKept || reinterpret_cast<relate4*>(n)->rowSlot >= 0;
      if (slaveKept)
        for (chain4node* n = chain4first(node->slaves); n != nullptr; n = chain4next(node->slaves, n))
          changed = keep(reinterpret_cast<relate4*>(n)) || changed;
      bool scanKept = false;
      for (int k = 0; k < node->scanCount; k++) scanKept = scanKept || node->scans[k]->rowSlot >= 0;
      if (scanKept)
        for (int k = 0; k < node->scanCount; k++)
          for (relate4* up = node->scans[k]; up != node; up = up->master) changed = keep(up) || changed;
    }
  }
  relation->rowNodeCount = 0;
  for (int i = 0; i < relation->nodeCount; i++) {
    relate4* node = relation->nodes[i];
    if (node->rowSlot < 0) continue;
    node->rowSlot = relation->rowNodeCount;
    relation->rowNodes[relation->rowNodeCount++] = node;
  }
}

// Walks the relation and gives every composite record the query accepts
// to the sorter: key, sequence number, row. Scan nodes left out of the rows
// do not advance, except while a rejected composite record is followed by
// the search for the next accepted one.
int addRows(relation4* relation, expression4* sort, int width, char* row) {
  int32_t sequence = 0;
  int rc = 0;
  relation->rowsRestricted = true;
  for (rc = relation4walkFirst(relation, 1);; rc = relation4walkNext(relation, 1)) {
    relation->rowsRestricted = true;
    if (rc == 0 && relation->query != nullptr) {
      const int verdict = query4evaluate(relation);
      if (verdict < 0) return verdict;
      if (verdict == 0) {
        relation->rowsRestricted = false;
        continue;
      }
    }
    if (rc == 0) rc = relation4relateAll(relation);
    if (rc != 0) return rc == r4eof ? 0 : rc;
    for (int i = 0; i < relation->rowNodeCount; i++) {
      const int32_t record = positionOf(relation->rowNodes[i]->table);
      std::memcpy(row + 4 * i, &record, 4);
    }
    const char* key = nullptr;
    const int length = expression4key(sort, nullptr, &key);
    if (length < 0) return length;
    if (length != width) return engine4report(relation->engine, e4result, 97301);
    rc = sorter4add(&relation->sorter, sequence++, key, row);
    if (rc < 0) return rc;
    relation->rowCount++;
  }
}

int writeRows(relation4* relation) {
  engine4* engine = relation->engine;
  int rc = file4tempMake(&relation->rows, engine, true);
  if (rc < 0) return rc;
  file4seqWriter writer{};
  rc = file4seqWriterInit(&writer, &relation->rows, 0, relation->rowBuffer,
                          relation->blockRows * relation->rowWidth);
  if (rc < 0) return rc;
  for (;;) {
    int32_t sequence = 0;
    const char* row = nullptr;
    rc = sorter4next(&relation->sorter, &sequence, nullptr, &row);
    if (rc < 0) return rc;
    if (rc == 1) break;
    rc = file4seqPut(&writer, row, relation->rowWidth);
    if (rc < 0) return rc;
  }
  return file4seqPutFlush(&writer);
}

}  // namespace

int sort4build(relation4* relation) {
  engine4* engine = relation->engine;
  expression4* sort = expression4parse(relation->root->table, relation->sortText, nullptr);
  if (sort == nullptr) return engine->lastError < 0 ? engine->lastError : -1;
  chooseRowNodes(relation, sort);
  relation->rowWidth = 4 * relation->rowNodeCount;
  relation->rowCount = 0;
  const int width = expression4keyLength(sort);
  int rc = width < 1 ? engine4report(engine, e4result, 97302) : 0;
  if (rc == 0) {
    relation->blockRows = blockRowsFor(relation);
    const size_t rows = static_cast<size_t>(relation->blockRows);
    relation->rowBuffer = static_cast<char*>(mem4allocReport(engine, rows * relation->rowWidth));
    relation->blockRecords = static_cast<int32_t*>(mem4allocReport(engine, rows * sizeof(int32_t)));
    if (relation->rowBuffer == nullptr || relation->blockRecords == nullptr) rc = e4memory;
  }
  if (rc == 0) {
    rc = sorter4begin(&relation->sorter, engine, width, relation->rowWidth);
    if (rc == e4memory) {
      // One more try once the failure is cleared (the sorter refuses to
      // start while the engine holds an error).
      engine4errorSet(*engine, 0);
      rc = sorter4begin(&relation->sorter, engine, width, relation->rowWidth);
    }
  }
  if (rc == 0) rc = addRows(relation, sort, width, relation->rowBuffer);
  relation->rowsRestricted = false;
  expression4free(sort);
  if (rc == 0) rc = sorter4finishInput(&relation->sorter);
  if (rc == 0) rc = writeRows(relation);
  sorter4release(&relation->sorter);
  if (rc < 0) {
    sort4release(relation);
    return rc;
  }
  relation->sorted = true;
  relation->rowBufferFirst = 0;
  relation->rowBufferRows = 0;
  relation->currentRow = 0;
  return 0;
}

int sort4go(relation4* relation, int32_t row) {
  if (row < 1) {
    relation->currentRow = 0;
    return r4bof;
  }
  if (row > relation->rowCount) {
    relation->currentRow = relation->rowCount + 1;
    const int rc = relate4blankSubtree(relation->root);
    return rc < 0 ? rc : r4eof;
  }
  const int32_t width = relation->rowWidth;
  if (row < relation->rowBufferFirst || row >= relation->rowBufferFirst + relation->rowBufferRows) {
    const int rc = loadBlock(relation, row);
    if (rc < 0) return rc;
  }
  const char* data = relation->rowBuffer + static_cast<size_t>(row - relation->rowBufferFirst) * width;
  for (int i = 0; i < relation->rowNodeCount; i++) {
    int32_t record = 0;
    std::memcpy(&record, data + 4 * i, 4);
    relate4* node = relation->rowNodes[i];
    const int rc = record == 0 ? table4goEnd(node->table) : table4go(node->table, record);
    if (rc < 0) return rc;
    node->related = true;
  }
  relation->currentRow = row;
  return 0;
}

void sort4release(relation4* relation) {
  sorter4release(&relation->sorter);
  // The records read ahead for the rows' blocks.
  if (relation->sorted)
    for (int i = 0; i < relation->rowNodeCount; i++) table4prefetch(relation->rowNodes[i]->table, nullptr, 0);
  if (file4isOpen(&relation->rows)) file4release(&relation->rows);
  relation->rows = file4{};
  mem4free(relation->rowBuffer);
  relation->rowBuffer = nullptr;
  mem4free(relation->blockRecords);
  relation->blockRecords = nullptr;
  relation->sorted = false;
  relation->rowsRestricted = false;
  for (int i = 0; i < relation->nodeCount; i++) {
    relation->nodes[i]->rowSlot = -1;
    relation->nodes[i]->unexpanded = false;
  }
  relation->rowNodeCount = 0;
  relation->rowCount = 0;
  relation->currentRow = 0;
  relation->rowBufferRows = 0;
}

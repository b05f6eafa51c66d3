// Sorted output of a relation: every composite record the walk visits
// becomes a row of the record numbers of the relation's tables, sorted by
// the sort key (equal keys in walk order) through the sorter and kept in a
// temporary row file that is deleted when closed, read back through a
// buffer of rows.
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

constexpr int32_t bufferRows = 4096;

int32_t positionOf(table4* table) {
  const int32_t record = table4recNo(table);
  return table4eof(table) || record < 1 ? 0 : record;
}

int addRows(relation4* relation, expression4* sort, int width, char* row) {
  int32_t sequence = 0;
  int rc = 0;
  for (rc = relation4walkFirst(relation, 1);; rc = relation4walkNext(relation, 1)) {
    if (rc == 0 && relation->query != nullptr) {
      const int verdict = query4evaluate(relation);
      if (verdict < 0) return verdict;
      if (verdict == 0) continue;
    }
    if (rc == 0) rc = relation4relateAll(relation);
    if (rc != 0) return rc == r4eof ? 0 : rc;
    for (int i = 0; i < relation->nodeCount; i++) {
      const int32_t record = positionOf(relation->nodes[i]->table);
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
                          bufferRows * relation->rowWidth);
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
  relation->rowWidth = 4 * relation->nodeCount;
  relation->rowCount = 0;
  const int width = expression4keyLength(sort);
  int rc = width < 1 ? engine4report(engine, e4result, 97302) : 0;
  if (rc == 0) {
    relation->rowBuffer = static_cast<char*>(mem4allocReport(engine, static_cast<size_t>(bufferRows) * relation->rowWidth));
    if (relation->rowBuffer == nullptr) rc = e4memory;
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
    // The block of rows around the one wanted, so that walks both ways read
    // the file in large pieces.
    int32_t first = row - bufferRows / 2;
    if (first < 1) first = 1;
    int32_t rows = relation->rowCount - first + 1;
    if (rows > bufferRows) rows = bufferRows;
    const int rc = file4readAll(&relation->rows, (first - 1) * width, relation->rowBuffer, rows * width);
    if (rc < 0) return rc;
    relation->rowBufferFirst = first;
    relation->rowBufferRows = rows;
  }
  const char* data = relation->rowBuffer + static_cast<size_t>(row - relation->rowBufferFirst) * width;
  for (int i = 0; i < relation->nodeCount; i++) {
    int32_t record = 0;
    std::memcpy(&record, data + 4 * i, 4);
    relate4* node = relation->nodes[i];
    const int rc = record == 0 ? table4goEnd(node->table) : table4go(node->table, record);
    if (rc < 0) return rc;
    node->related = true;
  }
  relation->currentRow = row;
  return 0;
}

void sort4release(relation4* relation) {
  sorter4release(&relation->sorter);
  if (file4isOpen(&relation->rows)) file4release(&relation->rows);
  relation->rows = file4{};
  mem4free(relation->rowBuffer);
  relation->rowBuffer = nullptr;
  relation->sorted = false;
  relation->rowCount = 0;
  relation->currentRow = 0;
  relation->rowBufferRows = 0;
}

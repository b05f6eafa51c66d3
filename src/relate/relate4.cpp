#include "relate/relate4.h"

#include <cstring>
#include <new>

#include "engine/engine4.h"
#include "engine/error4.h"
#include "expr/expr4.h"
#include "index/index4.h"
#include "relate/relate4internal.h"
#include "support/mem4.h"
#include "table/table4.h"

namespace {

relate4* nodeMake(relation4* relation, table4* table) {
  auto* node = static_cast<relate4*>(mem4allocReport(relation->engine, sizeof(relate4)));
  if (node == nullptr) return nullptr;
  node->type = relate4exact;
  node->missingAction = relate4blank;
  node->relation = relation;
  node->engine = relation->engine;
  node->table = table;
  node->active = -1;
  node->rowSlot = -1;
  return node;
}

void nodeFree(relate4* node) {
  expression4free(node->masterExpression);
  mem4free(node->scanKey);
  mem4free(node);
}

// The nearest scan nodes below node, reached through exact nodes, in tree
// order; sets the lazy marks of the exact nodes on the way. True when a
// scan node lies below.
bool collectScans(relate4* owner, relate4* node) {
  bool anyScan = false;
  for (chain4node* n = chain4first(node->slaves); n != nullptr; n = chain4next(node->slaves, n)) {
    auto* slave = reinterpret_cast<relate4*>(n);
    if (slave->type == relate4scan) {
      owner->scans[owner->scanCount++] = slave;
      slave->scanCount = 0;
      collectScans(slave, slave);
      slave->lazy = false;
      anyScan = true;
    } else {
      const bool below = collectScans(owner, slave);
      slave->lazy = !below;
      anyScan = anyScan || below;
    }
  }
  return anyScan;
}

// Looks node up from its master's record: 1 on a matching record, 0 at the
// end position (no match; the nodes below are blank too), or negative.
int lookup(relate4* node, int dir) {
  node->related = true;
  table4* master = node->master->table;
  if (table4eof(master) || table4recNo(master) < 1) return relate4blankSubtree(node) < 0 ? -1 : 0;
  indexTag4* tag = node->tag;
  table4tagSelect(node->table, tag);
  const char* key = nullptr;
  int length = expression4key(node->masterExpression, tag, &key);
  if (length < 0) return length;
  if (length > node->keyLength) length = node->keyLength;
  if (node->type == relate4scan) {
    if (node->scanKeyCapacity < length) {
      char* grown = reinterpret_cast<char*>(node->scanKey);
      if (mem4grow(node->engine, &grown, static_cast<size_t>(node->scanKeyCapacity), static_cast<size_t>(length)) != 0)
        return engine4report(node->engine, e4memory, 97101);
      node->scanKey = reinterpret_cast<unsigned char*>(grown);
      node->scanKeyCapacity = length;
    }
    std::memcpy(node->scanKey, key, static_cast<size_t>(length));
    node->scanKeyLength = length;
  }
  // Another program may have changed a shared index since it was last read.
  int rc = index4refresh(tag->file);
  if (rc < 0) return rc;
  rc = indexTag4seek(tag, reinterpret_cast<const unsigned char*>(key), length);
  if (rc < 0) return rc;
  int32_t record = rc == 0 ? indexTag4recno(tag) : 0;
  if (record > 0 && dir < 0 && node->type == relate4scan) {
    // Backward: the last matching record.
    for (;;) {
      const int32_t moved = indexTag4skip(tag, 1);
      if (moved < 0) return moved;
      const unsigned char* stored = moved == 1 ? indexTag4key(tag) : nullptr;
      if (stored == nullptr || indexTag4compare(tag, stored, node->scanKey, node->scanKeyLength) != 0) break;
      record = indexTag4recno(tag);
    }
  }
  if (record > 0) {
    rc = table4go(node->table, record);
    if (rc < 0) return rc;
    if (rc == 0) return 1;
  }
  return relate4blankSubtree(node) < 0 ? -1 : 0;
}

// Moves a scan node to its next (previous) record with the key it was
// looked up with: 1, 0 when there is none, or negative.
int scanAdvance(relate4* node, int dir) {
  table4* table = node->table;
  if (table4eof(table) || table4recNo(table) < 1) return 0;
  table4tagSelect(table, node->tag);
  int rc = table4skip(table, dir);
  if (rc < 0) return rc;
  if (rc != 0) return 0;
  const char* key = nullptr;
  const int length = indexTag4keyFromRecord(node->tag, &key);
  if (length < 0) return length;
  if (indexTag4compare(node->tag, reinterpret_cast<const unsigned char*>(key), node->scanKey,
                       node->scanKeyLength) != 0)
    return 0;
  node->related = true;
  return 1;
}

// Positions the subtree below node (its table positioned) on its first
// (last) composite record: 0 or negative.
int subtreeFirst(relate4* node, int dir);

// The exact nodes below node that lead to scan nodes, looked up in turn.
int relateExactPath(relate4* node, int dir) {
  for (chain4node* n = chain4first(node->slaves); n != nullptr; n = chain4next(node->slaves, n)) {
    auto* slave = reinterpret_cast<relate4*>(n);
    if (slave->type != relate4exact) continue;
    const bool fromRow = relate4fromRow(slave);
    if (slave->lazy && !fromRow) {
      slave->related = false;
      continue;
    }
    const int rc = fromRow ? 0 : lookup(slave, dir);
    if (rc < 0) return rc;
    const int below = relateExactPath(slave, dir);
    if (below < 0) return below;
  }
  return 0;
}

int subtreeFirst(relate4* node, int dir) {
  int rc = relateExactPath(node, dir);
  if (rc < 0) return rc;
  node->active = -1;
  bool found = false;
  for (int k = 0; k < node->scanCount; k++) {
    const int i = dir > 0 ? k : node->scanCount - 1 - k;
    relate4* scan = node->scans[i];
    if (found) {
      // Waits until the ones before it in the direction of travel are done:
      // before its first record going forward, at its end going backward.
      rc = dir > 0 ? relate4waitBeforeFirst(scan) : relate4blankSubtree(scan);
      if (rc < 0) return rc;
      continue;
    }
    rc = lookup(scan, dir);
    if (rc < 0) return rc;
    if (rc == 1) {
      found = true;
      node->active = i;
      rc = subtreeFirst(scan, dir);
      if (rc < 0) return rc;
    }
  }
  return 0;
}

// Advances the subtree below node to its next (previous) composite record:
// 1, 0 when it has none left, or negative.
int subtreeNext(relate4* node, int dir) {
  while (node->active >= 0 && node->active < node->scanCount) {
    relate4* scan = node->scans[node->active];
    // While the rows are built a scan node not kept in them counts as
    // exhausted, with the ones walked after it.
    if (node->relation->rowsRestricted && scan->unexpanded) return 0;
    int rc = subtreeNext(scan, dir);
    // A node kept in the rows moves by the next row.
    if (rc != 0 || relate4fromRow(scan)) return rc;
    rc = scanAdvance(scan, dir);
    if (rc < 0) return rc;
    if (rc == 1) {
      rc = subtreeFirst(scan, dir);
      return rc < 0 ? rc : 1;
    }
    if (relate4blankSubtree(scan) < 0) return -1;
    // The next scan node in the direction of travel takes over.
    for (int i = node->active + dir; i >= 0 && i < node->scanCount; i += dir) {
      relate4* next = node->scans[i];
      rc = lookup(next, dir);
      if (rc < 0) return rc;
      if (rc == 1) {
        node->active = i;
        rc = subtreeFirst(next, dir);
        return rc < 0 ? rc : 1;
      }
    }
    node->active = -1;
  }
  return 0;
}

// Moves the master from its current record to the nearest record of the
// bitmap in direction dir, the current one included: 0, 3, 4 or negative.
int masterSettle(relation4* relation, int dir) {
  table4* master = relation->root->table;
  if (!relation->hasBitmap || relation->optimisationFailed) return 0;
  const bitflags4* bitmap = &relation->bitmap;
  if (table4tagSelected(master) == nullptr) {
    const int32_t count = table4recCount(master);
    if (count < 0) return -1;
    const int32_t record = table4recNo(master);
    const int32_t distance = bitflags4distance(bitmap, record, dir);
    const int32_t target = record + dir * distance;
    if (target > count) return table4goEnd(master);
    if (target < 1) return r4bof;
    return target == record ? 0 : table4go(master, target);
  }
  while (!bitflags4contains(bitmap, table4recNo(master))) {
    const int rc = table4skip(master, dir);
    if (rc != 0) return rc;
  }
  return 0;
}

// Every table of the relation at its end position: 3, or negative.
int atEnd(relation4* relation) {
  const int rc = relate4blankSubtree(relation->root);
  return rc < 0 ? rc : r4eof;
}

int masterFirst(relation4* relation, int dir) {
  table4* master = relation->root->table;
  int rc = dir > 0 ? table4top(master) : table4bottom(master);
  if (rc == 0) rc = masterSettle(relation, dir);
  if (rc == r4eof || rc == r4bof) return atEnd(relation);
  return rc;
}

int masterNext(relation4* relation, int dir) {
  table4* master = relation->root->table;
  int rc = table4skip(master, dir);
  if (rc == 0) rc = masterSettle(relation, dir);
  if (rc == r4eof) return atEnd(relation);
  return rc;
}

// Under a row of sorted output, with the kept nodes positioned from it:
// puts the nodes below node that the rows do not keep on their first (last)
// composite record and notes which kept scan node steps: 0 or negative.
int rowSettle(relate4* node, int dir) {
  if (node->scanCount == 0) return 0;
  // The scan nodes walked one after another are all kept or none is.
  if (!relate4fromRow(node->scans[0])) return subtreeFirst(node, dir);
  int rc = relateExactPath(node, dir);
  if (rc < 0) return rc;
  node->active = -1;
  for (int i = 0; i < node->scanCount; i++) {
    relate4* scan = node->scans[i];
    if (!table4eof(scan->table) && table4recNo(scan->table) >= 1) node->active = i;
    rc = rowSettle(scan, dir);
    if (rc < 0) return rc;
  }
  return 0;
}

int sortedFirst(relation4* relation, int dir) {
  int rc = sort4go(relation, dir > 0 ? 1 : relation->rowCount);
  if (rc == 0) rc = rowSettle(relation->root, dir);
  if (rc == 0) relation4forgetLazy(relation);
  return rc;
}

int sortedNext(relation4* relation, int dir) {
  int rc = subtreeNext(relation->root, dir);
  if (rc < 0) return rc;
  if (rc == 0) {
    rc = sort4go(relation, relation->currentRow + dir);
    if (rc == 0) rc = rowSettle(relation->root, dir);
    if (rc != 0) return rc;
  }
  relation4forgetLazy(relation);
  return 0;
}

}  // namespace

namespace {

// Puts node's table where move leaves it and every node below at its end
// position, all marked related: 0 or negative.
int parkSubtree(relate4* node, int (*move)(table4*)) {
  node->related = true;
  node->active = -1;
  const int rc = move(node->table);
  if (rc < 0) return rc;
  for (chain4node* n = chain4first(node->slaves); n != nullptr; n = chain4next(node->slaves, n)) {
    const int below = parkSubtree(reinterpret_cast<relate4*>(n), table4goEnd);
    if (below < 0) return below;
  }
  return 0;
}

}  // namespace

int relate4blankSubtree(relate4* node) { return parkSubtree(node, table4goEnd); }

int relate4waitBeforeFirst(relate4* node) { return parkSubtree(node, table4goBeforeFirst); }

int relate4ensure(relate4* node) {
  if (node->related || node->master == nullptr) return 0;
  const int rc = relate4ensure(node->master);
  if (rc < 0) return rc;
  const int found = lookup(node, 1);
  return found < 0 ? found : 0;
}

void relation4forgetLazy(relation4* relation) {
  for (int i = 0; i < relation->nodeCount; i++) {
    relate4* node = relation->nodes[i];
    if (node->lazy && !relate4fromRow(node)) node->related = false;
  }
}

int relation4relateAll(relation4* relation) {
  for (int i = 0; i < relation->nodeCount; i++) {
    const int rc = relate4ensure(relation->nodes[i]);
    if (rc < 0) return rc;
  }
  return 0;
}

bool relate4fromRow(const relate4* node) { return node->rowSlot >= 0 && node->relation->sorted; }

int relation4walkFirst(relation4* relation, int dir) {
  if (relation->sorted) return sortedFirst(relation, dir);
  const int rc = masterFirst(relation, dir);
  if (rc != 0) return rc;
  relation->root->related = true;
  const int below = subtreeFirst(relation->root, dir);
  relation4forgetLazy(relation);
  return below;
}

int relation4walkNext(relation4* relation, int dir) {
  if (relation->sorted) return sortedNext(relation, dir);
  relate4* root = relation->root;
  int rc = subtreeNext(root, dir);
  if (rc < 0) return rc;
  if (rc == 0) {
    rc = masterNext(relation, dir);
    if (rc != 0) return rc;
    rc = subtreeFirst(root, dir);
    if (rc < 0) return rc;
  }
  relation4forgetLazy(relation);
  return 0;
}

// --- Relation sets ---------------------------------------------------------------

relation4* relation4init(table4* table) {
  if (table == nullptr) return nullptr;
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return nullptr;
  void* memory = mem4allocReport(engine, sizeof(relation4));
  if (memory == nullptr) return nullptr;
  // The sorter and the row file start with their own defaults (no file).
  auto* relation = new (memory) relation4{};
  relation->engine = engine;
  relation->optimise = true;
  relate4* root = nodeMake(relation, table);
  if (root == nullptr) {
    mem4free(relation);
    return nullptr;
  }
  relation->root = root;
  relation->nodes[relation->nodeCount++] = root;
  return relation;
}

int relation4free(relation4* relation, bool closeTables) {
  if (relation == nullptr) return 0;
  relation4reset(relation);
  mem4free(relation->queryText);
  mem4free(relation->sortText);
  int result = 0;
  for (int i = relation->nodeCount - 1; i >= 0; i--) {
    relate4* node = relation->nodes[i];
    if (closeTables && table4close(node->table) < 0) result = -1;
    nodeFree(node);
  }
  mem4free(relation);
  return result;
}

namespace {

int replaceText(relation4* relation, char** slot, const char* text) {
  mem4free(*slot);
  *slot = nullptr;
  relation4reset(relation);
  if (text == nullptr || text[0] == '\0') return 0;
  const size_t length = std::strlen(text);
  *slot = static_cast<char*>(mem4allocReport(relation->engine, length + 1));
  if (*slot == nullptr) return e4memory;
  std::memcpy(*slot, text, length);
  return 0;
}

}  // namespace

int relation4querySet(relation4* relation, const char* text) {
  if (relation == nullptr) return engine4report(nullptr, e4parmNull, 97102);
  return replaceText(relation, &relation->queryText, text);
}

int relation4sortSet(relation4* relation, const char* text) {
  if (relation == nullptr) return engine4report(nullptr, e4parmNull, 97103);
  return replaceText(relation, &relation->sortText, text);
}

int relation4backwardSkip(relation4* relation, bool on) {
  if (relation == nullptr) return engine4report(nullptr, e4parmNull, 97104);
  if (relation->backwardSkip != on) relation4reset(relation);
  relation->backwardSkip = on;
  return 0;
}

int relation4reset(relation4* relation) {
  if (relation == nullptr) return engine4report(nullptr, e4parmNull, 97105);
  query4release(relation);
  sort4release(relation);
  relation->started = false;
  return 0;
}

namespace {

int relationStart(relation4* relation) {
  if (relation->started) return 0;
  relate4* root = relation->root;
  root->tag = table4tagSelected(root->table);
  root->scanCount = 0;
  collectScans(root, root);
  for (int i = 0; i < relation->nodeCount; i++)
    if (relation->nodes[i]->type == relate4scan) relation->nodes[i]->lazy = false;
  int rc = query4start(relation);
  if (rc < 0) return rc;
  relation->started = true;
  if (relation->sortText != nullptr) {
    rc = sort4build(relation);
    if (rc < 0) {
      // The next start parses and analyses the query again.
      query4release(relation);
      relation->started = false;
      return rc;
    }
  }
  return 0;
}

// Moves to the next (previous) composite record that the query accepts,
// the current one included when withCurrent: 0, 3, 4, 50 or negative.
int acceptFrom(relation4* relation, int dir, int rc) {
  for (;;) {
    if (rc != 0) return rc;
    if (relation->query == nullptr) return relation4relateAll(relation);
    const int verdict = query4evaluate(relation);
    if (verdict < 0) return verdict;
    if (verdict == 1) return relation4relateAll(relation);
    rc = relation4walkNext(relation, dir);
  }
}

int edge(relation4* relation, int dir) {
  engine4* engine = relation->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  relate4settings settings(engine);
  int rc = relationStart(relation);
  if (rc < 0) return rc;
  rc = acceptFrom(relation, dir, relation4walkFirst(relation, dir));
  if (rc == r4bof) return atEnd(relation);
  return rc;
}

}  // namespace

int relation4top(relation4* relation) {
  if (relation == nullptr) return engine4report(nullptr, e4parmNull, 97106);
  return edge(relation, 1);
}

int relation4bottom(relation4* relation) {
  if (relation == nullptr) return engine4report(nullptr, e4parmNull, 97107);
  if (!relation->backwardSkip) relation4backwardSkip(relation, true);
  const int rc = edge(relation, -1);
  return rc == r4bof ? r4eof : rc;
}

int relation4skip(relation4* relation, int32_t n) {
  if (relation == nullptr) return engine4report(nullptr, e4parmNull, 97108);
  engine4* engine = relation->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (!relation->started) return engine4report(engine, e4noRecordMove, 97109);
  if (n < 0 && !relation->backwardSkip) return engine4report(engine, e4noRecordMove, 97110);
  if (n == 0) return 0;
  relate4settings settings(engine);
  const int dir = n > 0 ? 1 : -1;
  for (int64_t left = n > 0 ? n : -static_cast<int64_t>(n); left > 0; left--) {
    const int rc = acceptFrom(relation, dir, relation4walkNext(relation, dir));
    if (rc == r4bof) {
      // Nothing before: the relation stands on its first composite record.
      const int first = acceptFrom(relation, 1, relation4walkFirst(relation, 1));
      if (first < 0) return first;
    }
    if (rc != 0) return rc;
  }
  return 0;
}

relate4* relation4nodeOf(relation4* relation, const table4* table) {
  if (relation == nullptr) return nullptr;
  for (int i = 0; i < relation->nodeCount; i++)
    if (relation->nodes[i]->table == table) return relation->nodes[i];
  return nullptr;
}

// --- Nodes -------------------------------------------------------------------

relate4* relate4createSlave(relate4* master, table4* table, const char* text, indexTag4* tag) {
  if (master == nullptr || table == nullptr || text == nullptr || tag == nullptr) {
    engine4report(master != nullptr ? master->engine : nullptr, e4parmNull, 97111);
    return nullptr;
  }
  relation4* relation = master->relation;
  engine4* engine = relation->engine;
  if (engine4errorHeld(engine)) return nullptr;
  relation4reset(relation);
  // A table joins once: as its own slave the walk would move it back and
  // forth between two records and never end.
  if (relation4nodeOf(relation, table) != nullptr || relation->nodeCount >= relate4nodeMax) {
    engine4report(engine, e4relate, 97112);
    return nullptr;
  }
  relate4* node = nodeMake(relation, table);
  if (node == nullptr) return nullptr;
  table4recCount(table);
  // Parsed as an ordinary expression of the master's table (it may name
  // other tables' fields); its keys are built the way the tag builds them.
  node->masterExpression = expression4parse(master->table, text, nullptr);
  if (node->masterExpression == nullptr) {
    nodeFree(node);
    return nullptr;
  }
  node->masterExpression->collation = &tag->collation;
  if (expression4type(node->masterExpression) != expression4type(tag->expression)) {
    engine4report(engine, e4relateRefer, 97113);
    nodeFree(node);
    return nullptr;
  }
  node->tag = tag;
  node->master = master;
  node->keyLength = expression4keyLength(node->masterExpression);
  chain4append(master->slaves, &node->link);
  relation->nodes[relation->nodeCount++] = node;
  return node;
}

int relate4type(relate4* node, int type) {
  if (node == nullptr) return engine4report(nullptr, e4parmNull, 97114);
  if (type != relate4exact && type != relate4scan) return engine4report(node->engine, e4parm, 97115);
  const int previous = node->type;
  if (previous != type) relation4reset(node->relation);
  node->type = type;
  return previous;
}

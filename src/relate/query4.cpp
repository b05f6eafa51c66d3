// Queries of a relation: parsing against the master table, the conjuncts
// and the nodes each one reads, their order, evaluation that looks slaves
// up only for the conjuncts that need them, and the master's bitmap built
// from the query's constraint tree (query4internal.h).
#include <cstring>

#include "engine/engine4.h"
#include "engine/error4.h"
#include "expr/expr4.h"
#include "relate/relate4.h"
#include "relate/query4internal.h"
#include "relate/relate4internal.h"
#include "support/mem4.h"
#include "table/table4.h"

namespace {

bool isRow(const expression4* e, int index, int row) { return e->items[index].row == row; }

void addNode(query4conjunct& c, relate4* node) {
  for (int i = 0; i < c.nodeCount; i++)
    if (c.nodes[i] == node) return;
  c.nodes[c.nodeCount++] = node;
}

int collectConjuncts(relation4* relation, int index, query4conjunct* out, int count) {
  const expression4* e = relation->query;
  if (isRow(e, index, expr4row::andRow)) {
    for (int k = e->items[index].argCount - 1; k >= 0; k--)
      count = collectConjuncts(relation, query4argumentEnd(e, index, k), out, count);
    return count;
  }
  if (out != nullptr) {
    query4conjunct& c = out[count];
    c.root = index;
    const expression4item* items = e->items;
    for (int i = index + 1 - items[index].subtreeSize; i <= index; i++) {
      if (items[i].column == nullptr) continue;
      relate4* node = relation4nodeOf(relation, column4table(items[i].column));
      // Masters first: the node's whole path is brought into position.
      for (; node != nullptr; node = node->master) addNode(c, node);
    }
  }
  return count + 1;
}

// The constraint tree of every conjunct under one .AND., normalised and
// scanned into the master's bitmap; conjuncts the tree holds exactly are
// marked decided. 0 or a negative code.
int optimise(relation4* relation) {
  const int32_t records = table4recCount(relation->root->table);
  if (records < 0) return -1;
  query4node* root = query4groupMake(relation, query4and);
  if (root == nullptr) return e4memory;
  int rc = 0;
  for (int i = 0; i < relation->conjunctCount && rc == 0; i++) {
    query4built part;
    rc = query4build(relation, relation->conjuncts[i].root, false, &part);
    if (rc < 0 || part.node == nullptr) continue;
    part.node->logic = part.node->kind == query4leaf ? query4and : part.node->logic;
    chain4append(root->members, &part.node->link);
    relation->conjuncts[i].decided = part.exact;
  }
  const bool any = rc == 0 && root->members.count > 0;
  if (any) rc = query4normalise(relation, &root);
  if (any && rc == 0) rc = query4scan(relation, root, records + 1, &relation->bitmap);
  // The tree goes as soon as the bitmap exists.
  query4treeFree(relation->engine, root);
  if (rc < 0) return rc;
  relation->hasBitmap = any;
  return 0;
}

int parseQuery(relation4* relation) {
  if (relation->query != nullptr || relation->queryText == nullptr) return 0;
  engine4* engine = relation->engine;
  relation->query = expression4parse(relation->root->table, relation->queryText, nullptr);
  if (relation->query == nullptr) return engine->lastError < 0 ? engine->lastError : -1;
  if (expression4type(relation->query) != 'L') {
    expression4free(relation->query);
    relation->query = nullptr;
    return engine4report(engine, e4result, 97201);
  }
  return 0;
}

}  // namespace

int query4start(relation4* relation) {
  int rc = parseQuery(relation);
  if (rc < 0 || relation->query == nullptr) return rc;
  engine4* engine = relation->engine;
  expression4* e = relation->query;
  const int last = e->itemCount - 1;
  const int count = collectConjuncts(relation, last, nullptr, 0);
  relation->conjuncts = static_cast<query4conjunct*>(mem4allocReport(engine, sizeof(query4conjunct) * static_cast<size_t>(count)));
  if (relation->conjuncts == nullptr) return e4memory;
  relation->conjunctCount = collectConjuncts(relation, last, relation->conjuncts, 0);
  // Fewest tables first (a stable order), so that slaves are looked up only
  // when the cheaper conjuncts have passed.
  for (int i = 1; i < relation->conjunctCount; i++)
    for (int j = i; j > 0 && relation->conjuncts[j].nodeCount < relation->conjuncts[j - 1].nodeCount; j--) {
      query4conjunct held = relation->conjuncts[j];
      relation->conjuncts[j] = relation->conjuncts[j - 1];
      relation->conjuncts[j - 1] = held;
    }
  relation->optimisationFailed = !relation->optimise;
  if (!relation->optimise) return 0;
  rc = optimise(relation);
  if (rc < 0) {
    // Running out of memory (or any failure) abandons the bitmap: every
    // conjunct is then evaluated on every record.
    engine4errorSet(*engine, 0);
    bitflags4free(&relation->bitmap);
    relation->hasBitmap = false;
    relation->optimisationFailed = true;
    for (int i = 0; i < relation->conjunctCount; i++) relation->conjuncts[i].decided = false;
  }
  return 0;
}

int query4evaluate(relation4* relation) {
  expression4* e = relation->query;
  if (e == nullptr) return 1;
  const bool useBitmap = relation->hasBitmap && !relation->optimisationFailed;
  for (int i = 0; i < relation->conjunctCount; i++) {
    const query4conjunct& c = relation->conjuncts[i];
    if (useBitmap && c.decided) continue;
    for (int k = 0; k < c.nodeCount; k++)
      if (relate4ensure(c.nodes[k]) < 0) return -1;
    const char* value = nullptr;
    relation->evaluations++;
    if (expression4evaluatePart(e, c.root, &value) < 0 || value == nullptr) return -1;
    int32_t truth = 0;
    std::memcpy(&truth, value, sizeof truth);
    if (truth == 0) return 0;
  }
  return 1;
}

void query4release(relation4* relation) {
  expression4free(relation->query);
  relation->query = nullptr;
  mem4free(relation->conjuncts);
  relation->conjuncts = nullptr;
  relation->conjunctCount = 0;
  bitflags4free(&relation->bitmap);
  relation->hasBitmap = false;
  relation->optimisationFailed = false;
  mem4free(relation->values.data);
  relation->values = query4values{};
}

int query4optimisable(relation4* relation) {
  if (relation == nullptr) return -1;
  if (parseQuery(relation) < 0) return -1;
  if (relation->query == nullptr) return 0;
  query4built part;
  if (query4build(relation, relation->query->itemCount - 1, true, &part) < 0) return -1;
  return part.usable ? 1 : 0;
}

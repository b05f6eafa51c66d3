// The constraint tree of a query over the master table: nodes from the
// engine's pool, leaves for comparisons of a tag's key expression with a
// constant, groups for .AND. and .OR., and the normalising that merges the
// bounds on one tag so that each merged range costs one scan.
#include <cstring>

#include "engine/engine4.h"
#include "engine/error4.h"
#include "expr/expr4.h"
#include "index/index4.h"
#include "relate/query4internal.h"
#include "support/pool4.h"
#include "table/table4.h"

namespace {

constexpr int nodePoolFirst = 10;
constexpr int nodePoolGrowth = 5;
constexpr int keyRoom = 256;  // longest text key a leaf bounds

const char* operatorName(int row) {
  const expression4operator& op = expression4operators[row];
  if (op.name != nullptr) return op.name;
  for (int i = 0; i < expression4rowCount; i++)
    if (expression4operators[i].code == op.code && expression4operators[i].name != nullptr)
      return expression4operators[i].name;
  return "";
}

bool named(const char* name, const char* a, const char* b = nullptr) {
  return std::strcmp(name, a) == 0 || (b != nullptr && std::strcmp(name, b) == 0);
}

// True when the subtree ending at index is a constant: a number, text or
// logical constant, or STOD/CTOD of constants.
bool isConstant(const expression4* e, int index) {
  const expression4item& item = e->items[index];
  if (item.subtreeSize == 1)
    return item.row == expr4row::numberConstant || item.row == expr4row::textConstant ||
           (item.row >= expr4row::logicalFirst && item.row < expr4row::notRow);
  if (!named(operatorName(item.row), "STOD", "CTOD")) return false;
  for (int i = index + 1 - item.subtreeSize; i < index; i++)
    if (e->items[i].column != nullptr || e->items[i].subtreeSize != 1 ||
        e->items[i].row != expr4row::textConstant)
      return false;
  return true;
}

bool sameInstructions(const expression4* query, int end, const expression4* key) {
  const int size = query->items[end].subtreeSize;
  if (key == nullptr || key->itemCount != size) return false;
  for (int k = 0; k < size; k++) {
    const expression4item& a = query->items[end + 1 - size + k];
    const expression4item& b = key->items[k];
    if (a.subtreeSize != b.subtreeSize || a.argCount != b.argCount) return false;
    // A field may be read as text in one and as a number in the other: the
    // field is what must agree.
    if (a.column != nullptr || b.column != nullptr) {
      if (a.column == nullptr || b.column == nullptr) return false;
      if (std::strcmp(a.column->name, b.column->name) != 0 || a.column->length != b.column->length ||
          a.column->decimals != b.column->decimals || a.column->type != b.column->type ||
          a.column->table->dataFile != b.column->table->dataFile)
        return false;
      continue;
    }
    if (a.row != b.row || a.length != b.length) return false;
    if (a.row == expr4row::textConstant || a.row == expr4row::numberConstant) {
      if (std::memcmp(query->constants + a.extra, key->constants + b.extra, static_cast<size_t>(a.length)) != 0)
        return false;
    } else if (a.extra != b.extra) {
      return false;
    }
  }
  return true;
}

// Keys that compare the way the expression compares its values: plain byte
// text, numbers and dates, ascending, every record present once. A text
// that the expression pads with NUL bytes (TRIM and the like) has blanks
// in its key instead, which sort differently.
bool tagQualifies(const indexTag4* tag) {
  if (tag->filter != nullptr || tag->uniqueMode != 0 || tag->header.descending != 0) return false;
  if (tag->expression == nullptr || expression4nullable(tag->expression, 0)) return false;
  switch (tag->kind) {
    case index4keyKind::text:
      return tag->collation.kind == collation4plain && tag->collation.codePage == nullptr &&
             tag->keyLength < keyRoom && tag->expression->nulPadded == 0;
    case index4keyKind::number:
    case index4keyKind::date: return true;
    default: return false;
  }
}

indexTag4* matchingTag(relation4* relation, int leftEnd) {
  table4* master = relation->root->table;
  for (chain4node* n = chain4first(master->indexes); n != nullptr; n = chain4next(master->indexes, n)) {
    auto* index = reinterpret_cast<index4*>(n);
    chain4& tags = index->file->tags;
    for (chain4node* t = chain4first(tags); t != nullptr; t = chain4next(tags, t)) {
      auto* tag = reinterpret_cast<indexTag4*>(t);
      if (tagQualifies(tag) && sameInstructions(relation->query, leftEnd, tag->expression)) return tag;
    }
  }
  return nullptr;
}

query4node* nodeTake(relation4* relation) {
  engine4* engine = relation->engine;
  void* unit = pool4takeCreating(engine, &engine->queryNodePool, nodePoolFirst, sizeof(query4node),
                                 nodePoolGrowth, false);
  if (unit == nullptr) {
    engine4report(engine, e4memory, 97221);
    return nullptr;
  }
  auto* node = static_cast<query4node*>(unit);
  node->node = relation->root;
  node->bounds = query4bounds{};
  node->members = chain4{};
  return node;
}

void nodeGive(engine4* engine, query4node* node) { pool4give(engine->queryNodePool, node); }

// The bound a comparison of a key with a constant of length bytes gives.
// Text compares over the shorter of the two: a key that begins with a
// shorter constant counts as greater, and one that a longer constant begins
// with (the constant is cut to the key) as smaller.
query4bound* boundFor(query4bounds& b, const char* name, bool text, int length, int keyLength) {
  if (named(name, "=")) return &b.equal;
  if (named(name, "#", "<>")) return &b.notEqual;
  const bool shorter = text && length < keyLength, longer = text && length > keyLength;
  if (named(name, ">")) return shorter ? &b.lowerInclusive : &b.lowerExclusive;
  if (named(name, ">=", "=>")) return longer ? &b.lowerExclusive : &b.lowerInclusive;
  if (named(name, "<")) return longer ? &b.upperInclusive : &b.upperExclusive;
  if (named(name, "<=", "=<")) return shorter ? &b.upperExclusive : &b.upperInclusive;
  return nullptr;
}

// A comparison of a tag's key expression (on the left) with a constant.
int comparisonLeaf(relation4* relation, int index, bool probe, query4built* out) {
  expression4* e = relation->query;
  const expression4item& item = e->items[index];
  if (item.argCount != 2 || item.row < expr4row::comparisonFirst || item.row > expr4row::comparisonLast) return 0;
  const int right = index - 1;
  const int left = right - e->items[right].subtreeSize;
  if (!isConstant(e, right)) return 0;
  indexTag4* tag = matchingTag(relation, left);
  if (tag == nullptr) return 0;
  const bool text = tag->kind == index4keyKind::text;
  const char type = expression4operators[e->items[right].row].resultType;
  if (text ? type != 'C' || e->items[left].length != tag->keyLength : type != 'n' && type != 'd') return 0;
  query4bounds shape{};
  const char* name = operatorName(item.row);
  int length = e->items[right].length;
  query4bound* slot = boundFor(shape, name, text, length, tag->keyLength);
  if (slot == nullptr) return 0;
  out->usable = out->exact = true;
  if (probe) return 0;
  const char* value = nullptr;
  int rc = expression4evaluatePart(e, right, &value);
  if (rc < 0) return rc;
  if (text && length > tag->keyLength) length = tag->keyLength;
  query4bound constant;
  rc = query4valueAdd(relation->engine, relation->values, value, length, &constant);
  if (rc < 0) return rc;
  query4node* leaf = nodeTake(relation);
  if (leaf == nullptr) return e4memory;
  leaf->kind = query4leaf;
  leaf->tag = tag;
  leaf->type = type;
  if (slot == &shape.notEqual) {
    // A list of one entry.
    query4bound list;
    rc = query4valueAdd(relation->engine, relation->values, &constant, sizeof constant, &list);
    if (rc < 0) {
      nodeGive(relation->engine, leaf);
      return rc;
    }
    shape.notEqual = list;
    shape.notEqualCount = 1;
  } else {
    *slot = constant;
  }
  leaf->bounds = shape;
  out->node = leaf;
  return 0;
}

}  // namespace

int query4argumentEnd(const expression4* e, int index, int fromLast) {
  int end = index - 1;
  for (int k = 0; k < fromLast; k++) end -= e->items[end].subtreeSize;
  return end;
}

query4node* query4groupMake(relation4* relation, uint8_t logic) {
  query4node* group = nodeTake(relation);
  if (group == nullptr) return nullptr;
  group->kind = query4group;
  group->logic = logic;
  return group;
}

void query4treeFree(engine4* engine, query4node* root) {
  if (root == nullptr) return;
  while (chain4node* member = chain4pop(root->members)) query4treeFree(engine, reinterpret_cast<query4node*>(member));
  nodeGive(engine, root);
}

int query4build(relation4* relation, int index, bool probe, query4built* out) {
  *out = query4built{};
  const expression4* e = relation->query;
  const expression4item& item = e->items[index];
  const bool isAnd = item.row == expr4row::andRow;
  if (!isAnd && item.row != expr4row::orRow) return comparisonLeaf(relation, index, probe, out);
  query4node* group = nullptr;
  if (!probe && (group = query4groupMake(relation, isAnd ? query4and : query4or)) == nullptr) return e4memory;
  bool exact = true;
  for (int k = item.argCount - 1; k >= 0; k--) {
    query4built member;
    const int rc = query4build(relation, query4argumentEnd(e, index, k), probe, &member);
    if (rc < 0) {
      query4treeFree(relation->engine, group);
      return rc;
    }
    if (!member.usable) {
      // Under .AND. the rest still narrows the records (this part is then
      // checked on each); under .OR. nothing can be left out.
      exact = false;
      if (isAnd) continue;
      query4treeFree(relation->engine, group);
      *out = query4built{};
      return 0;
    }
    exact = exact && member.exact;
    out->usable = true;
    if (member.node != nullptr) {
      member.node->logic = member.node->kind == query4leaf ? group->logic : member.node->logic;
      chain4append(group->members, &member.node->link);
    }
  }
  out->exact = out->usable && exact;
  if (out->usable) {
    out->node = group;
  } else {
    query4treeFree(relation->engine, group);
  }
  return 0;
}

// --- Normalising -------------------------------------------------------------------

namespace {

query4node* firstMember(const query4node* group) {
  return reinterpret_cast<query4node*>(chain4first(group->members));
}
query4node* nextMember(const query4node* group, const query4node* member) {
  return reinterpret_cast<query4node*>(chain4next(group->members, const_cast<chain4node*>(&member->link)));
}

// A leaf that keeps every record (under .OR.) or none (.AND.).
void makeDegenerate(engine4* engine, query4node* node, uint8_t logic) {
  while (chain4node* member = chain4pop(node->members)) query4treeFree(engine, reinterpret_cast<query4node*>(member));
  node->kind = query4leaf;
  node->logic = logic;
  node->degenerate = true;
  node->tag = nullptr;
  node->bounds = query4bounds{};
}

bool keepsAll(const query4node* n) { return n->kind == query4leaf && n->degenerate && n->logic == query4or; }
bool keepsNone(const query4node* n) { return n->kind == query4leaf && n->degenerate && n->logic != query4or; }

// True when every member of group is a leaf on tag.
bool allOnTag(const query4node* group, const indexTag4* tag) {
  for (query4node* m = firstMember(group); m != nullptr; m = nextMember(group, m))
    if (m->kind != query4leaf || m->degenerate || m->tag != tag) return false;
  return group->members.count > 0;
}

// A copy of leaf (the same constants in the buffer).
query4node* leafCopy(relation4* relation, const query4node* leaf) {
  query4node* copy = nodeTake(relation);
  if (copy == nullptr) return nullptr;
  const chain4node link = copy->link;
  *copy = *leaf;
  copy->link = link;
  return copy;
}

// Distributes leaf into the members of the .OR. group on its tag: each
// member becomes its intersection with the leaf; contradictions leave.
// 0 done (the leaf is then given back), 1 not possible, negative.
int distribute(relation4* relation, query4node* group, query4node* leaf, query4node* orGroup) {
  engine4* engine = relation->engine;
  // Every member must take the leaf: tried on copies first.
  for (query4node* m = firstMember(orGroup); m != nullptr; m = nextMember(orGroup, m)) {
    query4node* trial = leafCopy(relation, m);
    if (trial == nullptr) return e4memory;
    const int rc = query4mergeAnd(engine, relation->values, trial, leaf);
    nodeGive(engine, trial);
    if (rc != 0) return rc;
  }
  for (query4node* m = firstMember(orGroup); m != nullptr;) {
    query4node* next = nextMember(orGroup, m);
    const int rc = query4mergeAnd(engine, relation->values, m, leaf);
    if (rc != 0) return rc < 0 ? rc : engine4report(engine, e4result, 97222);
    if (keepsNone(m)) {
      chain4remove(orGroup->members, &m->link);
      nodeGive(engine, m);
    }
    m = next;
  }
  chain4remove(group->members, &leaf->link);
  nodeGive(engine, leaf);
  if (orGroup->members.count == 0) makeDegenerate(engine, orGroup, query4and);
  return 0;
}

// One pass over group's members: dissolves members of the same logic,
// drops or spreads degenerate members, merges pairs of leaves on one tag
// and distributes leaves into .OR. groups on their tag. *changed when
// anything changed. 0 or negative.
int normalisePass(relation4* relation, query4node* group, bool* changed) {
  engine4* engine = relation->engine;
  const bool isAnd = group->logic == query4and;
  for (query4node* m = firstMember(group); m != nullptr;) {
    query4node* next = nextMember(group, m);
    if (m->kind == query4group && m->logic == group->logic) {
      // Its members join the parent in its place.
      while (chain4node* inner = chain4pop(m->members)) chain4insertBefore(group->members, &m->link, inner);
      chain4remove(group->members, &m->link);
      nodeGive(engine, m);
      *changed = true;
    } else if (isAnd ? keepsNone(m) : keepsAll(m)) {
      makeDegenerate(engine, group, isAnd ? query4and : query4or);
      *changed = true;
      return 0;
    } else if ((isAnd ? keepsAll(m) : keepsNone(m)) && group->members.count > 1) {
      chain4remove(group->members, &m->link);
      nodeGive(engine, m);
      *changed = true;
    }
    m = next;
  }
  for (query4node* a = firstMember(group); a != nullptr; a = nextMember(group, a)) {
    if (a->kind != query4leaf || a->degenerate) continue;
    for (query4node* b = nextMember(group, a); b != nullptr;) {
      query4node* next = nextMember(group, b);
      if (b->kind == query4leaf && b->tag == a->tag) {
        const int rc = isAnd ? query4mergeAnd(engine, relation->values, a, b)
                             : query4mergeOr(engine, relation->values, a, b);
        if (rc < 0) return rc;
        if (rc == 0) {
          chain4remove(group->members, &b->link);
          nodeGive(engine, b);
          *changed = true;
          if (a->degenerate) return 0;
        }
      }
      b = next;
    }
  }
  if (!isAnd) return 0;
  for (query4node* leaf = firstMember(group); leaf != nullptr; leaf = nextMember(group, leaf)) {
    if (leaf->kind != query4leaf || leaf->degenerate) continue;
    for (query4node* g = firstMember(group); g != nullptr; g = nextMember(group, g)) {
      if (g->kind != query4group || g->logic != query4or || !allOnTag(g, leaf->tag)) continue;
      const int rc = distribute(relation, group, leaf, g);
      if (rc < 0) return rc;
      if (rc == 0) {
        *changed = true;
        return 0;
      }
    }
  }
  return 0;
}

int normaliseNode(relation4* relation, query4node* node, query4node** out);

// Normalises member m of group, putting what it became in its place.
int normaliseMember(relation4* relation, query4node* group, query4node* m, bool* changed) {
  query4node* replaced = nullptr;
  const int rc = normaliseNode(relation, m, &replaced);
  if (rc < 0 || replaced == m) return rc;
  chain4insertBefore(group->members, &m->link, &replaced->link);
  chain4remove(group->members, &m->link);
  nodeGive(relation->engine, m);
  *changed = true;
  return 0;
}

// Normalises the subtree at node; a group of one member is replaced by it
// and one left empty becomes degenerate. The node may change: *out.
int normaliseNode(relation4* relation, query4node* node, query4node** out) {
  *out = node;
  if (node->kind != query4group) return 0;
  bool changed = false;
  for (query4node* m = firstMember(node); m != nullptr;) {
    query4node* next = nextMember(node, m);
    const int rc = normaliseMember(relation, node, m, &changed);
    if (rc < 0) return rc;
    m = next;
  }
  for (changed = true; changed && node->kind == query4group;) {
    changed = false;
    int rc = normalisePass(relation, node, &changed);
    // Members that became groups of one or empty groups are settled again.
    for (query4node* m = firstMember(node); rc >= 0 && node->kind == query4group && m != nullptr;) {
      query4node* next = nextMember(node, m);
      if (m->kind == query4group && m->members.count <= 1) rc = normaliseMember(relation, node, m, &changed);
      m = next;
    }
    if (rc < 0) return rc;
  }
  if (node->kind != query4group) return 0;
  if (node->members.count == 0) {
    // .AND. of nothing keeps every record, .OR. of nothing none.
    makeDegenerate(relation->engine, node, node->logic == query4and ? query4or : query4and);
  } else if (node->members.count == 1) {
    *out = reinterpret_cast<query4node*>(chain4pop(node->members));
  }
  return 0;
}

}  // namespace

int query4normalise(relation4* relation, query4node** root) {
  query4node* replaced = nullptr;
  const int rc = normaliseNode(relation, *root, &replaced);
  if (rc < 0) return rc;
  if (replaced != *root) nodeGive(relation->engine, *root);
  *root = replaced;
  return 0;
}

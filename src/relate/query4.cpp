// Queries of a relation: parsing against the master table, the conjuncts
// and the nodes each one reads, their order, evaluation that looks slaves
// up only for the conjuncts that need them, and the master's bitmap built
// from scans of its tags.
#include <cstring>

#include "engine/engine4.h"
#include "engine/error4.h"
#include "expr/expr4.h"
#include "index/index4.h"
#include "relate/relate4.h"
#include "relate/relate4internal.h"
#include "support/mem4.h"
#include "table/table4.h"

namespace {

const char* operatorName(int row) {
  const expression4operator& op = expression4operators[row];
  if (op.name != nullptr) return op.name;
  for (int i = 0; i < expression4rowCount; i++)
    if (expression4operators[i].code == op.code && expression4operators[i].name != nullptr)
      return expression4operators[i].name;
  return "";
}

bool isRow(const expression4* e, int index, int row) { return e->items[index].row == row; }

// The argument subtrees of instruction index, last argument first.
int argumentEnd(const expression4* e, int index, int fromLast) {
  int end = index - 1;
  for (int k = 0; k < fromLast; k++) end -= e->items[end].subtreeSize;
  return end;
}

void addNode(query4conjunct& c, relate4* node) {
  for (int i = 0; i < c.nodeCount; i++)
    if (c.nodes[i] == node) return;
  c.nodes[c.nodeCount++] = node;
}

int collectConjuncts(relation4* relation, int index, query4conjunct* out, int count) {
  const expression4* e = relation->query;
  if (isRow(e, index, expr4row::andRow)) {
    for (int k = e->items[index].argCount - 1; k >= 0; k--)
      count = collectConjuncts(relation, argumentEnd(e, index, k), out, count);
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

// --- Tags and constants ----------------------------------------------------------

// True when the subtree ending at index is a constant: a number, text or
// logical constant, or STOD/CTOD of constants.
bool isConstant(const expression4* e, int index) {
  const expression4item& item = e->items[index];
  if (item.subtreeSize == 1)
    return item.row == expr4row::numberConstant || item.row == expr4row::textConstant ||
           (item.row >= expr4row::logicalFirst && item.row < expr4row::notRow);
  const char* name = operatorName(item.row);
  if (std::strcmp(name, "STOD") != 0 && std::strcmp(name, "CTOD") != 0) return false;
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
// text, numbers and dates, ascending, every record present once.
bool tagQualifies(const indexTag4* tag) {
  if (tag->filter != nullptr || tag->uniqueMode != 0 || tag->header.descending != 0) return false;
  if (tag->expression == nullptr || expression4nullable(tag->expression, 0)) return false;
  switch (tag->kind) {
    case index4keyKind::text:
      return tag->collation.kind == collation4plain && tag->collation.codePage == nullptr;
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

// --- Bitmaps ---------------------------------------------------------------------

enum class bound : uint8_t { none, inclusive, exclusive };

// A set of master records, or none when the part cannot use a tag; exact
// when it holds exactly the records the part accepts.
struct partSet {
  bool usable = false;
  bool exact = false;
  bitflags4 bits{};
};

struct keyRange {
  const unsigned char* low = nullptr;
  int lowLength = 0;
  bound lowBound = bound::none;
  const unsigned char* high = nullptr;
  int highLength = 0;
  bound highBound = bound::none;
};

// Sets the bits of the records whose keys lie in range. Records outside
// 1 .. count (an append another program has not finished, a damaged entry)
// are left out.
int scanRange(indexTag4* tag, const keyRange& range, bitflags4& bits) {
  int rc = index4refresh(tag->file);
  if (rc < 0) return rc;
  if (range.lowBound != bound::none) {
    rc = indexTag4seek(tag, range.low, range.lowLength);
    if (rc < 0) return rc;
    if (rc == 3 || indexTag4eof(tag)) return 0;
    if (range.lowBound == bound::exclusive) {
      while (indexTag4key(tag) != nullptr && indexTag4compare(tag, indexTag4key(tag), range.low, range.lowLength) == 0) {
        const int32_t moved = indexTag4skip(tag, 1);
        if (moved < 0) return moved;
        if (moved != 1) return 0;
      }
    }
  } else {
    rc = indexTag4top(tag);
    if (rc < 0) return rc;
    if (rc == 3) return 0;
  }
  const int32_t last = bits.count - 1;
  for (;;) {
    const unsigned char* key = indexTag4key(tag);
    if (key == nullptr) return 0;
    if (range.highBound != bound::none) {
      const int c = indexTag4compare(tag, key, range.high, range.highLength);
      if (c > 0 || (c == 0 && range.highBound == bound::exclusive)) return 0;
    }
    const int32_t record = indexTag4recno(tag);
    if (record >= 1 && record <= last) {
      rc = bitflags4set(&bits, record);
      if (rc < 0) return rc;
    }
    const int32_t moved = indexTag4skip(tag, 1);
    if (moved < 0) return moved;
    if (moved != 1) return 0;
  }
}

bound opposite(bound b) { return b == bound::inclusive ? bound::exclusive : bound::inclusive; }

// A range bounded on one side is scanned on whichever side of its bound
// holds fewer keys (the bound's position in the tag against one half):
// the other side is scanned and the set complemented.
int scanSmallerSide(indexTag4* tag, const keyRange& range, bitflags4& bits) {
  const bool lowOnly = range.lowBound != bound::none && range.highBound == bound::none;
  const bool highOnly = range.highBound != bound::none && range.lowBound == bound::none;
  if (!lowOnly && !highOnly) return scanRange(tag, range, bits);
  int rc = index4refresh(tag->file);
  if (rc < 0) return rc;
  rc = lowOnly ? indexTag4seek(tag, range.low, range.lowLength) : indexTag4seek(tag, range.high, range.highLength);
  if (rc < 0) return rc;
  const double position = indexTag4eof(tag) ? 1.0 : indexTag4position(tag);
  keyRange outside;
  if (lowOnly && position < 0.5) {
    outside.high = range.low, outside.highLength = range.lowLength, outside.highBound = opposite(range.lowBound);
  } else if (highOnly && position >= 0.5) {
    outside.low = range.high, outside.lowLength = range.highLength, outside.lowBound = opposite(range.highBound);
  } else {
    return scanRange(tag, range, bits);
  }
  rc = scanRange(tag, outside, bits);
  if (rc < 0) return rc;
  return bitflags4flip(&bits);
}

struct analysis {
  relation4* relation;
  bool scan;           // false: only decide whether a tag can be used
  bool anyTag = false;
  int32_t count = 0;   // master record count + 1
};

void partFree(partSet& part) { bitflags4free(&part.bits); }

// A comparison of a tag's key expression with a constant.
int comparisonSet(analysis& a, int index, partSet& out) {
  expression4* e = a.relation->query;
  const expression4item& item = e->items[index];
  if (item.argCount != 2 || item.row < expr4row::comparisonFirst || item.row > expr4row::comparisonLast) return 0;
  const int right = index - 1;
  const int left = right - e->items[right].subtreeSize;
  if (!isConstant(e, right)) return 0;
  indexTag4* tag = matchingTag(a.relation, left);
  if (tag == nullptr) return 0;
  const char* name = operatorName(item.row);
  const bool text = tag->kind == index4keyKind::text;
  const bool notEqual = std::strcmp(name, "#") == 0 || std::strcmp(name, "<>") == 0;
  if (notEqual && text) return 0;
  a.anyTag = true;
  if (!a.scan) {
    out.usable = true;
    return 0;
  }
  const char* value = nullptr;
  int rc = expression4evaluatePart(e, right, &value);
  if (rc < 0) return rc;
  const char* built = nullptr;
  unsigned char key[256];
  int length = 0;
  if (text) {
    // Plain byte keys: the constant itself, compared over its length.
    length = e->items[right].length;
    if (length > tag->keyLength) length = tag->keyLength;
    if (length > static_cast<int>(sizeof key)) return 0;
    std::memcpy(key, value, static_cast<size_t>(length));
  } else {
    length = expression4keyConvert(e, value, e->items[right].length,
                                   expression4operators[e->items[right].row].resultType, tag, &built);
    if (length < 0) return length;
    if (length > static_cast<int>(sizeof key)) return 0;
    std::memcpy(key, built, static_cast<size_t>(length));
  }
  rc = bitflags4init(&out.bits, a.relation->engine, a.count);
  if (rc < 0) return rc;
  out.usable = true;
  // Text compares over the constant's length in the keys; the expression
  // has its own rules for shorter texts, so text sets are supersets that
  // the conjunct still checks.
  out.exact = !text;
  keyRange range;
  const bound strict = text ? bound::inclusive : bound::exclusive;
  if (std::strcmp(name, "=") == 0 || notEqual) {
    range = {key, length, bound::inclusive, key, length, bound::inclusive};
  } else if (std::strcmp(name, ">") == 0) {
    range.low = key, range.lowLength = length, range.lowBound = strict;
  } else if (std::strcmp(name, ">=") == 0 || std::strcmp(name, "=>") == 0) {
    range.low = key, range.lowLength = length, range.lowBound = bound::inclusive;
  } else if (std::strcmp(name, "<") == 0) {
    range.high = key, range.highLength = length, range.highBound = strict;
  } else if (std::strcmp(name, "<=") == 0 || std::strcmp(name, "=<") == 0) {
    range.high = key, range.highLength = length, range.highBound = bound::inclusive;
  } else {
    partFree(out);
    out.usable = false;
    return 0;
  }
  rc = scanSmallerSide(tag, range, out.bits);
  if (rc < 0) return rc;
  if (notEqual) bitflags4flip(&out.bits);
  return 0;
}

int partOf(analysis& a, int index, partSet& out) {
  const expression4* e = a.relation->query;
  const expression4item& item = e->items[index];
  const bool isAnd = item.row == expr4row::andRow;
  if (!isAnd && item.row != expr4row::orRow) return comparisonSet(a, index, out);
  bool exact = true;
  for (int k = 0; k < item.argCount; k++) {
    partSet member;
    int rc = partOf(a, argumentEnd(e, index, k), member);
    if (rc < 0) {
      partFree(member);
      partFree(out);
      return rc;
    }
    if (!member.usable) {
      // Under .AND. the rest still narrows the records (this part is
      // checked on each); under .OR. nothing can be left out.
      exact = false;
      if (!isAnd) {
        partFree(out);
        out.usable = false;
        return 0;
      }
      continue;
    }
    exact = exact && member.exact;
    if (!out.usable) {
      out = member;
      continue;
    }
    if (a.scan) {
      rc = isAnd ? bitflags4and(&out.bits, &member.bits) : bitflags4or(&out.bits, &member.bits);
      partFree(member);
      if (rc < 0) {
        partFree(out);
        return rc;
      }
    }
  }
  out.exact = out.usable && exact;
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
  const int32_t records = table4recCount(relation->root->table);
  if (records < 0) return -1;
  analysis a{relation, true, false, records + 1};
  bool any = false;
  for (int i = 0; i < relation->conjunctCount && rc == 0; i++) {
    partSet part;
    rc = partOf(a, relation->conjuncts[i].root, part);
    if (rc < 0 || !part.usable) {
      partFree(part);
      continue;
    }
    relation->conjuncts[i].decided = part.exact;
    if (!any) {
      relation->bitmap = part.bits;
      any = true;
    } else {
      rc = bitflags4and(&relation->bitmap, &part.bits);
      partFree(part);
    }
  }
  if (rc < 0) {
    // Running out of memory (or any failure) abandons the bitmap: every
    // conjunct is then evaluated on every record.
    engine4errorSet(*engine, 0);
    bitflags4free(&relation->bitmap);
    relation->optimisationFailed = true;
    for (int i = 0; i < relation->conjunctCount; i++) relation->conjuncts[i].decided = false;
    return 0;
  }
  relation->hasBitmap = any;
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
}

int query4optimisable(relation4* relation) {
  if (relation == nullptr) return -1;
  if (parseQuery(relation) < 0) return -1;
  if (relation->query == nullptr) return 0;
  analysis a{relation, false, false, 0};
  partSet part;
  if (partOf(a, relation->query->itemCount - 1, part) < 0) return -1;
  return a.anyTag ? 1 : 0;
}

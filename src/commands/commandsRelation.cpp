/*
 * Keeps the relation the commands work on and sends moves through it. cmdRelationStart makes the
 * current table its root, the relate commands hang slave tables below the selected node, and a
 * query or requery goes to the top of the result. The nodes are known by IDs in the command state,
 * where currentRelationId names the node the next slave goes under. While a relation exists
 * setTop, setBottom and setSkip move it as a whole; otherwise they move the current table.
 */
#include "commands/commandsRelation.h"

#include <cstdint>

#include "commands/command4.h"
#include "commands/commandAnswer.h"
#include "commands/commandParams.h"
#include "commands/commandState.h"
#include "commands/commandSupport.h"
#include "engine/engine4.h"
#include "engine/error4.h"
#include "index/index4.h"
#include "relate/relate4.h"
#include "table/table4.h"

relation4* currentRelation() {
  if (commandStateGet().relations.count == 0) return nullptr;
  // Depends on the root holding ID 1: cmdRelationStart registers it first, and only while the list
  // is empty. Any node would lead to the relation, but this one is there for as long as the
  // relation is.
  relate4* master = relationById(1);
  return master != nullptr ? master->relation : nullptr;
}

int endRelation() {
  commandState& state = commandStateGet();
  // Fetched before the IDs are released, because currentRelation finds the relation through ID 1
  // and the count, both of which are cleared below.
  relation4* relation = currentRelation();
  for (int id = 1; id <= idListSlots; id++) releaseRelation(id);
  state.relations.count = 0;
  state.currentRelationId = 0;
  return relation4free(relation, false);
}

bool relationUsesTable(const table4* table) {
  return relation4nodeOf(currentRelation(), table) != nullptr;
}

// True if a node of the relation reads its table through a tag stored in this index's file.
bool relationUsesIndex(const index4* index) {
  const relation4* relation = currentRelation();
  if (relation == nullptr || index == nullptr) return false;
  for (int i = 0; i < relation->nodeCount; i++) {
    const relate4* node = relation->nodes[i];
    if (node->table != index->table) continue;
    // A slave is read through the tag it was related with, whatever its table has selected since.
    // The root has no such tag and follows the one selected on its table.
    const indexTag4* tag = node->master != nullptr ? node->tag : table4tagSelected(node->table);
    // Files are compared, not tags, because closing an index takes away every tag in its file.
    if (tag != nullptr && tag->file == index->file) return true;
  }
  return false;
}

int setTop() {
  relation4* relation = currentRelation();
  return relation != nullptr ? relation4top(relation) : table4top(currentTable());
}

int setBottom() {
  relation4* relation = currentRelation();
  return relation != nullptr ? relation4bottom(relation) : table4bottom(currentTable());
}

int setSkip(int32_t count) {
  relation4* relation = currentRelation();
  return relation != nullptr ? relation4skip(relation, count) : table4skip(currentTable(), count);
}

namespace {

// The relation, or -800 answered.
relation4* requireRelation() {
  relation4* relation = currentRelation();
  if (relation == nullptr) answerError(0, codeRelationState);
  return relation;
}

// Adds the current table as a slave: parameter 1 is the expression on the master's side, parameter
// 2 the tag it is looked up in. The new node becomes the selected one, so relating three tables in
// a row builds a chain unless cmdSelectRelation goes back to an earlier node.
void relate(commandCall& call, int type) {
  relation4* relation = requireRelation();
  if (relation == nullptr || !requireParams(call, 2)) return;
  engine4& engine = commandEngine();
  table4* table = currentTable();
  indexTag4* tag = table != nullptr ? table4tag(table, paramText(call, 2)) : nullptr;
  if (tag == nullptr) {
    answerError(engine.lastError, codeTagName);
    return;
  }
  table4tagSelect(table, tag);
  commandState& state = commandStateGet();
  relate4* under = relationById(state.currentRelationId);
  // If the selected ID no longer names a node, the slave goes directly under the root.
  relate4* node = relate4createSlave(under != nullptr ? under : relation->root, table, paramText(call, 1), tag);
  if (node == nullptr) {
    answerError(engine.lastError, codeRelationState);
    return;
  }
  const int id = registerRelation(*node);
  if (id < 0) {
    // The node stays in the relation (released with it) but cannot be named.
    answerError(0, codeOpen);
    return;
  }
  state.currentRelationId = id;
  relate4type(node, type);
  // Backward skipping is switched on before the first move, so that setSkip can also take negative
  // counts on the relation.
  if (answerIfError(relation4backwardSkip(relation, true), mapKind::status)) return;
  // The new slave changes what the relation yields, so it starts again from the top; the answer is
  // the outcome of that move and not the new ID.
  answerMapped(relation4top(relation), mapKind::move);
}

}  // namespace

void cmdRelationStart(commandCall&) {
  commandState& state = commandStateGet();
  // One relation at a time: the old one has to be ended before another can start.
  if (state.relations.count != 0) {
    answerError(0, codeRelationState);
    return;
  }
  // An active seek would make cmdSkip walk the table's matching keys and bypass the relation.
  state.seekActive = 0;
  relation4* relation = relation4init(currentTable());
  if (relation == nullptr) {
    answerError(commandEngine().lastError, codeRelationState);
    return;
  }
  const int id = registerRelation(*relation->root);
  if (id < 0) {
    // Without an ID the relation could not be found again to free it, so it is freed here.
    relation4free(relation, false);
    answerError(0, codeOpen);
    return;
  }
  state.currentRelationId = id;
  answerNumber(id);
}

void cmdRelationEnd(commandCall&) {
  // endRelation would run without a relation too; this check makes ending nothing an error.
  if (relationById(1) == nullptr) {
    answerError(0, codeBadId);
    return;
  }
  answerMapped(endRelation(), mapKind::status);
}

void cmdSelectRelation(commandCall& call) {
  int64_t id = 0;
  if (!requireNumber(call, 1, id)) return;
  if (relationById(id) == nullptr) {
    answerError(0, codeBadId);
    return;
  }
  // Narrowed only after the lookup, so the value is known to be an ID in the list.
  commandStateGet().currentRelationId = static_cast<int>(id);
  answerNumber(0);
}

void cmdRelateSingle(commandCall& call) { relate(call, relate4exact); }

void cmdRelateMultiple(commandCall& call) { relate(call, relate4scan); }

void cmdRelationQuery(commandCall& call) {
  if (!requireParams(call, 2)) return;
  relation4* relation = requireRelation();
  if (relation == nullptr) return;
  // The query is set before the test below, since whether it can be optimised depends on its
  // expression.
  if (answerIfError(relation4querySet(relation, paramText(call, 1)), mapKind::status)) return;
  const char flag = paramText(call, 2)[0];
  // Only T or t demands an optimisable query. The refusal comes before the move to the top, so the
  // relation is not positioned, but the query stays set.
  if ((flag == 'T' || flag == 't') && query4optimisable(relation) == 0) {
    // answerText leaves the error flag alone, so it is written separately with the same value.
    globalWrite("gDBErrorFlag", "-840");
    answerText("-840");
    return;
  }
  // The sort order is optional and is set before relation4top, which has to deliver the records in
  // that order.
  if (paramCount(call) == 3 && answerIfError(relation4sortSet(relation, paramText(call, 3)), mapKind::status)) return;
  answerMapped(relation4top(relation), mapKind::move);
}

void cmdRequery(commandCall&) {
  relation4* relation = currentRelation();
  if (relation == nullptr) {
    answerError(0, codeNoRelation);
    return;
  }
  // Discards the earlier result, so that the move to the top evaluates the query again on the
  // tables as they are now.
  relation4reset(relation);
  answerMapped(relation4top(relation), mapKind::move);
}

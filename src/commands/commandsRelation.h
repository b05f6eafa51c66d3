// The relation commands: starting and ending the one relation, attaching
// slaves, choosing the node to attach under, the query and sort, and
// requery; and "the current set" that the navigation commands move (the
// relation when one exists, else the current table).
#pragma once

#include <cstdint>

struct commandCall;
struct index4;
struct relation4;
struct table4;

void cmdRequery(commandCall& call);          // 74
void cmdRelationStart(commandCall& call);    // 90
void cmdRelationEnd(commandCall& call);      // 91
void cmdSelectRelation(commandCall& call);   // 92
void cmdRelateSingle(commandCall& call);     // 93
void cmdRelateMultiple(commandCall& call);   // 94
void cmdRelationQuery(commandCall& call);    // 95

// The relation while one exists, else null.
relation4* currentRelation();
// Ends the relation without closing its tables (its IDs released); nothing
// without one. The relation's result: 0 or negative.
int endRelation();
// True when the relation reads table, or a tag of index.
bool relationUsesTable(const table4* table);
bool relationUsesIndex(const index4* index);

// Moves of the current set: the relation's when one exists, else the
// current table's.
int setTop();
int setBottom();
int setSkip(int32_t count);

// The index commands: opening and closing index files on the current
// table and choosing the tag that orders it.
#pragma once

#include <cstdint>

struct commandCall;
struct table4;

// Releases the index IDs of every index file open on table (before the
// table is closed), so that no ID reaches a closed index.
void releaseIndexIdsOf(const table4* table);

void cmdOpenIndex(commandCall& call);   // 7
void cmdCloseIndex(commandCall& call);  // 8
void cmdSelectTag(commandCall& call);   // 9
void cmdCreateIndex(commandCall& call);   // 31
void cmdReindexIndex(commandCall& call);  // 32
void cmdCheckIndexes(commandCall& call);  // 34
void cmdReindexTable(commandCall& call);  // 52

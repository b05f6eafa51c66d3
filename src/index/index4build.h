// Creating index files for tables and rebuilding their tags from the
// records: keys sorted by the external sorter, trees written bottom-up.
#pragma once

#include "index/index4.h"

struct tag4info;

// Creates the index file name (null: the table's production index, which
// needs the table opened exclusively, -20) with the described tags, builds
// them from the records and opens it. Null with the engine's error: -1420
// the file is open for the table already, -50 the table lock refused, -350
// an invalid description (a key longer than 240 bytes included), the
// parser's error for an expression, 20 (a duplicate refused by the unique
// mode) or the build's error. An existing file is kept under the engine's
// keepExistingOnCreate (its result, 60, then held).
index4* index4create(table4* table, const char* name, const tag4info* tags);
// The same, the new index file opened with options (a table being created
// passes its own open's).
index4* index4create(table4* table, const char* name, const tag4info* tags, const file4options& options);

// Rebuilds every tag of an open index from the table's records, after
// writing the handle's pending record and locking the table, its memo and
// its index files: 0, 20, or a negative code. A build that fails part-way
// leaves a consistent file whose tags not built are empty.
int index4rebuild(index4* index);

// The same for every index open on the table (pack, zap, reindex).
int index4rebuildAll(table4* table);

// Adds tags to an open index: each description checked as index4create
// checks it (the names not yet in the file), then every tag of the file
// built. 0, 20, or a negative code (-350 for a description, -1410).
int index4addTags(index4* index, const tag4info* tags);

// The build itself, locks and pending record already seen to.
int index4buildFile(index4file* file, table4* table);

struct index4tagSource;
// A writer's source for an existing tag, with no keys.
void index4tagSourceOf(const indexTag4* tag, index4tagSource* source);
// Writes count tags into a scratch file beside the index and gives its
// content to the index file (moved over it when exclusive): 0, the
// condition that stopped a tag's keys, or a negative code; *replaced tells
// whether the index file now holds the new content.
int index4fileReplace(index4file* file, const index4tagSource* sources, int count, bool* replaced);

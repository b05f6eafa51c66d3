// Relations: a tree of open tables (relate4 nodes) under one master, each
// slave positioned from its master's record through an index tag; the walk
// over the composite records forward and backward, an optional query that
// decides which composite records are visited (with a bitmap of master
// records built from the master's tags), and sorted output.
#pragma once

#include <cstdint>

#include "file/file4.h"
#include "file/sorter4.h"
#include "support/bitflags4.h"
#include "support/chain4.h"

struct engine4;
struct table4;
struct indexTag4;
struct expression4;
struct relation4;

constexpr int relate4exact = 108;  // the slave stands on the one matching record
constexpr int relate4scan = 109;   // the walk visits every matching slave record
constexpr int relate4blank = 105;  // a slave without a match stands at its end position
constexpr int relate4nodeMax = 256;

struct relate4 {
  chain4node link;             // in the master's slaves (must stay first)
  int32_t type;                // relate4exact or relate4scan
  int32_t missingAction;       // relate4blank
  int32_t keyLength;           // key bytes compared in the lookup
  unsigned char* scanKey;      // the key this scan slave was looked up with
  int32_t scanKeyLength;
  int32_t scanKeyCapacity;
  relate4* master;             // null for the root
  relation4* relation;
  engine4* engine;
  expression4* masterExpression;  // over the master's table; null for the root
  indexTag4* tag;              // the slave tag (the root: the master's tag at start)
  table4* table;
  chain4 slaves;               // slave nodes in the order added
  bool related;                // positioned for the current composite record
  bool lazy;                   // exact, and no scan node below: looked up on demand
  // Sorted output: the node's place in a row (-1 not kept in the rows), and
  // the mark of a scan node that is not kept and stays unexpanded while the
  // rows are built, so that it does not multiply them.
  int32_t rowSlot;
  bool unexpanded;
  // The walk: the nearest scan nodes below (through exact nodes), in tree
  // order, and the one currently stepping (-1 none: the blank record).
  relate4* scans[relate4nodeMax];
  int32_t scanCount;
  int32_t active;
};

// One conjunct of the query: the subtree ending at root, the nodes whose
// tables it reads, and whether the master's bitmap decides it exactly.
struct query4conjunct {
  int32_t root;
  relate4* nodes[relate4nodeMax];
  int32_t nodeCount;
  bool decided;
};

// The optimiser's constants (and its lists of not-equal values), bytes
// addressed by offset so that the buffer may move as it grows.
struct query4values {
  char* data;
  int32_t length;
  int32_t capacity;
};

struct relation4 {
  engine4* engine;
  relate4* root;
  relate4* nodes[relate4nodeMax];  // every node, in the order created
  int32_t nodeCount;
  char* queryText;             // private copies, or null
  char* sortText;
  expression4* query;
  query4conjunct* conjuncts;   // evaluation order
  int32_t conjunctCount;
  bitflags4 bitmap;            // master records that can satisfy the query
  bool hasBitmap;
  query4values values;         // constants of the bounds, until the reset
  bool optimisationFailed;     // the bitmap is not used; every conjunct is evaluated
  bool optimise;               // switch for tests and measurements (default on)
  bool started;
  bool backwardSkip;
  // Sorted output: rows of the record numbers of the nodes kept (rowNodes),
  // in sort order, in a temporary file read through a buffer. The nodes not
  // kept are walked under each row as usual.
  bool sorted;
  bool rowsRestricted;         // building: unexpanded scan nodes count as exhausted
  relate4* rowNodes[relate4nodeMax];
  int32_t rowNodeCount;
  sorter4 sorter;
  file4 rows;
  int32_t rowWidth;
  int32_t rowCount;
  int32_t currentRow;
  char* rowBuffer;             // rowBufferRows rows from rowBufferFirst
  int32_t rowBufferFirst;
  int32_t rowBufferRows;
  int32_t blockRows;           // rows the buffer holds
  int32_t* blockRecords;       // one table's record numbers of the block
  int64_t evaluations;         // conjunct evaluations, for tests and measurements
  int64_t tagScans;            // runs of consecutive keys the optimiser read
  int64_t keysRead;            // keys those runs visited
};

// --- Relation sets -----------------------------------------------------------

// A relation whose root is table, or null with the error (-935 no table, -920).
relation4* relation4init(table4* table);
// Releases every node, the query, bitmaps and sorted output (closing the
// tables when closeTables): 0, or -1 when a close failed.
int relation4free(relation4* relation, bool closeTables);
// Replace the query or sort expression (null or "" removes it) and reset.
int relation4querySet(relation4* relation, const char* text);
int relation4sortSet(relation4* relation, const char* text);
int relation4backwardSkip(relation4* relation, bool on);
// Forgets the parsed query, bitmaps, sorted output and the started flag.
int relation4reset(relation4* relation);
// Moves: 0 on a composite record, 3 none (or no further), 4 none before,
// 50 a lock refused, or a negative code.
int relation4top(relation4* relation);
int relation4bottom(relation4* relation);
int relation4skip(relation4* relation, int32_t n);
// The node whose table is table, or null.
relate4* relation4nodeOf(relation4* relation, const table4* table);

// --- Nodes -------------------------------------------------------------------

// Adds an exact slave on table under master, looked up through tag with the
// master expression: null with the error (-720 a key type that differs from
// the tag's, -710 a table that already is a node of the relation or a full
// relation, the parser's error for the expression).
relate4* relate4createSlave(relate4* master, table4* table, const char* masterExpression,
                            indexTag4* tag);
// Sets the type (108 or 109, else -930): the previous type.
int relate4type(relate4* node, int type);

// --- Queries -----------------------------------------------------------------

// 1 when a part of the query can use a tag of the master, 0 when not, -1
// when it does not parse.
int query4optimisable(relation4* relation);

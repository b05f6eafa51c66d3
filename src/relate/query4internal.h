// The query optimiser's constraint tree over the master table's tags: its
// nodes (from the engine's node pool), the bounds a leaf keeps on one tag
// with their constants in the relation's value buffer, and the three steps
// that turn the query into the master's bitmap: building the tree from the
// query (query4tree), merging bounds on one tag (query4bounds), scanning the
// tags (query4scan).
#pragma once

#include <cstdint>

#include "relate/relate4.h"
#include "support/chain4.h"

struct indexTag4;

constexpr uint8_t query4leaf = 1;
constexpr uint8_t query4group = 2;
constexpr uint8_t query4and = 1;
constexpr uint8_t query4or = 2;

// A constant's bytes in the value buffer. Offset -1: no bound (an empty
// text constant is a bound of length 0).
struct query4bound {
  int32_t offset = -1;
  int32_t length = 0;
  bool present() const { return offset >= 0; }
};

// What a leaf asks of its tag's keys. A leaf whose logic is AND keeps the
// keys within its lower and upper bound, equal to its equal value when it
// has one, and none of its not-equal values; a leaf whose logic is OR keeps
// the keys below its upper bound, above its lower bound or equal to its
// equal value, or, holding a not-equal value (then alone), every other key.
// Text constants bound the keys' first bytes, as many as the constant has,
// which is how the expression compares a text with a shorter one.
struct query4bounds {
  query4bound upperExclusive;
  query4bound upperInclusive;
  query4bound lowerExclusive;
  query4bound lowerInclusive;
  query4bound equal;
  query4bound notEqual;        // notEqualCount query4bound entries in the value buffer
  int32_t notEqualCount;
};

struct query4node {
  chain4node link;             // in the group's members (must stay first)
  uint8_t kind;                // query4leaf or query4group
  uint8_t logic;               // query4and or query4or (a leaf: how its bounds combine)
  bool degenerate;             // a leaf that keeps no record (AND) or every record (OR)
  chain4 members;              // a group's members
  relate4* node;               // the relation node whose table is constrained (the master)
  indexTag4* tag;              // a leaf's tag
  char type;                   // type letter of a leaf's constants: C, n or d
  query4bounds bounds;
};

// --- Value buffer (query4bounds.cpp) -------------------------------------------

// Appends length bytes to the buffer: 0 and *out their bound, or -920.
int query4valueAdd(engine4* engine, query4values& values, const void* bytes, int32_t length,
                   query4bound* out);
const unsigned char* query4valueBytes(const query4values& values, query4bound bound);
// The not-equal value i of a leaf's bounds.
query4bound query4notEqualAt(const query4values& values, const query4bounds& bounds, int i);

// --- Leaves (query4bounds.cpp) -------------------------------------------------

// Bounds a leaf holds (each not-equal value counted).
int query4boundCount(const query4node* leaf);
// Intersection of leaf b into leaf a (on one tag): 0 merged (a may have
// become degenerate: no record), 1 left apart (a unchanged), -910 for
// constants of a type that is not compared, -920.
int query4mergeAnd(engine4* engine, query4values& values, query4node* a, const query4node* b);
// Union of leaf b into leaf a: 0 merged (a degenerate: every record), 1 left
// apart, -910, -920.
int query4mergeOr(engine4* engine, query4values& values, query4node* a, const query4node* b);

// --- The tree (query4tree.cpp) ---------------------------------------------------

// Where argument fromLast (0 the last) of instruction index ends.
int query4argumentEnd(const expression4* e, int index, int fromLast);

struct query4built {
  query4node* node = nullptr;  // null in a probe or when the part cannot use a tag
  bool usable = false;         // the part can use a tag
  bool exact = false;          // the part's records are exactly those of its node
};

// Builds the constraint tree of the query subtree ending at instruction
// index. A probe only decides whether a tag can be used (no node, no
// constant). 0 or a negative code.
int query4build(relation4* relation, int index, bool probe, query4built* out);
// A fresh group of the given logic, or null with -920.
query4node* query4groupMake(relation4* relation, uint8_t logic);
// Normalises the tree rooted at *root bottom-up (groups dissolved into
// parents of the same logic, leaves on one tag merged, a leaf distributed
// into an .OR. group on its tag, groups of one member replaced by it);
// *root may change. 0 or a negative code.
int query4normalise(relation4* relation, query4node** root);
// Gives the tree's nodes back to the pool.
void query4treeFree(engine4* engine, query4node* root);

// --- Scans (query4scan.cpp) -------------------------------------------------------

// The master records the tree keeps, into a fresh set of the master's
// record count + 1 bits: 0 or a negative code (the set is then freed).
int query4scan(relation4* relation, const query4node* root, int32_t count, bitflags4* out);

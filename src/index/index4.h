// Compound index files opened for tables: the open file (index4file) shared
// by the handles of one table file, the handle's view of it (index4), its
// tags (indexTag4) with their compiled expressions, seek conversions and
// the path of blocks from the root to the current leaf; opening, closing,
// walking and seeking tags in key order.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine4.h"
#include "file/file4.h"
#include "index/collation4.h"
#include "index/index4format.h"
#include "index/tag4options.h"
#include "support/chain4.h"

struct table4;
struct table4file;
struct expression4;
struct index4file;

constexpr int index4depthMax = 32;         // levels a tree may have
constexpr int index4nameMax = 250;         // characters of an index name as given
constexpr int index4seekTextMax = 49;      // characters of a number read from a seek text

// How seek values become keys, chosen from the key expression's type.
enum class index4keyKind : uint8_t { text, date, number, numberCurrency, currency, integer, dateTime, logical };

// One level of a tag's path: a node block and the position in it.
struct index4block {
  int32_t offset;          // file offset; 0 when the level holds nothing
  index4node node;         // decoded head
  index4leaf leaf;         // checked leaf head (leaves only)
  int32_t position;        // current entry; count means past the block's last entry
  int32_t decoded;         // leaves: entry whose key is in key, -1 none
  int32_t stored;          // leaves: where the compressed bytes of entry decoded begin
  uint32_t record;         // leaves: record number of entry decoded
  unsigned char* key;      // leaves: the decoded key (key length bytes)
  // The block's bytes: own for a leaf; an interior block may be read in
  // place from the cache while the descent passes it.
  const unsigned char* data;
  unsigned char own[index4blockSize];
};

// One tag of an open index file.
struct indexTag4 {
  chain4node link;                 // in index4file::tags (must stay first)
  index4file* file;
  engine4* engine;
  char name[11];                   // upper case, zero-terminated
  expression4* expression;         // the key expression
  expression4* filter;             // the filter, or null
  index4keyKind kind;
  collation4 collation;            // order of character keys
  index4header header;             // as read from the tag's header
  int32_t headerOffset;
  int32_t keyLength;
  unsigned char pad;               // byte that fills keys out
  int32_t uniqueMode;              // a unique mode of tag4options.h
  // Navigation.
  index4block* path[index4depthMax];  // path[0] the root, path[depth - 1] the leaf
  int32_t depth;                   // levels held; 0 no position
  bool eof;                        // past the last key in physical order
  unsigned char* work;             // key-sized scratch: the search key of a tree seek
  unsigned char* work2;            // key-sized scratch: the key a walk remembers
  unsigned char* search;           // the table's search key
  unsigned char* compared;         // a key copied out to compare with another
  // The current leaf's keys from its first entry on, kept as they are
  // decoded: a step back is a copy instead of a decoding from the leaf's
  // start. Dropped whenever a path block is read or written.
  unsigned char* rowKeys;          // rowCapacity keys of key length bytes
  int16_t* rowStored;              // per key: where its compressed bytes begin
  int32_t rowCapacity;
  int32_t rows;                    // entries 0 .. rows - 1 of the leaf are held
  // Key maintenance.
  bool rootChanged;                // the root moved: written to the header at write-back
  unsigned char* oldKey;           // the keys of the record change last made (key length each)
  unsigned char* newKey;
  int32_t changeRecord;            // record whose keys changed, 0 none
  bool changeRemoved;              // oldKey was removed for changeRecord
  bool changeAdded;                // newKey was added for changeRecord
};

// The open file, shared by every index4 of one table file that opens it.
struct index4file {
  chain4node link;                 // in table4file::indexFiles (must stay first)
  int32_t users;
  engine4* engine;
  table4file* dataFile;
  file4 file;
  chain4 tags;                     // indexTag4 in directory order
  int32_t end;                     // end of the file for index4extend
  int32_t freeHead;                // free list head
  uint32_t version;                // version counter last read or written
  int32_t lockCount;               // > 0 while the file counts as locked by the table
  int32_t lockOwner;               // handle id of the table holding the update lock, 0 none
  bool changed;                    // keys changed since the header was last written
  bool isProduction;
  // Block images of an exclusively opened file, direct-mapped by offset.
  int32_t* cacheOffsets;           // 0 for an empty slot
  unsigned char* cacheData;
  index4leaf* cacheLeaves;         // a slot's checked leaf head
  int16_t* cacheChecked;           // key length the slot's leaf passed its check for; 0 none
  uint8_t* cacheDirty;             // 1: the slot's image is newer than the file
  int32_t cacheDirtyCount;
  int32_t cacheSlots;              // a power of two, 0 without a cache
  bool cacheFilled;                // the whole file was read into the cache once
  // The rebuild mark beside the file (index4mark.cpp).
  file4 mark;                      // open once used
  int32_t markOnDisk;              // the state it was last read or written with
  bool markOwned;                  // set by this process for a change not yet all written
  bool markStays;                  // left for a rebuild: a failed write, or another's mark found
};

// An index opened on a table handle.
struct index4 {
  chain4node link;                 // in table4::indexes (must stay first)
  table4* table;
  engine4* engine;
  index4file* file;
  char name[index4nameMax + 1];    // the name as given (or the production name)
};

// --- Opening and closing -------------------------------------------------------

// Opens index name for table (null: the production index, the table's name
// with "cdx") with the file options (share mode, read-only, failure
// switch); null with the engine's error set: -69 already open on this
// table, -310 an inconsistent file, -910 an unusable key type, the file
// layer's open failures, -920.
index4* index4openFile(table4* table, const char* name, const file4options& options);
// The same with the file options of the engine's settings.
index4* index4openFile(table4* table, const char* name);
// Releases an index (and its file when its last user leaves); tags of the
// file are deselected on the table first. 0 or the first negative code.
int index4close(index4* index);
// The tag whose name (cut to 10 characters, any case) matches, or null
// (-330 reported with tagNameIsError).
indexTag4* index4tagByName(index4* index, const char* name);

// One entry of index4tagInfo's array; the array ends with a null name.
struct tag4description {
  const char* name;
  const char* expression;
  const char* filter;              // "" without a filter
  int32_t unique;                  // the unique mode
  int32_t descending;              // tag4descending or tag4ascending
};
// An array of the index's tags (mem4free it), or null with -920.
tag4description* index4tagInfo(index4* index);

// --- Free blocks ---------------------------------------------------------------

// A block to use: the head of the free list, else the end of the file.
// The offset, or -1410, -70 (a partial read of a free-list link).
int32_t index4extend(index4file* file);
// Puts the block at offset on the free list: 0 or a negative code.
int index4freeBlock(index4file* file, int32_t offset);

// --- Walking a tag ---------------------------------------------------------------
// Logical order: key order on ascending tags, reversed on descending ones.
// Operations return -1410 while the engine holds an error, -310 for an
// inconsistent file.

// First / last key in logical order: 0, or 3 for an empty tag.
int indexTag4top(indexTag4* tag);
int indexTag4bottom(indexTag4* tag);
// Moves n keys in logical order: the count moved, with the sign of n, or a
// negative code (skip then returns -n for a held error).
int32_t indexTag4skip(indexTag4* tag, int32_t n);
// Seeks length bytes of key: 0 found, 2 positioned on the next key (or past
// the last), 3 no key precedes (descending tags).
int indexTag4seek(indexTag4* tag, const unsigned char* key, int length);
// Seeks key with record number (physical order): 0 on that entry, 1 the key
// is present without that record (forInsert: positioned on the insertion
// point), 2 the key is absent.
int indexTag4seekRecord(indexTag4* tag, const unsigned char* key, uint32_t record, bool forInsert);
// The current key (key length bytes), or null at the end or without position.
const unsigned char* indexTag4key(indexTag4* tag);
// The current record number: -1 past the end, 0 an empty tag, -2 no position.
int32_t indexTag4recno(indexTag4* tag);
// 1 past the last key or on an empty tag.
int indexTag4eof(indexTag4* tag);
// The position as a fraction 0.0..1.0 in logical order, and back.
double indexTag4position(indexTag4* tag);
int indexTag4positionSet(indexTag4* tag, double fraction);
// Forgets the position (and the blocks held for it).
void indexTag4release(indexTag4* tag);

// --- Keys ----------------------------------------------------------------------

// The key of the table's current record: its length, *key its bytes (valid
// until the next key is built), or a negative code.
int indexTag4keyFromRecord(indexTag4* tag, const char** key);
// Converts a seek text into a key of the tag's type into out (key length
// bytes, the null marker not included): the length of the key, or a
// negative code. Character keys take the text as it is (cut to the room).
int indexTag4seekKeyFromText(indexTag4* tag, const char* text, size_t textLength, unsigned char* out);
// The same for a number: -250 for tags whose type takes no numbers.
int indexTag4seekKeyFromNumber(indexTag4* tag, double value, unsigned char* out);
// Compares a stored key with a search key over searchLength bytes in the
// tag's collation: 0 equal, 1 the stored key sorts after, -1 before.
int indexTag4compare(const indexTag4* tag, const unsigned char* stored, const unsigned char* search, int searchLength);
// True when the tag's keys carry a null marker byte.
bool indexTag4nullable(const indexTag4* tag);
// True when character keys use the two-level collation.
bool indexTag4general(const indexTag4* tag);

int indexTag4uniqueMode(const indexTag4* tag);
int indexTag4uniqueModeSet(indexTag4* tag, int mode);

// --- Key maintenance -----------------------------------------------------------
// Keys change only while the file is locked for a table (index4lockFile) or
// not opened shared. Blocks changed in a shared file are written at once
// (siblings first, so that readers never follow a link into nothing); an
// unshared file keeps them in its block cache until index4writeBack.

// Adds key (key length bytes) with record under uniqueMode: 0 added, 20 or
// 25 refused as a duplicate (nothing changed), -340 reported for modes
// -340 and -360, another negative code on failure.
int indexTag4addKey(indexTag4* tag, const unsigned char* key, uint32_t record, int uniqueMode);
// Removes the entry of key with record: 0 removed, 5 no such entry, or a
// negative code.
int indexTag4removeKey(indexTag4* tag, const unsigned char* key, uint32_t record);
// The same for the key of the table's current record (after its filter).
int indexTag4addCurrent(indexTag4* tag, uint32_t record);
int indexTag4removeCurrent(indexTag4* tag, uint32_t record);

// Takes the file's update lock for table: 0, 50 (held by another table of
// the engine or another program), or a negative code. Another program's
// changes are taken in (roots, free list, end of file) once it is held.
int index4lockFile(index4file* file, table4* table);
// Writes everything back and releases the lock (table null: whoever holds it).
int index4unlockFile(index4file* file, table4* table);
// Every index file of the table's handle as one step: each is tried once;
// when another holds one, those taken are given back and the round starts
// again after lockRetryPause, as often as lockRetryCount allows. 0, 50 or
// a negative code.
int index4lockTable(table4* table);
int index4unlockTable(table4* table);
// Writes every changed block, moved root and the directory header with
// its raised version counter: 0 or a negative code.
int index4writeBack(index4file* file);
// Rewrites the options byte of tag's header for uniqueMode: 0, -930.
int index4setUniqueFlags(indexTag4* tag, int uniqueMode);

// Brings the file's tags up to date: when another program changed the file
// (its version counter moved) every position and cached block is dropped.
// 0 or a negative code.
int index4refresh(index4file* file);

// Installs the index layer's operations on tables and expressions. Called
// once by whoever starts an engine that opens indexes (idempotent).
void index4install();

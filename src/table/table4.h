// Tables: the operations that create, open, close and move through tables,
// select tags and seek, write, append, delete, pack and lock; the requests
// a create takes (field4info, tag4info) and the seam the index layer
// installs. The structures are in table4struct.h, field access in
// column4.h, the file format in table4format.h; this header brings all
// three.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine4.h"
#include "file/file4.h"
#include "table/column4.h"
#include "table/table4format.h"
#include "table/table4struct.h"

struct index4;
struct indexTag4;

// A field requested at creation. An entry with a null name ends the array.
struct field4info {
  const char* name;
  char type;
  int32_t length;
  int32_t decimals;
};

// A tag requested at creation (index layer). An entry with a null name ends
// the array.
struct tag4info {
  const char* name;
  const char* expression;
  const char* filter;      // or null
  int32_t unique;          // unique mode (tag4unique… of index/tag4options.h)
  int32_t descending;      // tag4descending (10) for descending order, else tag4ascending (0)
};

// ---------------------------------------------------------------------------
// Seam to the index layer
// ---------------------------------------------------------------------------
// The index layer sits above this one and installs its operations when it
// starts. Without them a table whose header announces a production index
// opens only when openProductionIndex is 0 (else the open fails as the
// index layer's open of a missing file would, -64).

struct table4indexOps {
  // Opens the production index of a table being opened, with the file
  // options of the table's own open: 0 or a negative code.
  int (*openProduction)(table4* table, const file4options& options);
  // Closes every index of the handle: 0 or a negative code.
  int (*closeAll)(table4* table);
  // Creates the production index from tags for a newly created table, its
  // file opened with the file options of the table's own open.
  int (*createProduction)(table4* table, const tag4info* tags, const file4options& options);
  // Finds a tag of the handle's open indexes by name, or null.
  indexTag4* (*findTag)(table4* table, const char* name);
  // The first tag of the handle's first open index, or null.
  indexTag4* (*firstTag)(table4* table);
  // Seeks text in tag (the first match, or with next the next record after
  // the current one with the same key): a seek result.
  int (*seek)(table4* table, indexTag4* tag, const char* text, bool next);
  // Walking a tag for the moves in tag order (logical order: reversed on
  // descending tags). Brings the tag up to date with its file and puts it
  // on its first (last) key: 0, 3 for an empty tag, or a negative code.
  int (*tagEdge)(table4* table, indexTag4* tag, bool last);
  // Moves n keys: the number moved with the sign of n, or a negative code
  // (the engine then holds it).
  int32_t (*tagSkip)(indexTag4* tag, int32_t n);
  // The record number under the tag: -1 past the end, 0 empty, -2 none.
  int32_t (*tagRecord)(indexTag4* tag);
  // Puts the tag on the entry of the handle's current record (its key
  // computed from the record buffer) before a move of n keys; *taken is
  // the steps toward n already taken by landing on a neighbour when the
  // exact entry is missing (0 or the sign of n). 0 or a negative code.
  int (*tagLocate)(table4* table, indexTag4* tag, int32_t n, int32_t* taken);
  // Index file locks for the table's lock-all and unlock: 0, 50 or negative.
  int (*lockAll)(table4* table);
  int (*unlockAll)(table4* table);
  // Every tag of the handle's indexes forgets its position: 0.
  int (*reload)(table4* table);
  // Rebuilds every index open on the handle from its records (the table
  // locked and its pending record written): 0, 20 or a negative code.
  int (*rebuild)(table4* table);
  // Key maintenance of record n (the saved buffer the old record, the
  // record buffer the new one): 0, 20 or a negative code; a refusal or
  // failure leaves every tag as before.
  int (*keysUpdate)(table4* table, int32_t n);
  // The keys of the record being appended as n: 0, 20 or negative, likewise.
  int (*keysAppend)(table4* table, int32_t n);
  // Puts back the last keysUpdate or keysAppend of record n: 0 or negative.
  int (*keysUndo)(table4* table, int32_t n);
  // Writes back changed index blocks and headers / and commits the files.
  int (*writeBack)(table4* table);
  int (*commit)(table4* table);
};
void table4setIndexOps(const table4indexOps* ops);

// ---------------------------------------------------------------------------
// Tag selection and seeking
// ---------------------------------------------------------------------------
// Seeks return 0 (a key equal over the search key's length is current), 2
// (the next greater key is current), 3 (end position), 5 (next-match seek:
// no further record with the key), 80 (the handle has no tag) or a negative
// code.

// The selected tag (null: record-number order); selecting does not move.
indexTag4* table4tagSelected(const table4* table);
void table4tagSelect(table4* table, indexTag4* tag);
// The tag of the handle's open indexes whose name (cut to 10 characters,
// any case) matches, or null (-330 reported with tagNameIsError).
indexTag4* table4tag(table4* table, const char* name);
// The selected tag, or else the first tag of the first open index, or null.
indexTag4* table4tagDefault(table4* table);
// Finds the first record whose key equals text.
int table4seek(table4* table, const char* text);
// Finds the next record after the current one whose key equals text.
int table4seekNext(table4* table, const char* text);

// ---------------------------------------------------------------------------
// Creating, opening, closing
// ---------------------------------------------------------------------------

// How a table is opened or created: the options of its data and memo files
// and whether its production index opens with it. table4optionsFrom reads
// them from the engine's settings; a caller that needs another value for
// one open changes its copy and never the engine.
struct table4options {
  file4options file;               // share mode, read-only, keep existing, failure switches, temporary
  bool openProductionIndex = true;  // the production index opens with the table (openProductionIndex)
};
table4options table4optionsFrom(const engine4& engine);

// Creates the table name (extension "dbf" added when missing) from fields
// and, when tags is not null, its production index, with options (a null
// name with a temporary create makes a temporary table); returns the table
// open or null with the error in the engine.
table4* table4create(engine4* engine, const char* name, const field4info* fields,
                     const tag4info* tags, const table4options& options);
// The same with the options of the engine's settings.
table4* table4create(engine4* engine, const char* name, const field4info* fields,
                     const tag4info* tags);

// Opens the table name ("dbf" added when missing) with options; null with
// the error in the engine (-69 when already open with refuseSecondOpen, -62
// mismatched share mode, -200 invalid structure).
table4* table4open(engine4* engine, const char* name, const table4options& options);
// The same with the options of the engine's settings.
table4* table4open(engine4* engine, const char* name);

// Writes a changed record, releases locks and indexes, frees the handle.
// The handle is invalid afterwards. 0 or the first negative code met.
int table4close(table4* table);

// The alias: the file name without directory and extension.
const char* table4alias(const table4* table);

// Number of visible fields (the null-flags field is not counted).
int table4fieldCount(const table4* table);

// The file name of the table as opened.
const char* table4fileName(const table4* table);

// True for a format-30 table.
bool table4isFormat30(const table4* table);

// ---------------------------------------------------------------------------
// Record buffer and positioning
// ---------------------------------------------------------------------------
// Moves return 0, 3 (end reached), 4 (stopped at the first record), 5 (no
// such record, quiet form) or a negative code; every move first writes a
// changed record through table4flushRecord.

int table4go(table4* table, int32_t recordNumber);
// table4go that answers 5 for a missing record without reporting it,
// whatever reportGoPastEnd says (the index layer's moves to a key's record).
int table4goQuiet(table4* table, int32_t recordNumber);
int table4top(table4* table);
int table4bottom(table4* table);
int table4skip(table4* table, int32_t count);
int table4goEnd(table4* table);
// Before the first record, as a skip back from the first one leaves it but
// with no current record (-1) and a blank buffer not marked changed: 0, or
// the failure of writing the record left.
int table4goBeforeFirst(table4* table);

// Record count this handle sees; -1 when the header cannot be read.
int32_t table4recCount(table4* table);
int32_t table4recNo(const table4* table);
int table4eof(const table4* table);
int table4bof(const table4* table);

// Fills the buffer with the blank record and marks it changed: 0 or -50
// (requireLockToEdit and the record is not locked).
int table4blank(table4* table);

// The record buffer (deletion flag at 0).
char* table4recordBuffer(table4* table);
// Length of a record, deletion flag included.
uint32_t table4recordLength(const table4* table);
// 1 when the current record carries a deletion mark (any byte but blank).
int table4deleted(const table4* table);

// 1 when recordNumber lies within the count this handle sees, else 0;
// negative on a count that cannot be read.
int table4exists(table4* table, int32_t recordNumber);

// Reads record n into the saved-record buffer (blank for n <= 0): 0 or -1.
int table4readSaved(table4* table, int32_t recordNumber);

// Writes the current record when it was changed (the writing layer's step
// that every move begins with). 0 or a negative code.
int table4flushRecord(table4* table, bool releaseAfter);

// Releases the block paths of the handle's tags: 0, or -1 when the engine
// holds an error.
int table4reload(table4* table);

// 1 when record n is locked by the handle: the file is not shared, or the
// handle holds the file lock, or a record lock on n.
int table4isLocked(const table4* table, int32_t recordNumber);

// Reads record n of the file into buffer (recordLength bytes): 0, or 5 when
// the record is missing or short (the buffer is then blank).
int table4readRecord(table4* table, int32_t recordNumber, char* buffer);

// Forgets records read ahead; the writing layer calls it after writing
// records of an unshared file.
void table4fileDropReadAhead(table4file* data);

// For a file no one else writes: reads the records named (any order,
// repeats and numbers below 1 allowed) ahead, neighbours together, so that
// reads of them are served from memory until the next prefetch or until
// the read-ahead is dropped; the records held before are forgotten. Does
// nothing for a shared file or when memory runs out; a count of 0 frees
// what is held. 0, or the failure of writing out appended records.
int table4prefetch(table4* table, const int32_t* records, int32_t count);

// ---------------------------------------------------------------------------
// Writing, appending, deleting, packing and locking (writing layer)
// ---------------------------------------------------------------------------
// Every operation below returns 0, a positive condition or a negative code
// and refuses with -1410 while the engine holds an error.

// Writes the record buffer as record n (-1: the current record) with its
// memo contents and index keys; the record-changed flag stays set when the
// write fails. 0, 20 (a unique tag refused the key), 50, or a negative code
// (-120 read-only, beyond the count or at the end position; -930 for 0 or
// below -1).
int table4write(table4* table, int32_t recordNumber, bool releaseAfter);

// Makes the saved-record buffer hold the current record as it is on disk
// (locking it first); when the buffer is unchanged its memo references are
// taken from disk too. 0 or the lock's or read's result.
int table4secureRecord(table4* table);

// Prepares the buffer for a new record (record number 0); with copyMemos
// the memos of the current record are read so that the new record gets
// copies of them. The field values stay as the new record's initial values.
int table4appendStart(table4* table, bool copyMemos);
// Appends the buffer as record count + 1, which becomes current and stays
// locked. 0, 20, 50 or a negative code.
int table4append(table4* table);
// table4appendStart(table, false), table4blank and table4append.
int table4appendBlank(table4* table);

// Writes a changed record (no release), the header when records were
// written and the handle may write it, and the index headers.
int table4updateHeader(table4* table);
// Writes everything of the handle and commits its files to disk.
int table4flush(table4* table);
// Writes out the records an exclusive file holds back: 0 or a negative
// code. Called before anything that needs the file as it is.
int table4fileWriteOut(table4file* data);

// Deletion marks in the record buffer (written with the record): 0, or -50
// with requireLockToEdit on a record the handle has not locked.
int table4delete(table4* table);
int table4recall(table4* table);
// Removes every marked record from the file and rebuilds the indexes (the
// memo file is left as it is: table4memoCompact). Leaves the table locked.
// Pack, zap and compaction rewrite the files in place under a journal
// beside the table (table4journal.h): a run cut short at any moment is
// finished or undone by the next open of the table.
int table4pack(table4* table);
// Removes records first to last (last cut to the count); -930 for a bound
// not above 0; nothing when last < first. Leaves the table locked.
int table4zap(table4* table, int32_t first, int32_t last);
// Compacts the memo file so that it holds only the values the records refer
// to, in record order, and rewrites the references. A failure before the
// values move leaves table and memo file as they were; one after that
// leaves every record referring to its intact value and the journal for
// the next open, pack, zap or compaction to finish. Locks everything first
// and leaves it locked. 0 without memo fields.
int table4memoCompact(table4* table);
// Rebuilds every index opened on the handle: 0 or the first failure.
int table4reindex(table4* table);

// Locks: 0, 50 (held elsewhere, retries used up) or a negative code.
int table4lockRecord(table4* table, int32_t recordNumber);
int table4lockAppend(table4* table);
int table4lockFile(table4* table);
// The file lock, the memo file's lock and every index file's lock.
int table4lockAll(table4* table);
// Writes the pending record and header and releases every lock the handle
// holds; nothing at all when it holds none. 0 or a negative code.
int table4unlock(table4* table);
// True when the handle holds the file lock, the append lock or a record lock.
bool table4holdsAny(const table4* table);
// Byte offset of record n's lock byte in the table file, by the header:
// table4layoutIndexed with the production-index flag or in format 30, else
// table4layoutClassic.
int64_t table4recordLockOffset(const table4file* data, int32_t recordNumber);
// The record lock layouts a lock of the file takes: the header's, and the
// one other xBase programs choose from whether the production index file
// existed when they opened the table, where the two differ.
uint8_t table4recordLockLayouts(const table4file* data);
// Byte offset of record n's lock byte in one layout.
int64_t table4recordLockOffsetIn(const table4file* data, uint8_t layout, int32_t recordNumber);
// Before reading record n with lockBeforeRead: locks it unless held. Sets
// *lockedHere when this call took the lock (released by
// table4unlockRecord when the read fails).
int table4lockForRead(table4* table, int32_t recordNumber, bool* lockedHere);
// Releases the handle's lock on record n (when held): 0 or -110.
int table4unlockRecord(table4* table, int32_t recordNumber);


// Memo files: the variable-length values of a table's memo fields, kept in
// numbered blocks of an ".FPT" file; creating and opening them, reading and
// writing values whole or in parts, the append lock, compaction, and the
// grown-on-demand buffers that hold a memo's text in memory.
//
// File layout (every integer big-endian): bytes 0-3 the next free block
// (new values are appended there), 6-7 the block size; the header fills the
// first 512 bytes. A value at block n starts at n * block size with its type
// (4 bytes: 1 text, 0 picture, 2 object) and its length (4 bytes), then the
// data; it occupies ceil((length + 8) / block size) blocks.
//
// This module knows nothing of tables: the table layer stores the block
// numbers in its records and hands compaction a small callback interface
// (memo4refs) to read and replace them.
#pragma once

#include <cstdint>

#include "file/file4.h"

struct engine4;

// Value types stored in the value header.
constexpr int32_t memo4typePicture = 0;
constexpr int32_t memo4typeText = 1;
constexpr int32_t memo4typeObject = 2;

constexpr int32_t memo4headerSize = 512;      // bytes before the first block that may hold data
constexpr int32_t memo4valueHeaderSize = 8;   // type and length before each value's data
constexpr int32_t memo4lockOffset = 0x40000000; // the append lock byte
// The byte other xBase programs lock over the file header: exclusively while
// they claim blocks, shared while they read it on opening. Blocks are only
// claimed with it held as well, and the header is read on opening under it.
constexpr int32_t memo4headerLockOffset = 0;
constexpr uint32_t memo4countAll = 0xFFFFFFFFu; // read count meaning "to the end of the value"
constexpr uint32_t memo4lengthLimit = 0xFFFFFF80u; // memo lengths from here on are refused

// ---------------------------------------------------------------------------
// Memo buffers
// ---------------------------------------------------------------------------
// The in-memory text of one memo. An empty buffer owns nothing and reads as
// the shared empty text, which is never written into or freed. capacity
// counts the terminating zero, so a buffer holds at most capacity - 1 bytes.

struct memo4buffer {
  char* data = nullptr;    // owned, zero-terminated contents; null when nothing is allocated
  uint32_t length = 0;     // bytes of contents, terminator not counted
  uint32_t capacity = 0;   // bytes allocated at data, terminator included; 0 when data is null
};

// The contents, zero-terminated: data, or the shared empty text.
const char* memo4bufferText(const memo4buffer* buffer);

// Makes room for length bytes and a terminator. The contents are not kept
// when the buffer must grow. 0; -920 reported (the buffer is then freed and
// empty; lengths of memo4lengthLimit and above always fail); -935.
int memo4bufferReserve(engine4* engine, memo4buffer* buffer, uint32_t length);

// Replaces the contents by n bytes (a zero follows). 0, or the failure of
// memo4bufferReserve (the buffer is then empty).
int memo4bufferAssign(engine4* engine, memo4buffer* buffer, const void* bytes, uint32_t n);

// Length 0; keeps the allocation for later use.
void memo4bufferEmpty(memo4buffer* buffer);

// Frees the allocation; the buffer is empty afterwards.
void memo4bufferFree(memo4buffer* buffer);

// ---------------------------------------------------------------------------
// Memo file object
// ---------------------------------------------------------------------------

struct memo4file {
  file4 file;                 // the open ".FPT" file
  uint16_t blockSize = 0;     // bytes per block, from the header
  int8_t appendLocked = 0;    // 1 while this object holds the append lock
};

// --- Creating, opening, closing -------------------------------------------

// Creates the memo file name (its extension replaced by "FPT") with the
// engine's memoBlockSize (32 or less is raised to 33 in the setting; above
// 65535 is -930) under the create options, writes the header and sets the
// length to 512. 0 or a negative code; 60 when the create is refused
// quietly (a failure that is no error). The object is closed on failure.
int memo4fileCreate(memo4file* memo, engine4* engine, const char* name, const file4options& options);
// The same with the options of the engine's settings.
int memo4fileCreate(memo4file* memo, engine4* engine, const char* name);

// Creates a temporary memo file "TEMPnnnn.TMP" (file4tempMakeIn) in the
// directory of nearPath, with blockSize, deleted when closed. A name that
// exists is never replaced: the next number is tried at once (-20 when
// every name is taken). 0 or a negative code.
int memo4fileCreateTemp(memo4file* memo, engine4* engine, const char* nearPath, uint16_t blockSize);

// Opens an existing memo file (keeping a copy of the name) with the open
// options and reads its block size. 0; 70 when the open fails quietly (a
// failure that is no error); -1 when the open or the header read fails (the
// engine holds the cause); -200 for a block size of 0. The object is closed
// after any failure.
int memo4fileOpen(memo4file* memo, engine4* engine, const char* name, const file4options& options);
// The same with the options of the engine's settings.
int memo4fileOpen(memo4file* memo, engine4* engine, const char* name);

// Releases the append lock when held and closes the file. 0 or the
// negative code of the close; a closed object gives 0.
int memo4fileClose(memo4file* memo);

// --- Append lock -----------------------------------------------------------

// Takes the append lock, waiting until it is granted (whatever the engine's
// lockRetryCount). Nothing to do when held. 0, -1 when the file is not
// open, or the negative code of the lock.
int memo4fileLock(memo4file* memo);

// Releases the append lock when held. 0 or the negative code of the unlock.
int memo4fileUnlock(memo4file* memo);

// --- Reading ----------------------------------------------------------------

// Reads up to count bytes (memo4countAll: the rest) of the value at block,
// from offset within it, into buffer (grown as needed; buffer->length is the
// byte count read). *type, when given, receives the value's type. Block 0 or
// below is the empty value. 0; -1 when a read fails or the reference or the
// stored length lies outside the file (the engine holds -70 or -200); -920.
int memo4fileRead(memo4file* memo, int32_t block, memo4buffer* buffer, uint32_t offset,
                  uint32_t count, int32_t* type);

// The stored length of the value at block (0 for block 0 or below), or a
// negative code as for memo4fileRead.
int64_t memo4fileValueLength(memo4file* memo, int32_t block);

// --- Writing ----------------------------------------------------------------

// Writes a value of totalLength bytes, or one part of it: partLength bytes
// from offset. The first part (offset 0) claims the space: a value that fits
// the blocks its old contents at *block occupy is rewritten there, else it
// is appended at the next free block under the append lock (taken with the
// engine's lockRetryCount unless held) and *block receives the new number.
// A later part (offset above 0) goes into the space the first part claimed.
// A totalLength of 0 sets *block to 0 and writes nothing. 0; 50 when the
// append lock stays held by another program (nothing written); -1 when a
// write fails; -70 when the file header cannot be read; -200 for a damaged
// header or a part outside the value; -930, -935, -1410.
int memo4fileWritePart(memo4file* memo, int32_t* block, const void* data, uint32_t totalLength,
                       uint32_t offset, uint32_t partLength, int32_t type);

// Writes a whole text value: memo4fileWritePart with offset 0 and type 1.
int memo4fileWrite(memo4file* memo, int32_t* block, const void* data, uint32_t length);

// --- Compaction ------------------------------------------------------------
// Compaction never writes over a value a record still refers to. Every
// referenced value is first copied, in record order, past everything the
// file holds (the high copy); the records are pointed at the copy; the copy
// is moved down to the first block; the records are pointed there; the file
// is cut after the last value. Each step leaves every record referring to an
// intact value, so another program reading meanwhile sees every memo, and
// a step cut short is either undone (while the high copy is being written)
// or done again from the start of the later steps, all of which may be
// repeated any number of times.

// Where one compaction puts things, in blocks (the file's block size).
struct memo4compactPlan {
  int32_t oldNextFree = 0;  // the header's next free block before
  int32_t oldLength = 0;    // the file length before, in bytes
  int32_t highStart = 0;    // first block of the high copy: past the old contents and the low copy
  int32_t highEnd = 0;      // block after the high copy; the next free block meanwhile
  int32_t lowStart = 0;     // the first block, where the values end up
};

// What compaction needs from the owner of the records that refer to the
// memo file: the references of records 1 to recordCount, fieldCount per
// record, in field order. Block 0 is an empty value (the owner writes it as
// its own empty reference: blanks or a zero number).
struct memo4refs {
  void* context = nullptr;   // passed to the callbacks
  int32_t recordCount = 0;   // records 1..recordCount
  int32_t fieldCount = 0;    // memo references per record
  // Reads every record's references into refs (recordCount x fieldCount,
  // record by record); a null field gives 0. 0 or negative.
  int (*readAll)(void* context, int32_t* refs) = nullptr;
  // Stores refs (recordCount x fieldCount, record by record) as every
  // record's references: 0 or negative (records may then be partly done).
  int (*writeAll)(void* context, const int32_t* refs) = nullptr;
  // Optional: makes the state of the compaction durable where a later run
  // can find it: stage 1 before the high copy is written (plan; undone with
  // memo4compactUndo), stage 2 once it is written and on disk (plan and the
  // references into the copy; finished with memo4compactFinish), stage 3
  // once the records refer to the moved values and only the cut remains
  // (finished with memo4compactFinish from stage 3), stage 0 when the
  // compaction is over or undone (the record goes). 0 or negative.
  int (*journal)(void* context, int stage, const memo4compactPlan* plan, const int32_t* highRefs) = nullptr;
};

// Rewrites the memo file so that it holds only the values the records refer
// to, contiguously from the first block in record order (deleted records
// included), each keeping its type, and stores the new block numbers through
// refs. The caller holds the table file lock and has written any pending
// record. A failure before the records are pointed at the moved values
// leaves the file's contents and every reference as they were (the file
// may keep blocks past its old end only when another program appended
// meanwhile); a failure after that leaves the journal at stage 2 for a later
// memo4compactFinish. The append lock is taken as by memo4fileLock unless
// held. 0 or a negative code (the engine holds its cause).
int memo4fileCompact(memo4file* memo, const memo4refs* refs);

// Undoes a compaction cut short at stage 1: drops the high copy and puts
// the old next free block back, unless another program appended past it
// meanwhile (then the copy stays, unreferenced). 0 or -1.
int memo4compactUndo(memo4file* memo, const memo4compactPlan* plan);

// Finishes a compaction from stage 2: writeAll(highRefs) through refs,
// the copy moved down, writeAll of the moved references, stage 3 through
// refs->journal, the file cut after the last value and the next free block
// set there (unless another program appended meanwhile). From stage 3 only
// the cut is done. Every step may be repeated. highRefs holds recordCount x
// fieldCount references; they are turned into the moved ones in place. 0 or
// a negative code.
int memo4compactFinish(memo4file* memo, const memo4refs* refs, const memo4compactPlan* plan,
                       int32_t* highRefs, int stage);

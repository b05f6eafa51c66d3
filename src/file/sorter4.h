// External merge sorter: orders fixed-size entries (a key, a record number
// and optional extra bytes) by key as unsigned bytes and then by record
// number, smaller first. Entries are copied once into memory blocks and
// sorted as pointers (a radix sort over the key bytes that differ,
// sorter4order.cpp); when memory is full the sorted run is written to a
// self-deleting temporary file, and the runs are merged at the end through
// a tournament tree. Owns its memory blocks, pointer array, sort pairs,
// spill file and merge state. Memory does not grow with the number of
// entries: a pointer array of one block size (sortBufferSize, or the size
// sorter4beginSized is given), twice as many 16-byte pairs for the sort,
// and the blocks that its pointers fill (a run holds at most block size /
// pointer size entries).
// It sits in the file layer because it spills through temporary files;
// index building and sorted relations use it.
#pragma once

#include <cstdint>

#include "file/file4.h"
#include "support/chain4.h"

struct engine4;

// Bytes of an entry besides its key and extra bytes: the record number, in
// the machine's byte order.
constexpr int sorter4recordBytes = 4;

// Key bytes of the first entry kept to find the bytes every entry shares.
constexpr int sorter4firstKeyMost = 256;

// One spilled run while it is being merged.
struct sorter4run {
  char* buffer;       // read buffer of the run, inside a memory block
  int32_t offset;     // offset of the current entry in buffer
  int32_t valid;      // bytes of buffer holding entries
  int32_t next;       // file position of the run's next chunk
  int32_t end;        // file position where the run ends
  uint64_t head;      // eight key bytes of the current entry past the shared ones
};

struct sorter4item;

struct sorter4 {
  engine4* engine = nullptr;
  int32_t phase = 0;               // 0 idle, then input, output, done (internal values)
  file4 spill{};                   // the spill file; handle -1 until a run is spilled
  char* spillBuffer = nullptr;     // gathers a run's entries for one write
  int32_t spillBufferSize = 0;     // its size: a memory block's (at most 256 KB) or the
                                   // engine's sequentialBufferSize when larger
  char** pointers = nullptr;       // entry pointers of the run in memory
  int32_t pointerCapacity = 0;     // pointers the array may hold
  int32_t stored = 0;              // entries of the run in memory
  int32_t slots = 0;               // entry slots available
  int32_t readPosition = 0;        // next pointer handed out when nothing was spilled
  sorter4item* items = nullptr;    // pairs the in-memory sort orders, then as many for scratch
  int32_t itemCapacity = 0;        // pairs of each half
  bool ascending = true;           // every record number came above the one before
  int32_t lastRecord = -1;         // the last record number added
  int32_t shared = 0;              // leading key bytes every entry so far shares
  unsigned char firstKey[sorter4firstKeyMost] = {};  // the first entry's key (shared bytes)
  chain4 blocks{};                 // memory blocks; each starts with its list node
  int32_t blockCount = 0;
  int32_t blockSize = 0;           // bytes of one memory block
  int32_t entriesPerBlock = 0;     // entries one block holds after its node
  bool mayGrow = false;            // more memory blocks may still be added
  int32_t runs = 0;                // runs written to the spill file
  int32_t runBytes = 0;            // bytes of every run but the last
  int32_t spilledBytes = 0;        // bytes written to the spill file
  sorter4run* merge = nullptr;     // one record per run
  int32_t* tree = nullptr;         // the tournament over the runs: the winner, then the
                                   // loser of each inner match (sorter4merge.cpp)
  int32_t merging = 0;             // runs not yet read to their end
  bool advancePending = false;     // the first run's current entry was handed out
  int32_t keyLength = 0;
  int32_t extraLength = 0;
  int32_t extraOffset = 0;         // key length + record bytes
  int32_t entrySize = 0;           // key length + record bytes + extra length
};

// Calls are made in this order: begin, any number of add, finishInput, next
// until it returns 1; release at any time. Every failure is reported through
// the engine (except -1410) and releases the sorter.

// Clears the sorter (releasing one still in use) and allocates its first
// memory. 0; -930 for a null engine, negative lengths or an entry too large
// for one memory block of sortBufferSize bytes; -920; -1410.
int sorter4begin(sorter4* sorter, engine4* engine, int keyLength, int extraLength);
// The same with memory blocks (and a pointer array) of bufferSize bytes
// instead of sortBufferSize: a run then holds bufferSize / pointer size
// entries. Index building sizes them from its memory budget.
int sorter4beginSized(sorter4* sorter, engine4* engine, int keyLength, int extraLength, int32_t bufferSize);

// Copies one entry in (extra may be null only when there are no extra
// bytes). 0; -930 for a null sorter, a sorter not taking input, a negative
// record number, a null key or extra; -920; spill write errors; -1410.
int sorter4add(sorter4* sorter, int32_t recordNumber, const void* key, const void* extra);

// Ends input and prepares ordered output: sorts in memory, or spills the
// last run and sets up the merge. 0, -930 (no input in progress), -920,
// write and read errors of the spill file, -1410.
int sorter4finishInput(sorter4* sorter);

// The next entry in order: 0 with the record number, and pointers to the key
// and the extra bytes (each output may be null), valid until the next call;
// 1 when no entry is left (everything is then released, and later calls
// answer 1 again); -70 for a spill chunk that is not a whole number of
// entries; -930 when output was not prepared; -1410.
int sorter4next(sorter4* sorter, int32_t* recordNumber, const char** key, const char** extra);

// Frees all memory and closes (and so deletes) the spill file. A null or
// idle sorter is ignored.
void sorter4release(sorter4* sorter);

// Steps shared by the index sources: reading blocks, loading and releasing
// tags, waiting out a block another program is writing. Not for use outside
// src/index.
#pragma once

#include "index/index4.h"

// Reporting sites of the index layer: 960xx opening and closing, 961xx
// blocks and free list, 962xx walking, 963xx the table side.

// Internal result of a block step: the block is not what it should be
// (damaged, or being changed by another program).
constexpr int index4stale = 1000;

// Reads the block at offset (from the cache of an exclusive file when it
// holds it): 0, index4stale for an offset outside the file or a short read.
// *image is where the block's bytes are: the cache slot's image (valid
// until the next block read of the file) or out; *slot is the cache slot
// holding the block, or -1.
int index4blockRead(index4file* file, int32_t offset, unsigned char* out, const unsigned char** image,
                    int32_t* slot);
// Forgets every cached block image.
void index4cacheDrop(index4file* file);
// Sets up the cache of an exclusively opened file (no cache when memory is short).
void index4cacheStart(index4file* file);
void index4cacheFree(index4file* file);

// True when stale blocks are errors at once: the file is locked by the
// table or not opened shared.
bool index4fileTrusted(const index4file* file);

// Waiting out a stale block: with a trusted file -310 at once; otherwise
// waits until the clock's second changes and answers 0 to try again, or
// -310 once the file's version counter stayed the same over three waits.
struct index4wait {
  int32_t waits;
  int32_t unchanged;
  uint32_t version;
};
int index4staleWait(indexTag4* tag, index4wait* wait);

// The index file name for table (null name: the production index) into
// path (path4size bytes): 0 or -930.
int index4path(table4* table, const char* name, char* path);
// The file of path when an index of table has it open, else null.
index4file* index4fileOpenFor(table4* table, const char* path);

// The start of a rebuild or check of index: the engine holds no error,
// the pending record is written, the table and its files are locked. 0 or
// the code (site reports a null index).
int index4workBegin(index4* index, int site);
// Makes record position current again after records were read into the
// buffer (a blank buffer when it is none of the records): 0, or -70 when
// it cannot be read.
int index4recordRestore(table4* table, int32_t position, int32_t records);

// Loads the tag whose header lies at offset: null with the error reported.
indexTag4* index4tagLoad(index4file* file, table4* table, const char* name, int32_t offset, bool directory);
void index4tagFree(indexTag4* tag);

// Physical-order steps of the walk (used by the directory walk on opening).
int index4physicalTop(indexTag4* tag);
int32_t index4physicalSkip(indexTag4* tag, int32_t n);

// Reads the block at offset into path level `level` of tag (checked as
// every block read is): 0, index4stale, or -920. expectRecord (>= 0) is the
// record number the parent entry holds for the block's last key.
int index4levelLoad(indexTag4* tag, int level, int32_t offset, int64_t expectRecord);

// Stores a changed block image: into the cache of an unshared file (kept
// there until written back), else into the file at once. leaf (or null) is
// the checked head of a leaf for keys of keyLength bytes.
int index4blockWrite(index4file* file, int32_t offset, const unsigned char* block, const index4leaf* leaf,
                     int keyLength);
// Writes every changed block of the cache: 0 or a negative code.
int index4cacheWriteOut(index4file* file);

// --- The rebuild mark (index4mark.cpp) ---------------------------------------
// A file beside the index telling that it may not hold what its tags should
// (a change or a copy cut short): the next open rebuilds it from the table.

constexpr int32_t index4markClear = 0;
constexpr int32_t index4markChange = 1;   // a change's blocks are being written
constexpr int32_t index4markCopy = 2;     // a rebuilt content is being copied in

// Writes count bytes into the index file at offset, the mark set first (a
// change's span begins): 0 or a negative code; a failed write leaves the
// mark for a rebuild.
int index4store(index4file* file, int32_t offset, const void* bytes, int32_t count);
// Sets the mark before the first block of a change is written: 0 or a
// negative code (nothing written then). Once per span.
int index4markBegin(index4file* file);
// The change cannot be put back: the mark stays until a rebuild.
void index4markFailed(index4file* file);
// Every changed block and the header are written: the span ends, the mark
// is cleared unless it stays. 0 or a negative code.
int index4markEnd(index4file* file);
// Before the content of scratch (whole) is copied into the index file: the
// mark names it. 0 or a negative code.
int index4markCopyBegin(index4file* file, file4* scratch);
// The index was rebuilt: whatever was marked is cleared. 0 or negative.
int index4markRebuilt(index4file* file);
// True when the file is marked for a rebuild.
bool index4markSet(index4file* file);
// Before the tags load: a copy cut short is done again from the scratch
// file the mark names, when it is still whole (under the update lock of a
// shared file). 1 done, else 0.
int index4markRestoreCopy(index4file* file);
// After the open: a mark left by a change or copy cut short makes the
// index rebuilt from the table (a shared file's mark confirmed under the
// update lock). 0 or the rebuild's code.
int index4markRecover(index4* index);
// Closes the mark (removing a clear one of an exclusively opened file).
void index4markClose(index4file* file);

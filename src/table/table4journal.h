// The recovery record of the operations that rewrite a table's files in
// place (packing, zapping, memo compaction) and the recovery that finishes
// or undoes one cut short. Not for use outside src/table.
//
// The record is a file beside the table: the table file's whole name with
// ".rcv" after it. It holds two header
// slots (at 0 and 512; the valid one with the higher sequence number holds)
// and, from byte 1024, the data the operation needs to be done again:
//   - records moved (pack, zap): the records that go from firstRecord on,
//     then the new count; done again by copying them in, writing the count,
//     the end mark and the length;
//   - memo compaction stage 1: the plan; undone by cutting the memo file
//     back (memo4compactUndo);
//   - memo compaction stage 2: the plan, the memo fields' places in the
//     record and every record's references into the high copy; done again
//     by memo4compactFinish;
//   - memo compaction stage 3: the same; only the memo file's cut is done
//     again.
// The record is written and flushed to disk before the first byte of the
// table or memo file changes, and removed after the last; every step it
// names writes the same bytes when repeated. A header slot that does not
// check out (the record was cut short while written) means nothing was
// changed yet; a file of that name that is not a journal (no mark in its
// slots) is left alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "memo/memo4.h"
#include "support/path4.h"
#include "table/table4.h"

constexpr uint32_t table4journalRecords = 1;     // records moved
constexpr uint32_t table4journalMemoUndo = 2;    // memo compaction, stage 1
constexpr uint32_t table4journalMemoRedo = 3;    // memo compaction, stage 2
constexpr uint32_t table4journalMemoCut = 4;     // memo compaction, stage 3
constexpr int32_t table4journalDataStart = 1024;

// What a journal says is being done.
struct table4journalState {
  uint32_t kind = 0;
  uint32_t headerLength = 0;  // of the table file
  uint32_t recordLength = 0;
  int32_t firstRecord = 0;    // records moved: where the staged records go
  int32_t stagedCount = 0;    // records moved: how many are staged
  int32_t newCount = 0;       // records moved: the count afterwards
  int32_t recordCount = 0;    // memo compaction: records whose references are kept
  int32_t fieldCount = 0;     // memo compaction: memo fields per record
  memo4compactPlan plan;      // memo compaction
  int64_t dataLength = 0;     // bytes from table4journalDataStart on
  uint64_t dataSum = 0;       // their checksum
};

// The running checksum of a journal's data, eight bytes at a time.
struct table4journalSum {
  uint64_t value = 0xCBF29CE484222325ULL;
  uint64_t pending = 0;   // bytes not yet folded in
  int pendingBytes = 0;
  int64_t length = 0;
  void add(const void* bytes, size_t count);
  uint64_t result() const;
};

// A journal being written by an operation.
struct table4journal {
  file4 file;
  char name[path4size] = {};
  uint32_t sequence = 0;
  file4seqWriter writer;
  char* buffer = nullptr;     // the writer's buffer
  table4journalSum sum;
  bool directorySynced = false;
};

// The journal name of the table file dataPath (dataPath and ".rcv"): 0 or
// -930 when it does not fit.
int table4journalName(const char* dataPath, char* buffer, size_t size);

// Creates the journal of the table file dataPath (a file of that name is
// never replaced) and starts its data. 0 or a negative code.
int table4journalCreate(table4journal* journal, engine4* engine, const char* dataPath);
// Appends data bytes: 0 or a negative code.
int table4journalPut(table4journal* journal, const void* bytes, int32_t count);
// Writes state (with the data's length and checksum) into the other header
// slot and flushes the journal, and its directory the first time, to disk.
int table4journalCommit(table4journal* journal, table4journalState* state);
// Closes and removes the journal (its directory flushed): 0 or negative.
// Nothing when it is not open.
int table4journalRemove(table4journal* journal);
// Closes the journal and leaves it for recovery.
void table4journalClose(table4journal* journal);

// Records moved: the staged records of journal into table (flushed to disk
// afterwards). 0 or a negative code.
int table4journalApplyRecords(engine4* engine, file4* table, file4* journal, const table4journalState& state);

// A memo field's place in a record (memo compaction).
struct table4journalField {
  uint32_t offset;
  uint32_t length;
};

// Stores refs (recordCount x fieldCount) into records 1..recordCount of
// table as the fields' references, and flushes the file to disk. 0 or
// negative.
int table4journalPatchReferences(engine4* engine, file4* table, uint32_t headerLength, uint32_t recordLength,
                                 int32_t recordCount, const table4journalField* fields, int32_t fieldCount,
                                 const int32_t* refs);

// Reads the fields' references of records 1..recordCount of table into
// refs (a reference that is not above 0 gives 0). 0 or negative.
int table4journalReadReferences(engine4* engine, file4* table, uint32_t headerLength, uint32_t recordLength,
                                int32_t recordCount, const table4journalField* fields, int32_t fieldCount,
                                int32_t* refs);

// Finishes or undoes the operation of a journal found beside the table file
// that table is open on (writable; the caller holds the file lock or the
// file exclusively). memo is the open memo file, or null to open it by name
// when needed. *movedRecords tells that records were moved (the indexes
// are to be rebuilt). 0 (also when there is no journal), or a negative code
// (the journal stays).
int table4journalRecover(engine4* engine, file4* table, memo4file* memo, bool* movedRecords);

// A table file was just written anew at path: a journal of the file it
// replaced (or of one removed before) is dropped. Reports nothing.
void table4journalDiscard(engine4* engine, const char* path);

// Before a table file is opened: when a journal lies beside path, opens the
// files for writing, takes the file lock (waiting as lockRetryCount says)
// and recovers. 0 nothing to do, 1 records were moved, or a negative code.
int table4journalRecoverOnOpen(engine4* engine, const char* path);

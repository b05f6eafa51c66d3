// Steps shared by the table sources: the file structure reader and writer,
// the blank record, record reading and the lock and count queries. Not for
// use outside src/table.
#pragma once

#include <cstdint>

#include "table/table4.h"

// Reporting sites of the table layer: 940xx field access, 941xx records and
// positioning, 942xx opening and closing, 943xx the file structure.

// Writes a new table file at path from fields (the structure writer) and,
// with memo fields, its memo file, both created with options; *withMemo
// tells which. The files are closed afterwards; a failure leaves no file. 0
// or a negative code.
int table4fileWriteNew(engine4* engine, const char* path, const field4info* fields,
                       bool temporary, char* tempName, size_t tempNameSize, bool* withMemo,
                       const file4options& options);

// Reads and checks the header and descriptors of the open data->file and
// fills the header values and the descriptor copy: 0 or -200 (reported
// with the file name), -920.
int table4fileReadStructure(table4file* data);

// A stored field descriptor (table4descriptorSize bytes): its type letter
// in upper case and its length (two bytes for C fields, one for the rest).
char table4descriptorType(const unsigned char* descriptor);
uint32_t table4descriptorLength(const unsigned char* descriptor);
// True when fields of type keep their values in the memo file.
bool table4memoType(char type, bool format30);
// True for a classic-family descriptor whose binary flag marks a value kept
// in binary form, as other programs write them: I (an integer of 4 or 8
// bytes, scaled by its decimals), "@" (a date-time stored as T is) and B of
// length 8 (a double, not a memo reference). Always false in format 30,
// where the type letters alone say it.
bool table4descriptorBinaryValue(const unsigned char* descriptor, bool format30);
// True when the field a descriptor describes keeps its value in the memo
// file and holds a memo reference in the record.
bool table4descriptorMemo(const unsigned char* descriptor, bool format30);

// Rewrites header bytes 0-9 (0-3 when no count is held): 0 or a negative code.
int table4fileWriteHeader(table4file* data);

// True when the column's stored bytes are binary in this table (format 30:
// B, I, T, Y, the null flags; or any field with a storage mark).
bool column4storedBinary(const column4* field);

// The byte a blank field is filled with: blank for text, zero for binary.
inline char column4blankByte(const column4* field) { return column4storedBinary(field) ? '\0' : ' '; }

// Fills buffer (recordLength bytes) with the handle's blank record.
void table4blankInto(const table4* table, char* buffer);

// Byte offset of record recordNumber (1 for the first) in the table file.
inline int64_t table4recordPosition(const table4file* data, int32_t recordNumber) {
  return static_cast<int64_t>(data->headerLength) + static_cast<int64_t>(recordNumber - 1) * data->recordLength;
}

// True when the file is not shared (opened exclusively or deny-write).
inline bool table4fileUnshared(const table4file* data) { return data->file.shareMode != 0; }

// The image of recordNumber read ahead by table4prefetch, or null.
char* table4fileHeldRecord(table4file* data, int32_t recordNumber);
// Frees what table4prefetch holds.
void table4fileReleasePrefetch(table4file* data);

// True when the engine requires a lock to edit and the handle's current
// record is not locked: a change to the record buffer is refused then.
inline bool table4editNeedsLock(const table4* table) {
  return table->engine->requireLockToEdit && table->recordNumber > 0 &&
         !table4isLocked(table, table->recordNumber);
}

// True when handle holds the append or the file lock, or the file is not shared.
bool table4holdsCount(const table4* table);

// Goes to record n; quiet gives 5 instead of reporting -70.
int table4goRecord(table4* table, int32_t recordNumber, bool quiet);

// The production index name of data: the companion ".cdx" of the table file.
int table4indexName(const table4file* data, char* buffer, size_t size);

// Installed index operations, or null.
const table4indexOps* table4indexOpsInstalled();

// Leaves the current record before a move: a changed record is written,
// changes where there is no record are dropped, memo buffers are marked
// for reading again. 0 or the write's failure.
int table4leaveRecord(table4* table);

// Moves in the order of the selected tag (table4tagOrder: a tag is selected
// and the index layer is installed).
bool table4tagOrder(const table4* table);
int table4tagTop(table4* table);
int table4tagBottom(table4* table);
int table4tagSkip(table4* table, int32_t count);

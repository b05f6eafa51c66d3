// Steps shared by the writing, locking and packing sources of the table
// layer, and the seam where index keys are kept in step with record
// changes. Not for use outside src/table.
#pragma once

#include <cstdint>

#include "table/table4.h"

// Reporting sites: 944xx writing and appending, 945xx locking, 946xx
// deleting, packing and zapping.

// --- Locks -------------------------------------------------------------------

// The table layer's own release (after an append, a write with release, the
// end of preparing an append): the handle's locks, without writing its
// record, unless autoUnlockMode is 0 or the handle holds the file lock.
int table4releaseOwn(table4* table);
// Releases the handle's append lock when held: 0 or -110.
int table4releaseAppendLock(table4* table);
// table4lockRecord with autoUnlock (an unlock4auto) as the automatic release
// before the lock instead of the engine's autoUnlockMode: an append's
// record lock, taken while its append lock stays held, releases nothing.
int table4lockRecordReleasing(table4* table, int32_t recordNumber, int32_t autoUnlock);

// --- Header ------------------------------------------------------------------

// Writes out held-back records, then the header (count and date); the date
// in memory is refreshed at the next release of the append or file lock.
int table4writeHeaderNow(table4file* data);

// --- Index keys ----------------------------------------------------------------
// The index layer keeps its tags in step through these; while the handle
// has no open index files each does nothing and returns 0.

// Every index file of the table locked (0, 50 or negative) / unlocked.
int table4indexLockAll(table4* table);
int table4indexUnlockAll(table4* table);
// Replaces the keys of record n (saved buffer: old, record buffer: new):
// 0, 20 (refused; every tag as before) or a negative code.
int table4keysUpdate(table4* table, int32_t recordNumber);
// Puts back the keys replaced by table4keysUpdate after a failed write.
int table4keysUndo(table4* table, int32_t recordNumber);
// Adds the keys of the record being appended as n: 0, 20 or negative; a
// refusal leaves every tag as before.
int table4keysAppend(table4* table, int32_t recordNumber);
// Removes the keys table4keysAppend added.
int table4keysRemoveAppended(table4* table, int32_t recordNumber);
// Rebuilds every open index of the handle from the records.
int table4keysRebuild(table4* table);
// True when table4keysRebuild can rebuild every open index of the handle
// (none open, or the index layer rebuilds them): records may then move.
bool table4keysRebuildable(const table4* table);
// Writes back changed index blocks and headers / commits index files.
int table4keysWriteBack(table4* table);
int table4keysCommit(table4* table);

// --- Record bytes ----------------------------------------------------------------

// Stores memo block number block as field's reference in record (a record
// buffer): a 32-bit number in a 4-byte reference, else right-aligned digits;
// a block not above 0 clears it (0, or blanks).
void table4putReference(const column4* field, char* record, int32_t block);
// The block number field's reference in record holds (0 or less: none).
int32_t table4getReference(const column4* field, const char* record);

// Writes bytes as record n (into the write-behind when it holds n): 0 or a
// negative code; marks the file as written.
int table4storeRecord(table4* table, int32_t recordNumber, const char* bytes);
// Holds the record buffer back as appended record n of an exclusive file:
// 0, 1 when the record is to be written at once instead, or a negative code.
int table4holdBack(table4* table, int32_t recordNumber);

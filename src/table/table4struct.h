// The table layer's structures: the shared state of an open table file
// (table4file), the handles on it (table4) with their record buffers and
// positions, the field objects (column4, column4memo) and the record locks
// (lock4). The layers that work on a table's buffers directly share them:
// the index layer (its files and the selected tag live in the table, its
// keys are built from the record buffer) and the expression layer (field
// items read the record buffer at a column's offset). Everything else goes
// through the operations of table4.h and column4.h.
#pragma once

#include <cstdint>

#include "engine/engine4.h"
#include "file/file4.h"
#include "memo/memo4.h"
#include "support/chain4.h"

struct table4;
struct table4file;
struct column4;
struct indexTag4;

// Storage marks of a column.
constexpr uint8_t column4text = 0;    // stored as text
constexpr uint8_t column4binary = 1;  // descriptor carries the binary flag
constexpr uint8_t column4memo30 = 2;  // memo or general field of a format-30 table

// ---------------------------------------------------------------------------
// Structures
// ---------------------------------------------------------------------------

// One record lock held by a handle; kept in ascending record order.
struct lock4 {
  chain4node link;  // in table4file::recordLocks
  int32_t owner;    // handle id of the holder
  int32_t record;   // record number
  uint8_t layouts;  // the lock bytes taken: table4layoutClassic, table4layoutIndexed
};

// The two layouts of record lock bytes (see table4recordLockOffset).
constexpr uint8_t table4layoutClassic = 0x01;
constexpr uint8_t table4layoutIndexed = 0x02;

// The memo buffer of one memo-type field of a handle.
struct column4memo {
  memo4buffer buffer; // contents, length and capacity (memo layer)
  bool notRead;       // contents do not reflect the current record yet
  bool changed;       // contents must be written when the record is written
  column4* field;     // the field it belongs to
};

// A handle's view of one field.
struct column4 {
  char name[11];        // as stored, zero-terminated
  char type;            // stored type letter, upper case
  uint8_t storage;      // column4text, column4binary or column4memo30
  bool nullable;        // format 30: the field has a null bit
  int16_t nullBit;      // format 30: bit number in the null-flags field; -1 none
  uint16_t length;      // bytes in the record
  uint16_t decimals;    // decimals (N, F, B in format 30, T, Y)
  uint32_t offset;      // displacement in the record buffer (deletion flag at 0)
  table4* table;        // owning handle
  column4memo* memo;    // memo buffer of memo-type fields, else null
};

// The shared state of one open table file.
struct table4file {
  chain4node link;           // in engine4::dataFiles
  engine4* engine;
  int32_t handles;           // number of table4 handles on this file
  file4 file;                // the table file
  file4id identity;          // device and inode of the file
  memo4file memo;            // the memo file, open when hasMemo
  bool hasMemo;              // memo is open
  // Header values.
  uint8_t version;           // byte 0
  uint8_t updated[3];        // bytes 1-3: year - 1900, month, day
  uint8_t flags;             // byte 28
  uint8_t codePage;          // byte 29
  uint32_t headerLength;     // offset of record 1
  uint32_t recordLength;     // computed from the descriptors, deletion flag included
  int32_t heldCount;         // record count held while countHeld
  bool countHeld;            // heldCount is valid (append or file lock held, or not shared)
  int32_t lastReadCount;     // record count last read from the header
  // Fields.
  int32_t fieldCount;        // descriptors, null-flags field included
  int32_t memoFieldCount;    // memo-type fields
  char* descriptors;         // copy of the fieldCount descriptors (32 bytes each)
  // Indexes (index layer).
  chain4 indexFiles;         // index4 files open for this table
  bool productionOpened;     // the production index was opened with the table
  // Lock state (locking layer).
  int32_t fileLockOwner;     // handle id holding the file lock, 0 none
  int32_t appendLockOwner;   // handle id holding the append lock, 0 none
  chain4 recordLocks;        // lock4 entries, ascending record numbers
  int32_t lastLockHolder;    // owner last found holding a lock that was asked for
  bool peerIndexed;          // a production index file existed when the file was opened
  // Writing state (writing layer).
  bool recordsWritten;       // records written since the header was last written
  bool refreshDate;          // the date in memory is to be set to today
  // Read-ahead of an unshared file: a block of whole records.
  char* readAhead;           // buffer, or null
  uint32_t readAheadSize;    // bytes allocated
  int32_t readAheadFirst;    // record number of the first record held, 0 none
  int32_t readAheadCount;    // records held
  // Records read ahead out of order (table4prefetch): prefetchCount images
  // of the record numbers in prefetchRecords, the hash slots that find
  // them (image index + 1, 0 empty), and the buffer they are read through.
  char* prefetch;
  size_t prefetchSize;         // bytes allocated
  int32_t* prefetchRecords;
  size_t prefetchRecordsSize;  // numbers allocated
  int32_t prefetchCount;
  int32_t* prefetchSlots;
  size_t prefetchSlotsSize;    // slots allocated
  uint32_t prefetchSlotMask;   // slots - 1, a power of two less one
  char* prefetchChunk;
  size_t prefetchChunkSize;    // bytes allocated
  // Write-behind of an exclusively opened file (writing layer): appended
  // records not yet in the file, written out by table4fileWriteOut.
  char* writeBehind;         // buffer, or null
  uint32_t writeBehindSize;  // bytes allocated
  int32_t writeBehindFirst;  // record number of the first record held
  int32_t writeBehindCount;  // records held, 0 none
};

// One open handle on a table. Begins with its node in engine4::tables.
struct table4 {
  chain4node link;           // in engine4::tables (must stay first)
  engine4* engine;
  table4file* dataFile;      // shared file state
  char alias[33];            // file name without directory and extension
  int32_t handleId;          // owner id of this handle's locks
  char* record;              // record buffer: recordLength + 1 bytes
  char* saved;               // record as read: recordLength + 1 bytes
  int32_t savedNumber;       // record held in saved, -1 none
  bool savedValid;           // saved matches the file for savedNumber
  char* blankRecord;         // the blank record (recordLength bytes)
  column4* columns;          // fieldCount columns, null-flags field included
  int32_t columnCount;       // entries in columns
  column4memo* memos;        // one per memo-type field
  int32_t memoCount;
  column4* nullFlags;        // the null-flags field, or null
  int32_t recordNumber;      // -1 none, 0 append in preparation, 1..count, count + 1 end
  bool atBeginning;
  bool atEnd;
  bool recordChanged;
  bool readOnly;
  int32_t lastSeenCount;     // record count this handle last saw
  chain4 indexes;            // index4 files opened for this handle (index layer)
  indexTag4* selectedTag;    // selected tag; null: record-number order
  uint8_t codePage;          // header byte 29
  void* ownBlock;            // single allocation holding the buffers, or null
  bool writeInProgress;      // writing layer: this handle's record write asked for the lock being taken
};

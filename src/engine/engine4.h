// The engine context: every setting with its default, the error state, the
// lists of open tables and data files, the object pools and the scratch
// buffers that all engine operations share; starting and stopping it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/error4.h"
#include "support/chain4.h"

struct pool4;
struct table4;

constexpr int engine4version = 6300;

// Who held the lock that was last refused: the record number, 0 for the
// append lock, -1 for the file lock, and the holder's alias when the holder
// is a handle of this engine.
struct lock4conflict {
  int32_t item = 0;
  char holderAlias[34] = {};
  bool present = false;
};

// A grown-on-demand scratch buffer owned by the context.
struct engine4buffer {
  char* data = nullptr;
  size_t size = 0;
};

// The table layer sits above the engine core; the engine reaches open
// tables only through these two calls, which the table layer installs with
// engine4setTableOps when it opens its first table. A table4 begins with its
// chain4node in the engine's `tables` list.
struct engine4tableOps {
  int (*close)(table4* table);                // closes one open table (its node leaves the list)
  const char* (*alias)(const table4* table);  // the table's alias, upper case
};
void engine4setTableOps(const engine4tableOps* ops);

// How other processes (and other handles) may open a file this engine
// opens: the values of the shareMode setting.
enum share4mode : int32_t {
  share4shared = 0,      // others may read and write
  share4exclusive = 1,   // nobody else may open it
  share4othersRead = 2,  // others may only read
};

// What a new lock releases first: the values of the autoUnlockMode setting.
enum unlock4auto : int32_t {
  unlock4off = 0,        // nothing; locks accumulate until unlocked
  unlock4allTables = 1,  // every lock of every table of the engine
  unlock4thisTable = 2,  // the locks of the table taking the new lock
};

struct engine4 {
  int32_t openProductionIndex;
  int32_t deleteCreatedOnClose;
  int32_t createFailureIsError;
  int32_t uniqueDefault;
  int32_t reportErrors;
  int32_t reportUnknownField;
  int32_t openFailureIsError;
  int32_t lastError;
  int32_t tablePoolGrowth;
  int32_t copyBufferSize;
  int32_t sortBufferSize;
  int32_t sequentialBufferSize;
  int32_t tablePoolFirst;
  int32_t openReadOnly;
  int32_t keepExistingOnCreate;
  int32_t started;
  int32_t lastErrorLocation;
  int32_t dataFilePoolGrowth, dataFilePoolFirst;
  engine4buffer fieldText;     // text form of a field read as text
  engine4buffer exprScratch;   // expression instruction scratch
  engine4buffer exprWork;      // expression work area
  engine4buffer exprKey;       // index key built from an expression result
  char indexType[4];           // "CDX" once filled
  pool4* tablePool;            // table4 handles
  pool4* dataFilePool;         // table4file shared states
  pool4* indexPool;            // index4 files
  pool4* tagPool;              // tag handles
  pool4* blockPool;            // index block buffers
  pool4* indexListPool;        // index list entries
  pool4* keyPool;              // index key buffers
  pool4* lockPool;             // lock4 entries
  pool4* relationPool;         // relations and relation nodes
  pool4* queryNodePool;        // nodes of the query optimiser's constraint trees
  chain4 dataFiles;            // every table4file open in this context
  int32_t defaultCollation;
  int32_t headerCodePage;
  int32_t shareMode;           // a share4mode
  int32_t lockPoolGrowth, lockPoolFirst;
  int32_t lockRetryPause;      // hundredths of a second between lock attempts
  int32_t lockBeforeRead;
  int32_t lockRetryCount;      // -1: until granted
  int32_t tagNameIsError;
  int32_t blockPoolSize, indexListPoolSize, keyPoolSize;
  int32_t memoBlockSize;
  int32_t memoWidthInExpressions;
  int32_t tagPoolFirst, tagPoolGrowth;
  int32_t refuseSecondOpen;
  int32_t reportGoPastEnd;
  int32_t reportRelationFailure;
  int32_t reportSkipWithoutRecord;
  int32_t requireLockToEdit;
  lock4conflict lastLockConflict;
  chain4 tables;               // every table4 open in this context
  char datePicture[20];        // at most 19 characters
  int32_t autoUnlockMode;      // an unlock4auto
  int32_t verifyBlocks;
};

// True when the context holds a negative code: operations then return
// -1410. Checked at the start of nearly every operation and in loops over
// records, so it is made without a call.
inline bool engine4errorHeld(const engine4* engine) { return engine != nullptr && engine->lastError < 0; }

// Sets one of the engine's settings for the length of a scope and puts the
// previous value back on every exit. For the per-call switches that the
// code called in between must see; a setting that only says how one file or
// table is opened travels in that open's options instead.
class engine4settingScope {
 public:
  engine4settingScope(int32_t& setting, int32_t value) : setting_(setting), saved_(setting) {
    setting = value;
  }
  ~engine4settingScope() { setting_ = saved_; }
  engine4settingScope(const engine4settingScope&) = delete;
  engine4settingScope& operator=(const engine4settingScope&) = delete;

 private:
  int32_t& setting_;
  int32_t saved_;
};

// Starts a context: version must be 6300 (-1095 otherwise, with both numbers
// as details). Clears the whole context, so a second start forgets what the
// first set up without closing it.
int engine4start(engine4* engine, int version);

// Stops a started context (closing its tables first when closeTables) and
// gives back every pool and buffer; returns the context's last error.
int engine4stop(engine4* engine, bool closeTables);

// Closes every open table in list order; the context's negative error or 0.
int engine4closeAll(engine4* engine);

// The first open table whose alias equals text (first 11 characters,
// compared upper case), or null.
table4* engine4tableByAlias(engine4* engine, const char* text);

// "CDX": the type name of index files.
const char* engine4indexType(engine4* engine);

// Grows a scratch buffer of the context to at least size bytes (zero-filled
// growth). 0 or -920 (reported).
int engine4bufferGrow(engine4* engine, engine4buffer& buffer, size_t size);

// Number of started contexts in the process.
int engine4startedCount();

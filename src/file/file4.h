// File objects: the engine's handle on one operating-system file, with the
// engine's conventions for sharing, read-only state, creating over existing
// files, self-deleting temporary files, exact reads and error reporting;
// buffered sequential readers and writers over them; temporary files and
// byte-range locks with the engine's retry policy.
#pragma once

#include <cstdint>

struct engine4;

// ---------------------------------------------------------------------------
// File object
// ---------------------------------------------------------------------------

// A closed or never-opened file4 is all zero except handle, which is -1.
// Opening or creating always clears the whole object first.
struct file4 {
  int8_t nameOwned = 0;         // 1: nameCopy was allocated here and is freed on close
  int8_t deleteOnClose = 0;     // 1: the file is deleted when closed (temporary file)
  int32_t handle = -1;          // operating-system descriptor; -1 when no file is open
  int32_t readOnly = 0;         // 1: opened for reading only
  char* nameCopy = nullptr;     // the owned copy of the name, when nameOwned
  const char* name = nullptr;   // the name in use: nameCopy or the caller's text
  engine4* engine = nullptr;    // the engine that owns the file
  int32_t shareMode = 0;        // the share4mode it was opened with
  int8_t isOpen = 0;            // 1 while an operating-system file is open behind the object
};

// Which file an open file4 is: device and inode, so two spellings of one
// file compare equal.
struct file4id {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool operator==(const file4id&) const = default;
};

// --- Opening, creating, closing -------------------------------------------

// How one file is opened or created. file4optionsFrom reads them from the
// engine's settings; a caller that needs another value for one open changes
// its copy and never the engine.
struct file4options {
  int32_t shareMode = 0;             // a share4mode (shareMode); other values refuse the open
  bool readOnly = false;             // open for reading only (openReadOnly is 1)
  bool openFailureIsError = true;    // a refused open is reported; else 70, quiet (openFailureIsError)
  bool keepExisting = true;          // a create never replaces a file (keepExistingOnCreate)
  bool createFailureIsError = true;  // a refused create is reported; else 60, quiet (createFailureIsError)
  bool deleteOnClose = false;        // a created file goes when closed (deleteCreatedOnClose is 1)
};
file4options file4optionsFrom(const engine4& engine);

// Opens an existing file with options (shareMode, readOnly,
// openFailureIsError). A file the process may not write is opened
// read-only. With keepCopy the name is copied (freed on close); otherwise
// the caller keeps name alive for the life of the object. 0, 70 (quiet,
// left in lastError when a failure is no error), -60 (other cause, sharing
// refused), -61 access denied, -63 too many open files, -64 not found,
// -920, -930, -1410.
int file4openPath(file4* file, engine4* engine, const char* name, bool keepCopy,
                  const file4options& options);
// The same with the options of the engine's settings.
int file4openPath(file4* file, engine4* engine, const char* name, bool keepCopy);

// Creates a file for reading and writing with options (shareMode,
// keepExisting, createFailureIsError, deleteOnClose); a null name makes a
// temporary file (file4tempMake). 0, 60 (quiet, left in lastError), -20,
// -920, -935, -1410.
int file4createPath(file4* file, engine4* engine, const char* name, bool keepCopy,
                    const file4options& options);
// The same with the options of the engine's settings.
int file4createPath(file4* file, engine4* engine, const char* name, bool keepCopy);

// Closes the file, deleting it when deleteOnClose, and clears the object.
// Closing a closed object returns 0. -10 when the close is refused; -1 when
// the engine holds an error afterwards.
int file4release(file4* file);

// 1 when the object holds an open descriptor (handle non-negative and
// isOpen set), else 0.
int file4isOpen(const file4* file);

// Device and inode of an open file into *id: 0, or -930 without a handle,
// -935 for null arguments. Reports nothing.
int file4identity(const file4* file, file4id* id);

// --- Length ---------------------------------------------------------------

// The length in bytes, or -30 (reported; also for a closed file or one
// longer than 2^31 - 1 bytes), -935.
int32_t file4size(file4* file);

// Sets the length (truncates or extends with zeros). 0, -1 (no engine, or
// the engine holds a condition 1..199), -40, -930 (read-only), -935.
int file4resize(file4* file, int32_t newLength);

// --- Reading --------------------------------------------------------------

// Reads up to count bytes at position; the number read (fewer at end of
// file), 0 on any error or when the engine holds an error.
int32_t file4read(file4* file, int32_t position, void* buffer, int32_t count);

// Reads exactly count bytes at position: 0, -70 (reported with the name,
// the position and count text, and "file4readAllLow"), -1 when the engine
// holds an error, -935.
int file4readAll(file4* file, int32_t position, void* buffer, int32_t count);

// The positioned read beneath both: the number read; a failure reports -70
// naming "file4readLow" and returns 0.
int32_t file4readLow(file4* file, int32_t position, void* buffer, int32_t count);

// Reports the read error -70 for file with the position/count detail text
// and the failing operation's name at the caller's reporting site; returns
// -70. Shared by every layer that reads exactly.
int file4readError(file4* file, int64_t position, int64_t count, const char* operation,
                   int site = 86120);

// --- Writing --------------------------------------------------------------

// Writes count bytes at position: 0, -120 (read-only file, failed or short
// write, reported with the name), -930, -935, -1410.
int file4store(file4* file, int32_t position, const void* buffer, int32_t count);

// The positioned write beneath it: the number of bytes written; a failure to
// write at all reports -120 and returns it.
int32_t file4storeLow(file4* file, int32_t position, const void* buffer, int32_t count);

// Flushes the file to disk: 0, -630 (reported), -935. A read-only file
// returns 0 at once. An error the engine held before is kept.
int file4commit(file4* file);
// Starts writing the bytes from offset on (length of them) to the disk
// without waiting, so that a later commit of a large file written in
// order waits less. A hint: nothing is reported, a closed file is ignored.
void file4startWriteback(file4* file, int32_t offset, int32_t length);

// Gives target the content of source and disposes of source: afterwards
// target, under its own name, holds what source held and source is closed
// and gone. An exclusive target gets source's file moved over its name and
// is reopened there; a shared target (or when the move is refused) has the
// content copied in and keeps its identity. 0, or -1 on any failure (a
// read-only target: -120 reported). A failure before the content moved
// leaves source open; a failed reopen after the move leaves target closed.
int file4swapContent(file4* target, file4* source);

// Copies all of from into to at the same positions through buffer (size
// bytes, above 0) and gives to the same length. 0 or -1 (reported by the
// read, write or resize that failed).
int file4copyBytes(file4* to, file4* from, char* buffer, int32_t size);

// ---------------------------------------------------------------------------
// Sequential readers and writers
// ---------------------------------------------------------------------------
// Buffers belong to the caller. The usable buffer size is the given size
// with its low 10 bits cleared, kept to 16 bits (1024..64512 in steps of
// 1024). The first transfer is shortened so that every later one starts on
// a 1024-byte boundary of the file.

struct file4seqReader {
  file4* file = nullptr;        // the file read
  int32_t position = 0;         // file position of the next refill
  char* buffer = nullptr;       // caller's buffer, or null for unbuffered reading
  int32_t nextReadSize = 0;     // bytes to request at the next refill
  int32_t bufferSize = 0;       // usable buffer size
  int32_t filled = 0;           // bytes placed in the buffer by the last refill
  int32_t available = 0;        // bytes of the buffer not yet handed out
};

struct file4seqWriter {
  file4* file = nullptr;        // the file written
  int32_t position = 0;         // file position where the buffered bytes go
  char* buffer = nullptr;       // caller's buffer, or null for unbuffered writing
  int32_t bufferSize = 0;       // usable buffer size; 0 writes unbuffered
  int32_t chunkSize = 0;        // size of the current chunk of the buffer
  int32_t free = 0;             // bytes still free in the current chunk
};

// 0, or -930 for a null reader or file, a negative position or size, or a
// null buffer with size 0. A null buffer with a non-zero size reads
// unbuffered; a buffer below 1024 bytes is unusable and delivers nothing.
// The buffer must outlive the reader.
int file4seqReaderInit(file4seqReader* reader, file4* file, int32_t startPosition, void* buffer,
                       int32_t size);
// Delivers up to count bytes: the number delivered, fewer only at end of
// file or on error (then 0).
int32_t file4seqRead(file4seqReader* reader, void* destination, int32_t count);
// Delivers exactly count bytes: 0, -70 naming "file4seqReadAll", -1 when the
// engine holds an error, -935.
int file4seqReadAll(file4seqReader* reader, void* destination, int32_t count);

// 0, or -930 as for the reader. A null buffer, or one below 1024 bytes,
// writes unbuffered. The buffer must outlive the writer.
int file4seqWriterInit(file4seqWriter* writer, file4* file, int32_t startPosition, void* buffer,
                       int32_t size);
// Appends count bytes to the stream: 0 or a negative code.
int file4seqPut(file4seqWriter* writer, const void* source, int32_t count);
// Appends count copies of byteValue: 0 or a negative code (-930 for a
// negative count).
int file4seqPutRepeat(file4seqWriter* writer, int32_t count, int byteValue);
// Writes the buffered bytes: 0 or a negative code. Callers flush before
// closing the file; an unflushed last chunk is lost.
int file4seqPutFlush(file4seqWriter* writer);

// The two buffers of a bulk copy, one to read into and one to write from:
// the largest size from start down in steps of step, not below least, for
// which both can be had; none (size 0) when not even least can. Freed with
// the object.
struct file4copyBuffers {
  char* read = nullptr;
  char* write = nullptr;
  int32_t size = 0;
  file4copyBuffers() = default;
  file4copyBuffers(const file4copyBuffers&) = delete;
  file4copyBuffers& operator=(const file4copyBuffers&) = delete;
  ~file4copyBuffers();
};
void file4copyBuffersTake(file4copyBuffers* buffers, engine4* engine, int32_t start, int32_t least, int32_t step);

// ---------------------------------------------------------------------------
// Temporary files and byte-range locks
// ---------------------------------------------------------------------------

// Creates a new file "TEMPnnnn.TMP" (nnnn: four digits) in the temporary
// directory (TMPDIR, TEMP, TMP, else the current directory), open
// exclusively with its own copy of the name; never replaces an existing
// file and never follows a link at the name. The digits start from a
// number mixed from the clock, the process id and a count of this
// process's requests; a taken name moves on to the next number without
// waiting, until all 10000 were tried (then -20). 0, -20, -935, or a
// negative code of the create.
int file4tempMake(file4* file, engine4* engine, bool deleteOnClose);
// The same in directory (empty: the current directory; null: the temporary
// directory), for scratch files that must sit beside the file they serve.
int file4tempMakeIn(file4* file, engine4* engine, const char* directory, bool deleteOnClose);

// Locks length bytes from offset, exclusively, with the engine's
// lockRetryCount and lockRetryPause. 0 when locked or when no lock is
// needed (length 0, read-only file, file not opened shared); 50 when the
// range stays held by another holder after the allowed attempts; -50 other
// failure (reported); -930, -935, -1410.
// While pausing between attempts the range is tried again every few
// milliseconds, so that a range another holder releases is granted at once;
// the attempts counted and the pauses between them stay as set.
int file4rangeLock(file4* file, int32_t offset, int32_t length);
// The same with a shared lock (other shared holders are admitted).
int file4rangeLockShared(file4* file, int32_t offset, int32_t length);
// Either of them with a count of attempts of its own instead of the
// engine's lockRetryCount (-1 until granted; 0 counts as one attempt).
int file4rangeLockTries(file4* file, int32_t offset, int32_t length, int32_t attempts, bool shared);

// Unlocks a range locked before: 0, -110 (reported), -930, -935.
int file4rangeUnlock(file4* file, int32_t offset, int32_t length);

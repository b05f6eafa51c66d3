// The operating system's files behind the file layer: opening and creating
// with the share-mode protocol, positioned reads and writes, length, flush to
// disk, file identity, and open-file-description byte-range locks. Every call
// the engine makes on a file goes through here. Results are plain numbers;
// nothing is reported.
#pragma once

#include <cstdint>

// Failure kinds of the calls below (0 is success).
enum os4status : int {
  os4ok = 0,
  os4notFound = -1,   // the file or a directory on its path does not exist
  os4access = -2,     // permission denied, read-only file system, not a regular file
  os4tooMany = -3,    // the process or the system has too many open files
  os4exists = -4,     // exclusive creation found the name taken (file or link)
  os4shared = -5,     // the share-mode protocol refused the open
  os4other = -6,      // anything else
};

// The failure kind of a system error value (errno on Linux, GetLastError
// on Windows).
os4status os4statusOf(int systemError);

// Bytes above every lock byte the engine's files use (those end at
// 0x7FFFFFFE); the Linux share-mode protocol holds shared locks on them
// (Windows has sharing flags of its own).
constexpr int64_t os4shareWriterByte = 0x80000000LL;     // held by every opener that may write
constexpr int64_t os4shareDenyWriteByte = 0x80000001LL;  // held by every "others may only read" opener

// --- Names ----------------------------------------------------------------

// True when the file exists and may not be written: the process lacks write
// permission, or nobody has any write permission bit on it.
bool os4fileReadOnly(const char* name);

// --- Opening and closing --------------------------------------------------

// Opens an existing regular file, for reading and writing when forWrite,
// and joins the share protocol with shareMode (0 shared, 1 exclusive,
// 2 others may only read). On success *handle is the descriptor.
os4status os4fileOpen(const char* name, bool forWrite, int shareMode, int32_t* handle);

// Creates name for reading and writing and joins the share protocol. With
// replace an existing file is reused and emptied once the share lock is
// held; without, the name must be free: an existing file or a link (even a
// dangling one) at the name refuses with os4exists. A link at the name is
// never followed: with replace it refuses with os4other.
os4status os4fileCreate(const char* name, int shareMode, bool replace, int32_t* handle);

// True when nobody holds name open under the share protocol (an exclusive
// open would be granted right now). Opens and closes the file.
bool os4fileFreeForExclusive(const char* name);

// Closes a descriptor (its share and range locks go with it): 0 or -1.
int os4fileClose(int32_t handle);

// --- Data -----------------------------------------------------------------

// Reads up to count bytes at position: the number read (fewer only at end
// of file), or -1.
int64_t os4fileRead(int32_t handle, int64_t position, void* buffer, int64_t count);
// Writes count bytes at position: the number written (fewer on failure
// part-way), or -1 when nothing could be written.
int64_t os4fileWrite(int32_t handle, int64_t position, const void* buffer, int64_t count);

// Length of the file into *length: 0 or -1.
int os4fileLength(int32_t handle, int64_t* length);
// Truncates or extends (with zeros) to length: 0 or -1.
int os4fileSetLength(int32_t handle, int64_t length);
// Flushes the file's data to the disk: 0 or -1.
int os4fileSync(int32_t handle);
// Starts writing the file's changed data in the byte range to the disk
// without waiting for it (a later os4fileSync then has less left to do).
// Only a hint: where the system has no such call, nothing happens.
void os4fileStartWriteback(int32_t handle, int64_t offset, int64_t length);
// Device and inode of the open file: 0 or -1.
int os4fileIdentity(int32_t handle, uint64_t* device, uint64_t* inode);

// --- Byte-range locks -----------------------------------------------------
// Exclusive locks of one open of a file (open-file-description locks on
// Linux, handle locks on Windows): two opens conflict even in one process,
// and they conflict with the locks other programs take on the same bytes.

// One non-blocking attempt: 0 granted, 1 held by someone else, -1 failure.
int os4rangeLock(int32_t handle, int64_t offset, int64_t length);
// The same for a shared lock: it admits other shared locks and refuses
// exclusive ones (readers of a header another program guards this way).
int os4rangeLockShared(int32_t handle, int64_t offset, int64_t length);
// Releases a range: 0 or -1.
int os4rangeUnlock(int32_t handle, int64_t offset, int64_t length);

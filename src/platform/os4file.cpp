#include "platform/os4file.h"
#include "platform/os4steps.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

os4status os4statusOf(int errnoValue) {
  switch (errnoValue) {
    case ENOENT:
    case ENOTDIR:
      return os4notFound;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
      return os4access;
    case EMFILE:
    case ENFILE:
      return os4tooMany;
    case EEXIST:
      return os4exists;
    case EWOULDBLOCK:
      return os4shared;
    default:
      return os4other;
  }
}

bool os4fileReadOnly(const char* name) {
  struct stat st;
  if (::stat(name, &st) != 0) return false;
  if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  return ::faccessat(AT_FDCWD, name, W_OK, AT_EACCESS) != 0 && (errno == EACCES || errno == EROFS);
}

// Repeats a system call while a signal interrupts it; its last result.
template <typename Call>
static int retryInterrupted(Call call) {
  int result;
  do {
    result = call();
  } while (result == -1 && errno == EINTR);
  return result;
}

// --- Share-mode protocol ----------------------------------------------------

// One open-file-description lock call on [offset, offset + length).
static int ofdLock(int fd, short type, int64_t offset, int64_t length) {
  struct flock lock = {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  return retryInterrupted([&] { return ::fcntl(fd, F_OFD_SETLK, &lock); });
}

// True when another open of the file (in any process) holds a lock on the
// byte; locks of this descriptor do not count. A failed test counts as held.
static bool othersHold(int fd, int64_t byte) {
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(byte);
  lock.l_len = 1;
  if (::fcntl(fd, F_OFD_GETLK, &lock) != 0) return true;
  return lock.l_type != F_UNLCK;
}

// Joins the share protocol. Every open takes a flock: exclusive for mode 1,
// shared otherwise. A writer then marks the writer byte, a mode-2 opener the
// deny-write byte, and only after marking does each test the other's byte:
// of a writer and a mode-2 opener racing, at least one sees the other.
static os4status shareJoin(int fd, int shareMode, bool forWrite) {
  if (shareMode < 0 || shareMode > 2) return os4shared;
  const int operation = (shareMode == 1 ? LOCK_EX : LOCK_SH) | LOCK_NB;
  const int result = retryInterrupted([&] { return ::flock(fd, operation); });
  if (result != 0) return errno == EWOULDBLOCK ? os4shared : os4other;
  if (shareMode == 1) return os4ok;
  if (forWrite && ofdLock(fd, F_RDLCK, os4shareWriterByte, 1) != 0) return os4shared;
  if (shareMode == 2 && ofdLock(fd, F_RDLCK, os4shareDenyWriteByte, 1) != 0) return os4shared;
  if (shareMode == 2 && othersHold(fd, os4shareWriterByte)) return os4shared;
  if (forWrite && othersHold(fd, os4shareDenyWriteByte)) return os4shared;
  return os4ok;
}

// Refuses anything but a regular file and drops the non-blocking flag the
// open used (so that a FIFO at the name could not stall the open).
static os4status regularOnly(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return os4other;
  if (!S_ISREG(st.st_mode)) return os4access;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) return os4other;
  return os4ok;
}

static int openRetrying(const char* name, int flags, mode_t mode) {
  return retryInterrupted([&] { return ::open(name, flags, mode); });
}

// Finishes an open: regular file, share protocol, then *handle.
static os4status openFinish(int fd, int shareMode, bool forWrite, int32_t* handle) {
  os4status status = regularOnly(fd);
  if (status == os4ok) status = shareJoin(fd, shareMode, forWrite);
  if (status != os4ok) {
    ::close(fd);
    return status;
  }
  *handle = fd;
  return os4ok;
}

os4status os4fileOpen(const char* name, bool forWrite, int shareMode, int32_t* handle) {
  *handle = -1;
  const int fd =
      openRetrying(name, (forWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return os4statusOf(errno);
  return openFinish(fd, shareMode, forWrite, handle);
}

os4status os4fileCreate(const char* name, int shareMode, bool replace, int32_t* handle) {
  *handle = -1;
  // A link at the name is never followed, not even a dangling one: with
  // O_EXCL it makes the name taken, with O_NOFOLLOW the open fails (ELOOP).
  const int flags = O_RDWR | O_CREAT | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | (replace ? 0 : O_EXCL);
  const int fd = openRetrying(name, flags, 0666);
  if (fd < 0) return os4statusOf(errno);
  const os4status status = openFinish(fd, shareMode, true, handle);
  if (status != os4ok || !replace) return status;
  // Emptied only now that the share lock shows nobody else is using it.
  if (os4fileSetLength(*handle, 0) != 0) {
    ::close(fd);
    *handle = -1;
    return os4other;
  }
  return os4ok;
}

bool os4fileFreeForExclusive(const char* name) {
  const int fd = openRetrying(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0);
  if (fd < 0) return false;
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

int os4fileClose(int32_t handle) {
  // Linux releases the descriptor even when close reports an error, so it
  // is never retried.
  return ::close(handle) == 0 || errno == EINTR ? 0 : -1;
}

// --- Data -------------------------------------------------------------------

int64_t os4fileRead(int32_t handle, int64_t position, void* buffer, int64_t count) {
  if (position < 0 || count < 0) return -1;
  char* out = static_cast<char*>(buffer);
  return os4transfer(count, false, [&](int64_t done, int64_t left) -> int64_t {
    ssize_t n;
    do {
      n = ::pread(handle, out + done, static_cast<size_t>(left), static_cast<off_t>(position + done));
    } while (n < 0 && errno == EINTR);
    return n;
  });
}

int64_t os4fileWrite(int32_t handle, int64_t position, const void* buffer, int64_t count) {
  if (position < 0 || count < 0) return -1;
  const char* in = static_cast<const char*>(buffer);
  return os4transfer(count, true, [&](int64_t done, int64_t left) -> int64_t {
    ssize_t n;
    do {
      n = ::pwrite(handle, in + done, static_cast<size_t>(left), static_cast<off_t>(position + done));
    } while (n < 0 && errno == EINTR);
    return n;
  });
}

int os4fileLength(int32_t handle, int64_t* length) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return -1;
  *length = static_cast<int64_t>(st.st_size);
  return 0;
}

int os4fileSetLength(int32_t handle, int64_t length) {
  if (length < 0) return -1;
  return retryInterrupted([&] { return ::ftruncate(handle, static_cast<off_t>(length)); }) == 0 ? 0 : -1;
}

int os4fileSync(int32_t handle) {
  return retryInterrupted([&] { return ::fsync(handle); }) == 0 ? 0 : -1;
}

void os4fileStartWriteback(int32_t handle, int64_t offset, int64_t length) {
#if defined(__linux__)
  if (offset >= 0 && length > 0)
    static_cast<void>(::sync_file_range(handle, static_cast<off_t>(offset), static_cast<off_t>(length),
                                        SYNC_FILE_RANGE_WRITE));
#else
  static_cast<void>(handle);
  static_cast<void>(offset);
  static_cast<void>(length);
#endif
}

int os4fileIdentity(int32_t handle, uint64_t* device, uint64_t* inode) {
  struct stat st;
  if (::fstat(handle, &st) != 0) return -1;
  *device = static_cast<uint64_t>(st.st_dev);
  *inode = static_cast<uint64_t>(st.st_ino);
  return 0;
}

// --- Byte-range locks -------------------------------------------------------

static int rangeLockAs(int32_t handle, short type, int64_t offset, int64_t length) {
  if (offset < 0 || length <= 0) return -1;
  if (ofdLock(handle, type, offset, length) == 0) return 0;
  return errno == EAGAIN || errno == EACCES ? 1 : -1;
}

int os4rangeLock(int32_t handle, int64_t offset, int64_t length) {
  return rangeLockAs(handle, F_WRLCK, offset, length);
}

int os4rangeLockShared(int32_t handle, int64_t offset, int64_t length) {
  return rangeLockAs(handle, F_RDLCK, offset, length);
}

int os4rangeUnlock(int32_t handle, int64_t offset, int64_t length) {
  if (offset < 0 || length <= 0) return -1;
  return ofdLock(handle, F_UNLCK, offset, length) == 0 ? 0 : -1;
}

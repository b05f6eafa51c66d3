// Files on 32-bit Windows: CreateFileA with the share modes as sharing
// flags, positioned ReadFile/WriteFile, SetEndOfFile, FlushFileBuffers and
// LockFileEx/UnlockFileEx on the same bytes as everywhere else. A handle is
// kept in the engine's 32-bit handle field (Windows handles are 32-bit
// values even where pointers are wider).
#include "platform/os4file.h"
#include "platform/os4steps.h"

#include <windows.h>

namespace {

HANDLE handleOf(int32_t handle) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(handle)); }

int32_t handleValue(HANDLE handle) { return static_cast<int32_t>(reinterpret_cast<intptr_t>(handle)); }

// The sharing flags of a share mode: 0 others read and write, 1 nobody
// else, 2 others only read. false for any other mode.
bool sharingOf(int shareMode, DWORD* sharing) {
  switch (shareMode) {
    case 0:
      *sharing = FILE_SHARE_READ | FILE_SHARE_WRITE;
      return true;
    case 1:
      *sharing = 0;
      return true;
    case 2:
      *sharing = FILE_SHARE_READ;
      return true;
    default:
      return false;
  }
}

// The byte range of a lock call as the two halves Windows takes.
OVERLAPPED at(int64_t offset) {
  OVERLAPPED overlapped = {};
  overlapped.Offset = static_cast<DWORD>(static_cast<uint64_t>(offset) & 0xFFFFFFFFu);
  overlapped.OffsetHigh = static_cast<DWORD>(static_cast<uint64_t>(offset) >> 32);
  return overlapped;
}

// Opens name with the disposition; anything but a plain disk file is
// refused (a device or a pipe at the name could stall the engine).
os4status openHandle(const char* name, DWORD access, int shareMode, DWORD disposition, int32_t* handle) {
  *handle = -1;
  DWORD sharing = 0;
  if (!sharingOf(shareMode, &sharing)) return os4shared;
  HANDLE file = CreateFileA(name, access, sharing, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return os4statusOf(static_cast<int>(GetLastError()));
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    return os4access;
  }
  *handle = handleValue(file);
  return os4ok;
}

}  // namespace

os4status os4statusOf(int systemError) {
  switch (static_cast<DWORD>(systemError)) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
      return os4notFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_INVALID_ACCESS:
      return os4access;
    case ERROR_TOO_MANY_OPEN_FILES:
      return os4tooMany;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      return os4exists;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return os4shared;
    default:
      return os4other;
  }
}

bool os4fileReadOnly(const char* name) {
  const DWORD attributes = GetFileAttributesA(name);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

os4status os4fileOpen(const char* name, bool forWrite, int shareMode, int32_t* handle) {
  const DWORD access = GENERIC_READ | (forWrite ? GENERIC_WRITE : 0);
  return openHandle(name, access, shareMode, OPEN_EXISTING, handle);
}

os4status os4fileCreate(const char* name, int shareMode, bool replace, int32_t* handle) {
  // CREATE_NEW refuses any existing name; CREATE_ALWAYS empties the file,
  // which the sharing flags only allow when nobody else has it open.
  return openHandle(name, GENERIC_READ | GENERIC_WRITE, shareMode, replace ? CREATE_ALWAYS : CREATE_NEW, handle);
}

bool os4fileFreeForExclusive(const char* name) {
  HANDLE file = CreateFileA(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  CloseHandle(file);
  return true;
}

int os4fileClose(int32_t handle) { return CloseHandle(handleOf(handle)) ? 0 : -1; }

// --- Data -------------------------------------------------------------------

// One ReadFile or WriteFile moves at most this many bytes.
constexpr int64_t kTransferStep = 0x40000000;

int64_t os4fileRead(int32_t handle, int64_t position, void* buffer, int64_t count) {
  if (position < 0 || count < 0) return -1;
  char* out = static_cast<char*>(buffer);
  return os4transfer(count, false, [&](int64_t done, int64_t left) -> int64_t {
    OVERLAPPED where = at(position + done);
    DWORD got = 0;
    if (ReadFile(handleOf(handle), out + done, static_cast<DWORD>(left < kTransferStep ? left : kTransferStep), &got,
                 &where))
      return got;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
  });
}

int64_t os4fileWrite(int32_t handle, int64_t position, const void* buffer, int64_t count) {
  if (position < 0 || count < 0) return -1;
  const char* in = static_cast<const char*>(buffer);
  return os4transfer(count, true, [&](int64_t done, int64_t left) -> int64_t {
    OVERLAPPED where = at(position + done);
    DWORD put = 0;
    if (WriteFile(handleOf(handle), in + done, static_cast<DWORD>(left < kTransferStep ? left : kTransferStep), &put,
                  &where))
      return put;
    return -1;
  });
}

int os4fileLength(int32_t handle, int64_t* length) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(handleOf(handle), &size)) return -1;
  *length = static_cast<int64_t>(size.QuadPart);
  return 0;
}

int os4fileSetLength(int32_t handle, int64_t length) {
  if (length < 0) return -1;
  LARGE_INTEGER to;
  to.QuadPart = length;
  // SetEndOfFile cuts or extends at the file pointer; the engine never uses
  // the pointer otherwise (every transfer names its position). Windows
  // fills an extension with zeros.
  if (!SetFilePointerEx(handleOf(handle), to, nullptr, FILE_BEGIN)) return -1;
  return SetEndOfFile(handleOf(handle)) ? 0 : -1;
}

int os4fileSync(int32_t handle) { return FlushFileBuffers(handleOf(handle)) ? 0 : -1; }

// Windows writes cached data back on its own; there is no call that only
// starts it.
void os4fileStartWriteback(int32_t, int64_t, int64_t) {}

int os4fileIdentity(int32_t handle, uint64_t* device, uint64_t* inode) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handleOf(handle), &info)) return -1;
  *device = info.dwVolumeSerialNumber;
  *inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  return 0;
}

// --- Byte-range locks -------------------------------------------------------

namespace {
// One attempt at an exclusive or a shared lock: 0, 1 held elsewhere, -1.
int rangeLockAs(int32_t handle, DWORD flags, int64_t offset, int64_t length) {
  if (offset < 0 || length <= 0) return -1;
  OVERLAPPED where = at(offset);
  const uint64_t bytes = static_cast<uint64_t>(length);
  if (LockFileEx(handleOf(handle), flags | LOCKFILE_FAIL_IMMEDIATELY, 0, static_cast<DWORD>(bytes & 0xFFFFFFFFu),
                 static_cast<DWORD>(bytes >> 32), &where))
    return 0;
  const DWORD error = GetLastError();
  return error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? 1 : -1;
}
}  // namespace

int os4rangeLock(int32_t handle, int64_t offset, int64_t length) {
  return rangeLockAs(handle, LOCKFILE_EXCLUSIVE_LOCK, offset, length);
}

int os4rangeLockShared(int32_t handle, int64_t offset, int64_t length) {
  return rangeLockAs(handle, 0, offset, length);
}

int os4rangeUnlock(int32_t handle, int64_t offset, int64_t length) {
  if (offset < 0 || length <= 0) return -1;
  OVERLAPPED where = at(offset);
  const uint64_t bytes = static_cast<uint64_t>(length);
  return UnlockFileEx(handleOf(handle), 0, static_cast<DWORD>(bytes & 0xFFFFFFFFu),
                      static_cast<DWORD>(bytes >> 32), &where)
             ? 0
             : -1;
}

// The operating-system calls other than files on 32-bit Windows.
#include "platform/sys4.h"

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <system_error>

int64_t sys4monotonicMicros() {
  // The counter's frequency is fixed while the system runs, so it is asked for once. 0 selects the
  // coarser tick count below.
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? static_cast<int64_t>(f.QuadPart) : 0;
  }();
  LARGE_INTEGER now;
  if (frequency == 0 || !QueryPerformanceCounter(&now)) return static_cast<int64_t>(GetTickCount64()) * 1000;
  const int64_t ticks = now.QuadPart;
  // Whole seconds and the remainder are scaled apart, since ticks * 1000000 would overflow after
  // about 10.7 days at 10 MHz. At that rate 25000000 ticks give 2000000 + 500000.
  return ticks / frequency * 1000000 + ticks % frequency * 1000000 / frequency;
}

// The system's millisecond clock.
int64_t sys4monotonicMillis() { return static_cast<int64_t>(GetTickCount64()); }

int64_t sys4wallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

int64_t sys4processId() { return static_cast<int64_t>(GetCurrentProcessId()); }

bool sys4localNow(sys4localTime& out) {
  SYSTEMTIME now;
  // GetLocalTime reports no failure, so this version has no false case.
  GetLocalTime(&now);
  out.year = now.wYear;
  out.month = now.wMonth;
  out.day = now.wDay;
  out.hour = now.wHour;
  out.minute = now.wMinute;
  out.second = now.wSecond;
  return true;
}

void sys4sleepMillis(int milliseconds) {
  if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

const char* sys4getenv(const char* name) { return name ? std::getenv(name) : nullptr; }

// An empty value removes the variable from the C runtime's environment.
bool sys4setenv(const char* name, const char* value) {
  return name != nullptr && _putenv_s(name, value != nullptr ? value : "") == 0;
}

bool sys4currentDirectory(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return false;
  const DWORD length = GetCurrentDirectoryA(static_cast<DWORD>(size), buffer);
  // When the path fits, the length excludes the NUL; when it does not, it is the size needed with
  // the NUL. Both cases are told apart by comparing with size.
  if (length == 0 || length >= size) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}

bool sys4remove(const char* path) { return path != nullptr && DeleteFileA(path) != 0; }

// Within one volume, in one step, as rename does on Linux (a move to
// another volume is refused, and the caller copies instead).
bool sys4rename(const char* oldPath, const char* newPath) {
  return oldPath != nullptr && newPath != nullptr && MoveFileExA(oldPath, newPath, MOVEFILE_REPLACE_EXISTING) != 0;
}

bool sys4exists(const char* path) { return path != nullptr && GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

// NTFS keeps its directories in its own journal: a file created, renamed or
// removed stays so after a crash once the call has returned, so there is
// nothing to flush; the directory has to exist.
bool sys4syncDirectoryOf(const char* path) {
  if (path == nullptr) return false;
  const std::string name(path);
  // Either separator counts, and the last one wins. For "\a" the single leading separator is kept,
  // so the root is tested and not an empty name.
  const size_t slash = name.find_last_of("\\/");
  const std::string directory =
      slash == std::string::npos ? std::string(".") : name.substr(0, slash == 0 ? 1 : slash);
  const DWORD attributes = GetFileAttributesA(directory.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool sys4makeTempDirectory(const char* prefix, char* buffer, size_t size) {
  if (prefix == nullptr || buffer == nullptr || size == 0) return false;
  buffer[0] = '\0';
  char base[MAX_PATH + 1];
  const DWORD length = GetTempPathA(sizeof base, base);
  if (length == 0 || length >= sizeof base) return false;
  // A name from the process, the clock and a counter; CreateDirectoryA
  // refuses a name that exists, so each success is a fresh directory.
  static LONG counter = 0;
  // Each attempt draws a new counter value and clock reading, so a taken name is followed by a
  // different one.
  for (int attempt = 0; attempt < 1000; attempt++) {
    char name[MAX_PATH + 64];
    std::snprintf(name, sizeof name, "%s%s%lu%08llX%ld", base, prefix, GetCurrentProcessId(),
                  static_cast<unsigned long long>(sys4monotonicMicros()), InterlockedIncrement(&counter));
    // Tested before the directory is created, so a failure here leaves nothing behind on disk.
    if (std::strlen(name) >= size) return false;
    if (CreateDirectoryA(name, nullptr)) {
      std::memcpy(buffer, name, std::strlen(name) + 1);
      return true;
    }
    // Only a name collision is worth another attempt; a missing or protected temporary directory
    // would fail each time.
    if (GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

bool sys4removeTree(const char* path) {
  if (path == nullptr) return false;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  // The name is looked up once more, so success means it is really gone. A path that never existed
  // also succeeds.
  return !ec && !sys4exists(path);
}

int64_t sys4peakResidentKb() {
  PROCESS_MEMORY_COUNTERS counters;
  if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) return 0;
  // The counter is in bytes: 10485760 becomes 10240.
  return static_cast<int64_t>(counters.PeakWorkingSetSize / 1024);
}

bool sys4stderrIsTerminal() {
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_ERROR_HANDLE), &mode) != 0;
}

void sys4writeStderr(const char* text) {
  if (text == nullptr) return;
  std::fputs(text, stderr);
  std::fflush(stderr);
}

const char* sys4tempDirectory() {
  static const char* const variables[] = {"TEMP", "TMP"};
  for (const char* variable : variables) {
    const char* value = std::getenv(variable);
    if (value != nullptr) return value;
  }
  return "";
}

void sys4pumpMessages() {
  MSG message;
  // The null window takes messages for all of this thread's windows as well as those posted to the
  // thread itself.
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_PAINT) {
      TranslateMessage(&message);
      // PM_REMOVE does not take a WM_PAINT off the queue while its window still has an area to
      // repaint. It has to reach the window procedure, which validates that area; discarding it
      // would bring the same message back endlessly.
      DispatchMessageA(&message);
    }
  }
}

bool sys4oemToAnsi(char* text, size_t length) {
  // OemToCharBuffA allows source and destination to be the same buffer. The length test keeps the
  // cast to DWORD from cutting the count.
  return text != nullptr && length <= 0xFFFFFFFFu && OemToCharBuffA(text, text, static_cast<DWORD>(length)) != 0;
}

// --- Process-wide locks -------------------------------------------------------

static_assert(sizeof(CRITICAL_SECTION) <= sizeof(sys4criticalSection::storage));

static CRITICAL_SECTION* sectionOf(sys4criticalSection* section) {
  return reinterpret_cast<CRITICAL_SECTION*>(section->storage);
}

// The section is built inside storage and must stay at that address while in use, which the
// deleted copy operations help to ensure.
sys4criticalSection::sys4criticalSection() { InitializeCriticalSection(new (storage) CRITICAL_SECTION); }
sys4criticalSection::~sys4criticalSection() { DeleteCriticalSection(sectionOf(this)); }
void sys4criticalSection::lock() { EnterCriticalSection(sectionOf(this)); }
void sys4criticalSection::unlock() { LeaveCriticalSection(sectionOf(this)); }

// --- Processes ----------------------------------------------------------------------

namespace {
// One argument as the C runtime's command-line parser reads it back.
void appendQuoted(std::string& line, const char* argument) {
  if (!line.empty()) line += ' ';
  // An empty argument needs quotes too, or it would vanish from the command line and shift those
  // after it.
  if (argument[0] != '\0' && std::strpbrk(argument, " \t\"") == nullptr) {
    line += argument;
    return;
  }
  line += '"';
  // Backslashes are held back and counted, because their meaning depends on what follows: they are
  // literal unless the run ends at a quote.
  size_t slashes = 0;
  for (const char* c = argument; *c != '\0'; c++) {
    if (*c == '\\') {
      slashes++;
      continue;
    }
    // Before a quote the run is doubled and one more escapes the quote itself: one backslash and a
    // quote become three backslashes and a quote. Before other characters the run is written
    // unchanged.
    if (*c == '"') line.append(slashes * 2 + 1, '\\');
    else line.append(slashes, '\\');
    slashes = 0;
    line += *c;
  }
  line.append(slashes * 2, '\\');
  line += '"';
}
}  // namespace

bool sys4processStart(const char* program, const char* const* argv, sys4process* process) {
  if (program == nullptr || argv == nullptr || process == nullptr) return false;
  std::string line;
  for (const char* const* a = argv; *a != nullptr; a++) appendQuoted(line, *a);
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  // The command line is passed as a writable buffer, as the call's signature demands. program
  // names the file to run, so argv[0] is only what the child sees, and FALSE keeps this process's
  // handles from being inherited.
  if (!CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return false;
  // Only the process handle is needed later; it stays open in id until sys4processWait closes it.
  CloseHandle(info.hThread);
  process->id = reinterpret_cast<intptr_t>(info.hProcess);
  return true;
}

int sys4processWait(sys4process* process, int timeoutMs) {
  if (process == nullptr || process->id == -1) return -1;
  HANDLE handle = reinterpret_cast<HANDLE>(process->id);
  const DWORD waited = WaitForSingleObject(handle, timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs));
  // The handle stays open and id is unchanged, so the caller can wait again or kill.
  if (waited == WAIT_TIMEOUT) return -2;
  DWORD code = 0;
  const bool known = waited == WAIT_OBJECT_0 && GetExitCodeProcess(handle, &code);
  CloseHandle(handle);
  process->id = -1;
  // An unhandled exception ends a process with a large code such as 0xC0000005; codes of 256 and
  // above are therefore reported as -1.
  return known && code < 256 ? static_cast<int>(code) : -1;
}

void sys4processKill(sys4process* process) {
  if (process == nullptr || process->id == -1) return;
  TerminateProcess(reinterpret_cast<HANDLE>(process->id), 255);
  // Termination completes asynchronously, so the wait lets the process really end, then closes the
  // handle and resets id.
  sys4processWait(process, -1);
}

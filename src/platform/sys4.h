// The operating-system calls other than files: clocks, the local calendar,
// sleeping, the environment, the current directory, removing, renaming and
// testing files by name, scratch directories, second programs for tools,
// the process's peak memory, the host window's messages, the OEM-to-ANSI
// text conversion and the process-wide locks. Thin wrappers; nothing here
// reports errors.
#pragma once

#include <cstddef>
#include <cstdint>

// Milliseconds / microseconds of a monotonic clock (unrelated to the calendar).
int64_t sys4monotonicMillis();
int64_t sys4monotonicMicros();
// Seconds since 1970-01-01 UTC.
int64_t sys4wallSeconds();
// The calling process's id.
int64_t sys4processId();

// Local calendar date and time of day now.
struct sys4localTime {
  int year;     // e.g. 2026
  int month;    // 1-12
  int day;      // 1-31
  int hour;     // 0-23
  int minute;   // 0-59
  int second;   // 0-60
};
// False when the local time cannot be read (the fields are then zero).
bool sys4localNow(sys4localTime& out);

// Sleeps about milliseconds (nothing for 0 or less).
void sys4sleepMillis(int milliseconds);

// Value of an environment variable, or null.
const char* sys4getenv(const char* name);
// Sets an environment variable, or removes it when value is null; false on
// failure.
bool sys4setenv(const char* name, const char* value);

// The current working directory into buffer (size bytes, NUL included);
// false when it cannot be read or does not fit.
bool sys4currentDirectory(char* buffer, size_t size);

// Removes / renames a file; false on failure.
bool sys4remove(const char* path);
bool sys4rename(const char* oldPath, const char* newPath);
// True when something exists at path.
bool sys4exists(const char* path);
// Flushes the directory that holds path to disk, so that a file created,
// renamed or removed there stays so after a crash: false on failure.
bool sys4syncDirectoryOf(const char* path);

// Creates a fresh directory, named prefix and a unique suffix, in the
// system's temporary directory and writes its full name into buffer (size
// bytes, NUL included); false when it cannot be made or does not fit.
bool sys4makeTempDirectory(const char* prefix, char* buffer, size_t size);
// Removes path and, for a directory, everything beneath it; false when
// something is left.
bool sys4removeTree(const char* path);


// The largest resident memory the process has used so far, in kilobytes
// (0 when unknown).
int64_t sys4peakResidentKb();

// True when standard error is a terminal (the program's window, in effect).
bool sys4stderrIsTerminal();
// Writes text to standard error as it stands.
void sys4writeStderr(const char* text);

// The separator this system writes between a directory and a name.
#if defined(_WIN32)
constexpr char sys4separator = '\\';
#else
constexpr char sys4separator = '/';
#endif

// The user's temporary directory from the environment ("TEMP", then "TMP";
// on Linux "TMPDIR" first), or "" when none is set.
const char* sys4tempDirectory();

// Takes every message waiting in the calling thread's queue: a paint
// message is translated and dispatched (the host window repaints), every
// other one is discarded. Nothing where the host has no message queue.
void sys4pumpMessages();

// Converts length bytes of text in place from the OEM character set to the
// ANSI character set through the system (Windows OemToCharBuffA). false,
// with text unchanged, where the system has no such conversion: the caller
// then uses its own table.
bool sys4oemToAnsi(char* text, size_t length);

// A process-wide lock (a critical section on Windows): created unlocked,
// not recursive. lock and unlock make it usable with std::lock_guard.
struct sys4criticalSection {
  sys4criticalSection();
  ~sys4criticalSection();
  sys4criticalSection(const sys4criticalSection&) = delete;
  sys4criticalSection& operator=(const sys4criticalSection&) = delete;
  void lock();
  void unlock();
  alignas(16) unsigned char storage[64];  // the system's own lock object
};

// --- Processes (tests and tools start real second programs) ------------------

// A started program: its system handle or process number.
struct sys4process {
  intptr_t id = -1;
};
// Starts program (a path) with the arguments, the program's own name first
// (argv[0]), closed by null. false when it cannot be started.
bool sys4processStart(const char* program, const char* const* argv, sys4process* process);
// Waits up to timeoutMs (-1 without limit) for the program to end: its exit
// code, -1 when it ended abnormally or could not be waited for, -2 on timeout.
int sys4processWait(sys4process* process, int timeoutMs);
// Ends the program at once and collects it.
void sys4processKill(sys4process* process);

// The operating-system calls other than files: clocks, the local calendar,
// sleeping, the environment, the current directory, removing, renaming and
// testing files by name, scratch directories, child processes for tools and
// the process's peak memory.
// Thin wrappers; nothing here reports errors.
#pragma once

#include <cstddef>
#include <cstdint>

// Milliseconds / microseconds of a monotonic clock (unrelated to the calendar).
int64_t sys4monotonicMillis();
int64_t sys4monotonicMicros();
// Seconds since 1970-01-01 UTC.
int64_t sys4wallSeconds();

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

// The current working directory into buffer (size bytes, NUL included);
// false when it cannot be read or does not fit.
bool sys4currentDirectory(char* buffer, size_t size);

// Removes / renames a file; false on failure.
bool sys4remove(const char* path);
bool sys4rename(const char* oldPath, const char* newPath);
// True when something exists at path.
bool sys4exists(const char* path);

// Creates a fresh directory, named prefix and a unique suffix, in the
// system's temporary directory and writes its full name into buffer (size
// bytes, NUL included); false when it cannot be made or does not fit.
bool sys4makeTempDirectory(const char* prefix, char* buffer, size_t size);
// Removes path and, for a directory, everything beneath it; false when
// something is left.
bool sys4removeTree(const char* path);

// Runs body(context) in a new process, a copy of this one, which ends with
// body's result as its exit status: the child's id, or -1 when none could be
// started. For tools that need a second process (the benchmark); the engine
// itself never starts one.
int64_t sys4runChild(int (*body)(void*), void* context);
// Waits for a child of sys4runChild to end: its exit status, or -1 when it
// did not end normally.
int sys4waitChild(int64_t child);

// The largest resident memory the process has used so far, in kilobytes
// (0 when unknown).
int64_t sys4peakResidentKb();

// True when standard error is a terminal (the program's window, in effect).
bool sys4stderrIsTerminal();
// Writes text to standard error as it stands.
void sys4writeStderr(const char* text);

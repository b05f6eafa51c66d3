/*
 * Thin POSIX wrappers that fold most failures into the return value. The clock functions share one
 * monotonic reading, which also sets the deadline when a child process is waited for. A
 * sys4process carries the child's pid from start to wait or kill: a value of 0 or less means there
 * is nothing to collect, and a completed wait resets it to -1. The lock keeps its mutex inside its
 * own storage bytes from constructor to destructor.
 */
#include "platform/sys4.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <string>
#include <system_error>

int64_t sys4monotonicMicros() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Seconds are widened before the multiplication, so a narrower time_t cannot overflow it. 2 s
  // and 1999 ns give 2000001.
  return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

int64_t sys4monotonicMillis() { return sys4monotonicMicros() / 1000; }

int64_t sys4wallSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

int64_t sys4processId() { return static_cast<int64_t>(getpid()); }

bool sys4localNow(sys4localTime& out) {
  out = sys4localTime{};
  const time_t now = std::time(nullptr);
  tm local{};
  if (now == static_cast<time_t>(-1) || localtime_r(&now, &local) == nullptr) return false;
  // tm counts years from 1900 and months from 0, so 126 and 0 become 2026 and 1.
  out.year = local.tm_year + 1900;
  out.month = local.tm_mon + 1;
  out.day = local.tm_mday;
  out.hour = local.tm_hour;
  out.minute = local.tm_min;
  out.second = local.tm_sec;
  return true;
}

void sys4sleepMillis(int milliseconds) {
  if (milliseconds <= 0) return;
  timespec t{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
  // nanosleep writes the time still left back into t, so a signal resumes the remainder instead of
  // starting the whole sleep again.
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

const char* sys4getenv(const char* name) { return name ? std::getenv(name) : nullptr; }

bool sys4setenv(const char* name, const char* value) {
  if (name == nullptr) return false;
  return (value != nullptr ? ::setenv(name, value, 1) : ::unsetenv(name)) == 0;
}

bool sys4currentDirectory(char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return false;
  // getcwd fails when the path and its NUL do not fit, and the buffer's contents are then
  // unspecified, hence the reset to an empty text.
  if (getcwd(buffer, size) == nullptr) {
    buffer[0] = '\0';
    return false;
  }
  return true;
}

bool sys4remove(const char* path) { return path != nullptr && unlink(path) == 0; }

bool sys4rename(const char* oldPath, const char* newPath) {
  return oldPath != nullptr && newPath != nullptr && std::rename(oldPath, newPath) == 0;
}

bool sys4syncDirectoryOf(const char* path) {
  if (path == nullptr) return false;
  const std::string directory = std::filesystem::path(path).parent_path().string();
  // A bare name has an empty parent, which stands for the current directory. O_DIRECTORY makes the
  // open fail on anything that is not a directory.
  const int fd = open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool synced = fsync(fd) == 0;
  close(fd);
  return synced;
}

bool sys4exists(const char* path) {
  struct stat st{};
  // stat follows symbolic links, so a link whose target is gone counts as not existing.
  return path != nullptr && stat(path, &st) == 0;
}

bool sys4makeTempDirectory(const char* prefix, char* buffer, size_t size) {
  if (prefix == nullptr || buffer == nullptr || size == 0) return false;
  buffer[0] = '\0';
  std::error_code ec;
  const std::filesystem::path base = std::filesystem::temp_directory_path(ec);
  if (ec) return false;
  std::string name = (base / prefix).string() + "XXXXXX";
  // The length is checked before mkdtemp runs, so no directory is created whose name the caller
  // could not receive. mkdtemp replaces the six X in place, which is why name is a writable
  // string.
  if (name.size() >= size || mkdtemp(name.data()) == nullptr) return false;
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  return true;
}

bool sys4removeTree(const char* path) {
  if (path == nullptr) return false;
  std::error_code ec;
  std::filesystem::remove_all(path, ec);
  // remove_all does not treat a missing path as an error, so removing nothing succeeds.
  return !ec;
}

int64_t sys4peakResidentKb() {
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
  return static_cast<int64_t>(usage.ru_maxrss);  // kilobytes on this system
}

bool sys4stderrIsTerminal() { return isatty(STDERR_FILENO) != 0; }

void sys4writeStderr(const char* text) {
  if (text == nullptr) return;
  size_t length = std::strlen(text);
  // write may take only part of the text, so the loop moves on by what was taken. An interrupted
  // call is repeated; any other failure drops the rest.
  while (length > 0) {
    ssize_t written = write(STDERR_FILENO, text, length);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text += written;
    length -= static_cast<size_t>(written);
  }
}

const char* sys4tempDirectory() {
  static const char* const variables[] = {"TMPDIR", "TEMP", "TMP"};
  for (const char* variable : variables) {
    const char* value = std::getenv(variable);
    if (value != nullptr) return value;
  }
  return "";
}

void sys4pumpMessages() {}

bool sys4oemToAnsi(char*, size_t) { return false; }

// --- Process-wide locks -------------------------------------------------------

static_assert(sizeof(pthread_mutex_t) <= sizeof(sys4criticalSection::storage));

static pthread_mutex_t* mutexOf(sys4criticalSection* section) {
  return reinterpret_cast<pthread_mutex_t*>(section->storage);
}

// Placement new begins the mutex's lifetime in storage, so mutexOf is valid only from here until
// the destructor.
sys4criticalSection::sys4criticalSection() { pthread_mutex_init(new (storage) pthread_mutex_t, nullptr); }
sys4criticalSection::~sys4criticalSection() { pthread_mutex_destroy(mutexOf(this)); }
void sys4criticalSection::lock() { pthread_mutex_lock(mutexOf(this)); }
void sys4criticalSection::unlock() { pthread_mutex_unlock(mutexOf(this)); }

// --- Processes ----------------------------------------------------------------------

bool sys4processStart(const char* program, const char* const* argv, sys4process* process) {
  if (program == nullptr || argv == nullptr || process == nullptr) return false;
  pid_t pid = -1;
  // posix_spawn takes program as a path without searching PATH, and returns an error number rather
  // than setting -1. The child gets this process's environment.
  if (posix_spawn(&pid, program, nullptr, nullptr, const_cast<char* const*>(argv), environ) != 0) return false;
  process->id = pid;
  return true;
}

int sys4processWait(sys4process* process, int timeoutMs) {
  if (process == nullptr || process->id <= 0) return -1;
  const pid_t pid = static_cast<pid_t>(process->id);
  const int64_t end = sys4monotonicMillis() + timeoutMs;
  int status = 0;
  for (;;) {
    // Without a limit waitpid blocks; otherwise it only polls, about every 5 ms. A timeout of 0
    // therefore still polls once before -2 is returned.
    const pid_t r = waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (r == pid) break;
    if (r < 0 && errno != EINTR) return -1;
    if (timeoutMs >= 0 && sys4monotonicMillis() >= end) return -2;
    if (r == 0) sys4sleepMillis(5);
  }
  // Once collected, the pid may be given to another process, so it is forgotten here. A timeout
  // leaves it in place, and the caller can wait again or kill.
  process->id = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void sys4processKill(sys4process* process) {
  if (process == nullptr || process->id <= 0) return;
  kill(static_cast<pid_t>(process->id), SIGKILL);
  // The killed child stays a zombie until it is waited for; SIGKILL cannot be caught, so the wait
  // needs no limit.
  sys4processWait(process, -1);
}

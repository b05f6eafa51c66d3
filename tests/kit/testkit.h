// Helpers shared by the test programs: a temporary directory removed at the
// end of a test, file reading and writing, and running a function in a real
// child process.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testkit {

// A fresh directory under TMPDIR (or /tmp), removed with its contents when
// the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
bool fileExists(const std::string& path);

// Copies a file of tests/data into dir and returns its new path.
std::string copyTestData(const std::string& name, const std::string& dir);

// The compatibility peer: Debian's own Python 3 with python3-dbf.
extern const char* const peerPython;  // "/usr/bin/python3"
// True when peerPython can import dbf.
bool peerDbfAvailable();
// Runs peerPython -c script; its standard output and error in output,
// false when it exits with a failure.
bool runPeerPython(const std::string& script, std::string& output);

// The other xBase program as a command-line tool (hbpeer), found beside the
// repository as ../shared/tools/hbpeer. Empty when it is not there or cannot
// run here; tests that need it skip then.
const std::string& hbpeerPath();
// Runs hbpeer with the arguments as given (no shell); its standard output in
// out, its standard error in err. Returns its exit status, -1 when it could
// not be run or was killed.
int runHbpeer(const std::vector<std::string>& args, std::string& out, std::string* err = nullptr);

// A real second program started with arguments (no shell), on Linux and on
// Windows alike; killed at the end of its scope when still running.
class Process {
 public:
  Process(const std::string& program, const std::vector<std::string>& args);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  bool started() const { return started_; }
  // The exit code; -1 when it ended abnormally, -2 when it is still running
  // after timeoutMs.
  int wait(int timeoutMs = 60000);

 private:
  intptr_t id_ = -1;
  bool started_ = false;
  bool done_ = false;
  int code_ = -1;
};

// The path of a program built beside the running test program.
std::string besideProgram(const std::string& name);

// Runs body in a forked child process (Linux only); the child's exit status is the int
// body returns. Child::wait gives that status (or -1 when it crashed).
class Child {
 public:
  explicit Child(const std::function<int()>& body);
  ~Child();
  int wait();
  bool running();
  int pid() const { return pid_; }

 private:
  int pid_ = -1;
  int status_ = -2;
};

// Two processes meet through a pipe: one side signals, the other waits.
class Signal {
 public:
  Signal();
  ~Signal();
  void notify();
  // Waits up to timeoutMs; false on timeout.
  bool wait(int timeoutMs = 10000);

 private:
  int fds_[2];
};

}  // namespace testkit

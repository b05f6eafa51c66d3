// The helpers of the test kit that need Linux: the peer programs, child
// processes by fork, and pipes between processes.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "testkit.h"

namespace fs = std::filesystem;

namespace testkit {

const char* const peerPython = "/usr/bin/python3";

bool runPeerPython(const std::string& script, std::string& output) {
  // The script is placed between single quotes for the shell, so it must not contain one itself.
  FILE* pipe = popen((std::string(peerPython) + " -c '" + script + "' 2>&1").c_str(), "r");
  if (pipe == nullptr) return false;
  char chunk[512];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0) output.append(chunk, n);
  return pclose(pipe) == 0;
}

bool peerDbfAvailable() {
  static const bool available = [] {
    std::string ignored;
    return runPeerPython("import dbf", ignored);
  }();
  return available;
}

const std::string& hbpeerPath() {
  // Worked out once per process; an empty result is kept too, so a missing tool is not tried
  // again.
  static const std::string path = [] {
    std::string p = std::string(NORVALIS_SOURCE_DIR) + "/../shared/tools/hbpeer";
    if (access(p.c_str(), X_OK) != 0) return std::string();
    std::string out;
    // A run without arguments prints its usage and exits 1; anything else
    // (a loader failure, a missing library) means it cannot run here.
    std::vector<char*> argv{p.data(), nullptr};
    int fds[2];
    if (pipe(fds) != 0) return std::string();
    pid_t pid = fork();
    if (pid == 0) {
      dup2(fds[1], 1);
      dup2(fds[1], 2);
      close(fds[0]);
      close(fds[1]);
      execv(p.c_str(), argv.data());
      // Reached when execv fails. 127 differs from the expected 1, and _exit leaves the parent's
      // buffered output and exit handlers alone.
      _exit(127);
    }
    // While the parent holds a write end, the read below would never see the end of the output.
    close(fds[1]);
    char chunk[512];
    while (read(fds[0], chunk, sizeof chunk) > 0) {
    }
    close(fds[0]);
    int st = 0;
    // A failed fork is tested first, because waitpid with -1 would wait for any other child.
    if (pid < 0 || waitpid(pid, &st, 0) < 0 || !WIFEXITED(st) || WEXITSTATUS(st) != 1) return std::string();
    return p;
  }();
  return path;
}

namespace {
void drainInto(int fd, std::string& sink) {
  char chunk[4096];
  ssize_t n;
  while ((n = read(fd, chunk, sizeof chunk)) > 0) sink.append(chunk, static_cast<size_t>(n));
}
}  // namespace

int runHbpeer(const std::vector<std::string>& args, std::string& out, std::string* err) {
  const std::string& exe = hbpeerPath();
  if (exe.empty()) return -1;
  std::vector<std::string> words{exe};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  static std::atomic<int> runs{0};
  // Errors go to a file, so there is one pipe to drain and the child cannot block on a second. The
  // process id and the counter keep names apart between runs.
  std::string errFile = fs::temp_directory_path().string() + "/hbpeer-err-" + std::to_string(getpid()) + "-" +
                        std::to_string(runs++);
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], 1);
    int e = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (e >= 0) dup2(e, 2);
    close(fds[0]);
    close(fds[1]);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  close(fds[1]);
  out.clear();
  // Drained before waitpid: a child with more output than the pipe holds would block, and the wait
  // would never end.
  drainInto(fds[0], out);
  close(fds[0]);
  int st = 0;
  bool ran = pid > 0 && waitpid(pid, &st, 0) == pid;
  if (err) *err = fileExists(errFile) ? readFile(errFile) : std::string();
  unlink(errFile.c_str());
  if (!ran || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}

Child::Child(const std::function<int()>& body) {
  pid_ = fork();
  if (pid_ == 0) {
    int rc = 1;
    try {
      rc = body();
    } catch (...) {
      rc = 99;
    }
    // Leaves without running destructors, so the child does not remove a temporary directory the
    // parent is still using.
    _exit(rc);
  }
}

Child::~Child() {
  // -2 means the child has not been collected. It is killed and then waited for, so no zombie
  // remains.
  if (pid_ > 0 && status_ == -2) {
    kill(pid_, SIGKILL);
    wait();
  }
}

int Child::wait() {
  // A child can be collected once, so later calls return the stored status.
  if (status_ != -2) return status_;
  int st = 0;
  if (waitpid(pid_, &st, 0) < 0) return status_ = -1;
  status_ = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return status_;
}

bool Child::running() {
  if (status_ != -2) return false;
  int st = 0;
  // Does not block. If the child has ended, this collects it, and the status is stored for a later
  // wait().
  pid_t r = waitpid(pid_, &st, WNOHANG);
  if (r == 0) return true;
  status_ = (r > 0 && WIFEXITED(st)) ? WEXITSTATUS(st) : -1;
  return false;
}

// Create it before the fork, so that both processes inherit the two ends.
Signal::Signal() {
  if (pipe(fds_) != 0) throw std::runtime_error("pipe failed");
}

Signal::~Signal() {
  close(fds_[0]);
  close(fds_[1]);
}

void Signal::notify() {
  char c = 1;
  if (write(fds_[1], &c, 1) != 1) std::abort();
}

bool Signal::wait(int timeoutMs) {
  pollfd p{fds_[0], POLLIN, 0};
  // A timeout gives 0 and an error -1, and both count as no signal. A byte sent before the wait
  // stays in the pipe, so an early notify() is not lost.
  if (poll(&p, 1, timeoutMs) <= 0) return false;
  char c;
  return read(fds_[0], &c, 1) == 1;
}

}  // namespace testkit

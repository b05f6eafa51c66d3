/*
 * Manages temporary directories, reads and writes whole files as binary strings, and runs second
 * programs through the sys4 calls. A Process stores just the id of what it started and builds a
 * sys4process around it again for a wait or a kill. Its flags decide whether such a call is still
 * made: none after a failed start, and none once an exit code is stored.
 */
#include "testkit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "platform/os4module.h"
#include "platform/sys4.h"

namespace fs = std::filesystem;

namespace testkit {

TempDir::TempDir() {
  char directory[4096];
  if (!sys4makeTempDirectory("norvalis-test-", directory, sizeof directory))
    throw std::runtime_error("no temporary directory");
  path_ = directory;
}

TempDir::~TempDir() {
  // Takes the error of a failed removal, which would otherwise be thrown from a destructor.
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
  // A file that cannot be opened gives an empty string, the same as an empty file.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool fileExists(const std::string& path) { return fs::exists(path); }

std::string copyTestData(const std::string& name, const std::string& dir) {
  const char* data = std::getenv("NORVALIS_TEST_DATA");
  std::string from = std::string(data ? data : NORVALIS_TEST_DATA_DIR) + "/" + name;
  std::string to = dir + "/" + fs::path(name).filename().string();
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  return to;
}

Process::Process(const std::string& program, const std::vector<std::string>& args) {
  // Holds pointers into program and args, which must stay unchanged until the start call returns.
  std::vector<const char*> argv{program.c_str()};
  for (const std::string& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  sys4process process;
  started_ = sys4processStart(program.c_str(), argv.data(), &process);
  id_ = process.id;
}

Process::~Process() {
  if (started_ && !done_) {
    sys4process process;
    process.id = id_;
    sys4processKill(&process);
  }
}

int Process::wait(int timeoutMs) {
  if (!started_) return -1;
  if (done_) return code_;
  sys4process process;
  process.id = id_;
  const int code = sys4processWait(&process, timeoutMs);
  // A timeout is not stored, so the caller may wait again and the destructor still kills the
  // program.
  if (code == -2) return code;
  done_ = true;
  code_ = code;
  return code_;
}

std::string besideProgram(const std::string& name) {
  char directory[4096];
  return os4programDirectory(directory, sizeof directory) ? std::string(directory) + name : name;
}

}  // namespace testkit

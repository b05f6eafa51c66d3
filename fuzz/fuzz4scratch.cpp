// The fuzz entries' scratch directory and test-data access.
#include <sys/resource.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include "fuzz4.h"

namespace {

std::string made;
constexpr rlim_t fuzz4fileLimit = 4 << 20;  // bytes a file may reach

void removeScratch() {
  std::error_code ignored;
  if (!made.empty()) std::filesystem::remove_all(made, ignored);
}

}  // namespace

const std::string& fuzz4scratch() {
  if (made.empty()) {
    // A damaged header may place new data gigabytes out (a next free block
    // far beyond the end): files stop growing at a limit instead, which
    // their writers answer as a failed write.
    const rlimit limit = {fuzz4fileLimit, fuzz4fileLimit};
    std::signal(SIGXFSZ, SIG_IGN);
    setrlimit(RLIMIT_FSIZE, &limit);
    // TMPDIR when set (a campaign gives each process its own), else
    // memory-backed when the machine has it: the entries write files on
    // every input.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr && *tmp != '\0' && std::filesystem::is_directory(tmp) ? tmp : "";
    if (base.empty()) base = std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string pattern = base + "/norvalis-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    made = pattern;
    std::atexit(removeScratch);
  }
  return made;
}

std::string fuzz4put(const std::string& name, const void* bytes, size_t size) {
  const std::string path = fuzz4scratch() + "/" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!out) std::abort();
  return path;
}

std::string fuzz4put(const std::string& name, const std::string& bytes) {
  return fuzz4put(name, bytes.data(), bytes.size());
}

std::string fuzz4testData(const std::string& relative) {
  std::ifstream in(std::string(NORVALIS_TEST_DATA) + "/" + relative, std::ios::binary);
  if (!in) std::abort();
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

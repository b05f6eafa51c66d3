#include "testkit.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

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
  std::error_code ec;
  fs::remove_all(path_, ec);
}

std::string readFile(const std::string& path) {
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

}  // namespace testkit

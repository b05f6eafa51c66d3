// Replays the seed inputs and every saved finding of the fuzz harnesses
// through the same entries, so that a mended fault stays mended in the
// normal suite (and under the sanitizers) without libFuzzer.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "fuzz4.h"

namespace {

struct entryCase {
  const char* name;
  int (*entry)(const uint8_t*, size_t);
};

void PrintTo(const entryCase& c, std::ostream* out) { *out << c.name; }

const entryCase entries[] = {
    {"table", fuzz4table},       {"memo", fuzz4memo},     {"expression", fuzz4expression},
    {"commands", fuzz4commands}, {"script", fuzz4script},     {"index", fuzz4index},
};

// The files of folder (none when it does not exist), in name order.
std::vector<std::filesystem::path> filesOf(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> files;
  if (std::filesystem::is_directory(folder))
    for (const auto& item : std::filesystem::directory_iterator(folder))
      if (item.is_regular_file()) files.push_back(item.path());
  std::sort(files.begin(), files.end());
  return files;
}

std::string bytesOf(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The seed files an entry takes from the test data: seeds/NAME.from lists
// one folder of tests/data and an extension a line.
std::vector<std::filesystem::path> testDataSeeds(const std::string& name) {
  std::vector<std::filesystem::path> files;
  std::ifstream list(std::filesystem::path(NORVALIS_FUZZ_SEEDS) / (name + ".from"));
  std::string folder, extension;
  while (list >> folder >> extension)
    for (const auto& file : filesOf(std::filesystem::path(NORVALIS_TEST_DATA) / folder))
      if (file.extension() == extension) files.push_back(file);
  return files;
}

class FuzzReplay : public ::testing::TestWithParam<entryCase> {};

// Every saved finding and seed of the entry runs to its end.
TEST_P(FuzzReplay, SavedInputsRunThrough) {
  const entryCase& c = GetParam();
  const std::filesystem::path cwd = std::filesystem::current_path();
  const std::vector<std::filesystem::path> folders = {
      std::filesystem::path(NORVALIS_TEST_DATA) / "fuzz" / c.name,
      std::filesystem::path(NORVALIS_FUZZ_SEEDS) / c.name};
  std::vector<std::filesystem::path> files = testDataSeeds(c.name);
  for (const auto& folder : folders)
    for (const auto& file : filesOf(folder)) files.push_back(file);
  int replayed = 0;
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    const std::string bytes = bytesOf(file);
    EXPECT_EQ(c.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()), 0);
    replayed++;
  }
  std::filesystem::current_path(cwd);
  EXPECT_GT(replayed, 0) << "no seeds for " << c.name;
}

INSTANTIATE_TEST_SUITE_P(Entries, FuzzReplay, ::testing::ValuesIn(entries),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

// Fuzz entry of the command dispatcher: a byte stream cut into commands
// (one a line) and their arguments (tab-separated), run as the host bridge
// runs them over small tables of the test data (one with a compound index)
// copied afresh into a scratch folder for every input. Relative names land
// in that folder; a line with an argument that could leave it is skipped.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <system_error>
#include <string>
#include <string_view>
#include <vector>

#include "commands/command4.h"
#include "commands/commandState.h"
#include "engine/engine4.h"
#include "fuzz4.h"

namespace {

constexpr size_t fuzz4commandsMax = 64;  // commands run per input

// True when text could name a file outside the scratch folder: an absolute
// name, a drive or a parent step in either slash's spelling.
bool fuzz4leavesScratch(std::string_view text) {
  if (!text.empty() && (text[0] == '/' || text[0] == '\\' || text[0] == '~')) return true;
  return text.find(':') != std::string_view::npos || text.find("..") != std::string_view::npos;
}

// True when the arguments could name a file outside the scratch folder,
// alone or as a directory prefix joined to a name (either order).
bool fuzz4leavesScratch(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (fuzz4leavesScratch(a)) return true;
    for (const std::string& b : args)
      if (&a != &b && !a.empty() && !b.empty() && a.back() == '.' && b.front() == '.') return true;
  }
  return false;
}

// Empties the scratch folder of the dispatcher and puts its tables there:
// the folder's path.
std::string fuzz4commandTables() {
  const std::string folder = fuzz4scratch() + "/cmd";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  if (!std::filesystem::create_directory(folder, ignored)) std::abort();
  static const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"cmd/notes.dbf", fuzz4testData("memo/fox.dbf")}, {"cmd/notes.fpt", fuzz4testData("memo/fox.fpt")},
      {"cmd/vfp.dbf", fuzz4testData("table/vfp.dbf")},  {"cmd/vfp.fpt", fuzz4testData("table/vfp.fpt")},
      {"cmd/fox.dbf", fuzz4testData("table/fox.dbf")},  {"cmd/fox.fpt", fuzz4testData("table/fox.fpt")},
      {"cmd/small.dbf", fuzz4testData("cdx/small.dbf")}, {"cmd/small.fpt", fuzz4testData("cdx/small.fpt")},
      {"cmd/small.cdx", fuzz4testData("cdx/small.cdx")},
  };
  for (const auto& f : files) fuzz4put(f.name, f.bytes);
  return folder;
}

// The movie's globals as texts, without the counts and the log of the
// tests' globals: every command writes the state globals, and the values
// are assigned in place.
class fuzz4globals : public lingoGlobals {
 public:
  std::string readText(const char* name) override {
    const auto found = values_.find(std::string_view(name));
    return found != values_.end() ? found->second : std::string();
  }
  void writeText(const char* name, const char* value) override {
    auto found = values_.find(std::string_view(name));
    if (found == values_.end()) found = values_.emplace(name, std::string()).first;
    found->second.assign(value != nullptr ? value : "");
  }
  void clear() { values_.clear(); }

 private:
  std::map<std::string, std::string, std::less<>> values_;
};

void fuzz4dispatch(std::vector<std::string>& args) {
  commandCall call;
  for (size_t i = 0; i < args.size() && i < static_cast<size_t>(commandMaxArgs); i++) call.args[i] = args[i].data();
  call.argCount = static_cast<int16_t>(args.size() < commandMaxArgs ? args.size() : commandMaxArgs);
  dispatchCommand(call);
  // A second handle's lock would otherwise be waited for without end.
  commandEngine().lockRetryCount = 1;
  commandEngine().lockRetryPause = 0;
}

}  // namespace

int fuzz4commands(const uint8_t* data, size_t size) {
  static fuzz4globals globals;
  if (chdir(fuzz4commandTables().c_str()) != 0) std::abort();
  globals.clear();
  commands4setGlobals(&globals);
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t start = 0, commands = 0;
  while (start <= input.size() && commands < fuzz4commandsMax) {
    size_t end = input.find('\n', start);
    if (end == std::string_view::npos) end = input.size();
    const std::string_view line = input.substr(start, end - start);
    start = end + 1;
    std::vector<std::string> args;
    for (size_t from = 0; from <= line.size();) {
      size_t tab = line.find('\t', from);
      if (tab == std::string_view::npos) tab = line.size();
      args.emplace_back(line.substr(from, tab - from));
      from = tab + 1;
    }
    if (fuzz4leavesScratch(args)) continue;
    fuzz4dispatch(args);
    commands++;
  }
  std::vector<std::string> shutdown = {"2"};
  fuzz4dispatch(shutdown);
  // The next input starts from a module that has served nothing (the
  // engine's start count goes on).
  commandState& state = commandStateGet();
  const int64_t engineNumber = state.engineNumber;
  state = commandState{};
  state.engineNumber = engineNumber;
  return 0;
}

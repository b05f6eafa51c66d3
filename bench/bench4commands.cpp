// Scenarios through the command layer, as a movie drives it: every record
// appended with one cmdWriteRecord call in text mode, and every record read
// with cmdReadRecord in mode C while walking with cmdSkip.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench4.h"
#include "commands/command4.h"

namespace bench4 {

namespace {

// Globals as cheap as a host could make them: only gDBNorvalisCore is kept
// (the dispatcher reads it on every call); other writes are counted.
class benchGlobals : public lingoGlobals {
 public:
  std::string readText(const char* name) override { return isCore(name) ? core_ : std::string(); }
  void writeText(const char* name, const char* value) override {
    if (isCore(name)) core_ = value;
    writes_++;
  }

 private:
  static bool isCore(const char* name) {
    return name[0] == 'g' && name[1] == 'D' && name[2] == 'B' && name[3] == 'N' &&
           std::strcmp(name, "gDBNorvalisCore") == 0;
  }
  std::string core_;
  uint64_t writes_ = 0;
};

// One command call of up to four parameters, answered into answer.
class caller {
 public:
  caller() { commands4setGlobals(&globals_); }
  ~caller() {
    call({"2"});
    commands4setGlobals(nullptr);
  }
  const std::string& call(std::initializer_list<const char*> args) {
    commandCall c;
    int n = 0;
    for (const char* a : args) {
      std::strncpy(buffers_[n], a, sizeof buffers_[n] - 1);
      c.args[n] = buffers_[n];
      n++;
    }
    c.argCount = static_cast<int16_t>(n);
    dispatchCommand(c);
    answer_ = c.answer;
    return answer_;
  }

 private:
  benchGlobals globals_;
  char buffers_[5][256] = {};
  std::string answer_;
};

// The record text of record i: the benchmark table's values as "name,value"
// lines.
void recordText(int32_t i, int32_t n, std::string& out) {
  const recordValues v = valuesOf(i, n);
  char born[9];
  date4fromDayNumber(v.bornDay, born);
  born[8] = '\0';
  out = "NAME,";
  out += v.name;
  out += "\rAGE,";
  out += std::to_string(v.age);
  out += "\rBORN,";
  out += born;
  out += "\rCITY,";
  out += v.city;
}

// Creates the benchmark table through cmdCreateTable and selects it:
// true on success.
bool createThroughCommands(caller& cmd, const context& c) {
  if (cmd.call({"70", "X"}) != "0") return false;
  const std::string id = cmd.call({"33", tablePath(c).c_str(), "4", "NAME,C,20,AGE,N,8,0,BORN,D,CITY,C,30", "F"});
  return id == "1" && cmd.call({"5", "1"}) == "0";
}

}  // namespace

double runCmdAppend(context& c) {
  caller cmd;
  if (!createThroughCommands(cmd, c)) return fail(c, "create", -1);
  std::string text;
  stopwatch watch;
  for (int32_t i = 1; i <= c.n; i++) {
    recordText(i, c.n, text);
    const std::string record = std::to_string(i);
    if (cmd.call({"30", "T", record.c_str(), text.c_str()}) != "0") return fail(c, "write record", i);
  }
  const double ms = watch.elapsedMs();
  if (cmd.call({"19"}) != std::to_string(c.n)) return fail(c, "count", 0);
  return ms;
}

double runCmdRead(context& c) {
  int rc = buildTable(c);
  if (rc != 0) return fail(c, "build", rc);
  caller cmd;
  if (cmd.call({"70", "X"}) != "0" || cmd.call({"3", tablePath(c).c_str()}) != "1") return fail(c, "open", -1);
  uint64_t characters = 0;
  int32_t records = 0;
  stopwatch watch;
  std::string answer = "0";
  while (answer == "0") {
    characters += cmd.call({"28", "C"}).size();
    records++;
    answer = cmd.call({"14", "1"});
  }
  const double ms = watch.elapsedMs();
  if (answer != "3" || records != c.n || characters == 0) return fail(c, "read", records);
  return ms;
}

}  // namespace bench4

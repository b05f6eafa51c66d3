// The benchmark's shared pieces: the scenario interface, the benchmark
// table's layout and record values, and the stopwatch.
#pragma once

#include <cstdint>
#include <string>

#include "engine/engine4.h"
#include "platform/sys4.h"
#include "table/table4.h"

namespace bench4 {

// What a scenario gets: a started engine (shareMode exclusive), a fresh
// directory, the record count; it returns the measured milliseconds, or a
// negative number on failure (after printing why).
struct context {
  engine4* engine;
  std::string directory;
  int32_t n;
  const char* program;  // this program's path, to start it again
};
using scenarioRun = double (*)(context& c);

struct scenario {
  const char* name;
  scenarioRun run;
};

// Measures wall time between construction and elapsed().
class stopwatch {
 public:
  stopwatch() : start_(sys4monotonicMicros()) {}
  double elapsedMs() const { return static_cast<double>(sys4monotonicMicros() - start_) / 1000.0; }

 private:
  int64_t start_;  // microseconds of the monotonic clock at construction
};

// The benchmark table's path in the directory.
std::string tablePath(const context& c);

// Creates the table (NAME C(20), AGE N(8,0), BORN D, CITY C(30)) and returns
// it open exclusively, or null.
table4* createTable(context& c);
// Appends records 1..n through the field assignments: 0 or the failure.
int appendRecords(table4* table, int32_t n);
// Creates the table with its n records and closes it: 0 or the failure.
int buildTable(context& c);
// Opens the benchmark table (exclusively), or null.
table4* openTable(context& c);
// Builds the table and opens it; null after printing the failing step.
table4* buildAndOpen(context& c);

// The values record i of a table of n records holds.
struct recordValues {
  char name[12];    // "N" and 10 digits
  int32_t age;      // 0-96
  int32_t bornDay;  // day number
  char city[9];     // "CITY" and 4 digits
};
recordValues valuesOf(int32_t i, int32_t n);

// Scenarios kept in their own files.
double runFilter(context& c);
double runCmdAppend(context& c);
double runCmdRead(context& c);
double runSort(context& c);
double runLockHandoff(context& c);
double runDumpCsv(context& c);
double runImportCsv(context& c);
double runSeek(context& c);
double runTagWalkForward(context& c);
double runTagWalkBack(context& c);
double runIndex2(context& c);
double runAppendIndexed(context& c);
double runAppendIndexedShared(context& c);
double runPack(context& c);
double runZap(context& c);
double runMemoCompact(context& c);
double runQuery(context& c);
double runSorted(context& c);
// The word that starts this program as lock_handoff's second process
// (norvalis-bench lock_handoff_side PATH N), and that process's work.
constexpr const char* lockHandoffSide = "lock_handoff_side";
int lockHandoffOtherSide(const char* path, int32_t n);

// Prints the failure of step and returns -1.
double fail(const context& c, const char* step, int code);

}  // namespace bench4

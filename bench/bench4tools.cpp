// Scenarios of the norvalis program's data tools, run in process on the
// benchmark table: dump_csv writes it as CSV into a file; import_csv makes a
// new table from that CSV (written beforehand, not measured).
#include <cstdio>

#include "bench4.h"
#include "data4.h"

namespace bench4 {

namespace {

std::string csvPath(const context& c) { return c.directory + "/BENCH.CSV"; }

// Runs norvalis dump TABLE --csv into the CSV file: 0 or the exit status.
int dumpToFile(context& c) {
  std::FILE* out = std::fopen(csvPath(c).c_str(), "wb");
  if (out == nullptr) return -1;
  const int status = data4dump({tablePath(c), "--csv"}, out);
  const bool closed = std::fclose(out) == 0;
  return status != 0 ? status : (closed ? 0 : -1);
}

// The lines of the CSV file (header included), to check the dump.
int64_t lineCount(const std::string& path) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return -1;
  int64_t lines = 0;
  char block[65536];
  size_t got;
  while ((got = std::fread(block, 1, sizeof block, in)) > 0)
    for (size_t i = 0; i < got; ++i) lines += block[i] == '\n';
  std::fclose(in);
  return lines;
}

}  // namespace

double runDumpCsv(context& c) {
  const int built = buildTable(c);
  if (built != 0) return fail(c, "build", built);
  stopwatch watch;
  const int status = dumpToFile(c);
  const double ms = watch.elapsedMs();
  if (status != 0) return fail(c, "dump", status);
  if (lineCount(csvPath(c)) != c.n + 1) return fail(c, "dump lines", static_cast<int>(lineCount(csvPath(c))));
  return ms;
}

double runImportCsv(context& c) {
  const int built = buildTable(c);
  if (built != 0) return fail(c, "build", built);
  if (dumpToFile(c) != 0) return fail(c, "dump", -1);
  const std::string target = c.directory + "/IMPORTED.DBF";
  std::FILE* report = std::fopen((c.directory + "/import.txt").c_str(), "wb");
  if (report == nullptr) return fail(c, "report file", -1);
  stopwatch watch;
  const int status = data4import({csvPath(c), target}, report);
  const double ms = watch.elapsedMs();
  std::fclose(report);
  if (status != 0) return fail(c, "import", status);
  table4* table = table4open(c.engine, target.c_str());
  if (table == nullptr) return fail(c, "open imported", c.engine->lastError);
  const int32_t count = table4recCount(table);
  table4close(table);
  if (count != c.n) return fail(c, "imported count", count);
  return ms;
}

}  // namespace bench4

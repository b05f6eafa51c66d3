// norvalis-bench SCENARIO N: builds the benchmark table of N records in a
// temporary directory, runs one scenario against it and prints
//   scenario=NAME n=N ms=ELAPSED peak_rss_kb=KB
// where ELAPSED covers only the scenario's measured work. Every scenario
// opens the table exclusively. A scenario is one function in the table
// below.
#include <charconv>
#include <cstdio>
#include <cstring>

#include "bench4.h"
#include "platform/sys4.h"

namespace {

using namespace bench4;

// append: create the table and append the N records; measured: the
// appending and the final flush.
double runAppend(context& c) {
  table4* table = createTable(c);
  if (table == nullptr) return fail(c, "create", c.engine->lastError);
  stopwatch watch;
  int rc = appendRecords(table, c.n);
  if (rc == 0) rc = table4flush(table);
  const double ms = watch.elapsedMs();
  if (rc != 0) return fail(c, "append", rc);
  if (table4recCount(table) != c.n) return fail(c, "count", table4recCount(table));
  table4close(table);
  return ms;
}

// scan: the sum of AGE over all records in record order.
double runScan(context& c) {
  table4* table = buildAndOpen(c);
  if (table == nullptr) return -1;
  column4* age = table4field(table, "AGE");
  stopwatch watch;
  int64_t sum = 0;
  int rc;
  for (rc = table4top(table); rc == 0; rc = table4skip(table, 1)) sum += column4long(age);
  const double ms = watch.elapsedMs();
  if (rc != r4eof) return fail(c, "scan", rc);
  int64_t expected = 0;
  for (int32_t i = 1; i <= c.n; i++) expected += valuesOf(i, c.n).age;
  if (sum != expected) return fail(c, "scan sum", static_cast<int>(sum - expected));
  table4close(table);
  return ms;
}

// go_random: 100000 moves to record (i * 104729) mod N + 1, reading NAME.
double runGoRandom(context& c) {
  table4* table = buildAndOpen(c);
  if (table == nullptr) return -1;
  column4* name = table4field(table, "NAME");
  constexpr int32_t moves = 100000;
  uint64_t check = 0;
  int rc = 0;
  stopwatch watch;
  for (int32_t i = 1; i <= moves && rc == 0; i++) {
    rc = table4go(table, static_cast<int32_t>((static_cast<int64_t>(i) * 104729) % c.n + 1));
    check += static_cast<unsigned char>(column4ptr(name)[10]);
  }
  const double ms = watch.elapsedMs();
  if (rc != 0) return fail(c, "go", rc);
  if (check == 0) return fail(c, "go check", 0);
  table4close(table);
  return ms;
}

constexpr scenario scenarios[] = {
    {"append", runAppend},
    {"scan", runScan},
    {"go_random", runGoRandom},
    {"filter", runFilter},
    {"cmd_append", runCmdAppend},
    {"cmd_read", runCmdRead},
    {"sort", runSort},
    {"lock_handoff", runLockHandoff},
    {"dump_csv", runDumpCsv},
    {"import_csv", runImportCsv},
    {"seek", runSeek},
    {"tag_walk", runTagWalkForward},
    {"tag_walk_back", runTagWalkBack},
    {"index2", runIndex2},
    {"append_indexed", runAppendIndexed},
    {"append_indexed_shared", runAppendIndexedShared},
    {"pack", runPack},
    {"zap", runZap},
    {"memo_compact", runMemoCompact},
    {"query", runQuery},
    {"sorted", runSorted},
};

int usage() {
  std::fprintf(stderr, "usage: norvalis-bench SCENARIO N\nscenarios:");
  for (const scenario& s : scenarios) std::fprintf(stderr, " %s", s.name);
  std::fprintf(stderr, "\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], lockHandoffSide) == 0) {
    int32_t turns = 0;
    const char* end = argv[3] + std::strlen(argv[3]);
    if (std::from_chars(argv[3], end, turns).ptr != end) return 2;
    return lockHandoffOtherSide(argv[2], turns);
  }
  if (argc != 3) return usage();
  const scenario* chosen = nullptr;
  for (const scenario& s : scenarios)
    if (std::strcmp(s.name, argv[1]) == 0) chosen = &s;
  int32_t n = 0;
  const char* end = argv[2] + std::strlen(argv[2]);
  const auto parsed = std::from_chars(argv[2], end, n);
  if (chosen == nullptr || parsed.ec != std::errc() || parsed.ptr != end || n < 1) return usage();

  char directory[4096];
  if (!sys4makeTempDirectory("norvalis-bench-", directory, sizeof directory)) {
    std::fprintf(stderr, "norvalis-bench: no temporary directory\n");
    return 1;
  }
  static engine4 engine;
  if (engine4start(&engine, engine4version) != 0) return 1;
  engine.shareMode = 1;  // the benchmark table is opened exclusively
  context c{&engine, directory, n, argv[0]};
  const double ms = chosen->run(c);
  engine4closeAll(&engine);
  engine4stop(&engine, true);
  sys4removeTree(directory);
  if (ms < 0) return 1;
  std::printf("scenario=%s n=%d ms=%.1f peak_rss_kb=%lld\n", chosen->name, n, ms,
              static_cast<long long>(sys4peakResidentKb()));
  return 0;
}

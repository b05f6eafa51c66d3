// The maintenance scenarios: packing, zapping and compacting the memo file
// of a table of N records, each measured from the call to its return (the
// recovery journal, the copies and the flushes to disk included).
#include <cstdio>
#include <string>

#include "bench4.h"

namespace bench4 {

namespace {

// Marks every tenth record deleted, the way a record write would leave it.
int markEveryTenth(table4* table, int32_t n) {
  for (int32_t i = 10; i <= n; i += 10) {
    int rc = table4go(table, i);
    if (rc == 0) rc = table4delete(table);
    if (rc != 0) return rc;
  }
  return table4flush(table);
}

// The count left, checked after the work; closes the table.
double checkCount(context& c, table4* table, int32_t expected, double ms) {
  const int32_t count = table4recCount(table);
  if (count != expected) return fail(c, "count", count);
  table4close(table);
  return ms;
}

}  // namespace

// pack: every tenth record marked deleted beforehand; measured: table4pack.
double runPack(context& c) {
  table4* table = buildAndOpen(c);
  if (table == nullptr) return -1;
  int rc = markEveryTenth(table, c.n);
  if (rc != 0) return fail(c, "mark", rc);
  stopwatch watch;
  rc = table4pack(table);
  const double ms = watch.elapsedMs();
  if (rc != 0) return fail(c, "pack", rc);
  return checkCount(c, table, c.n - c.n / 10, ms);
}

// zap: records 1 to N / 10 removed (the other nine tenths move down).
double runZap(context& c) {
  table4* table = buildAndOpen(c);
  if (table == nullptr) return -1;
  stopwatch watch;
  const int rc = table4zap(table, 1, c.n / 10);
  const double ms = watch.elapsedMs();
  if (rc != 0) return fail(c, "zap", rc);
  return checkCount(c, table, c.n - c.n / 10, ms);
}

// memo_compact: a table NAME C(20), NOTE M (block size 64) whose N memos
// were each written twice (a first value of one block left behind, then
// one of 20 to 56 bytes); measured: table4memoCompact.
double runMemoCompact(context& c) {
  c.engine->memoBlockSize = 64;
  const field4info fields[] = {{"NAME", 'C', 20, 0}, {"NOTE", 'M', 10, 0}, {nullptr, 0, 0, 0}};
  const std::string path = c.directory + "/NOTES.DBF";
  table4* table = table4create(c.engine, path.c_str(), fields, nullptr);
  if (table == nullptr) return fail(c, "create", c.engine->lastError);
  column4* name = table4field(table, "NAME");
  column4* note = table4field(table, "NOTE");
  std::string text;
  for (int32_t i = 1; i <= c.n; i++) {
    const recordValues v = valuesOf(i, c.n);
    int rc = table4appendStart(table, false);
    if (rc == 0) rc = column4assign(name, v.name);
    if (rc == 0) rc = column4memoAssign(note, "first value");
    if (rc == 0) rc = table4append(table);
    if (rc != 0) return fail(c, "append", rc);
  }
  for (int32_t i = 1; i <= c.n; i++) {
    text.assign(20 + static_cast<size_t>(i % 37), static_cast<char>('a' + i % 26));
    int rc = table4go(table, i);
    if (rc == 0) rc = column4memoAssign(note, text.c_str());
    if (rc != 0) return fail(c, "rewrite", rc);
  }
  int rc = table4flush(table);
  if (rc != 0) return fail(c, "flush", rc);
  stopwatch watch;
  rc = table4memoCompact(table);
  const double ms = watch.elapsedMs();
  if (rc != 0) return fail(c, "compact", rc);
  rc = table4go(table, c.n);
  if (rc != 0 || column4memoLen(note) != 20 + static_cast<uint32_t>(c.n % 37)) return fail(c, "memo check", rc);
  return checkCount(c, table, c.n, ms);
}

}  // namespace bench4

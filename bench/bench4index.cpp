// The index scenarios: building tags over NAME and AGE from the records,
// seeking keys on the engine-built NAME tag, and appending with both tags
// open.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench4.h"
#include "index/index4.h"
#include "index/index4build.h"

namespace bench4 {
namespace {

constexpr int32_t nameMultiplier = 7919;  // valuesOf: NAME holds (i * 7919) mod n

// The inverse of a modulo n, or 0 when there is none.
int64_t inverseModulo(int64_t a, int64_t n) {
  int64_t t = 0, newT = 1, r = n, newR = a % n;
  while (newR != 0) {
    const int64_t q = r / newR;
    const int64_t nt = t - q * newT;
    t = newT;
    newT = nt;
    const int64_t nr = r - q * newR;
    r = newR;
    newR = nr;
  }
  if (r != 1) return 0;
  return t < 0 ? t + n : t;
}

const tag4info nameTag[] = {{"NAME", "NAME", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};
const tag4info bothTags[] = {{"NAME", "NAME", nullptr, 0, 0}, {"AGE", "AGE", nullptr, 0, 0}, {nullptr, nullptr, nullptr, 0, 0}};

// The text "N" and value in 10 digits into key (12 bytes).
void nameKey(char* key, int64_t value) {
  key[0] = 'N';
  for (int d = 10; d >= 1; d--) {
    key[d] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  key[11] = '\0';
}

// The benchmark table with its production index of the tag over NAME,
// built by the engine before the clock starts, in that tag's order: null
// when a step failed (reported).
table4* openInNameOrder(context& c) {
  index4install();
  table4* table = buildAndOpen(c);
  if (table == nullptr) return nullptr;
  if (index4create(table, nullptr, nameTag) == nullptr) {
    fail(c, "create index", c.engine->lastError);
    return nullptr;
  }
  indexTag4* tag = table4tag(table, "NAME");
  if (tag == nullptr) {
    fail(c, "tag", c.engine->lastError);
    return nullptr;
  }
  table4tagSelect(table, tag);
  return table;
}

}  // namespace

// seek: 100000 seeks of "N" and (i * 104729) mod N in 10 digits on the tag
// over NAME, counting the keys found.
double runSeek(context& c) {
  table4* table = openInNameOrder(c);
  if (table == nullptr) return -1;
  constexpr int32_t seeks = 100000;
  int32_t found = 0;
  char key[16];
  stopwatch watch;
  for (int32_t i = 1; i <= seeks; i++) {
    nameKey(key, (static_cast<int64_t>(i) * 104729) % c.n);
    const int result = table4seek(table, key);
    if (result < 0) return fail(c, "seek", result);
    if (result == 0) found++;
  }
  const double ms = watch.elapsedMs();
  // Every name is there when the names are a permutation of 0 to N - 1.
  const bool allPresent = inverseModulo(nameMultiplier, c.n) != 0;
  if (found == 0 || (allPresent && found != seeks)) return fail(c, "seek found", found);
  table4close(table);
  return ms;
}

// tag_walk, tag_walk_back: every record in the order of the tag over NAME,
// from the first to the last or from the last to the first, reading NAME;
// the run fails unless the walk meets every record with the names in order.
double runTagWalk(context& c, bool back) {
  table4* table = openInNameOrder(c);
  if (table == nullptr) return -1;
  column4* name = table4field(table, "NAME");
  char previous[16] = {};
  int32_t met = 0;
  bool ordered = true;
  stopwatch watch;
  int rc;
  for (rc = back ? table4bottom(table) : table4top(table); rc == 0; rc = table4skip(table, back ? -1 : 1)) {
    const char* here = column4ptr(name);
    const int order = std::memcmp(previous, here, 11);
    if (met > 0 && (back ? order < 0 : order > 0)) ordered = false;
    std::memcpy(previous, here, 11);
    met++;
  }
  const double ms = watch.elapsedMs();
  if (rc != (back ? r4bof : r4eof)) return fail(c, "walk", rc);
  if (met != c.n || !ordered) return fail(c, "walk met", met);
  table4close(table);
  return ms;
}

double runTagWalkForward(context& c) { return runTagWalk(c, false); }
double runTagWalkBack(context& c) { return runTagWalk(c, true); }

// index2: creates the production index with tags over NAME and AGE from
// the N records.
double runIndex2(context& c) {
  index4install();
  table4* table = buildAndOpen(c);
  if (table == nullptr) return -1;
  stopwatch watch;
  index4* index = index4create(table, nullptr, bothTags);
  const double ms = watch.elapsedMs();
  if (index == nullptr) return fail(c, "create index", c.engine->lastError);
  table4close(table);
  return ms;
}

namespace {

// append_indexed: appends 100000 records ("M" and i in 10 digits, AGE i
// mod 97) to the N records with the tags over NAME and AGE open.
// shared: the table (and its index) opened shared for the appends, so
// every append locks, writes its changed blocks and the index header.
double appendIndexed(context& c, bool shared) {
  index4install();
  table4* table = buildAndOpen(c);
  if (table == nullptr) return -1;
  if (index4create(table, nullptr, bothTags) == nullptr) return fail(c, "create index", c.engine->lastError);
  if (shared) {
    table4close(table);
    c.engine->shareMode = 0;
    table = openTable(c);
    if (table == nullptr) return fail(c, "open shared", c.engine->lastError);
  }
  column4* name = table4field(table, "NAME");
  column4* age = table4field(table, "AGE");
  constexpr int32_t appends = 100000;
  char text[16];
  stopwatch watch;
  for (int32_t i = 1; i <= appends; i++) {
    int rc = table4appendStart(table, false);
    std::snprintf(text, sizeof text, "M%010d", i);
    if (rc == 0) rc = column4assign(name, text);
    if (rc == 0) rc = column4assignLong(age, i % 97);
    if (rc == 0) rc = table4append(table);
    if (rc != 0) return fail(c, "append", rc);
  }
  const int closed = table4close(table);
  const double ms = watch.elapsedMs();
  if (closed != 0) return fail(c, "close", closed);
  return ms;
}

}  // namespace

double runAppendIndexed(context& c) { return appendIndexed(c, false); }

// append_indexed_shared: the same appends with the table opened shared.
double runAppendIndexedShared(context& c) { return appendIndexed(c, true); }

}  // namespace bench4

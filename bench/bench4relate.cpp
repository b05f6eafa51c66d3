// The relation scenarios over the benchmark table with tags on AGE and
// CITY, written before the measured work: query counts the composite
// records of AGE = 5 .AND. CITY = "CITY0005", each count starting the
// relation afresh (parsed and optimised again); sorted walks the relation
// sorted by NAME reading AGE from every record.
#include <cstdio>
#include <cstring>
#include <string>

#include "bench4.h"
#include "expr/key4.h"
#include "index/index4.h"
#include "index/index4write.h"
#include "relate/relate4.h"

namespace bench4 {
namespace {

constexpr int cityLength = 30;  // CITY C(30)

// The keys of a tag whose value repeats with a period over the records
// (AGE: i mod 97, CITY: i mod 500), made in order without holding them:
// value v names the records v, v + period, ... (0 naming the period).
struct periodicKeys {
  int32_t n;
  int32_t period;
  int32_t value;   // current value
  int32_t record;  // next record of the value
  bool text;       // CITY "CITY" and 4 digits, else AGE as a number
};

int nextPeriodicKey(void* context, unsigned char* key, uint32_t* record) {
  auto* k = static_cast<periodicKeys*>(context);
  while (k->value < k->period && k->record > k->n) {
    k->value++;
    k->record = k->value == 0 ? k->period : k->value;
  }
  if (k->value >= k->period) return 0;
  if (k->text) {
    std::memset(key, ' ', cityLength);
    char city[16];
    std::snprintf(city, sizeof city, "CITY%04d", k->value);
    std::memcpy(key, city, 8);
  } else {
    char age[key4doubleLength];
    key4fromDouble(age, k->value);
    std::memcpy(key, age, sizeof age);
  }
  *record = static_cast<uint32_t>(k->record);
  k->record += k->period;
  return 1;
}

int writeAgeCityTags(context& c) {
  periodicKeys ages{c.n, 97, 0, 97, false};
  periodicKeys cities{c.n, 500, 0, 500, true};
  index4tagSource tags[2] = {};
  const char* names[2] = {"AGE", "CITY"};
  periodicKeys* keys[2] = {&ages, &cities};
  const int lengths[2] = {key4doubleLength, cityLength};
  for (int t = 0; t < 2; t++) {
    tags[t].name = names[t];
    tags[t].expression = names[t];
    tags[t].collation = "";
    tags[t].keyLength = lengths[t];
    tags[t].pad = t == 0 ? 0 : ' ';
    tags[t].recordCount = c.n;
    tags[t].next = nextPeriodicKey;
    tags[t].context = keys[t];
  }
  std::string path = tablePath(c);
  path.replace(path.size() - 3, 3, "cdx");
  return index4writeFile(c.engine, path.c_str(), tags, 2);
}

table4* prepare(context& c) {
  index4install();
  if (buildTable(c) != 0) {
    fail(c, "build", c.engine->lastError);
    return nullptr;
  }
  const int rc = writeAgeCityTags(c);
  if (rc != 0) {
    fail(c, "write tags", rc);
    return nullptr;
  }
  table4* table = openTable(c);
  if (table == nullptr) fail(c, "open", c.engine->lastError);
  return table;
}

// Counts the composite records of the query through a fresh relation:
// the count, or a negative code.
int64_t countQuery(table4* table, bool optimise) {
  relation4* relation = relation4init(table);
  if (relation == nullptr) return -1;
  relation->optimise = optimise;
  int rc = relation4querySet(relation, "AGE = 5 .AND. CITY = \"CITY0005\"");
  int64_t count = 0;
  if (rc == 0) rc = relation4top(relation);
  while (rc == 0) {
    count++;
    rc = relation4skip(relation, 1);
  }
  relation4free(relation, false);
  return rc == r4eof ? count : rc;
}

}  // namespace

// query: the mean of 100 counts with the optimisation; the mean without it
// is printed as well.
double runQuery(context& c) {
  table4* table = prepare(c);
  if (table == nullptr) return -1;
  constexpr int counts = 100;
  int64_t found = 0;
  stopwatch watch;
  for (int i = 0; i < counts; i++) {
    const int64_t n = countQuery(table, true);
    if (n < 0) return fail(c, "count", static_cast<int>(n));
    found = n;
  }
  const double ms = watch.elapsedMs() / counts;
  constexpr int plainCounts = 3;
  stopwatch plain;
  for (int i = 0; i < plainCounts; i++)
    if (countQuery(table, false) != found) return fail(c, "count without optimisation", 0);
  std::printf("query records=%lld without_optimisation_ms=%.1f\n", static_cast<long long>(found),
              plain.elapsedMs() / plainCounts);
  table4close(table);
  return ms;
}

// sorted: a relation sorted by NAME, walked to its end reading AGE from
// every record; the sorted output is built in the measured time.
double runSorted(context& c) {
  table4* table = prepare(c);
  if (table == nullptr) return -1;
  column4* age = table4field(table, "AGE");
  stopwatch watch;
  relation4* relation = relation4init(table);
  if (relation == nullptr) return fail(c, "relation", c.engine->lastError);
  int rc = relation4sortSet(relation, "NAME");
  int64_t rows = 0, sum = 0;
  if (rc == 0) rc = relation4top(relation);
  while (rc == 0) {
    rows++;
    sum += column4long(age);
    rc = relation4skip(relation, 1);
  }
  relation4free(relation, false);
  const double ms = watch.elapsedMs();
  if (rc != r4eof || rows != c.n) return fail(c, "sorted walk", rc);
  std::printf("sorted rows=%lld age_sum=%lld\n", static_cast<long long>(rows), static_cast<long long>(sum));
  table4close(table);
  return ms;
}

}  // namespace bench4

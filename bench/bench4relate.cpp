// The relation scenarios over the benchmark table with tags on AGE and
// CITY, written before the measured work: query counts the composite
// records of AGE = 5 .AND. CITY = "CITY0005", each count starting the
// relation afresh (parsed and optimised again); sorted walks the relation
// sorted by NAME reading AGE from every record.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench4.h"
#include "expr/key4.h"
#include "index/index4.h"
#include "index/index4write.h"
#include "relate/relate4.h"

namespace bench4 {
namespace {

constexpr int cityLength = 30;  // CITY C(30)

struct keyRun {
  std::vector<std::pair<std::string, uint32_t>> keys;
  size_t at = 0;
};

int nextKey(void* context, unsigned char* key, uint32_t* record) {
  auto* run = static_cast<keyRun*>(context);
  if (run->at >= run->keys.size()) return 0;
  const auto& k = run->keys[run->at++];
  std::memcpy(key, k.first.data(), k.first.size());
  *record = k.second;
  return 1;
}

int writeAgeCityTags(context& c) {
  keyRun ages, cities;
  ages.keys.reserve(static_cast<size_t>(c.n));
  cities.keys.reserve(static_cast<size_t>(c.n));
  for (int32_t i = 1; i <= c.n; i++) {
    const recordValues v = valuesOf(i, c.n);
    char age[key4doubleLength];
    key4fromDouble(age, v.age);
    ages.keys.push_back({std::string(age, sizeof age), static_cast<uint32_t>(i)});
    std::string city(v.city, 8);
    city.resize(cityLength, ' ');
    cities.keys.push_back({city, static_cast<uint32_t>(i)});
  }
  std::sort(ages.keys.begin(), ages.keys.end());
  std::sort(cities.keys.begin(), cities.keys.end());
  index4tagSource tags[2] = {};
  const char* names[2] = {"AGE", "CITY"};
  keyRun* runs[2] = {&ages, &cities};
  const int lengths[2] = {key4doubleLength, cityLength};
  for (int t = 0; t < 2; t++) {
    tags[t].name = names[t];
    tags[t].expression = names[t];
    tags[t].collation = "";
    tags[t].keyLength = lengths[t];
    tags[t].pad = t == 0 ? 0 : ' ';
    tags[t].recordCount = c.n;
    tags[t].next = nextKey;
    tags[t].context = runs[t];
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

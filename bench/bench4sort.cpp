// Scenario over the external merge sorter alone.
#include <cstring>

#include "bench4.h"
#include "file/sorter4.h"

namespace bench4 {

// sort: the N keys NAME of the benchmark's records (11 bytes, "N" and 10
// digits, a permutation of the record numbers) with their record numbers
// through the sorter; measured: begin, the adds, finishing input and taking
// every entry back, checked to come in order. The spill file goes
// to the temporary directory; memory stays bounded whatever N.
double runSort(context& c) {
  constexpr int keyLength = 11;
  sorter4 sorter;
  stopwatch watch;
  int rc = sorter4begin(&sorter, c.engine, keyLength, 0);
  for (int32_t i = 1; rc == 0 && i <= c.n; i++) rc = sorter4add(&sorter, i, valuesOf(i, c.n).name, nullptr);
  if (rc == 0) rc = sorter4finishInput(&sorter);
  if (rc != 0) return fail(c, "sort input", rc);
  const bool spilled = sorter.runs > 0;
  char previous[keyLength] = {};
  int32_t count = 0;
  int32_t record = 0;
  const char* key = nullptr;
  while ((rc = sorter4next(&sorter, &record, &key, nullptr)) == 0) {
    if (count > 0 && std::memcmp(previous, key, keyLength) > 0) return fail(c, "order", count);
    std::memcpy(previous, key, keyLength);
    count++;
  }
  const double ms = watch.elapsedMs();
  if (rc != 1) return fail(c, "sort output", rc);
  if (count != c.n) return fail(c, "count", count);
  if (c.n > 100000 && !spilled) return fail(c, "no spill", 0);
  return ms;
}

}  // namespace bench4

// Scenarios that evaluate expressions over the benchmark table.
#include <cstring>

#include "bench4.h"
#include "expr/expr4.h"
#include "support/mem4.h"

namespace bench4 {

// filter: counts the records for which AGE > 50 .AND. CITY = "CITY0001"
// holds, in record order; measured: the walk and the evaluations.
double runFilter(context& c) {
  table4* table = buildAndOpen(c);
  if (table == nullptr) return -1;
  expression4* filter = expression4parse(table, "AGE > 50 .AND. CITY = \"CITY0001\"", nullptr);
  if (filter == nullptr) return fail(c, "parse", c.engine->lastError);
  int64_t count = 0;
  int truth = 0;
  long allocations = -1;  // counted from the second record on
  int32_t walked = 0;
  stopwatch watch;
  int rc;
  for (rc = table4top(table); rc == 0; rc = table4skip(table, 1)) {
    truth = expression4true(filter);
    if (truth < 0) break;
    count += truth;
    if (++walked == 2) allocations = mem4allocations();
  }
  const double ms = watch.elapsedMs();
  const long allocated = mem4allocations() - allocations;
  expression4free(filter);
  if (truth < 0) return fail(c, "evaluate", truth);
  if (rc != r4eof) return fail(c, "walk", rc);
  // Once the walk has its read-ahead block (taken by the first step), it
  // reads into it and the evaluations use the areas sized at parse time:
  // nothing is allocated per record.
  if (allocations >= 0 && allocated != 0) return fail(c, "allocations during the walk", static_cast<int>(allocated));
  int64_t expected = 0;
  for (int32_t i = 1; i <= c.n; i++) {
    const recordValues v = valuesOf(i, c.n);
    expected += (v.age > 50 && std::strcmp(v.city, "CITY0001") == 0) ? 1 : 0;
  }
  if (count != expected) return fail(c, "filter count", static_cast<int>(count - expected));
  table4close(table);
  return ms;
}

}  // namespace bench4

// The benchmark table: its layout, the values of record i, and building it.
#include <cstdio>
#include <cstring>

#include "bench4.h"

namespace bench4 {

namespace {

// A Julian day number, the form in which appendRecords hands the date to the BORN field.
constexpr int32_t dayOfFirstJanuary2000 = 2451545;

// Writes value as width zero-padded digits at out.
void digits(char* out, int width, int64_t value) {
  // Fills from the right, so 42 at width 4 gives 0042; higher digits that don't fit are dropped.
  // No terminator is written, and a negative value would give characters below '0'.
  for (int k = width - 1; k >= 0; k--) {
    out[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

}  // namespace

std::string tablePath(const context& c) { return c.directory + "/BENCH.DBF"; }

recordValues valuesOf(int32_t i, int32_t n) {
  recordValues v{};
  v.name[0] = 'N';
  // The product is widened because i * 7919 passes the 32-bit range from i = 271182. The
  // multiplier scatters the names: with n = 10000, record 2 gets 15838 % 10000, so N0000005838. n
  // must not be zero.
  digits(v.name + 1, 10, (static_cast<int64_t>(i) * 7919) % n);
  v.age = i % 97;
  v.bornDay = dayOfFirstJanuary2000 + i % 9000;
  std::memcpy(v.city, "CITY", 4);
  digits(v.city + 4, 4, i % 500);
  return v;
}

table4* createTable(context& c) {
  // The entry with the null name ends the list.
  const field4info fields[] = {{"NAME", 'C', 20, 0}, {"AGE", 'N', 8, 0}, {"BORN", 'D', 8, 0},
                               {"CITY", 'C', 30, 0}, {nullptr, 0, 0, 0}};
  return table4create(c.engine, tablePath(c).c_str(), fields, nullptr);
}

int appendRecords(table4* table, int32_t n) {
  column4* name = table4field(table, "NAME");
  column4* age = table4field(table, "AGE");
  column4* born = table4field(table, "BORN");
  column4* city = table4field(table, "CITY");
  if (name == nullptr || age == nullptr || born == nullptr || city == nullptr) return -210;
  for (int32_t i = 1; i <= n; i++) {
    const recordValues v = valuesOf(i, n);
    // Each step runs only while rc is 0, so the first failure skips the rest and ends the load;
    // records appended before it stay.
    int rc = table4appendStart(table, false);
    if (rc == 0) rc = column4assign(name, v.name);
    if (rc == 0) rc = column4assignLong(age, v.age);
    if (rc == 0) rc = column4assignLong(born, v.bornDay);
    if (rc == 0) rc = column4assign(city, v.city);
    if (rc == 0) rc = table4append(table);
    if (rc != 0) return rc;
  }
  return 0;
}

int buildTable(context& c) {
  table4* table = createTable(c);
  // The fallback -1 keeps a failed creation from being returned as 0.
  if (table == nullptr) return c.engine->lastError != 0 ? c.engine->lastError : -1;
  int rc = appendRecords(table, c.n);
  // The table is closed even after a failed append, whose code then takes precedence over the
  // close's.
  const int closed = table4close(table);
  return rc != 0 ? rc : closed;
}

table4* openTable(context& c) { return table4open(c.engine, tablePath(c).c_str()); }

table4* buildAndOpen(context& c) {
  const int rc = buildTable(c);
  if (rc != 0) {
    fail(c, "build", rc);
    return nullptr;
  }
  table4* table = openTable(c);
  if (table == nullptr) fail(c, "open", c.engine->lastError);
  return table;
}

// Returns -1 so that a scenario can return it directly in place of its milliseconds.
double fail(const context& c, const char* step, int code) {
  std::fprintf(stderr, "norvalis-bench: %s failed: %d (engine error %d at %d)\n", step, code,
               c.engine->lastError, c.engine->lastErrorLocation);
  return -1;
}

}  // namespace bench4

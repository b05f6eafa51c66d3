// The index scenario: seeking keys on a tag over NAME. The tag is written
// before the measured work from the benchmark table's names, which are a
// permutation of "N" and the numbers 0 to N - 1, so its keys come in order
// without sorting.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench4.h"
#include "index/index4.h"
#include "index/index4write.h"

namespace bench4 {
namespace {

constexpr int32_t nameMultiplier = 7919;  // valuesOf: NAME holds (i * 7919) mod n
constexpr int keyLength = 20;             // NAME C(20)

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

// The NAME keys in order: key v names the record i with (i * 7919) mod n = v.
struct nameKeys {
  int32_t n;
  int64_t inverse;
  int32_t next;
  std::vector<int32_t> records;  // when 7919 has no inverse modulo n: records by value
};

int nextNameKey(void* context, unsigned char* key, uint32_t* record) {
  auto* k = static_cast<nameKeys*>(context);
  if (k->next >= k->n) return 0;
  const int32_t v = k->next++;
  std::memset(key, ' ', keyLength);
  char name[16];  // as valuesOf writes it: "N" and 10 digits
  std::snprintf(name, sizeof name, "N%010d", v);
  std::memcpy(key, name, 11);
  if (k->inverse != 0) {
    const int64_t i = (static_cast<int64_t>(v) * k->inverse) % k->n;
    *record = static_cast<uint32_t>(i == 0 ? k->n : i);
  } else {
    *record = static_cast<uint32_t>(k->records[static_cast<size_t>(v)]);
  }
  return *record == 0 ? -1 : 1;
}

// Writes the production index of the benchmark table with the tag NAME.
int writeNameTag(context& c) {
  nameKeys keys{c.n, inverseModulo(nameMultiplier, c.n), 0, {}};
  if (keys.inverse == 0) {
    // Values repeat: list the records of each value (the tag keeps the first).
    keys.records.assign(static_cast<size_t>(c.n), 0);
    for (int32_t i = c.n; i >= 1; i--) keys.records[static_cast<size_t>((static_cast<int64_t>(i) * nameMultiplier) % c.n)] = i;
  }
  index4tagSource tag{};
  tag.name = "NAME";
  tag.expression = "NAME";
  tag.collation = "";
  tag.keyLength = keyLength;
  tag.pad = ' ';
  tag.recordCount = c.n;
  tag.next = nextNameKey;
  tag.context = &keys;
  std::string path = tablePath(c);
  path.replace(path.size() - 3, 3, "cdx");
  return index4writeFile(c.engine, path.c_str(), &tag, 1);
}

// The text "N" and value in 10 digits into key (12 bytes).
void nameKey(char* key, int64_t value) {
  key[0] = 'N';
  for (int d = 10; d >= 1; d--) {
    key[d] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  key[11] = '\0';
}

}  // namespace

// seek: 100000 seeks of "N" and (i * 104729) mod N in 10 digits on the tag
// over NAME, counting the keys found.
double runSeek(context& c) {
  index4install();
  if (buildTable(c) != 0) return fail(c, "build", c.engine->lastError);
  const int rc = writeNameTag(c);
  if (rc != 0) return fail(c, "write tag", rc);
  table4* table = openTable(c);
  if (table == nullptr) return fail(c, "open", c.engine->lastError);
  indexTag4* tag = table4tag(table, "NAME");
  if (tag == nullptr) return fail(c, "tag", c.engine->lastError);
  table4tagSelect(table, tag);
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

}  // namespace bench4

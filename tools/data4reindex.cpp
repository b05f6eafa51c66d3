// norvalis reindex TABLE: rebuilds every tag of the production index from
// the records, with the table taken exclusively.
#include <cstdio>

#include "data4.h"
#include "data4progress.h"
#include "index/index4.h"
#include "index/index4build.h"

namespace {

const char usage[] =
    "usage: norvalis reindex TABLE\n"
    "\n"
    "Rebuilds every tag of the production index of TABLE (\"dbf\" added when\n"
    "missing) from its records, which mends an index that norvalis check\n"
    "finds damaged. The tags themselves (names, keys, filters) are kept. The\n"
    "table is taken exclusively: the rebuild is refused while another\n"
    "program has it open.\n";

}  // namespace

int data4reindex(const std::vector<std::string>& args, std::FILE* out) {
  data4args parsed;
  const int status = data4readArgs("norvalis reindex", usage, args, {}, {}, 1, 1, parsed, out);
  if (status >= 0) return status;
  const std::string& path = parsed.positional[0];
  data4session session;
  if (!data4start(session, "norvalis reindex")) return data4exitFailed;
  table4* table = data4open(session, path, data4access::exclusive);
  if (table == nullptr) {
    data4stop(session);
    return data4exitFailed;
  }
  if (chain4first(table->indexes) == nullptr) {
    data4say(session, path + ": has no production index to rebuild");
    data4stop(session);
    return data4exitFailed;
  }
  const int32_t records = table4recCount(table);
  progress4ticker* ticker = progress4tickStart(std::string("reindex ") + table4alias(table), "records", records);
  int rc = index4rebuildAll(table);
  progress4tickStop(ticker);
  if (rc != 0) {
    data4report(session, path, rc);
    data4stop(session);
    return data4exitFailed;
  }
  std::fprintf(out, "%s: %d tags rebuilt from %d records\n", table4fileName(table), data4tagCount(table), records);
  rc = table4close(table);
  data4stop(session);
  if (rc != 0) {
    std::fprintf(stderr, "norvalis reindex: %s: %s\n", path.c_str(), data4reason(rc).c_str());
    return data4exitFailed;
  }
  return data4exitDone;
}

// norvalis reindex TABLE: rebuilds every tag of the production index from
// the records, with the table taken exclusively.
#include <cstdio>

#include "data4.h"
#include "data4progress.h"
#include "index/index4.h"
#include "index/index4build.h"

namespace {

// Rebuilds the tags of one table through data4changeAlone, which reads the arguments, opens the
// table exclusively with its production index, calls the function here and closes everything
// afterwards. That function only checks that there is an index, runs the engine's rebuild under a
// ticker and reports the outcome.
const char usage[] =
    "usage: norvalis reindex TABLE\n"
    "\n"
    "Rebuilds every tag of the production index of TABLE (\"dbf\" added when\n"
    "missing) from its records, which mends an index that norvalis check\n"
    "finds damaged. The tags themselves (names, keys, filters) are kept. The\n"
    "table is taken exclusively: the rebuild is refused while another\n"
    "program has it open.\n";

int reindex(data4session& session, table4* table, const std::string& path, std::FILE* out) {
  // The open has already put the production index in this chain, so an empty chain means the table
  // has none.
  if (chain4first(table->indexes) == nullptr) {
    data4say(session, path + ": has no production index to rebuild");
    return data4exitFailed;
  }
  const int32_t records = table4recCount(table);
  progress4ticker* ticker = progress4tickStart(std::string("reindex ") + table4alias(table), "records", records);
  const int rc = index4rebuildAll(table);
  // Stopped before the result is looked at, so that the ticking line is gone when a message is
  // printed.
  progress4tickStop(ticker);
  if (rc != 0) {
    data4report(session, path, rc);
    return data4exitFailed;
  }
  const int tags = data4tagCount(table);
  std::fprintf(out, "%s: %d tag%s rebuilt from %d records\n", table4fileName(table), tags, tags == 1 ? "" : "s", records);
  return data4exitDone;
}

}  // namespace

int data4reindex(const std::vector<std::string>& args, std::FILE* out) {
  return data4changeAlone("norvalis reindex", usage, args, out, reindex);
}

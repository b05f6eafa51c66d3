// norvalis pack TABLE: removes the records marked for deletion, compacts
// the memo file and rebuilds the production index, with the table taken
// exclusively.
#include <cstdio>

#include "data4.h"
#include "data4progress.h"

namespace {

const char usage[] =
    "usage: norvalis pack TABLE\n"
    "\n"
    "Removes the records of TABLE (\"dbf\" added when missing) that are marked\n"
    "for deletion and compacts its memo file so that it holds only the values\n"
    "the records refer to; the tags of its production index are rebuilt to\n"
    "hold the records kept. The table is taken exclusively: the pack is\n"
    "refused while another program has it open, and a table whose production\n"
    "index cannot be opened is left as it is (norvalis check tells why).\n";

int64_t memoLength(table4* table) {
  table4file* data = table->dataFile;
  return data->hasMemo ? file4size(&data->memo.file) : 0;
}

// The pack itself: as the pack command does, the records first (the
// indexes rebuilt with them), then the memo file.
int pack(data4session& session, table4* table, const std::string& path, std::FILE* out) {
  const int32_t before = table4recCount(table);
  const int64_t memoBefore = memoLength(table);
  progress4ticker* ticker = progress4tickStart(std::string("pack ") + table4alias(table), "records", before);
  int rc = table4pack(table);
  if (rc == 0) rc = table4memoCompact(table);
  progress4tickStop(ticker);
  if (rc != 0) {
    data4report(session, path, rc);
    return data4exitFailed;
  }
  const int32_t after = table4recCount(table);
  std::fprintf(out, "%s: %d records kept, %d removed", table4fileName(table), after, before - after);
  if (table->dataFile->hasMemo)
    std::fprintf(out, "; memo file %lld bytes, was %lld", static_cast<long long>(memoLength(table)),
                static_cast<long long>(memoBefore));
  if (const int tags = data4tagCount(table); tags > 0) std::fprintf(out, "; %d tag%s rebuilt", tags, tags == 1 ? "" : "s");
  std::fprintf(out, "\n");
  return data4exitDone;
}

}  // namespace

int data4pack(const std::vector<std::string>& args, std::FILE* out) {
  return data4changeAlone("norvalis pack", usage, args, out, pack);
}

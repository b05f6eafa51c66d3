// norvalis info TABLE: the header, the fields, the memo file and the tags
// of the production index of a table.
#include <cstdio>

#include "data4.h"
#include "index/index4.h"
#include "platform/sys4.h"
#include "support/byte4.h"
#include "support/mem4.h"
#include "support/path4.h"

namespace {

// Prints a read-only report on one table, section by section, to the stream it is given. The entry
// function reads the arguments, starts a session and opens the table for reading, then hands the
// same table to one printing function after another. Header and fields come from what the open
// table already holds in memory, while the memo and index sections go back to the files on disk.
// Trouble in those two sections is written into the report and does not end it.
const char usage[] =
    "usage: norvalis info TABLE\n"
    "\n"
    "Describes TABLE (\"dbf\" added when missing): the header (format, version\n"
    "byte, record count and length, header length, last update, code page,\n"
    "flags), every field (name, type, length, decimals, nullable, binary) and\n"
    "the memo file (block size, next free block) and the tags of its\n"
    "production index (name, key, filter, unique, descending).\n";

const char* yesNo(bool value) { return value ? "yes" : "no"; }

void printHeader(std::FILE* out, table4* table) {
  const table4file* data = table->dataFile;
  std::fprintf(out, "table: %s\n", table4fileName(table));
  std::fprintf(out, "format: %s (version byte 0x%02X)\n", table4isFormat30(table) ? "format 30" : "classic", data->version);
  std::fprintf(out, "records: %d\n", table4recCount(table));
  std::fprintf(out, "record length: %u\n", data->recordLength);
  std::fprintf(out, "header length: %u\n", data->headerLength);
  // Some programs store the year within its century; no table is older
  // than 1980.
  const int year = 1900 + data->updated[0] + (data->updated[0] < 80 ? 100 : 0);
  // A stored year of 24 and one of 124 both come out as 2024, and 95 as 1995. Month and day are
  // printed as the header holds them.
  std::fprintf(out, "last update: %04d-%02d-%02d\n", year, data->updated[1], data->updated[2]);
  std::fprintf(out, "code page: %u\n", data->codePage);
  std::fprintf(out, "flags: 0x%02X (production index: %s, memo file: %s)\n", data->flags,
              yesNo((data->flags & table4flagProductionIndex) != 0), yesNo(data->hasMemo));
}

void printFields(std::FILE* out, table4* table) {
  const int count = table4fieldCount(table);
  std::fprintf(out, "fields: %d\n", count);
  std::fprintf(out, "  %-10s  %-4s  %6s  %8s  %-8s  %s\n", "name", "type", "length", "decimals", "nullable", "binary");
  // Field numbers run from 1 to count, not from 0.
  for (int j = 1; j <= count; ++j) {
    const column4* field = table4fieldByNumber(table, j);
    std::fprintf(out, "  %-10s  %-4c  %6d  %8d  %-8s  %s\n", column4name(field), column4type(field), column4len(field),
                column4decimals(field), yesNo(field->nullable), yesNo(field->storage == column4binary));
  }
}

void printMemo(std::FILE* out, table4* table) {
  table4file* data = table->dataFile;
  // Everything below works on the memo file's own handle, so a table without a memo file has to
  // leave here.
  if (!data->hasMemo) {
    std::fprintf(out, "memo file: none\n");
    return;
  }
  unsigned char header[4] = {};
  // The first four bytes are read straight from the file and taken as one number, high byte first:
  // 00 00 00 08 is block 8.
  const bool read = file4readAll(&data->memo.file, 0, header, 4) == 0;
  // A null pointer must not reach %s, so a missing name is printed as an empty text.
  std::fprintf(out, "memo file: %s\n", data->memo.file.name != nullptr ? data->memo.file.name : "");
  std::fprintf(out, "  block size: %u\n", data->memo.blockSize);
  if (read)
    std::fprintf(out, "  next free block: %u\n", byte4be32(header));
  else
    std::fprintf(out, "  next free block: unreadable\n");
  std::fprintf(out, "  length: %d bytes\n", file4size(&data->memo.file));
}

// Only 0 means that duplicates are allowed; 15 and -360 are singled out as candidate keys, and
// every other value counts as plain unique.
const char* uniqueText(int mode) {
  if (mode == 15 || mode == -360) return "candidate";
  return mode != 0 ? "unique" : "no";
}

void printTags(std::FILE* out, table4* table) {
  char name[path4size];
  // data4open leaves the production index closed when it opens for reading, so the index is looked
  // for here by its name: the table's file name with the extension cdx.
  if (path4companion(name, sizeof name, table4fileName(table), "cdx") != 0 || !sys4exists(name)) {
    std::fprintf(out, "production index: none\n");
    return;
  }
  index4install();
  index4* index = index4openFile(table, nullptr);
  tag4description* tags = index != nullptr ? index4tagInfo(index) : nullptr;
  // A null here stands for either failure, the index not opening or its tag list not being built;
  // the close further down therefore tests index by itself.
  if (tags == nullptr) {
    // The reason is taken from lastError before the next line clears it.
    std::fprintf(out, "production index: %s (cannot be read: %s)\n", name, data4reason(table->engine->lastError).c_str());
    engine4errorSet(*table->engine, 0);
    if (index != nullptr) index4close(index);
    return;
  }
  // The array carries no count; an entry with a null name ends it.
  int count = 0;
  while (tags[count].name != nullptr) count++;
  std::fprintf(out, "production index: %s\n", name);
  std::fprintf(out, "tags: %d\n", count);
  for (int i = 0; i < count; i++)
    std::fprintf(out, "  %-10s  key: %s  for: %s  unique: %s  descending: %s\n", tags[i].name, tags[i].expression,
                 tags[i].filter, uniqueText(tags[i].unique), yesNo(tags[i].descending != 0));
  // The tag list belongs to this function once index4tagInfo has returned it, so it is freed here,
  // apart from the index.
  mem4free(tags);
  index4close(index);
}

}  // namespace

int data4info(const std::vector<std::string>& args, std::FILE* out) {
  data4args parsed;
  const int status = data4readArgs("norvalis info", usage, args, {}, {}, 1, 1, parsed, out);
  // Help and wrong usage have been answered by now, and status is the exit code; a negative value
  // means carry on.
  if (status >= 0) return status;
  data4session session;
  if (!data4start(session, "norvalis info")) return data4exitFailed;
  table4* table = data4open(session, parsed.positional[0], data4access::read);
  if (table == nullptr) {
    data4stop(session);
    return data4exitFailed;
  }
  printHeader(out, table);
  printFields(out, table);
  printMemo(out, table);
  printTags(out, table);
  engine4errorSet(session.engine, 0);
  // No table4close is needed here, since data4stop closes whatever the engine still has open.
  data4stop(session);
  return data4exitDone;
}

// Top, bottom and skip in the order of the selected tag. The tag itself is
// walked through the index layer's operations; entries whose record lies
// beyond the count this handle sees (records another program appended
// since) are stepped over.
#include "table/table4internal.h"

namespace {

const table4indexOps& ops() { return *table4indexOpsInstalled(); }

// Steps the tag in direction dir (1 or -1) over entries beyond the count
// the handle sees: the record number found, 0 when the tag runs out, or a
// negative code.
int32_t visibleRecord(table4* table, indexTag4* tag, int dir) {
  for (;;) {
    const int32_t record = ops().tagRecord(tag);
    if (record < 1) return 0;
    const int exists = table4exists(table, record);
    if (exists < 0) return exists;
    if (exists == 1) return record;
    const int32_t moved = ops().tagSkip(tag, dir);
    if (engine4errorHeld(table->engine)) return table->engine->lastError;
    if (moved == 0) return 0;
  }
}

int goTo(table4* table, int32_t record) {
  const int rc = table4goRecord(table, record, true);
  return rc == r4noRecord ? -1 : rc;
}

int emptyEnd(table4* table) {
  table->atBeginning = true;
  return table4goEnd(table);
}

int edge(table4* table, bool last) {
  int rc = table4leaveRecord(table);
  if (rc != 0) return rc;
  indexTag4* tag = table->selectedTag;
  rc = ops().tagEdge(table, tag, last);
  if (rc < 0) return rc;
  if (rc == r4eof) return emptyEnd(table);
  const int32_t record = visibleRecord(table, tag, last ? -1 : 1);
  if (record < 0) return record;
  if (record == 0) return emptyEnd(table);
  return goTo(table, record);
}

}  // namespace

bool table4tagOrder(const table4* table) {
  const table4indexOps* installed = table4indexOpsInstalled();
  return table->selectedTag != nullptr && installed != nullptr && installed->tagEdge != nullptr;
}

int table4tagTop(table4* table) { return edge(table, false); }

int table4tagBottom(table4* table) { return edge(table, true); }

int table4tagSkip(table4* table, int32_t count) {
  indexTag4* tag = table->selectedTag;
  int32_t remaining = count;
  if (table->atEnd) {
    if (count >= 0) return r4eof;
    const int rc = table4tagBottom(table);
    if (rc < 0) return rc;
    if (rc == r4eof) return r4bof;
    if (++remaining == 0) return 0;
  }
  table->atBeginning = false;
  int rc = table4leaveRecord(table);
  if (rc != 0) return rc;
  if (remaining == 0) return 0;
  int32_t taken = 0;
  rc = ops().tagLocate(table, tag, remaining, &taken);
  if (rc < 0) return rc;
  remaining -= taken;
  const int dir = count > 0 ? 1 : -1;
  int32_t moved = remaining != 0 ? ops().tagSkip(tag, remaining) : 0;
  if (engine4errorHeld(table->engine)) return table->engine->lastError;
  // Entries of records this handle does not see yet do not count.
  int32_t record = visibleRecord(table, tag, dir);
  if (record < 0) return record;
  if (dir > 0 && (moved < remaining || record == 0)) return table4goEnd(table);
  if (record == 0) {
    // Backward past the first visible entry: the first record in tag order.
    rc = ops().tagEdge(table, tag, false);
    if (rc < 0) return rc;
    record = rc == r4eof ? 0 : visibleRecord(table, tag, 1);
    if (record <= 0) return record < 0 ? record : emptyEnd(table);
    rc = goTo(table, record);
    if (rc != 0) return rc;
    table->atBeginning = true;
    return r4bof;
  }
  rc = goTo(table, record);
  if (rc != 0) return rc;
  if (dir < 0 && moved > remaining) {
    table->atBeginning = true;
    return r4bof;
  }
  return 0;
}

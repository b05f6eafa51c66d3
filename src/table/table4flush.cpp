// Writing the current record back when it was changed: the step every move
// and the close begin with.
#include "table/table4internal.h"

// A store that fails leaves recordChanged set, so the next call tries again.
int table4flushRecord(table4* table, bool releaseAfter) {
  (void)releaseAfter;
  if (table == nullptr) return engine4report(nullptr, e4parmNull, 94120);
  if (!table->recordChanged) return 0;
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  table4file* data = table->dataFile;
  // A number below 1 or the end position has no place in the file, so the change is dropped.
  if (table->recordNumber < 1 || table->atEnd) {
    table->recordChanged = false;
    return 0;
  }
  if (table->readOnly) return engine4reportTexts(engine, e4write, 94121, table->alias);
  // Record 1 starts at headerLength: with a header of 97 bytes and records of 8, record 3 starts
  // at 97 + 2 * 8 = 113.
  const int64_t position = static_cast<int64_t>(data->headerLength) +
                           static_cast<int64_t>(table->recordNumber - 1) * data->recordLength;
  const int rc = file4store(&data->file, static_cast<int32_t>(position), table->record,
                            static_cast<int32_t>(data->recordLength));
  if (rc < 0) return rc;
  table4fileDropReadAhead(data);
  data->recordsWritten = true;
  table->recordChanged = false;
  return 0;
}

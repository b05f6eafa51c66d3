// Fuzz entries of the table and memo readers: a damaged table beside a
// sound memo file, and a sound table beside a damaged memo file. Both read
// everything, write a little and close; the engine must answer codes.
#include <cstdlib>
#include <string>

#include "engine/engine4.h"
#include "fuzz4.h"
#include "table/table4.h"

namespace {

// Reads every field of the current record, memos included.
void fuzz4readRecord(table4* table) {
  const int fields = table4fieldCount(table);
  for (int j = 1; j <= fields + 1; j++) {
    column4* field = table4fieldByNumber(table, j);
    if (field == nullptr) continue;
    (void)column4str(field);
    (void)column4double(field);
    (void)column4isNull(field);
    if (field->memo != nullptr) {
      (void)column4memoLen(field);
      (void)column4memoPtr(field);
    }
  }
  engine4errorSet(*table->engine, 0);
}

// Walks the table both ways, changes the first record and its memos,
// appends a copy of it, then walks once more.
void fuzz4exercise(table4* table) {
  engine4& engine = *table->engine;
  int moves = 0;
  for (int rc = table4top(table); rc == 0 && moves < 1000; rc = table4skip(table, 1), moves++)
    fuzz4readRecord(table);
  engine4errorSet(engine, 0);
  for (int rc = table4bottom(table); rc == 0 && moves < 2000; rc = table4skip(table, -1), moves++)
    fuzz4readRecord(table);
  engine4errorSet(engine, 0);
  if (table4go(table, 1) == 0) {
    const int fields = table4fieldCount(table);
    for (int j = 1; j <= fields; j++) {
      column4* field = table4fieldByNumber(table, j);
      if (field == nullptr) continue;
      if (field->memo != nullptr)
        column4memoAssign(field, "a memo value that is longer than one block of the file, so that it moves");
      else
        column4assign(field, "12");
      engine4errorSet(engine, 0);
    }
    table4write(table, -1, false);
    engine4errorSet(engine, 0);
    table4appendStart(table, true);
    table4append(table);
    engine4errorSet(engine, 0);
    table4delete(table);
    table4flush(table);
    engine4errorSet(engine, 0);
  }
  for (int rc = table4top(table); rc == 0 && moves < 3000; rc = table4skip(table, 1), moves++)
    fuzz4readRecord(table);
  engine4errorSet(engine, 0);
}

// Opens the table written to the scratch directory, in exclusive mode when
// exclusive, exercises it and closes it.
void fuzz4openAndExercise(const std::string& path, bool exclusive, bool compact) {
  engine4 engine{};
  if (engine4start(&engine, engine4version) != 0) std::abort();
  engine.shareMode = exclusive ? 1 : 0;
  engine.lockRetryCount = 1;
  table4* table = table4open(&engine, path.c_str());
  if (table != nullptr) {
    fuzz4exercise(table);
    if (compact) {
      table4memoCompact(table);
      engine4errorSet(engine, 0);
      table4pack(table);
      engine4errorSet(engine, 0);
      fuzz4exercise(table);
    }
    engine4errorSet(engine, 0);
    table4close(table);
  }
  engine4errorSet(engine, 0);
  engine4stop(&engine, true);
}

}  // namespace

int fuzz4table(const uint8_t* data, size_t size) {
  static const std::string memo = fuzz4testData("table/fox.fpt");
  const std::string path = fuzz4put("t.dbf", data, size);
  fuzz4put("t.fpt", memo);
  fuzz4openAndExercise(path, size > 0 && (data[size / 2] & 1) != 0, false);
  return 0;
}

int fuzz4memo(const uint8_t* data, size_t size) {
  static const std::string table = fuzz4testData("memo/fox.dbf");
  const std::string path = fuzz4put("m.dbf", table);
  fuzz4put("m.fpt", data, size);
  fuzz4openAndExercise(path, size > 0 && (data[size / 2] & 1) != 0, true);
  return 0;
}

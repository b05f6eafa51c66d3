// nv_peer: a second program for the multi-process tests, built for Linux and
// for Windows alike. Each command opens, locks or appends through the
// engine as another user of the same files would, tells the test what it
// got in a small file, and holds on until the test creates a stop file.
//
//   nv_peer open FILE MODE RESULT STOP        open with share mode MODE
//   nv_peer lock TABLE WHAT RESULT STOP       one attempt at a table lock
//   nv_peer wait-lock TABLE WHAT RESULT STOP  waits until the lock is granted
//   nv_peer append TABLE WRITER COUNT GO      appends COUNT records once GO exists
//                                             (with a memo each when the table has NOTE)
//
// WHAT is record:N, append or file. RESULT receives the engine's result as
// decimal text (for wait-lock "waiting" first, then the result).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/engine4.h"
#include "file/file4.h"
#include "platform/sys4.h"
#include "peer4memo.h"
#include "table/table4.h"

namespace {

constexpr int kHoldMillis = 60000;  // the longest a peer waits for the test

void writeResult(const char* path, const std::string& text) {
  const std::string temporary = std::string(path) + ".part";
  FILE* out = std::fopen(temporary.c_str(), "wb");
  if (out == nullptr) return;
  std::fwrite(text.data(), 1, text.size(), out);
  std::fclose(out);
  // Renamed into place, so the test never sees half a result; on Windows
  // the rename waits while the test has the previous result open.
  for (int attempt = 0; attempt < 1000 && !sys4rename(temporary.c_str(), path); attempt++) sys4sleepMillis(5);
}

bool waitFor(const char* path) {
  for (int waited = 0; waited < kHoldMillis; waited += 10) {
    if (sys4exists(path)) return true;
    sys4sleepMillis(10);
  }
  return false;
}

int lockWhat(table4* table, const char* what) {
  if (std::strncmp(what, "record:", 7) == 0) return table4lockRecord(table, std::atoi(what + 7));
  if (std::strcmp(what, "append") == 0) return table4lockAppend(table);
  if (std::strcmp(what, "file") == 0) return table4lockFile(table);
  return -1;
}

int appendRecords(table4* table, int writer, int count) {
  // The memo field, looked for without the report a missing name gives.
  column4* note = nullptr;
  for (int j = 1; j <= table4fieldCount(table); j++)
    if (std::strcmp(column4name(table4fieldByNumber(table, j)), "NOTE") == 0) note = table4fieldByNumber(table, j);
  for (int seq = 1; seq <= count; seq++) {
    int rc = table4appendStart(table, false);
    if (rc == 0) rc = column4assignLong(table4field(table, "WRITER"), writer);
    if (rc == 0) rc = column4assignLong(table4field(table, "SEQ"), seq);
    if (rc == 0 && note != nullptr) rc = column4memoAssign(note, peer4memoText(writer, seq).c_str());
    if (rc == 0) rc = table4append(table);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: nv_peer open|lock|wait-lock|append ...\n");
    return 2;
  }
  static engine4 engine;
  if (engine4start(&engine, engine4version) != 0) return 3;
  engine.lockRetryPause = 1;
  engine.openFailureIsError = 0;
  const std::string command = argv[1];

  if (command == "open") {
    engine.shareMode = std::atoi(argv[3]);
    file4 file;
    const int rc = file4openPath(&file, &engine, argv[2], true);
    writeResult(argv[4], std::to_string(rc));
    if (rc == 0) {
      waitFor(argv[5]);
      file4release(&file);
    }
    return 0;
  }

  table4* table = table4open(&engine, argv[2]);
  if (table == nullptr) {
    writeResult(argv[4], "open failed " + std::to_string(engine.lastError));
    return 4;
  }
  int rc = 0;
  if (command == "lock" || command == "wait-lock") {
    engine.lockRetryCount = command == "lock" ? 1 : -1;
    if (command == "wait-lock") writeResult(argv[4], "waiting");
    rc = lockWhat(table, argv[3]);
    writeResult(argv[4], std::to_string(rc));
    if (rc == 0) waitFor(argv[5]);
    table4unlock(table);
  } else if (command == "append") {
    if (!waitFor(argv[5])) return 5;
    rc = appendRecords(table, std::atoi(argv[3]), std::atoi(argv[4]));
  } else {
    rc = -1;
  }
  // A lock held by another user (50) is an answer, not a failure.
  const int closed = table4close(table);
  return rc >= 0 && closed == 0 ? 0 : 6;
}

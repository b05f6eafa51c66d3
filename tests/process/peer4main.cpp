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
//   nv_peer index-write TABLE INDEX TAG FIELD writes INDEX with tag TAG on the
//                                             character field FIELD of TABLE
//   nv_peer index-walk TABLE INDEX TAG -      prints the tag's keys and records in order
//
// WHAT is record:N, append or file. RESULT receives the engine's result as
// decimal text (for wait-lock "waiting" first, then the result).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine4.h"
#include "file/file4.h"
#include "index/index4.h"
#include "index/index4write.h"
#include "platform/os4module.h"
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

// The keys of a character field in ascending order, for index4writeFile.
struct fieldKeys {
  std::vector<std::pair<std::string, uint32_t>> keys;
  size_t next = 0;
};

int nextKey(void* context, unsigned char* key, uint32_t* record) {
  auto* k = static_cast<fieldKeys*>(context);
  if (k->next == k->keys.size()) return 0;
  const auto& [text, number] = k->keys[k->next++];
  std::memcpy(key, text.data(), text.size());
  *record = number;
  return 1;
}

int indexWrite(table4* table, const char* index, const char* tag, const char* field) {
  column4* column = table4field(table, field);
  if (column == nullptr) return -1;
  fieldKeys keys;
  for (int32_t r = 1; r <= table4recCount(table); r++) {
    if (table4go(table, r) != 0) return -1;
    keys.keys.emplace_back(std::string(column4ptr(column), static_cast<size_t>(column4len(column))),
                           static_cast<uint32_t>(r));
  }
  std::sort(keys.keys.begin(), keys.keys.end());
  index4tagSource source{tag, field, nullptr, 0, false, "", column4len(column), ' ', table4recCount(table),
                         nextKey, &keys};
  return index4writeFile(table->engine, index, &source, 1);
}

int indexWalk(table4* table, const char* name, const char* tagName) {
  index4* index = index4openFile(table, name);
  if (index == nullptr) return table->engine->lastError;
  indexTag4* tag = index4tagByName(index, tagName);
  if (tag == nullptr) return -1;
  int rc = indexTag4top(tag);
  std::string out;
  while (rc == 0 && !indexTag4eof(tag)) {
    out += std::string(reinterpret_cast<const char*>(indexTag4key(tag)), static_cast<size_t>(tag->keyLength));
    out += " " + std::to_string(indexTag4recno(tag)) + "\n";
    if (indexTag4skip(tag, 1) != 1) break;
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  return index4close(index);
}

}  // namespace

int main(int argc, char** argv) {
  os4binaryStandardStreams();
  if (argc != 6) {
    std::fprintf(stderr, "usage: nv_peer open|lock|wait-lock|append ...\n");
    return 2;
  }
  static engine4 engine;
  if (engine4start(&engine, engine4version) != 0) return 3;
  index4install();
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
  } else if (command == "index-write") {
    rc = indexWrite(table, argv[3], argv[4], argv[5]);
  } else if (command == "index-walk") {
    rc = indexWalk(table, argv[3], argv[4]);
  } else if (command == "append") {
    if (!waitFor(argv[5])) return 5;
    rc = appendRecords(table, std::atoi(argv[3]), std::atoi(argv[4]));
  } else {
    rc = -1;
  }
  if (rc < 0) std::fprintf(stderr, "nv_peer %s: %d (engine %d)\n", argv[1], rc, engine.lastError);
  // A lock held by another user (50) is an answer, not a failure.
  const int closed = table4close(table);
  return rc >= 0 && closed == 0 ? 0 : 6;
}

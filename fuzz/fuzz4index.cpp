// Fuzz entry of the compound index reader: the bytes are an index file
// opened alone for a sound table of the test data (cdx/small.dbf, the field
// layout of the index fixtures, so that their indexes serve as seeds too).
// Every tag is walked forwards and over its last keys backwards,
// positioned by fraction and sought by the keys of a few records and by
// texts, and the table moves in its order; the walks are bounded, so a
// damaged tree that loops shows as an answer the engine must give, not as
// a hang of the harness.
#include <cstdlib>
#include <string>

#include "engine/engine4.h"
#include "fuzz4.h"
#include "index/index4.h"
#include "index/index4check.h"
#include "support/mem4.h"
#include "table/table4.h"

namespace {

constexpr int32_t fuzz4walkMax = 2000;  // keys walked forwards per tag

void fuzz4walkTag(table4* table, indexTag4* tag) {
  engine4& engine = *table->engine;
  int32_t steps = 0;
  for (int rc = indexTag4top(tag); rc == 0 && steps < fuzz4walkMax && !indexTag4eof(tag); steps++) {
    (void)indexTag4key(tag);
    (void)indexTag4recno(tag);
    if (indexTag4skip(tag, 1) != 1) break;
  }
  engine4errorSet(engine, 0);
  // Backwards each step decodes its leaf again from the start: a stretch
  // of the last keys, across a leaf boundary or two.
  for (int rc = indexTag4bottom(tag), back = 0; rc == 0 && back < 120; back++) {
    (void)indexTag4key(tag);
    if (indexTag4skip(tag, -1) != -1) break;
  }
  engine4errorSet(engine, 0);
  (void)indexTag4positionSet(tag, 0.5);
  (void)indexTag4position(tag);
  (void)indexTag4skip(tag, 7);
  (void)indexTag4skip(tag, -3);
  engine4errorSet(engine, 0);
  // Seeks by the keys of a few records and by texts.
  for (int32_t record : {1, 5, 30, 60}) {
    if (table4go(table, record) != 0) break;
    const char* key = nullptr;
    const int length = indexTag4keyFromRecord(tag, &key);
    if (length > 0) {
      const std::string copy(key, static_cast<size_t>(length));
      (void)indexTag4seek(tag, reinterpret_cast<const unsigned char*>(copy.data()), length);
      (void)indexTag4seekRecord(tag, reinterpret_cast<const unsigned char*>(copy.data()),
                                static_cast<uint32_t>(record), false);
    }
    engine4errorSet(engine, 0);
  }
  for (const char* text : {"Novak", "", "zzzz", "19990101", "12.5"}) {
    unsigned char out[256];
    if (tag->keyLength > static_cast<int32_t>(sizeof out)) break;
    const int length = indexTag4seekKeyFromText(tag, text, std::char_traits<char>::length(text), out);
    if (length >= 0) (void)indexTag4seek(tag, out, length);
    engine4errorSet(engine, 0);
  }
  indexTag4release(tag);
  engine4errorSet(engine, 0);
}

}  // namespace

int fuzz4index(const uint8_t* data, size_t size) {
  static const std::string table = fuzz4put("i.dbf", fuzz4testData("cdx/small.dbf"));
  static const std::string memo = fuzz4put("i.fpt", fuzz4testData("cdx/small.fpt"));
  const std::string index = fuzz4put("i.cdx", data, size);
  engine4 engine{};
  if (engine4start(&engine, engine4version) != 0) std::abort();
  engine.openProductionIndex = 0;
  // Alone with the file: a block that does not read as it should is damage
  // at once, not a change in progress by another program to wait out.
  engine.shareMode = 1;
  table4* opened = table4open(&engine, table.c_str());
  if (opened == nullptr) std::abort();
  index4* file = index4openFile(opened, index.c_str());
  if (file != nullptr) {
    for (chain4node* n = chain4first(file->file->tags); n != nullptr; n = chain4next(file->file->tags, n)) {
      indexTag4* tag = reinterpret_cast<indexTag4*>(n);
      fuzz4walkTag(opened, tag);
      // The table moves in the tag's order too (a few steps: the walk
      // above has been through every key).
      table4tagSelect(opened, tag);
      for (int rc = table4top(opened), i = 0; rc == 0 && i < 20; rc = table4skip(opened, 1), i++) {
      }
      (void)table4bottom(opened);
      (void)table4skip(opened, -3);
      engine4errorSet(engine, 0);
      (void)table4seek(opened, "Novak");
      engine4errorSet(engine, 0);
      table4tagSelect(opened, nullptr);
    }
    mem4free(index4tagInfo(file));
    engine4errorSet(engine, 0);
    // The consistency check: every block once, then every tag against the
    // table's records.
    (void)index4check(file);
    engine4errorSet(engine, 0);
    index4close(file);
  }
  engine4errorSet(engine, 0);
  table4close(opened);
  engine4stop(&engine, true);
  return 0;
}

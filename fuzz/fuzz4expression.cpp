// Fuzz entry of the expression language: the text compiled against two
// small tables of the test data (format 30 with every type, and a classic
// table with a float and a memo), evaluated on every record, as a logical
// and a number, and turned into keys.
#include <cstdlib>
#include <string>

#include "engine/engine4.h"
#include "expr/expr4.h"
#include "fuzz4.h"
#include "table/table4.h"

namespace {

void fuzz4evaluateAll(table4* table, const std::string& text) {
  engine4& engine = *table->engine;
  expression4* expression = expression4parse(table, text.c_str(), nullptr);
  engine4errorSet(engine, 0);
  if (expression == nullptr) return;
  for (int rc = table4top(table); rc == 0; rc = table4skip(table, 1)) {
    const char* result = nullptr;
    (void)expression4evaluate(expression, &result);
    (void)expression4true(expression);
    (void)expression4number(expression);
    (void)expression4nullable(expression, 1);
    const char* key = nullptr;
    (void)expression4key(expression, nullptr, &key);
    for (int i = 0; i < expression->itemCount; i++) (void)expression4evaluatePart(expression, i, &result);
    engine4errorSet(engine, 0);
  }
  engine4errorSet(engine, 0);
  expression4free(expression);
}

}  // namespace

int fuzz4expression(const uint8_t* data, size_t size) {
  static const std::string tables[][2] = {
      {fuzz4put("vfp.dbf", fuzz4testData("table/vfp.dbf")), fuzz4put("vfp.fpt", fuzz4testData("table/vfp.fpt"))},
      {fuzz4put("fox.dbf", fuzz4testData("table/fox.dbf")), fuzz4put("fox.fpt", fuzz4testData("table/fox.fpt"))},
  };
  const std::string text(reinterpret_cast<const char*>(data), size);
  engine4 engine{};
  if (engine4start(&engine, engine4version) != 0) std::abort();
  engine.openReadOnly = 1;
  table4* opened[2] = {};
  for (int i = 0; i < 2; i++) opened[i] = table4open(&engine, tables[i][0].c_str());
  if (opened[0] == nullptr || opened[1] == nullptr) std::abort();
  for (table4* table : opened) fuzz4evaluateAll(table, text);
  engine4stop(&engine, true);
  return 0;
}

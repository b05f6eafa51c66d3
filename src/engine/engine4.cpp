/*
 * Starts and stops engine contexts and looks after what they share. A context gets its defaults on
 * start; on stop its tables are closed if asked, then its pools and buffers are released. A
 * process-wide count of started contexts sets up the pool system with the first and shuts it down
 * with the last. Tables are reached through an installed set of operations, so engine4setTableOps
 * must run before tables can be closed or found by alias here.
 */
#include "engine/engine4.h"

#include <cstdio>
#include <cstring>

#include "support/mem4.h"
#include "support/pool4.h"
#include "support/service4.h"

namespace {
int gStartedContexts = 0;

// Shared by all contexts. While it is null, engine4closeAll closes nothing and engine4tableByAlias
// finds nothing.
const engine4tableOps* gTableOps = nullptr;

void engine4setDefaults(engine4& e) {
  e.openProductionIndex = 1;
  e.deleteCreatedOnClose = 0;
  e.createFailureIsError = 1;
  e.uniqueDefault = r4uniqueSkipped;
  e.reportErrors = 1;
  e.reportUnknownField = 1;
  e.openFailureIsError = 1;
  e.lastError = 0;
  e.tablePoolGrowth = 5;
  e.copyBufferSize = 32768;
  e.sortBufferSize = 61440;
  e.sequentialBufferSize = 4096;
  e.tablePoolFirst = 10;
  e.openReadOnly = 0;
  e.keepExistingOnCreate = 1;
  e.lastErrorLocation = 0;
  e.dataFilePoolGrowth = 5;
  e.dataFilePoolFirst = 5;
  e.defaultCollation = 0;
  e.headerCodePage = 0;
  e.shareMode = share4shared;
  e.lockPoolGrowth = 10;
  e.lockPoolFirst = 5;
  e.lockRetryPause = 100;
  e.lockBeforeRead = 0;
  e.lockRetryCount = -1;
  e.tagNameIsError = 1;
  e.blockPoolSize = 10;
  e.indexListPoolSize = 10;
  e.keyPoolSize = 10;
  e.memoBlockSize = 512;
  e.memoWidthInExpressions = 1024;
  e.tagPoolFirst = 5;
  e.tagPoolGrowth = 5;
  e.refuseSecondOpen = 1;
  e.reportGoPastEnd = 1;
  e.reportRelationFailure = 1;
  e.reportSkipWithoutRecord = 1;
  e.requireLockToEdit = 0;
  e.verifyBlocks = 1;
  e.tables = chain4{};
  e.dataFiles = chain4{};
}

// The first 11 characters of an alias in ASCII upper case, NUL-ended.
void aliasKey(const char* text, char out[12]) {
  size_t i = 0;
  for (; i < 11 && text[i] != '\0'; i++) out[i] = char4upper(text[i]);
  out[i] = '\0';
}

void engine4freeBuffer(engine4buffer& b) {
  mem4globalFree(b.data);
  // Resetting the size along with the pointer makes a later engine4bufferGrow allocate afresh.
  b = engine4buffer{};
}
}  // namespace

void engine4setTableOps(const engine4tableOps* ops) { gTableOps = ops; }

int engine4startedCount() { return gStartedContexts; }

int engine4start(engine4* engine, int version) {
  if (engine == nullptr) return engine4report(nullptr, e4parm, 91001);
  if (version != engine4version) {
    char given[16], expected[16];
    std::snprintf(given, sizeof given, "%10d", e4version);
    std::snprintf(expected, sizeof expected, "%10d", engine4version);
    // The context becomes unusable; a running one is stopped properly so
    // its tables are closed and its pools and count given back.
    if (engine->started) engine4stop(engine, true);
    return engine4reportTexts(engine, e4version, 91002, given, expected);
  }
  // A context that is started again is cleared without being stopped: it
  // still counts once in the process.
  const bool wasStarted = engine->started != 0;
  std::memset(static_cast<void*>(engine), 0, sizeof *engine);
  if (!wasStarted) {
    if (gStartedContexts == 0) pool4init();
    gStartedContexts++;
  }
  // The defaults must follow the clearing, which would wipe them; fields not set there stay zero.
  engine4setDefaults(*engine);
  std::strcpy(engine->datePicture, "MM/DD/YY");
  engine->started = 1;
  engine->autoUnlockMode = unlock4allTables;
  return 0;
}

int engine4stop(engine4* engine, bool closeTables) {
  if (engine == nullptr) return engine4report(nullptr, e4parmNull, 91004);
  // A second stop ends here, so the context is not taken off the count twice.
  if (!engine->started) return 0;
  // Tables are closed first, while the pools and buffers of the context still exist.
  if (closeTables) engine4closeAll(engine);
  pool4* engine4::*pools[] = {&engine4::tablePool,  &engine4::dataFilePool,  &engine4::indexPool,
                              &engine4::tagPool,    &engine4::blockPool,     &engine4::indexListPool,
                              &engine4::keyPool,    &engine4::lockPool,      &engine4::relationPool,
                              &engine4::queryNodePool};
  for (auto field : pools) {
    pool4release(engine->*field);
    engine->*field = nullptr;
  }
  engine4freeBuffer(engine->fieldText);
  engine4freeBuffer(engine->exprScratch);
  engine4freeBuffer(engine->exprWork);
  engine4freeBuffer(engine->exprKey);
  // The shutdown comes after this context's own pools have been released, and only when no other
  // context is started.
  if (gStartedContexts > 0 && --gStartedContexts == 0) pool4shutdown();
  engine->started = 0;
  return engine->lastError;
}

int engine4closeAll(engine4* engine) {
  if (engine == nullptr) return engine4report(nullptr, e4parmNull, 91003);
  chain4node* node = chain4first(engine->tables);
  while (node != nullptr && gTableOps != nullptr) {
    // The next node is fetched before the close, which may take this one off the chain.
    chain4node* next = chain4next(engine->tables, node);
    // The cast relies on the chain node lying at the very start of table4.
    gTableOps->close(reinterpret_cast<table4*>(node));
    node = next;
  }
  // Only a negative lastError is passed on; a positive code counts as success here.
  return engine->lastError < 0 ? engine->lastError : 0;
}

table4* engine4tableByAlias(engine4* engine, const char* text) {
  if (engine == nullptr || text == nullptr) {
    engine4report(engine, e4parmNull, 91005);
    return nullptr;
  }
  char wanted[12];
  // Both sides are cut to 11 characters and upper-cased, so "customer_list" also matches
  // "CUSTOMER_LIMIT" as "CUSTOMER_LI". The first match in chain order wins.
  aliasKey(text, wanted);
  // Unlike a null argument, having no operations or no match gives null without a report.
  if (gTableOps == nullptr) return nullptr;
  for (chain4node* n = chain4first(engine->tables); n != nullptr; n = chain4next(engine->tables, n)) {
    auto* table = reinterpret_cast<table4*>(n);
    const char* alias = gTableOps->alias(table);
    if (alias == nullptr) continue;
    char have[12];
    aliasKey(alias, have);
    if (std::strcmp(have, wanted) == 0) return table;
  }
  return nullptr;
}

const char* engine4indexType(engine4* engine) {
  if (engine == nullptr) return "CDX";
  // Starting clears the context, so the type is filled in when first asked for; the 4 bytes
  // include the NUL.
  if (engine->indexType[0] == '\0') std::memcpy(engine->indexType, "CDX", 4);
  return engine->indexType;
}

int engine4bufferGrow(engine4* engine, engine4buffer& buffer, size_t size) {
  // Buffers only grow, so a smaller request costs nothing.
  if (buffer.size >= size) return 0;
  if (mem4grow(engine, &buffer.data, buffer.size, size) != 0)
    return engine4report(engine, e4memory, 91006);
  // The new size is recorded only after the growth succeeded, so size never claims more than was
  // obtained.
  buffer.size = size;
  return 0;
}

/*
 * Keeps the command layer's state in file-level variables and gives access to it through small
 * functions. Objects are registered in a list under an ID, looked up by that ID and released
 * again; the lists hold bare pointers and never delete what they point to. createIdLists has to
 * run before anything can be registered, because a list that is not present refuses every object.
 * publishState copies the state out to the globals.
 */
#include "commands/commandState.h"

#include <string>

#include "commands/command4.h"
#include "commands/commandNumber.h"
#include "engine/engine4.h"

namespace {
engine4 gEngine{};
commandState gState;
commandCall* gCurrentCall = nullptr;
lingoGlobals* gGlobals = nullptr;
}  // namespace

engine4& commandEngine() { return gEngine; }
commandState& commandStateGet() { return gState; }
commandCall* currentCall() { return gCurrentCall; }
void setCurrentCall(commandCall* call) { gCurrentCall = call; }

// Only the pointer is kept, so the object must outlive its use here or be replaced by null first.
void commands4setGlobals(lingoGlobals* globals) { gGlobals = globals; }
lingoGlobals* commands4globals() { return gGlobals; }

std::string globalRead(const char* name) {
  return gGlobals != nullptr ? gGlobals->readText(name) : std::string();
}

void globalWrite(const char* name, std::string_view text) {
  if (gGlobals == nullptr) return;
  // The view need not end in a zero byte, so a terminated copy is made for writeText.
  const std::string value(text);
  gGlobals->writeText(name, value.c_str());
}

int idListAdd(commandIdList& list, void* object) {
  if (!list.present || object == nullptr) return idListFull;
  for (int slot = 0; slot < idListSlots; slot++) {
    if (list.slots[slot] == nullptr) {
      list.slots[slot] = object;
      list.count++;
      // IDs start at 1, which leaves 0 free to mean no current object.
      return slot + 1;
    }
  }
  return idListFull;
}

void idListRemove(commandIdList& list, int64_t id) {
  // The range is tested on the full 64-bit ID before it is used as an index; testing for an empty
  // slot keeps count from dropping twice for one object.
  if (id < 1 || id > idListSlots || list.slots[id - 1] == nullptr) return;
  list.slots[id - 1] = nullptr;
  list.count--;
}

void* idListFind(const commandIdList& list, int64_t id) {
  if (id < 1 || id > idListSlots) return nullptr;
  return list.slots[id - 1];
}

int registerTable(table4& table, int (*closeOnFull)(table4*)) {
  return idListRegister(gState.tables, table, closeOnFull);
}
int registerIndex(index4& index, int (*closeOnFull)(index4*)) {
  return idListRegister(gState.indexes, index, closeOnFull);
}
int registerRelation(relate4& node, int (*closeOnFull)(relate4*)) {
  return idListRegister(gState.relations, node, closeOnFull);
}
void releaseTable(int64_t id) { idListRemove(gState.tables, id); }
void releaseIndex(int64_t id) { idListRemove(gState.indexes, id); }
void releaseRelation(int64_t id) { idListRemove(gState.relations, id); }
table4* tableById(int64_t id) { return static_cast<table4*>(idListFind(gState.tables, id)); }
index4* indexById(int64_t id) { return static_cast<index4*>(idListFind(gState.indexes, id)); }
relate4* relationById(int64_t id) {
  return static_cast<relate4*>(idListFind(gState.relations, id));
}
table4* currentTable() { return tableById(gState.currentTableId); }

void createIdLists() {
  for (commandIdList* list : {&gState.tables, &gState.indexes, &gState.relations}) {
    *list = commandIdList{};
    list->present = true;
  }
}

void releaseIdLists() {
  for (commandIdList* list : {&gState.tables, &gState.indexes, &gState.relations}) {
    // Saved because the reset clears it: after releasing a list with two tables, every lookup
    // gives null but count is still 2.
    const int count = list->count;
    *list = commandIdList{};
    list->count = count;
  }
}

bool storeSeekKey(std::string_view key) {
  // A refused key leaves the previous one in place.
  if (key.size() > seekKeyMax) return false;
  gState.seekKey.assign(key);
  return true;
}

void resetSeek() { gState.seekActive = 0; }

const char* joinPath(std::string_view prefix, std::string_view name) {
  // Compares name with the room left instead of adding the sizes, so the sum cannot overflow:
  // after a prefix of 200 characters, 55 more fit and 56 do not. The result points into the one
  // shared buffer and is overwritten by the next successful join.
  if (prefix.size() > pathMax || name.size() > pathMax - prefix.size()) return nullptr;
  prefix.copy(gState.path, prefix.size());
  name.copy(gState.path + prefix.size(), name.size());
  gState.path[prefix.size() + name.size()] = '\0';
  return gState.path;
}

void publishState() {
  const auto listNumber = [](const commandIdList& list, int number) {
    return list.present ? number : 0;
  };
  // The table is rebuilt on every call, so each value is current when the loop below writes it.
  const struct {
    const char* name;
    int64_t value;
  } items[] = {
      {"gDBNorvalisCore", gEngine.started ? gState.engineNumber : 0},
      {"gDBParsedExprPtr", gState.parsedExpression},
      {"gDBerror", gState.errorWord},
      {"gDBdbIDList", listNumber(gState.tables, publishedTableList)},
      {"gDBdbIDCount", gState.tables.count},
      {"gDBdbCurrID", gState.currentTableId},
      {"gDBdxIDList", listNumber(gState.indexes, publishedIndexList)},
      {"gDBdxIDCount", gState.indexes.count},
      {"gDBdxCurrID", gState.currentIndexId},
      {"gDBrxIDList", listNumber(gState.relations, publishedRelationList)},
      {"gDBrxIDCount", gState.relations.count},
      {"gDBrxCurrID", gState.currentRelationId},
      {"gDBseekExpr", publishedSeekKey},
      {"gDBseekActive", gState.seekActive},
  };
  for (const auto& item : items) globalWrite(item.name, textFromInteger(item.value));
}

// Lingo globals by name, always as text, through the value and player
// services of the instance whose call is being served.
#include "commands/command4.h"
#include "commands/commandNumber.h"
#include "host/xtra4.h"

namespace {

xtra4instance* currentInstance = nullptr;

std::string stringText(moa4values* values, const moa4value* value) {
  char* buffer = bridge4copyText(values, value);
  if (buffer == nullptr) return std::string();
  std::string text(buffer);
  delete[] buffer;
  return text;
}

class hostGlobals final : public lingoGlobals {
 public:
  std::string readText(const char* name) override { return readGlobalText(name); }
  void writeText(const char* name, const char* value) override { writeGlobalText(name, value); }
};

hostGlobals globalsOverHost;

// The services of the instance being served and the symbol of name; false
// outside a call, for a missing name or when the host lacks a service.
bool globalAccess(const char* name, moa4values*& values, moa4player*& player, moa4symbol& symbol) {
  if (currentInstance == nullptr || name == nullptr) return false;
  values = xtra4values(currentInstance);
  player = xtra4player(currentInstance);
  if (values == nullptr || player == nullptr) return false;
  values->table->stringToSymbol(values, name, &symbol);
  return true;
}

}  // namespace

xtra4instance* bridge4currentInstance() { return currentInstance; }
void bridge4setCurrentInstance(xtra4instance* instance) { currentInstance = instance; }

void bridge4installGlobals() { commands4setGlobals(&globalsOverHost); }

std::string readGlobalText(const char* name) {
  moa4values* values = nullptr;
  moa4player* player = nullptr;
  moa4symbol symbol = 0;
  if (!globalAccess(name, values, player, symbol)) return std::string();
  moa4value value{};
  if (player->table->getGlobal(player, symbol, &value) != moa4ok) return std::string();
  int32_t type = 0;
  values->table->valueType(values, &value, &type);
  std::string text;
  if (type == moa4typeInteger) {
    int32_t number = 0;
    values->table->valueToInteger(values, &value, &number);
    text = textFromInteger(number);
  } else if (type == moa4typeString) {
    text = stringText(values, &value);
  } else if (type == moa4typeFloat) {
    double number = 0;
    values->table->valueToFloat(values, &value, &number);
    text = textFromDouble(number);  // the shortest text that reads back as the same number
  }
  values->table->valueRelease(values, &value);  // every type: the host gave us a reference
  return text;
}

void writeGlobalText(const char* name, const char* text) {
  moa4values* values = nullptr;
  moa4player* player = nullptr;
  moa4symbol symbol = 0;
  if (!globalAccess(name, values, player, symbol)) return;
  moa4value value{};
  if (values->table->textToValue(values, text != nullptr ? text : "", &value) != moa4ok) return;
  player->table->setGlobal(player, symbol, &value);
  values->table->valueRelease(values, &value);
}

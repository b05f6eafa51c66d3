// The norvalis program's host services, slot by slot, over its table of
// reference-counted Lingo values and its Lingo globals.
#include "player4host.h"

#include <cstdlib>
#include <cstring>

namespace {

// Serves the interfaces that an Xtra calls on its host. The slot functions are gathered in
// constant tables, and each finds its player4host through the interface object passed as self. An
// Xtra asks the callback object for an interface by its id, then works with value handles, each
// naming a table slot and a generation. Globals are shared with the running script under
// lower-case names. A stale handle does no damage: it is counted in badUses or badReleases, and
// the call goes on with a void or empty value.
player4host& hostOf(void* self) { return *static_cast<player4interface*>(self)->host; }

// Fills the slots this host does not serve, so that they can be called and the slots behind them
// keep their positions.
moa4result moa4call refuse(void*) { return moa4noInterface; }

// ---- Common slots ----
moa4result moa4call noQuery(moa4unknown*, const moa4guid*, void** out) {
  // Clears the result even on failure, so that the caller does not go on with an old pointer.
  if (out != nullptr) *out = nullptr;
  return moa4noInterface;
}
uint32_t moa4call interfaceAddRef(moa4unknown* self) {
  // Interfaces are members of the host, so the count only records who holds them; reaching zero
  // frees nothing.
  return static_cast<uint32_t>(++reinterpret_cast<player4interface*>(self)->refs);
}
uint32_t moa4call interfaceRelease(moa4unknown* self) {
  player4interface* object = reinterpret_cast<player4interface*>(self);
  // A release without a matching reference is counted and leaves refs at zero, so it cannot hide a
  // reference leaked elsewhere.
  if (object->refs <= 0) {
    ++object->host->badReleases;
    return 0;
  }
  return static_cast<uint32_t>(--object->refs);
}
constexpr moa4unknownTable unknownSlots = {noQuery, interfaceAddRef, interfaceRelease};

// ---- Memory interface ----
void* moa4call allocatorAlloc(moa4allocator* self, uint32_t size) {
  player4host& host = hostOf(self);
  // Recorded before the failure check, so it also shows the size of a request that was refused.
  host.lastBlockSize = size;
  // Set to n, this makes the next n requests fail and lets later ones succeed.
  if (host.failBlocks > 0) {
    --host.failBlocks;
    return nullptr;
  }
  // Blocks come zero-filled, and a request for 0 bytes gets one byte, since calloc may return null
  // for an empty block and that would look like a failure.
  void* block = std::calloc(1, size == 0 ? 1 : size);
  if (block != nullptr) ++host.liveBlocks;
  return block;
}
void moa4call allocatorFree(moa4allocator* self, void* block) {
  if (block == nullptr) return;
  --hostOf(self).liveBlocks;
  std::free(block);
}
constexpr moa4allocatorTable allocatorSlots = {unknownSlots, allocatorAlloc, allocatorFree};

// ---- Value services ----

moa4result moa4call stringToSymbol(moa4values* self, const char* name, moa4symbol* out) {
  *out = hostOf(self).symbolOf(name != nullptr ? name : "");
  return moa4ok;
}
// A handle that does not resolve gets 0, the same number as a void value; only badUses tells the
// two apart.
int32_t typeNumber(const lingoValue* value) {
  if (value == nullptr) return 0;
  switch (value->type) {
    case lingoType::voidValue: return 0;
    case lingoType::integer: return moa4typeInteger;
    case lingoType::symbol: return 2;
    case lingoType::string: return moa4typeString;
    case lingoType::list: return 4;
    case lingoType::propList: return 5;
    case lingoType::floating: return moa4typeFloat;
  }
  return 0;
}
moa4result moa4call valueType(moa4values* self, const moa4value* value, int32_t* out) {
  *out = typeNumber(hostOf(self).resolve(*value));
  return moa4ok;
}
moa4result moa4call valueAddRef(moa4values* self, const moa4value* value) {
  hostOf(self).addRef(*value);
  return moa4ok;
}
moa4result moa4call valueRelease(moa4values* self, moa4value* value) {
  hostOf(self).release(*value);
  return moa4ok;
}
// Reads without converting: the text "12" and the float 2.5 both give 0, with a success code.
moa4result moa4call valueToInteger(moa4values* self, const moa4value* value, int32_t* out) {
  const lingoValue* v = hostOf(self).resolve(*value);
  *out = v != nullptr && v->type == lingoType::integer ? v->integer : 0;
  return moa4ok;
}
// As strict as valueToInteger: an integer 3 read here gives 0, so the type has to be asked first.
moa4result moa4call valueToFloat(moa4values* self, const moa4value* value, double* out) {
  const lingoValue* v = hostOf(self).resolve(*value);
  *out = v != nullptr && v->type == lingoType::floating ? v->number : 0;
  return moa4ok;
}
// The length leaves out the closing zero byte, so a buffer for valueToText needs one byte more.
moa4result moa4call valueTextLength(moa4values* self, const moa4value* value, int32_t* out) {
  const lingoValue* v = hostOf(self).resolve(*value);
  *out = v != nullptr ? static_cast<int32_t>(lingo4text(*v).size()) : 0;
  // When set to 0 or more, this replaces the real length, so the length an Xtra is told can differ
  // from the text it then receives.
  if (hostOf(self).claimedTextLength >= 0) *out = hostOf(self).claimedTextLength;
  return moa4ok;
}
moa4result moa4call valueToText(moa4values* self, const moa4value* value, char* buffer, int32_t size) {
  if (buffer == nullptr || size <= 0) return moa4ok;
  const lingoValue* v = hostOf(self).resolve(*value);
  std::string text = v != nullptr ? lingo4text(*v) : std::string();
  // One byte is kept for the closing zero: "hello" with a size of 4 gives "hel", and a size of 1
  // gives an empty text. The check for size <= 0 above keeps the subtraction from wrapping.
  size_t count = text.size() < static_cast<size_t>(size) - 1 ? text.size() : static_cast<size_t>(size) - 1;
  std::memcpy(buffer, text.data(), count);
  buffer[count] = '\0';
  return moa4ok;
}
// The requested type is ignored and the value starts as void. The caller owns its one reference
// and must release it.
moa4result moa4call newValue(moa4values* self, int32_t, moa4value* out) {
  *out = hostOf(self).newValue(lingoValue{});
  return moa4ok;
}
moa4result moa4call textToValue(moa4values* self, const char* text, moa4value* out) {
  *out = hostOf(self).newValue(lingo4string(text != nullptr ? text : ""));
  return moa4ok;
}
// Callers find a function by its position, so an entry may be replaced but not removed or moved.
constexpr moa4valuesTable valuesSlots = {
    unknownSlots, {refuse, refuse, refuse, refuse, refuse}, stringToSymbol, refuse, valueType, valueAddRef,
    valueRelease, valueToInteger, refuse, valueToFloat, valueTextLength, valueToText,
    {refuse, refuse, refuse, refuse}, newValue, {refuse, refuse}, textToValue};

// ---- Player services ----
moa4result moa4call callReference(moa4player* self, moa4unknown** out) {
  player4host& host = hostOf(self);
  // The reference belongs to the caller and counts as outstanding until released.
  ++host.callReference.refs;
  *out = reinterpret_cast<moa4unknown*>(&host.callReference);
  return moa4ok;
}
moa4result moa4call getGlobal(moa4player* self, moa4symbol name, moa4value* out) {
  player4host& host = hostOf(self);
  *out = host.newValue(host.global(host.symbolName(name)));
  return moa4ok;
}
moa4result moa4call setGlobal(moa4player* self, moa4symbol name, const moa4value* value) {
  player4host& host = hostOf(self);
  const lingoValue* v = host.resolve(*value);
  // The global keeps its own lingoValue, so the caller may release its handle afterwards. A stale
  // handle sets the global to void.
  host.setGlobal(host.symbolName(name), v != nullptr ? *v : lingoValue{});
  return moa4ok;
}
constexpr moa4playerTable playerSlots = {unknownSlots, {refuse, refuse, refuse}, callReference,
                                         {refuse, refuse, refuse, refuse, refuse, refuse}, getGlobal, setGlobal};

// ---- Callback object: hands out the host interfaces ----
moa4result moa4call callbackQuery(moa4unknown* self, const moa4guid* iid, void** out) {
  player4host& host = hostOf(self);
  *out = nullptr;
  for (int i = 0; i < moa4hostInterfaceCount; ++i) {
    if (!moa4guidEqual(*iid, moa4iidHost[i])) continue;
    // Lets a known interface be withheld, so that an Xtra can be run against a host that lacks it.
    if (host.refuse[i]) return moa4noInterface;
    // Only values and player have working slots; the other interfaces can merely be counted and
    // released.
    player4interface* object = i == moa4orderValues   ? &host.values
                               : i == moa4orderPlayer ? &host.player
                                                      : &host.others[i];
    ++object->refs;
    *out = object;
    return moa4ok;
  }
  return moa4noInterface;
}
constexpr moa4unknownTable callbackSlots = {callbackQuery, interfaceAddRef, interfaceRelease};

// ---- Registry ----
moa4result moa4call dictionaryPut(moa4dictionary* self, uint32_t type, const void* value, int32_t size, const char* key) {
  player4host& host = hostOf(self);
  // Only the message table is accepted; other keys are refused and leave the stored table
  // unchanged.
  if (key == nullptr || std::strcmp(key, "msgTable") != 0 || value == nullptr) return moa4noInterface;
  host.msgTableType = type;
  // A positive size is taken as the exact byte count, zero bytes included. Otherwise the value is
  // read as text up to its closing zero.
  host.msgTable = size > 0 ? std::string(static_cast<const char*>(value), static_cast<size_t>(size))
                           : std::string(static_cast<const char*>(value));
  return moa4ok;
}
constexpr moa4dictionaryTable dictionarySlots = {unknownSlots, {refuse, refuse, refuse}, dictionaryPut};

moa4result moa4call registryDictionary(moa4registry* self, const moa4guid* classID, const moa4guid* iid,
                              moa4dictionary** out) {
  player4host& host = hostOf(self);
  // Only the latest registration is kept. The dictionary is handed out without adding a reference,
  // and outstandingInterfaces leaves it out accordingly.
  host.registeredClass = *classID;
  host.registeredInterface = *iid;
  *out = reinterpret_cast<moa4dictionary*>(&host.dictionary);
  return moa4ok;
}
constexpr moa4registryTable registrySlots = {unknownSlots, {refuse, refuse, refuse, refuse}, registryDictionary};

// ---- Instance object ----
player4object* asObject(moa4unknown* self) { return reinterpret_cast<player4object*>(self); }
// The instance has no interfaces of its own and passes the question to the callback object, so a
// reference gained here is counted on the host's interface.
moa4result moa4call objectQuery(moa4unknown* self, const moa4guid* iid, void** out) {
  moa4unknown* callback = asObject(self)->object.callback;
  return callback->table->queryInterface(callback, iid, out);
}
uint32_t moa4call objectAddRef(moa4unknown* self) { return static_cast<uint32_t>(++asObject(self)->refs); }
uint32_t moa4call objectRelease(moa4unknown* self) { return static_cast<uint32_t>(--asObject(self)->refs); }
constexpr moa4unknownTable objectSlots = {objectQuery, objectAddRef, objectRelease};

void setUp(player4interface& object, const void* table, player4host* host) {
  object.table = table;
  object.host = host;
  object.refs = 0;
}

}  // namespace

// Each interface keeps a pointer to this host, so a host must not be copied or moved once built.
player4host::player4host() {
  setUp(allocator, &allocatorSlots, this);
  setUp(values, &valuesSlots, this);
  setUp(player, &playerSlots, this);
  setUp(callReference, &unknownSlots, this);
  for (player4interface& other : others) setUp(other, &unknownSlots, this);
  setUp(callback, &callbackSlots, this);
  setUp(registry, &registrySlots, this);
  setUp(dictionary, &dictionarySlots, this);
  // This entry has to come first: an empty name maps to 0, and symbolName falls back to entry 0
  // for a number it does not know.
  symbols_.push_back(std::string());  // symbol 0: the empty name
  symbolIndex_[std::string()] = 0;
}

player4host::~player4host() = default;

int32_t player4host::outstandingInterfaces() const {
  // Counts start at zero, so after a balanced run the sum is zero again and a positive result
  // means references still held.
  int32_t total = values.refs + player.refs + callReference.refs + callback.refs;
  for (const player4interface& other : others) total += other.refs;
  return total;
}

moa4value player4host::newValue(lingoValue value) {
  uint32_t index;
  if (!free_.empty()) {
    index = free_.back();
    free_.pop_back();
  } else {
    index = static_cast<uint32_t>(slots_.size());
    slots_.emplace_back();
  }
  valueSlot& slot = slots_[index];
  slot.value = std::move(value);
  slot.refs = 1;
  // Raised at each use of the slot, so when a slot goes from generation 4 to 5, an old handle with
  // 4 no longer matches, although the slot is in use again.
  ++slot.generation;
  ++live_;
  // The index is stored plus one, so a handle of all zeros never names a value.
  return moa4value{{index + 1, slot.generation}};
}

player4host::valueSlot* player4host::slotOf(const moa4value& v) {
  // Zero is ruled out before 1 is subtracted, and the upper check keeps an invented index inside
  // the table.
  if (v.word[0] == 0 || v.word[0] > slots_.size()) return nullptr;
  valueSlot& slot = slots_[v.word[0] - 1];
  if (slot.refs <= 0 || slot.generation != v.word[1]) return nullptr;
  return &slot;
}

// The pointer leads into the table and holds only until the value's last reference is released.
const lingoValue* player4host::resolve(const moa4value& v) {
  valueSlot* slot = slotOf(v);
  if (slot == nullptr) {
    ++badUses;
    return nullptr;
  }
  return &slot->value;
}

void player4host::addRef(const moa4value& v) {
  valueSlot* slot = slotOf(v);
  if (slot == nullptr) {
    ++badUses;
    return;
  }
  ++slot->refs;
}

void player4host::release(const moa4value& v) {
  valueSlot* slot = slotOf(v);
  if (slot == nullptr) {
    ++badReleases;
    return;
  }
  // The content is dropped at once, which frees its text or list, and the slot becomes available
  // for reuse. Until then a count of zero makes slotOf reject the old handle, as the generation
  // changes only on reuse.
  if (--slot->refs == 0) {
    slot->value = lingoValue{};
    --live_;
    free_.push_back(v.word[0] - 1);
  }
}

moa4symbol player4host::symbolOf(const std::string& name) {
  // Names are compared in lower case, so "Total" and "total" share a symbol, and symbolName
  // returns the lower-case form.
  std::string key = lingo4lower(name);
  auto found = symbolIndex_.find(key);
  if (found != symbolIndex_.end()) return found->second;
  moa4symbol symbol = static_cast<moa4symbol>(symbols_.size());
  symbols_.push_back(key);
  symbolIndex_[key] = symbol;
  return symbol;
}

const std::string& player4host::symbolName(moa4symbol symbol) const {
  return symbol < symbols_.size() ? symbols_[symbol] : symbols_[0];
}

lingoValue player4host::global(const std::string& name) const {
  // Looking up a missing name does not create it. Code that fills globals directly must use
  // lower-case keys, or the entry is not found here.
  auto found = globals.find(lingo4lower(name));
  return found != globals.end() ? found->second : lingoValue{};
}

void player4host::setGlobal(const std::string& name, lingoValue value) {
  globals[lingo4lower(name)] = std::move(value);
}

// The object points at the host's own callback and allocator, so the host has to outlive it.
void player4objectInit(player4object& object, player4host& host, void* instance) {
  object.object.table = &objectSlots;
  object.object.callback = reinterpret_cast<moa4unknown*>(&host.callback);
  object.object.allocator = reinterpret_cast<moa4allocator*>(&host.allocator);
  object.object.instance = instance;
  object.refs = 0;
}

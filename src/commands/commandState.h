// The state the command layer keeps between calls: the one engine context,
// the three ID lists of open tables, index files and relations, the current
// IDs, the seek key, the secondary status and the path buffer; the call
// being served; and the mirroring of that state into the Lingo globals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

struct commandCall;
struct engine4;
struct table4;
struct index4;
struct relate4;

// ---- The engine context and the call being served ----------------------

// The module's one engine context (static, lives as long as the module).
engine4& commandEngine();

// The call being served; null outside dispatchCommand.
commandCall* currentCall();
void setCurrentCall(commandCall* call);

// Lingo globals through the installed lingoGlobals: reads give "" and writes
// do nothing while none is installed.
std::string globalRead(const char* name);
void globalWrite(const char* name, std::string_view text);

// ---- ID lists ------------------------------------------------------------

constexpr int idListSlots = 256;
constexpr int idListFull = -120;  // every ID is taken

// IDs 1 to 256; slot i holds ID i+1 and refers to an object the engine owns.
struct commandIdList {
  void* slots[idListSlots] = {};
  int count = 0;         // occupied slots
  bool present = false;  // made at engine start, given up at shutdown
};

// Stores object in the lowest empty slot: its ID, or -120 when every slot is
// taken (or the list is given up). A null object is not stored (-120).
int idListAdd(commandIdList& list, void* object);
// Empties the slot of id; an ID outside 1 to 256 or an empty slot is ignored.
void idListRemove(commandIdList& list, int64_t id);
// The object of id, or null for an ID outside 1 to 256 or an empty slot.
void* idListFind(const commandIdList& list, int64_t id);

// Registers object; when the list is full and closeOnFull is given, the
// object is closed through it so that nothing stays open unregistered.
// The ID, or -120.
template <class T>
int idListRegister(commandIdList& list, T& object, int (*closeOnFull)(T*)) {
  const int id = idListAdd(list, &object);
  if (id < 0 && closeOnFull != nullptr) closeOnFull(&object);
  return id;
}

// ---- The module state ----------------------------------------------------

constexpr size_t seekKeyMax = 32767;  // characters the seek key holds
constexpr size_t pathMax = 255;       // characters the path buffer holds

struct commandState {
  int64_t engineNumber = 0;     // published identity of the running engine: its start count
  int parsedExpression = 0;     // always 0
  int errorWord = 0;            // always 0
  commandIdList tables;         // table4 objects
  commandIdList indexes;        // index4 objects
  commandIdList relations;      // relate4 nodes; ID 1 is the master node
  int currentTableId = 0;       // 0: none
  int currentIndexId = 0;       // always 0: no command selects an index by ID
  int currentRelationId = 0;    // 0: none
  std::string seekKey;          // key of the last seek, at most seekKeyMax characters
  int seekActive = 0;           // 1 after a successful seek
  int secondaryStatus = 0;      // second step's result, cleared before every command
  char path[pathMax + 1] = {};  // directory prefix joined to a file name
};

commandState& commandStateGet();

// Typed ID list access. Registering yields the ID or -120; see idListRegister.
int registerTable(table4& table, int (*closeOnFull)(table4*) = nullptr);
int registerIndex(index4& index, int (*closeOnFull)(index4*) = nullptr);
int registerRelation(relate4& node, int (*closeOnFull)(relate4*) = nullptr);
void releaseTable(int64_t id);
void releaseIndex(int64_t id);
void releaseRelation(int64_t id);
table4* tableById(int64_t id);
index4* indexById(int64_t id);
relate4* relationById(int64_t id);
// tableById(current table ID); null when the current ID names nothing.
table4* currentTable();

// Makes the three lists empty and present (engine start) / gives them up
// (shutdown: every lookup then yields nothing). Counts and current IDs of the
// module are not touched by releasing.
void createIdLists();
void releaseIdLists();

// Seek state: stores the key (false, nothing stored, when it is longer than
// seekKeyMax); resetSeek makes the seek inactive.
bool storeSeekKey(std::string_view key);
void resetSeek();

// Joins prefix and name (no separator inserted) into the path buffer; null
// when the result would exceed pathMax characters.
const char* joinPath(std::string_view prefix, std::string_view name);

// Writes the fourteen state globals, as decimal texts, from gDBNorvalisCore
// to gDBseekActive. The state is never read back from them.
void publishState();

// The published identities of the lists and the seek key (non-zero while
// the lists are present; "0" is published for a list that is given up).
constexpr int publishedTableList = 1;
constexpr int publishedIndexList = 2;
constexpr int publishedRelationList = 3;
constexpr int publishedSeekKey = 4;

// The norvalis program as host: its value services over Lingo values, its
// player services with the Lingo globals, the memory interface, the
// callback object that hands these out, the instance object and the
// registry. Counters let tests see leaks and misuse.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/moa4.h"
#include "lingo4value.h"

// A reference-counted host interface object of the program's own.
struct player4interface {
  const void* table;       // dispatch table
  struct player4host* host;
  int32_t refs;            // references handed out and not yet released
};

struct player4host {
  player4host();
  ~player4host();
  player4host(const player4host&) = delete;
  player4host& operator=(const player4host&) = delete;

  // ---- Host values: the table behind moa4value handles ----
  // A handle names slot word[0] - 1 in generation word[1].
  moa4value newValue(lingoValue value);          // one reference
  const lingoValue* resolve(const moa4value& v); // null for a released or unknown handle
  void addRef(const moa4value& v);
  void release(const moa4value& v);
  int32_t liveValues() const { return live_; }   // values with references
  int32_t badReleases = 0;                       // releases of dead or unknown handles
  int32_t badUses = 0;                           // uses of dead or unknown handles
  int32_t claimedTextLength = -1;                // when >= 0, the text length slot 17 answers (tests)

  // ---- Symbols and globals (names are not case-sensitive) ----
  moa4symbol symbolOf(const std::string& name);
  const std::string& symbolName(moa4symbol symbol) const;
  lingoValue global(const std::string& name) const;  // void when it does not exist
  void setGlobal(const std::string& name, lingoValue value);
  std::map<std::string, lingoValue> globals;       // by lower-case name

  // ---- Memory interface ----
  int32_t liveBlocks = 0;       // blocks taken and not returned
  uint32_t lastBlockSize = 0;   // size of the latest block taken
  int32_t failBlocks = 0;       // the next n allocations fail (tests)

  // ---- Interfaces handed out ----
  player4interface allocator;
  player4interface values;
  player4interface player;
  player4interface callReference;   // what player slot 7 gives
  player4interface others[moa4hostInterfaceCount];  // the acquired interfaces the extension does not use
  player4interface callback;        // answers for the host interfaces
  bool refuse[moa4hostInterfaceCount] = {};  // the callback refuses these (tests)
  int32_t outstandingInterfaces() const;     // references on every interface above but the allocator

  // ---- Registry ----
  player4interface registry;
  player4interface dictionary;
  std::string msgTable;             // the text registered under "msgTable"
  uint32_t msgTableType = 0;        // its entry type
  moa4guid registeredClass{};
  moa4guid registeredInterface{};

 private:
  struct valueSlot {
    lingoValue value;
    int32_t refs = 0;
    uint32_t generation = 0;
  };
  std::vector<valueSlot> slots_;
  std::vector<uint32_t> free_;
  int32_t live_ = 0;
  std::vector<std::string> symbols_;
  std::map<std::string, moa4symbol> symbolIndex_;
  valueSlot* slotOf(const moa4value& v);
};

// The host's instance object for one instance of an Xtra class: counts the
// references the extension's interface objects hold on it.
struct player4object {
  moa4object object;   // first, so a moa4object* is a player4object*
  int32_t refs;        // references beyond the host's own
};
void player4objectInit(player4object& object, player4host& host, void* instance);

// Our own definitions of the host's object interfaces as the extension sees
// them: interface IDs, result codes, host values and symbols, and the
// dispatch tables by slot. Only the slots the extension calls are named; the
// others are placeholders so that every named slot sits at its number.
// Shared by the extension (src/host) and the norvalis program (tools/).
#pragma once

#include <cstdint>

#include "platform/os4abi.h"

// Every function the host calls or offers, the entry points and the
// interface methods, is in the host's standard calling convention.
#define moa4call os4stdcall

// ---- Basic types ---------------------------------------------------------

using moa4result = int32_t;   // 0 success, a negative 0x8004xxxx code otherwise
using moa4symbol = uint32_t;  // host symbol, opaque

// 16-byte interface or class ID, laid out as the host lays it out.
struct moa4guid {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(moa4guid) == 16);

inline bool moa4guidEqual(const moa4guid& a, const moa4guid& b) {
  if (a.data1 != b.data1 || a.data2 != b.data2 || a.data3 != b.data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.data4[i] != b.data4[i]) return false;
  return true;
}

// Host value: 8 bytes, opaque to the extension, reference-counted by the host.
struct moa4value {
  uint32_t word[2];  // meaning known to the host only
};
static_assert(sizeof(moa4value) == 8);

// Value type numbers the extension tells apart; any other is "other".
constexpr int32_t moa4typeInteger = 1;
constexpr int32_t moa4typeString = 3;
constexpr int32_t moa4typeFloat = 6;

// Results answered to the host.
constexpr moa4result moa4ok = 0;
constexpr moa4result moa4noMemory = static_cast<int32_t>(0x80040002u);
constexpr moa4result moa4stillInUse = static_cast<int32_t>(0x80040003u);
constexpr moa4result moa4noInterface = static_cast<int32_t>(0x80040004u);
constexpr moa4result moa4noClass = static_cast<int32_t>(0x80040005u);

// ---- Interface IDs -------------------------------------------------------

// The extension's own interfaces.
constexpr moa4guid moa4iidScripting = {0xAC401FB6, 0x0001, 0xF9B0, {0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26}};
constexpr moa4guid moa4iidRegistration = {0xAC3E7803, 0x0002, 0x8FE5, {0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3}};
// Carried by the class's own entry of the class information table.
constexpr moa4guid moa4iidClassEntry = {0x00000001, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// Host interfaces an instance acquires at creation, in acquisition order.
constexpr int moa4hostInterfaceCount = 7;
constexpr int moa4orderValues = 3;  // index of the value services
constexpr int moa4orderPlayer = 5;  // index of the player services
constexpr moa4guid moa4iidHost[moa4hostInterfaceCount] = {
    {0xAB9D9921, 0x7F02, 0x2F99, {0x48, 0x7F, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3}},
    {0x3A698C20, 0x39C3, 0x101C, {0x9A, 0x9F, 0x00, 0x00, 0xC0, 0xDD, 0xAA, 0x4B}},
    {0xACC7E2B8, 0x000A, 0xB4D0, {0x00, 0x00, 0x08, 0x00, 0x07, 0x16, 0x0D, 0xC3}},
    {0xAC96CF89, 0x0045, 0x5879, {0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB}},  // value services
    {0xAC96CF98, 0x0045, 0x5C0B, {0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB}},
    {0xAC401B78, 0x0000, 0xFA7D, {0x00, 0x00, 0x08, 0x00, 0x07, 0x2C, 0x63, 0x26}},  // player services
    {0xAC96CFC0, 0x0045, 0x6597, {0x00, 0x00, 0x00, 0x40, 0x10, 0x50, 0x23, 0xFB}},
};

// ---- Dispatch tables -----------------------------------------------------
// Every interface object begins with a pointer to its dispatch table; slots
// count from 1: QueryInterface, AddRef, Release, then the interface's own.

struct moa4unknown;
using moa4slot = moa4result (moa4call *)(void* self);  // a slot the extension never calls

struct moa4unknownTable {
  moa4result (moa4call *queryInterface)(moa4unknown* self, const moa4guid* iid, void** out);  // 1
  uint32_t (moa4call *addRef)(moa4unknown* self);                                              // 2
  uint32_t (moa4call *release)(moa4unknown* self);                                             // 3
};
struct moa4unknown {
  const moa4unknownTable* table;
};

// The host's memory interface: slot 4 takes a block, slot 5 returns it.
struct moa4allocator;
struct moa4allocatorTable {
  moa4unknownTable base;                                 // 1-3
  void* (moa4call *alloc)(moa4allocator* self, uint32_t size);    // 4: null when out of memory
  void (moa4call *free)(moa4allocator* self, void* block);        // 5
};
struct moa4allocator {
  const moa4allocatorTable* table;
};

// The host's instance object: given to the class's constructor and
// destructor and passed as the owner to the interface factories. Its
// QueryInterface, AddRef and Release are the ones interface objects forward
// to; the fields after the table are set by the host before construction.
struct moa4object {
  const moa4unknownTable* table;
  moa4unknown* callback;     // asked for the host's interfaces at creation
  moa4allocator* allocator;  // the owner's memory interface
  void* instance;            // the class's instance data, zero-filled by the host
};

// Value services (acquisition order 4).
struct moa4values;
struct moa4valuesTable {
  moa4unknownTable base;                                                                // 1-3
  moa4slot unused4[5];                                                                  // 4-8
  moa4result (moa4call *stringToSymbol)(moa4values* self, const char* name, moa4symbol* out);    // 9
  moa4slot unused10;                                                                    // 10
  moa4result (moa4call *valueType)(moa4values* self, const moa4value* value, int32_t* out);      // 11
  moa4result (moa4call *valueAddRef)(moa4values* self, const moa4value* value);                  // 12
  moa4result (moa4call *valueRelease)(moa4values* self, moa4value* value);                       // 13
  moa4result (moa4call *valueToInteger)(moa4values* self, const moa4value* value, int32_t* out); // 14
  moa4slot unused15;                                                                    // 15
  moa4result (moa4call *valueToFloat)(moa4values* self, const moa4value* value, double* out);    // 16
  moa4result (moa4call *valueTextLength)(moa4values* self, const moa4value* value, int32_t* out);// 17
  moa4result (moa4call *valueToText)(moa4values* self, const moa4value* value, char* buffer,
                            int32_t size);                                              // 18
  moa4slot unused19[4];                                                                 // 19-22
  moa4result (moa4call *newValue)(moa4values* self, int32_t kind, moa4value* out);               // 23: kind 0
  moa4slot unused24[2];                                                                 // 24-25
  moa4result (moa4call *textToValue)(moa4values* self, const char* text, moa4value* out);        // 26
};
struct moa4values {
  const moa4valuesTable* table;
};

// Player services (acquisition order 6).
struct moa4player;
struct moa4playerTable {
  moa4unknownTable base;                                                                 // 1-3
  moa4slot unused4[3];                                                                   // 4-6
  moa4result (moa4call *callReference)(moa4player* self, moa4unknown** out);                      // 7
  moa4slot unused8[6];                                                                   // 8-13
  moa4result (moa4call *getGlobal)(moa4player* self, moa4symbol name, moa4value* out);            // 14: new reference
  moa4result (moa4call *setGlobal)(moa4player* self, moa4symbol name, const moa4value* value);    // 15
};
struct moa4player {
  const moa4playerTable* table;
};

// The registry dictionary the Register method fills. It belongs to the
// registry; the extension does not release it.
struct moa4dictionary;
struct moa4dictionaryTable {
  moa4unknownTable base;  // 1-3
  moa4slot unused4[3];    // 4-6
  moa4result (moa4call *put)(moa4dictionary* self, uint32_t entryType, const void* value, int32_t size,
                    const char* key);  // 7
};
struct moa4dictionary {
  const moa4dictionaryTable* table;
};
constexpr uint32_t moa4entryText = 9;  // entry type of the method table text

// The host's Xtra registry, given to Register.
struct moa4registry;
struct moa4registryTable {
  moa4unknownTable base;  // 1-3
  moa4slot unused4[4];    // 4-7
  moa4result (moa4call *dictionaryFor)(moa4registry* self, const moa4guid* classID, const moa4guid* iid,
                              moa4dictionary** out);  // 8
};
struct moa4registry {
  const moa4registryTable* table;
};

// One call of the scripting interface: for the instance methods args[0] is
// `me`; for the global handler the arguments are the handler's own.
struct moa4callInfo {
  int32_t method;        // 0 new, 1 forget, 2 getv, 3 setv, 4 the Norvalis handler
  moa4value result;      // set by the extension; the host owns its reference
  int32_t argCount;      // number of values in args
  moa4value* args;       // the argument values, owned by the host
};

// The extension's own interface objects as the host calls them.
struct moa4scripting;
struct moa4scriptingTable {
  moa4unknownTable base;                                             // 1-3
  moa4result (moa4call *call)(moa4scripting* self, moa4callInfo* info);      // 4
};
struct moa4registration;
struct moa4registrationTable {
  moa4unknownTable base;                                                  // 1-3
  moa4result (moa4call *registerXtra)(moa4registration* self, moa4registry* reg);  // 4
};

// ---- Module exports ------------------------------------------------------

// One 40-byte entry of the class information table.
struct moa4classInfo {
  moa4guid classID;
  uint32_t classVersion;
  moa4guid iid;
  uint32_t iidVersion;
};
static_assert(sizeof(moa4classInfo) == 40);
// The call information the host passes on its 32-bit build: method, the
// 8-byte result value, the count and the argument array.
static_assert(!os4pointers32 || sizeof(moa4callInfo) == 20);

using moa4createFn = moa4result (moa4call *)(moa4object* self);
using moa4destroyFn = void (moa4call *)(moa4object* self);

using moa4getClassFormFn = moa4result (moa4call *)(const moa4guid* classID, uint32_t* instanceSize,
                                          moa4createFn* create, moa4destroyFn* destroy);
using moa4getClassInfoFn = moa4result (moa4call *)(moa4allocator* allocator, moa4classInfo** table);
using moa4getClassObjectFn = moa4result (moa4call *)(const moa4guid* classID, const moa4guid* iid, void** out);
using moa4getInterfaceFn = moa4result (moa4call *)(moa4object* owner, const moa4guid* classID,
                                          const moa4guid* iid, void** out);
using moa4canUnloadNowFn = moa4result (moa4call *)();

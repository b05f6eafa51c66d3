// The Norvalis Xtra as the host sees it: the class and its instance data,
// the interface objects with their reference counting, registration, and
// the bridge between a Lingo call and the command layer's text call.
#pragma once

#include <string>

#include "host/moa4.h"

// ---- Class ---------------------------------------------------------------

constexpr moa4guid xtra4classID = {0x4E56A7C1, 0x5E2D, 0x4B0A, {0x9C, 0x31, 0x6E, 0x4F, 0x52, 0x56, 0x41, 0x4C}};
constexpr uint32_t xtra4version = 1;

// Per-instance data, held in the zero-filled block the host gives the class.
struct xtra4instance {
  moa4unknown* callback;                            // the host's callback object
  moa4unknown* host[moa4hostInterfaceCount];        // acquired at creation; null when refused
  moa4unknown* callReference;                       // held for the length of one call
  moa4value stored;                                 // the value of getv and setv
  int32_t storedHeld;                               // 1 while stored holds a reference
};

// The block size asked of the host: 64 bytes, more where pointers are wider.
constexpr uint32_t xtra4instanceSize = sizeof(xtra4instance) > 64 ? sizeof(xtra4instance) : 64;
// The host's own layout, on the build with its 32-bit pointers: the
// instance data fits the 64 bytes the host gives.
static_assert(!os4pointers32 || (sizeof(xtra4instance) <= 64 && xtra4instanceSize == 64));

// The instance's host services (null when the host refused them).
moa4values* xtra4values(xtra4instance* instance);
moa4player* xtra4player(xtra4instance* instance);

// Class form: the constructor acquires the host interfaces (a refusal leaves
// that one empty) and answers 0; the destructor drops a stored value still
// held and releases every acquired interface.
moa4result moa4call xtra4create(moa4object* self);
void moa4call xtra4destroy(moa4object* self);

// Releases the value of getv and setv when one is held; none is held after.
void xtra4dropStored(xtra4instance* instance);

// ---- Interface objects ---------------------------------------------------

// One interface object: dispatch table, owner, reference count. Taken from
// the owner's allocator and returned there when the count reaches 0.
struct xtra4interface {
  const void* table;   // the interface's dispatch table
  moa4object* owner;   // the host's instance object that aggregates it
  uint32_t refs;       // the object's own reference count
};
// 12 bytes taken from the owner's allocator on the host's 32-bit build.
static_assert(!os4pointers32 || sizeof(xtra4interface) == 12);

// Factories: *out receives a new object with one reference, or stays null
// with 0x80040002 when the owner's allocator has no memory.
moa4result xtra4newScripting(moa4object* owner, void** out);
moa4result xtra4newRegistration(moa4object* owner, void** out);

// Live interface objects of the module (what DllCanUnloadNow looks at).
int32_t xtra4liveObjects();

// The method table text registered under "msgTable".
extern const char xtra4msgTable[];

// Register: puts the method table text into the registry's dictionary of
// the class and the scripting interface; answers the host's result.
moa4result xtra4register(moa4registration* self, moa4registry* registry);

// ---- Call bridge ---------------------------------------------------------

// Call: serves the instance methods and the Norvalis handler.
moa4result bridge4call(moa4scripting* self, moa4callInfo* info);

// The value's text form in a new buffer of its length plus 2 (free with
// delete[]), or null when memory runs out.
char* bridge4copyText(moa4values* values, const moa4value* value);

// The instance of the call being served (null between calls).
xtra4instance* bridge4currentInstance();
void bridge4setCurrentInstance(xtra4instance* instance);

// A Lingo global as text: integer in decimal, string unchanged, float the
// shortest text that reads back as the same number, anything else "".
// Without a current instance or its services: "".
std::string readGlobalText(const char* name);
// Sets the Lingo global to a string value holding text.
void writeGlobalText(const char* name, const char* text);

// Installs readGlobalText/writeGlobalText as the command layer's globals.
void bridge4installGlobals();

// The lock-wait hook: waits while the engine retries a lock and says once
// per call, on a terminal, that it is waiting.
void bridge4installWaitHook();
void bridge4resetWaitNotice();

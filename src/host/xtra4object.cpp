// Interface objects of the Xtra: creation from the owner's allocator,
// reference counting forwarded to the owner, and the module's count of
// live objects.
#include "host/xtra4.h"

namespace {

int32_t liveObjects = 0;

xtra4interface* asObject(void* self) { return static_cast<xtra4interface*>(self); }

// Interface queries go to the owner, so an interface object answers for the same set of interfaces
// as the instance it belongs to.
moa4result moa4call objectQueryInterface(moa4unknown* self, const moa4guid* iid, void** out) {
  moa4object* owner = asObject(self)->owner;
  return owner->table->queryInterface(reinterpret_cast<moa4unknown*>(owner), iid, out);
}

uint32_t ownerAddRef(moa4object* owner) {
  return owner->table->addRef(reinterpret_cast<moa4unknown*>(owner));
}

uint32_t ownerRelease(moa4object* owner) {
  return owner->table->release(reinterpret_cast<moa4unknown*>(owner));
}

uint32_t moa4call objectAddRef(moa4unknown* self) {
  xtra4interface* object = asObject(self);
  ownerAddRef(object->owner);
  return ++object->refs;
}

uint32_t moa4call objectRelease(moa4unknown* self) {
  xtra4interface* object = asObject(self);
  // The owner is read out first because the object's memory may be gone by the time the owner is
  // released.
  moa4object* owner = object->owner;
  uint32_t refs = --object->refs;
  if (refs == 0) {
    // The block goes back while the object's owner references are still held, since the allocator
    // is reached through the owner.
    owner->allocator->table->free(owner->allocator, object);
    --liveObjects;
    // The last release gives back two owner references, matching the two taken in newObject. For
    // example, creation adds 2 with refs at 1, objectAddRef makes that 3 and 2, one release
    // returns to 2 and 1, and the final release drops both to 0.
    ownerRelease(owner);
  }
  ownerRelease(owner);
  return refs;
}

constexpr moa4unknownTable unknownSlots = {objectQueryInterface, objectAddRef, objectRelease};

moa4result moa4call scriptingCall(moa4scripting* self, moa4callInfo* info) { return bridge4call(self, info); }
moa4result moa4call registrationRegister(moa4registration* self, moa4registry* registry) {
  return xtra4register(self, registry);
}

constexpr moa4scriptingTable scriptingSlots = {unknownSlots, scriptingCall};
constexpr moa4registrationTable registrationSlots = {unknownSlots, registrationRegister};

moa4result newObject(moa4object* owner, const void* table, void** out) {
  *out = nullptr;
  void* block = owner->allocator->table->alloc(owner->allocator, sizeof(xtra4interface));
  if (block == nullptr) return moa4noMemory;
  xtra4interface* object = static_cast<xtra4interface*>(block);
  object->table = table;
  object->owner = owner;
  object->refs = 1;
  // One owner reference pairs with the initial count of 1 and the other lasts as long as the
  // object, so both calls are needed.
  ownerAddRef(owner);
  ownerAddRef(owner);
  ++liveObjects;
  *out = object;
  return moa4ok;
}

}  // namespace

moa4result xtra4newScripting(moa4object* owner, void** out) { return newObject(owner, &scriptingSlots, out); }

moa4result xtra4newRegistration(moa4object* owner, void** out) {
  return newObject(owner, &registrationSlots, out);
}

int32_t xtra4liveObjects() { return liveObjects; }

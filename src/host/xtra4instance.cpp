// Creating and destroying an instance of the Xtra: the host interfaces it
// acquires and gives back, and the stored value it may still hold.
#include "host/xtra4.h"

namespace {

xtra4instance* instanceOf(moa4object* self) { return static_cast<xtra4instance*>(self->instance); }

}  // namespace

moa4values* xtra4values(xtra4instance* instance) {
  return reinterpret_cast<moa4values*>(instance->host[moa4orderValues]);
}

moa4player* xtra4player(xtra4instance* instance) {
  return reinterpret_cast<moa4player*>(instance->host[moa4orderPlayer]);
}

moa4result moa4call xtra4create(moa4object* self) {
  xtra4instance* instance = instanceOf(self);
  instance->callback = self->callback;
  for (int i = 0; i < moa4hostInterfaceCount; ++i) {
    void* out = nullptr;
    moa4result result = moa4noInterface;
    // Without a callback object the result stays moa4noInterface, so each slot ends up null and
    // creation still succeeds.
    if (instance->callback != nullptr)
      result = instance->callback->table->queryInterface(instance->callback, &moa4iidHost[i], &out);
    // The pointer is kept only on an exact moa4ok, whatever a refusing host wrote to out.
    instance->host[i] = result == moa4ok ? static_cast<moa4unknown*>(out) : nullptr;
  }
  return moa4ok;
}

// The flag and the value are cleared even when the value services are null and nothing could be
// released, so a second call does nothing.
void xtra4dropStored(xtra4instance* instance) {
  moa4values* values = xtra4values(instance);
  if (instance->storedHeld != 0 && values != nullptr) values->table->valueRelease(values, &instance->stored);
  instance->storedHeld = 0;
  instance->stored = moa4value{};
}

void moa4call xtra4destroy(moa4object* self) {
  xtra4instance* instance = instanceOf(self);
  // This has to come before the loop, because releasing the stored value goes through
  // host[moa4orderValues], which the loop gives back.
  xtra4dropStored(instance);
  for (moa4unknown*& held : instance->host) {
    if (held != nullptr) held->table->release(held);
    held = nullptr;
  }
}

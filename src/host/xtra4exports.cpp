// The module's five exported entry points: class form, class information,
// interface factories, the unsupported class object and the unload check.
// Everything else in the module stays hidden.
#include <cstring>

#include "commands/command4.h"
#include "host/xtra4.h"
#include "platform/os4module.h"

// Undecorated names in the host's calling convention.
#define XTRA4EXPORT os4export moa4result moa4call

XTRA4EXPORT DllGetClassForm(const moa4guid* classID, uint32_t* instanceSize, moa4createFn* create,
                                       moa4destroyFn* destroy) {
  if (classID == nullptr || !moa4guidEqual(*classID, xtra4classID)) return moa4noClass;
  if (instanceSize != nullptr) *instanceSize = xtra4instanceSize;
  if (create != nullptr) *create = xtra4create;
  if (destroy != nullptr) *destroy = xtra4destroy;
  return moa4ok;
}

XTRA4EXPORT DllGetClassInfo(moa4allocator* allocator, moa4classInfo** table) {
  const moa4guid* entries[] = {&moa4iidClassEntry, &moa4iidScripting, &moa4iidRegistration};
  constexpr uint32_t count = sizeof(entries) / sizeof(entries[0]);
  if (allocator == nullptr || table == nullptr) return moa4noMemory;
  void* block = allocator->table->alloc(allocator, (count + 1) * sizeof(moa4classInfo));
  if (block == nullptr) return moa4noMemory;
  moa4classInfo* info = static_cast<moa4classInfo*>(block);
  std::memset(info, 0, (count + 1) * sizeof(moa4classInfo));
  for (uint32_t i = 0; i < count; ++i) {
    info[i].classID = xtra4classID;
    info[i].classVersion = xtra4version;
    info[i].iid = *entries[i];
    info[i].iidVersion = 1;
  }
  *table = info;
  return moa4ok;
}

XTRA4EXPORT DllGetInterface(moa4object* owner, const moa4guid* classID, const moa4guid* iid,
                                       void** out) {
  if (out != nullptr) *out = nullptr;
  if (owner == nullptr || classID == nullptr || iid == nullptr || out == nullptr) return moa4noInterface;
  if (!moa4guidEqual(*classID, xtra4classID)) return moa4noInterface;
  if (moa4guidEqual(*iid, moa4iidScripting)) return xtra4newScripting(owner, out);
  if (moa4guidEqual(*iid, moa4iidRegistration)) return xtra4newRegistration(owner, out);
  return moa4noInterface;
}

XTRA4EXPORT DllGetClassObject(const moa4guid*, const moa4guid*, void**) { return moa4noClass; }

XTRA4EXPORT DllCanUnloadNow() {
  // The module instance is kept by the platform's entry point; naming it
  // here links that entry point into the module.
  (void)os4moduleInstance();
  return xtra4liveObjects() == 0 ? moa4ok : moa4stillInUse;
}

namespace {
// When the host lets the module go without a shutdown command (a movie
// that quits, a process that ends), the open tables are closed so their
// pending records reach the files and their locks are released.
struct xtra4moduleLife {
  ~xtra4moduleLife() { commands4unload(); }
} xtra4life;
}  // namespace

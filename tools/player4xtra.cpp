// The host side of an Xtra's life: dynamic loading, registration, one
// instance and its calls.
#include "player4xtra.h"

#include <cstdlib>

#include "platform/os4module.h"

namespace {

// Drives an extension library through its exports in a fixed order: load, register, create, call,
// close. Each step leaves in the shared player4xtra what later ones need: loading the function
// pointers, registration the class ID, instance size and create and destroy functions, creation
// the instance and its scripting object. The first three report failure as false with a reason and
// leave the instance to close, which checks what exists and so can follow a failure at any step.
template <typename Fn>
bool findExport(void* module, const char* name, Fn& out, std::string& error) {
  void* symbol = os4moduleSymbol(module, name);
  if (symbol == nullptr) {
    error = std::string("the extension lacks ") + name;
    return false;
  }
  out = reinterpret_cast<Fn>(symbol);
  return true;
}

std::string hexResult(moa4result result) {
  static const char digits[] = "0123456789ABCDEF";
  uint32_t bits = static_cast<uint32_t>(result);
  std::string text = "0x";
  // Takes four bits at a time from the top, so there are eight digits whatever the value: 26 gives
  // 0x0000001A, since shift 4 yields 1 and shift 0 yields 10, the digit A.
  for (int shift = 28; shift >= 0; shift -= 4) text += digits[(bits >> shift) & 15];
  return text;
}

}  // namespace

bool player4xtraLoad(player4xtra& xtra, const std::string& path, std::string& error) {
  char reason[8192];
  xtra.module = os4moduleLoad(path.c_str(), reason, sizeof reason);
  if (xtra.module == nullptr) {
    error = "cannot load " + path + (reason[0] != '\0' ? std::string(": ") + reason : std::string());
    return false;
  }
  return findExport(xtra.module, "DllGetClassForm", xtra.getClassForm, error) &&
         findExport(xtra.module, "DllGetClassInfo", xtra.getClassInfo, error) &&
         findExport(xtra.module, "DllGetClassObject", xtra.getClassObject, error) &&
         findExport(xtra.module, "DllGetInterface", xtra.getInterface, error) &&
         findExport(xtra.module, "DllCanUnloadNow", xtra.canUnloadNow, error);
}

bool player4xtraRegister(player4xtra& xtra, player4host& host, std::string& error) {
  moa4classInfo* info = nullptr;
  moa4result result = xtra.getClassInfo(reinterpret_cast<moa4allocator*>(&host.allocator), &info);
  if (result != moa4ok) {
    error = "the extension gave no class information (" + hexResult(result) + ")";
    return false;
  }
  bool found = false;
  // The list carries no count; an entry with both IDs zero ends it. The first entry offering the
  // scripting interface wins, and its class ID is copied before the list is freed below.
  for (moa4classInfo* entry = info; !found; ++entry) {
    moa4guid zero{};
    if (moa4guidEqual(entry->classID, zero) && moa4guidEqual(entry->iid, zero)) break;
    if (moa4guidEqual(entry->iid, moa4iidScripting)) {
      xtra.classID = entry->classID;
      found = true;
    }
  }
  auto* allocator = reinterpret_cast<moa4allocator*>(&host.allocator);
  allocator->table->free(allocator, info);
  if (!found) {
    error = "the extension has no scripting interface";
    return false;
  }
  result = xtra.getClassForm(&xtra.classID, &xtra.instanceSize, &xtra.create, &xtra.destroy);
  if (result != moa4ok) {
    error = "the extension gave no class form (" + hexResult(result) + ")";
    return false;
  }
  // Registration runs on an instance object of its own, without instance data.
  player4object registrar{};
  player4objectInit(registrar, host, nullptr);
  void* object = nullptr;
  result = xtra.getInterface(&registrar.object, &xtra.classID, &moa4iidRegistration, &object);
  if (result != moa4ok) {
    error = "the extension has no registration interface (" + hexResult(result) + ")";
    return false;
  }
  auto* registration = static_cast<moa4unknown*>(object);
  result = reinterpret_cast<const moa4registrationTable*>(registration->table)
               ->registerXtra(static_cast<moa4registration*>(object), reinterpret_cast<moa4registry*>(&host.registry));
  // Released before the result is checked, so a failed registration doesn't keep the reference.
  registration->table->release(registration);
  if (result != moa4ok) {
    error = "registration failed (" + hexResult(result) + ")";
    return false;
  }
  return true;
}

bool player4xtraCreate(player4xtra& xtra, player4host& host, std::string& error) {
  // A size of 0 still asks for one byte, as calloc may return null for an empty request and that
  // would read as out of memory.
  xtra.instanceData = std::calloc(1, xtra.instanceSize == 0 ? 1 : xtra.instanceSize);
  if (xtra.instanceData == nullptr) {
    error = "out of memory";
    return false;
  }
  player4objectInit(xtra.object, host, xtra.instanceData);
  moa4result result = xtra.create(&xtra.object.object);
  if (result != moa4ok) {
    error = "the extension refused to create an instance (" + hexResult(result) + ")";
    return false;
  }
  // Set before the scripting interface is asked for: if that fails, close still destroys the
  // instance. If create itself refuses, close only frees the block.
  xtra.created = true;
  void* object = nullptr;
  result = xtra.getInterface(&xtra.object.object, &xtra.classID, &moa4iidScripting, &object);
  if (result != moa4ok) {
    error = "the extension has no scripting interface (" + hexResult(result) + ")";
    return false;
  }
  xtra.scripting = static_cast<moa4unknown*>(object);
  return true;
}

moa4result player4xtraCall(player4xtra& xtra, player4host& host, int32_t method,
                           const std::vector<lingoValue>& args, lingoValue& result) {
  result = lingoValue{};
  if (xtra.scripting == nullptr) return moa4noInterface;
  std::vector<moa4value> values;
  values.reserve(args.size());
  // Each argument gets a handle with one reference, given back after the call whatever the answer.
  for (const lingoValue& arg : args) values.push_back(host.newValue(arg));
  moa4callInfo info{};
  info.method = method;
  info.argCount = static_cast<int32_t>(values.size());
  info.args = values.data();
  auto* table = reinterpret_cast<const moa4scriptingTable*>(xtra.scripting->table);
  moa4result answer = table->call(reinterpret_cast<moa4scripting*>(xtra.scripting), &info);
  // A zero first word means no result was set, and result stays void. Otherwise the value is
  // copied out before the release, which may drop its last reference; this happens even when the
  // call failed.
  if (info.result.word[0] != 0) {
    const lingoValue* value = host.resolve(info.result);
    if (value != nullptr) result = *value;
    host.release(info.result);
  }
  for (const moa4value& value : values) host.release(value);
  return answer;
}

// Order matters: the scripting object goes first, then destroy runs while the instance block still
// exists, then the block is freed. Clearing the fields keeps a second close from repeating this.
bool player4xtraClose(player4xtra& xtra, player4host&) {
  if (xtra.scripting != nullptr) xtra.scripting->table->release(xtra.scripting);
  xtra.scripting = nullptr;
  if (xtra.created) xtra.destroy(&xtra.object.object);
  xtra.created = false;
  std::free(xtra.instanceData);
  xtra.instanceData = nullptr;
  if (xtra.module == nullptr) return true;
  // The module stays mapped for the life of the process even when it could
  // go: the engine keeps its state (and a movie's open tables) in the
  // module between instances, as under the authoring host.
  return xtra.canUnloadNow != nullptr && xtra.canUnloadNow() == moa4ok;
}

std::string player4xtraBesideProgram() {
  char directory[4096];
  if (!os4programDirectory(directory, sizeof directory)) return std::string();
  // Joined without a separator, so the directory has to end with one.
  return std::string(directory) + NORVALIS_XTRA_FILE;
}

// Loading an Xtra through its five exports, registering it, creating one
// instance and calling its scripting interface: the host side of the
// extension's life, as the norvalis program and the tests drive it.
#pragma once

#include <string>
#include <vector>

#include "player4host.h"

struct player4xtra {
  void* module = nullptr;  // the loaded library
  moa4getClassFormFn getClassForm = nullptr;
  moa4getClassInfoFn getClassInfo = nullptr;
  moa4getClassObjectFn getClassObject = nullptr;
  moa4getInterfaceFn getInterface = nullptr;
  moa4canUnloadNowFn canUnloadNow = nullptr;

  moa4guid classID{};             // found through the class information
  uint32_t instanceSize = 0;
  moa4createFn create = nullptr;
  moa4destroyFn destroy = nullptr;

  void* instanceData = nullptr;   // the class's instance block
  player4object object{};         // the host's instance object
  bool created = false;
  moa4unknown* scripting = nullptr;  // the scripting interface object
};

// Loads the library at path and finds its five exports. False with a reason
// in error when it cannot be loaded or lacks one.
bool player4xtraLoad(player4xtra& xtra, const std::string& path, std::string& error);

// Finds the class through the class information, gets its class form and
// registers it through the registration interface (host.msgTable then holds
// the method table). False with a reason on failure.
bool player4xtraRegister(player4xtra& xtra, player4host& host, std::string& error);

// Creates one instance and its scripting interface object.
bool player4xtraCreate(player4xtra& xtra, player4host& host, std::string& error);

// Calls method (0 new ... 4 the Norvalis handler) with args: the host
// result of Call, the call's result in result (void when it set none).
moa4result player4xtraCall(player4xtra& xtra, player4host& host, int32_t method,
                           const std::vector<lingoValue>& args, lingoValue& result);

// Releases the scripting object and destroys the instance. True when the
// library then says it can be unloaded; it stays loaded all the same, since
// the engine's state lives in it until the process ends.
bool player4xtraClose(player4xtra& xtra, player4host& host);

// The library's path next to the running program (its directory and
// NORVALIS_XTRA_FILE: "libnorvalis_xtra.so", on Windows "Norvalis.x32"), or "" when the program's path is unknown.
std::string player4xtraBesideProgram();

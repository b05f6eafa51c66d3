// One norvalis session: the host, the extension loaded on first use with
// one instance, and the Lingo runtime wired to both.
#pragma once

#include <string>

#include "lingo4.h"
#include "player4host.h"
#include "player4xtra.h"

struct player4session {
  player4host host;
  player4xtra xtra;
  std::string xtraPath;     // where the extension is loaded from
  bool loaded = false;      // loaded, registered and instantiated
  bool loadFailed = false;
  std::string loadError;
  lingoRuntime runtime;     // wired to this session by player4sessionInit

  player4session() = default;
  player4session(const player4session&) = delete;
  player4session& operator=(const player4session&) = delete;
  ~player4session();
};

// Wires the runtime to the session; output goes to write.
void player4sessionInit(player4session& session, std::function<void(const std::string&)> write);

// Loads, registers and instantiates the extension unless done already.
bool player4sessionLoad(player4session& session, std::string& error);

// One Norvalis(...) call.
bool player4sessionCall(player4session& session, const std::vector<lingoValue>& args, lingoValue& result,
                        std::string& error);

// A norvalis session: lazy loading of the extension and the wiring of the
// Lingo runtime to the host's globals and the extension's Call.
#include "player4session.h"

#include "platform/sys4.h"

// Runs a session whose extension is loaded at the first call, not at set-up. Init hands the Lingo
// runtime closures over the session; a callXtra then passes through the load step, which does its
// work at most once, to the extension's method 4. Tearing down sends method 1 only if loading
// finished, but closes in either case, so a half-done load is cleaned up too.
player4session::~player4session() {
  if (loaded) {
    lingoValue ignored;
    player4xtraCall(xtra, host, 1, {lingoValue{}}, ignored);  // forget
  }
  player4xtraClose(xtra, host);
}

void player4sessionInit(player4session& session, std::function<void(const std::string&)> write) {
  const int64_t start = sys4monotonicMillis();
  // The closures keep this raw pointer, so the session must stay at its address and outlive their
  // use.
  player4session* s = &session;
  session.runtime.getGlobal = [s](const std::string& name) { return s->host.global(name); };
  session.runtime.setGlobal = [s](const std::string& name, lingoValue v) { s->host.setGlobal(name, std::move(v)); };
  session.runtime.callXtra = [s](const std::vector<lingoValue>& args, lingoValue& out, std::string& error) {
    return player4sessionCall(*s, args, out, error);
  };
  session.runtime.write = std::move(write);
  // Counts from set-up: a start of 5000 and a clock of 5250 give 250.
  session.runtime.milliseconds = [start]() { return sys4monotonicMillis() - start; };
  session.runtime.localTime = [](int (&parts)[6]) {
    sys4localTime now{};
    if (!sys4localNow(now)) return false;
    const int values[6] = {now.year, now.month, now.day, now.hour, now.minute, now.second};
    for (int i = 0; i < 6; ++i) parts[i] = values[i];
    return true;
  };
}

bool player4sessionLoad(player4session& session, std::string& error) {
  if (session.loaded) return true;
  // A failure is final: later calls get the stored reason again and the library isn't tried a
  // second time.
  if (session.loadFailed) {
    error = session.loadError;
    return false;
  }
  bool ok = player4xtraLoad(session.xtra, session.xtraPath, error) &&
            player4xtraRegister(session.xtra, session.host, error) &&
            player4xtraCreate(session.xtra, session.host, error);
  if (ok) {
    lingoValue ignored;
    ok = player4xtraCall(session.xtra, session.host, 0, {lingoValue{}}, ignored) == moa4ok;  // new
    if (!ok) error = "the extension refused its new method";
  }
  if (!ok) {
    session.loadFailed = true;
    session.loadError = error;
    return false;
  }
  session.loaded = true;
  return true;
}

bool player4sessionCall(player4session& session, const std::vector<lingoValue>& args, lingoValue& result,
                        std::string& error) {
  if (!player4sessionLoad(session, error)) return false;
  moa4result answer = player4xtraCall(session.xtra, session.host, 4, args, result);
  if (answer != moa4ok) {
    error = "the extension's call failed";
    return false;
  }
  return true;
}

// The peer programs on a build without them (Windows): none can run, so
// the tests that need one skip, as they do on a Linux machine that lacks it.
#include "testkit.h"

namespace testkit {

const char* const peerPython = "";

bool peerDbfAvailable() { return false; }

bool runPeerPython(const std::string&, std::string& output) {
  output = "python3-dbf does not run on this build";
  return false;
}

const std::string& hbpeerPath() {
  static const std::string none;
  return none;
}

int runHbpeer(const std::vector<std::string>&, std::string& out, std::string* err) {
  out.clear();
  if (err != nullptr) *err = "hbpeer does not run on this build";
  return -1;
}

}  // namespace testkit

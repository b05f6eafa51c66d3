// A process rebuilding indexes killed at random moments.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <random>

#include <unistd.h>

#include "index/index4build.h"
#include "index/index4build_testkit.h"
#include "index/index4check.h"

namespace index4test {
namespace {

class KilledBuild : public BuildTest {};

// A process rebuilding the indexes over and over (reindex, pack, a new
// index file) is killed at random moments: the table always opens after,
// its index passes the check and the other program reads it ordered.
TEST_F(KilledBuild, AKillDuringARebuildLeavesAnIndexThatIsSound) {
  table4* t = makeTable("kill.dbf", 30000);
  ASSERT_NE(t, nullptr);
  const tag4info tags[] = {{"NAME", "NAME", nullptr, 0, 0}, {"AGE", "AGE", nullptr, 0, 10}, {nullptr, nullptr, nullptr, 0, 0}};
  ASSERT_NE(index4create(t, nullptr, tags), nullptr);
  ASSERT_EQ(table4close(t), 0);
  const std::string file = path("kill.dbf");
  const std::string other = path("other.cdx");
  std::mt19937 random(20261223);
  for (int trial = 0; trial < 10; trial++) {
    SCOPED_TRACE(trial);
    testkit::Signal started;
    testkit::Child child([&] {
      // The sorter's spill files of the killed process stay in the test's directory.
      setenv("TMPDIR", dir.path().c_str(), 1);
      engine4 e{};
      if (engine4start(&e, engine4version) != 0) return 1;
      e.shareMode = 1;
      e.keepExistingOnCreate = 0;
      table4* u = table4open(&e, file.c_str());
      if (u == nullptr) return 2;
      started.notify();
      for (int round = 0;; round++) {
        int rc = 0;
        if (round % 3 == 0) rc = table4reindex(u);
        if (round % 3 == 1) rc = table4pack(u);
        if (round % 3 == 2) {
          index4* extra = index4create(u, other.c_str(), tags);
          rc = extra != nullptr ? index4close(extra) : e.lastError;
        }
        if (rc != 0) return 3;
      }
    });
    ASSERT_TRUE(started.wait());
    usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(1000, 60000)(random)));
    kill(child.pid(), SIGKILL);
    EXPECT_EQ(child.wait(), -1);
    t = open(file);
    ASSERT_NE(t, nullptr) << engine.lastError;
    EXPECT_EQ(index4checkTable(t), 0) << engine.lastError;
    ASSERT_EQ(table4close(t), 0);
    if (hbpeerUsable()) {
      const std::string info = peer({"info", file});
      EXPECT_EQ(info.find("ordered=0"), std::string::npos) << info;
      EXPECT_NE(info.find("keys=30000 ordered=1"), std::string::npos) << info;
    }
  }
}


}  // namespace
}  // namespace index4test

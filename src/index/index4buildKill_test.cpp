// A process rebuilding indexes killed at random moments.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <chrono>
#include <random>

#include <sys/stat.h>
#include <unistd.h>

#include "index/index4build.h"
#include "index/index4build_testkit.h"
#include "index/index4check.h"

namespace index4test {
namespace {

class KilledBuild : public BuildTest {
 protected:
  static off_t sizeOf(const std::string& file) {
    struct stat s {};
    return stat(file.c_str(), &s) == 0 ? s.st_size : -1;
  }

  // A process rebuilding the indexes of table base over and over (reindex,
  // pack, a new index file), the table opened in shareMode, is killed at
  // random moments: the table always opens after (in the same mode), its
  // index passes the check and the other program reads it ordered.
  void killRebuilds(const std::string& base, int32_t shareMode, unsigned seed, int longestMs) {
    table4* t = makeTable(base + ".dbf", 30000);
    ASSERT_NE(t, nullptr);
    const tag4info tags[] = {{"NAME", "NAME", nullptr, 0, 0}, {"AGE", "AGE", nullptr, 0, 10}, {nullptr, nullptr, nullptr, 0, 0}};
    ASSERT_NE(index4create(t, nullptr, tags), nullptr);
    ASSERT_EQ(table4close(t), 0);
    const std::string file = path(base + ".dbf");
    const std::string other = path(base + "other.cdx");
    const std::string index = path(base + ".cdx");
    const off_t full = sizeOf(index);
    engine.shareMode = shareMode;
    std::mt19937 random(seed);
    for (int trial = 0; trial < 10; trial++) {
      SCOPED_TRACE(trial);
      testkit::Signal started;
      testkit::Child child([&] {
        // The sorter's spill files of the killed process stay in the test's directory.
        setenv("TMPDIR", dir.path().c_str(), 1);
        engine4 e{};
        if (engine4start(&e, engine4version) != 0) return 1;
        e.shareMode = shareMode;
        e.keepExistingOnCreate = 0;
        // Small copy chunks make the shared rebuild's copy in place a large
        // part of every round, so that kills land in it.
        e.copyBufferSize = 1024;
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
          if (rc == 0) rc = table4unlock(u);
          if (rc != 0) return 3;
        }
      });
      ASSERT_TRUE(started.wait());
      if (shareMode == share4shared && trial % 2 == 1) {
        // Aimed at the copy in place: it begins by emptying the index file.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (sizeOf(index) >= full && std::chrono::steady_clock::now() < until) usleep(50);
        usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(0, 3000)(random)));
      } else {
        usleep(static_cast<useconds_t>(std::uniform_int_distribution<int>(1000, longestMs * 1000)(random)));
      }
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
};

TEST_F(KilledBuild, AKillDuringARebuildLeavesAnIndexThatIsSound) { killRebuilds("kill", share4exclusive, 20261223, 60); }

// Shared, a rebuild copies the new content into the index file in place
// (other processes keep their handles): a kill during the copy leaves the
// index marked, and the next open rebuilds it.
TEST_F(KilledBuild, AKillDuringASharedRebuildLeavesAnIndexSoundOrRebuiltAtTheNextOpen) {
  killRebuilds("skill", share4shared, 20261224, 800);
}

}  // namespace
}  // namespace index4test

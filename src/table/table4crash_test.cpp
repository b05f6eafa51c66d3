// Packs, zaps and memo compactions killed (SIGKILL) at random moments in a
// child process. After each kill the table is opened here in every share
// mode (the first open finishes or undoes what was cut short) and dumped by
// the other xBase program: every record and memo is in its old or its new
// state, nothing is doubled or torn, and no journal is left. Some of the
// recoveries are killed as well before the checks.
//
// NORVALIS_KILL_TRIALS (kills per operation, default 6) and
// NORVALIS_KILL_RECORDS (default 8000) make a longer soak;
// NORVALIS_KILL_SEED changes the moments.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine4.h"
#include "kit/testkit.h"
#include "platform/sys4.h"
#include "table/table4.h"

namespace {

int fromEnvironment(const char* name, int fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && std::atoi(text) > 0 ? std::atoi(text) : fallback;
}

// One record as it must read.
struct Row {
  bool deleted;
  int number;
};
using State = std::vector<Row>;

std::string nameOf(int number) {
  std::string name = "R" + std::to_string(number);
  name.resize(12, ' ');
  return name;
}

std::string memoOf(int number) {
  const size_t length = 57 + static_cast<size_t>(number * 37 % 190);
  std::string memo = "memo " + std::to_string(number) + " ";
  for (size_t i = memo.size(); i < length; ++i) memo += static_cast<char>('a' + (number + i) % 26);
  return memo;
}

// The first line where two dumps differ, or empty when they agree.
std::string firstDifference(const std::string& seen, const std::string& expected) {
  if (seen == expected) return std::string();
  size_t at = 0;
  while (at < seen.size() && at < expected.size() && seen[at] == expected[at]) ++at;
  const size_t start = seen.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t from = start == std::string::npos ? 0 : start + 1;
  return "seen \"" + seen.substr(from, seen.find('\n', from) - from) + "\" expected \"" +
         expected.substr(from, expected.find('\n', from) - from) + "\"";
}

// A longer field, so that the table file is large enough for a kill to
// land in the middle of moving its records.
std::string fillOf(int number) { return std::string(200, static_cast<char>('A' + number % 26)); }

// The other program's dump of a table in state.
std::string dumpOf(const State& state) {
  std::string out;
  for (size_t r = 0; r < state.size(); ++r) {
    const Row& row = state[r];
    out += std::to_string(r + 1) + "\t" + (row.deleted ? "*" : " ") + "\t" + nameOf(row.number) + "\t" +
           std::to_string(row.number) + "\t" + memoOf(row.number) + "\t" + fillOf(row.number) + "\n";
  }
  return out;
}

// The table every test starts from, built once: NAME C(12) "R<n>", NUM
// N(8) n, BODY M, FILL C(200); every third record deleted; every memo written twice (the
// first value's block left behind).
struct Original {
  State rows;
  std::string tableBytes, memoBytes;
};

class TableKill : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    original = new Original;
    testkit::TempDir scratch;
    build(scratch.file("kill.dbf"), scratch.file("kill.fpt"), fromEnvironment("NORVALIS_KILL_RECORDS", 8000));
  }
  static void TearDownTestSuite() {
    delete original;
    original = nullptr;
  }
  void SetUp() override {
    ASSERT_FALSE(original->rows.empty());
    records = static_cast<int>(original->rows.size());
    trials = fromEnvironment("NORVALIS_KILL_TRIALS", 6);
    seed = static_cast<unsigned>(fromEnvironment("NORVALIS_KILL_SEED", 11));
    old = original->rows;
    tableBytes = original->tableBytes;
    memoBytes = original->memoBytes;
  }

  static void build(const std::string& table, const std::string& memo, int records) {
    State& old = original->rows;
    engine4 engine{};
    ASSERT_EQ(engine4start(&engine, engine4version), 0);
    engine.shareMode = 1;
    engine.memoBlockSize = 64;
    const field4info fields[] = {{"NAME", 'C', 12, 0}, {"NUM", 'N', 8, 0}, {"BODY", 'M', 10, 0},
                                 {"FILL", 'C', 200, 0}, {nullptr, 0, 0, 0}};
    table4* t = table4create(&engine, table.c_str(), fields, nullptr);
    ASSERT_NE(t, nullptr) << engine.lastError;
    column4* name = table4field(t, "NAME");
    column4* num = table4field(t, "NUM");
    column4* body = table4field(t, "BODY");
    for (int n = 1; n <= records; ++n) {
      ASSERT_EQ(table4appendStart(t, false), 0);
      column4assign(name, nameOf(n).c_str());
      column4assignLong(num, n);
      column4assign(table4field(t, "FILL"), fillOf(n).c_str());
      column4memoAssign(body, ("old " + std::to_string(n)).c_str());
      ASSERT_EQ(n % 3 == 0 ? table4delete(t) : table4recall(t), 0);
      ASSERT_EQ(table4append(t), 0);
      old.push_back({n % 3 == 0, n});
    }
    for (int n = 1; n <= records; ++n) {
      ASSERT_EQ(table4go(t, n), 0);
      column4memoAssign(body, memoOf(n).c_str());
    }
    ASSERT_EQ(table4close(t), 0);
    engine4stop(&engine, true);
    original->tableBytes = testkit::readFile(table);
    original->memoBytes = testkit::readFile(memo);
  }

  static Original* original;

  void restore() {
    testkit::writeFile(table, tableBytes);
    testkit::writeFile(memo, memoBytes);
  }

  // Opens the table in mode and compares it with old and after: the count
  // chooses which; every record must match. Returns 0 (old), 1 (after).
  int check(int mode, const State& after, const char* what) {
    SCOPED_TRACE(testing::Message() << what << ", open in share mode " << mode);
    engine4 engine{};
    EXPECT_EQ(engine4start(&engine, engine4version), 0);
    engine.shareMode = mode;
    table4* t = table4open(&engine, table.c_str());
    EXPECT_NE(t, nullptr) << engine.lastError << " at " << engine.lastErrorLocation;
    if (t == nullptr) {
      engine4stop(&engine, true);
      return -1;
    }
    const int32_t count = table4recCount(t);
    const int which = count == static_cast<int32_t>(old.size()) ? 0 : 1;
    const State& state = which == 0 ? old : after;
    EXPECT_EQ(count, static_cast<int32_t>(state.size())) << "neither the old count nor the new one";
    int wrong = 0;
    for (int32_t r = 1; r <= count && r <= static_cast<int32_t>(state.size()) && wrong < 3; ++r) {
      const Row& row = state[static_cast<size_t>(r - 1)];
      EXPECT_EQ(table4go(t, r), 0);
      const std::string name = column4str(table4field(t, "NAME"));
      const int32_t num = column4long(table4field(t, "NUM"));
      const std::string body = column4memoPtr(table4field(t, "BODY"));
      const std::string fill = column4str(table4field(t, "FILL"));
      if (name != nameOf(row.number) || num != row.number || (table4deleted(t) != 0) != row.deleted ||
          body != memoOf(row.number) || fill != fillOf(row.number)) {
        ADD_FAILURE() << "record " << r << " reads " << name << " " << num << " " << body.substr(0, 20)
                      << ", expected " << nameOf(row.number) << " " << row.number;
        ++wrong;
      }
    }
    EXPECT_EQ(table4close(t), 0);
    engine4stop(&engine, true);
    return which;
  }

  // Runs operation in a child with the table open in mode; killed after
  // delay unless delay is negative. The child's milliseconds.
  double runChild(const std::function<int(table4*)>& operation, int mode, std::chrono::microseconds delay) {
    const auto start = std::chrono::steady_clock::now();
    testkit::Child child([&] {
      engine4 engine{};
      if (engine4start(&engine, engine4version) != 0) return 2;
      engine.shareMode = mode;
      table4* t = table4open(&engine, table.c_str());
      if (t == nullptr) return 3;
      const int rc = operation(t);
      if (rc != 0) return 4;
      return table4close(t) == 0 ? 0 : 5;
    });
    if (delay.count() >= 0) {
      std::this_thread::sleep_for(delay);
      kill(child.pid(), SIGKILL);
      child.wait();
    } else {
      EXPECT_EQ(child.wait(), 0);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  }

  // Kills operation at random moments and checks every outcome.
  void killAtRandom(const std::function<int(table4*)>& operation, const State& after, bool memoChanges) {
    const bool peer = !testkit::hbpeerPath().empty();
    std::string out;
    // The state after a run that is not killed, and how long it takes.
    restore();
    const double full = runChild(operation, 0, std::chrono::microseconds(-1));
    ASSERT_EQ(check(0, after, "not killed"), memoChanges ? 0 : 1);
    const std::string afterMemo = testkit::readFile(memo);
    if (peer) {
      ASSERT_EQ(testkit::runHbpeer({"dump", table}, out), 0);
      EXPECT_EQ(firstDifference(out, dumpOf(after)), "");
    }

    std::mt19937 random(seed);
    // Moments over the run, the first quarter (starting up, reading) less often.
    // The run's length varies with the machine's load; when no kill has
    // landed mid-work after the planned trials, more follow over the whole run.
    std::uniform_real_distribution<double> moment(full / 4, full);
    std::uniform_real_distribution<double> anyMoment(0, full);
    int midWork = 0, undone = 0, done = 0;
    int trial = 0;
    for (; trial < trials || (midWork == 0 && trial < 4 * trials); ++trial) {
      const double at = trial < trials ? moment(random) : anyMoment(random);
      SCOPED_TRACE(testing::Message() << "trial " << trial << ": killed at " << at << " of " << full << " ms");
      restore();
      runChild(operation, trial % 2, std::chrono::microseconds(static_cast<int64_t>(at * 1000)));
      if (sys4exists(journal.c_str())) {
        ++midWork;
        // Every other time the recovery itself is killed too.
        if (trial % 2 == 1) {
          const double again = moment(random) / 4;
          runChild([](table4*) { return 0; }, trial % 3 == 0 ? 1 : 0,
                   std::chrono::microseconds(static_cast<int64_t>(again * 1000)));
        }
      }
      // The other program opens what the kill left, before any recovery.
      if (peer && !memoChanges) {
        EXPECT_EQ(testkit::runHbpeer({"dump", table}, out), 0);
      }
      const int first = trial % 3;
      const int which = check(first, after, "first open");
      EXPECT_FALSE(sys4exists(journal.c_str()));
      for (int mode = 0; mode < 3; ++mode) {
        if (mode != first) {
          EXPECT_EQ(check(mode, after, "later open"), which);
        }
      }
      const std::string memoNow = testkit::readFile(memo);
      if (memoChanges) {
        EXPECT_TRUE(memoNow == memoBytes || memoNow.size() == afterMemo.size()) << memoNow.size();
        (memoNow == memoBytes ? undone : done)++;
      } else {
        EXPECT_EQ(memoNow, memoBytes);
        (which == 0 ? undone : done)++;
      }
      if (peer) {
        EXPECT_EQ(testkit::runHbpeer({"dump", table}, out), 0);
        EXPECT_EQ(firstDifference(out, dumpOf(which == 0 ? old : after)), "") << "the other program's dump";
      }
    }
    std::printf("%d kills: %d mid-work, %d undone, %d done (%.0f ms a run)\n", trial, midWork, undone, done, full);
    EXPECT_GT(midWork, 0);
  }

  testkit::TempDir dir;
  std::string table = dir.file("kill.dbf");
  std::string memo = dir.file("kill.fpt");
  std::string journal = dir.file("kill.dbf.rcv");
  int records = 0, trials = 0;
  unsigned seed = 0;
  State old;
  std::string tableBytes, memoBytes;
};

Original* TableKill::original = nullptr;

TEST_F(TableKill, Pack) {
  State after;
  for (const Row& row : old)
    if (!row.deleted) after.push_back(row);
  killAtRandom([](table4* t) { return table4pack(t); }, after, false);
}

TEST_F(TableKill, Zap) {
  const int first = 5, last = records / 2;
  State after(old.begin(), old.begin() + first - 1);
  after.insert(after.end(), old.begin() + last, old.end());
  killAtRandom([=](table4* t) { return table4zap(t, first, last); }, after, false);
}

TEST_F(TableKill, MemoCompaction) {
  killAtRandom([](table4* t) { return table4memoCompact(t); }, old, true);
}

}  // namespace

// Sharing between real processes on the build's own system (Linux, or
// Windows under Wine): share modes refusing and admitting opens, table
// record, append and file locks conflicting, a lock wait granted once the
// other process lets go, and several processes appending at once. The
// other side is nv_peer, a separate program.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "file/file4.h"
#include "platform/sys4.h"
#include "kit/testkit.h"
#include "peer4memo.h"
#include "table/table4_testkit.h"

namespace {

using table4test::TableTest;

// The answer a peer left at path (never empty once written); "" when none
// came in time. A file that has just appeared may not be readable yet on
// Windows, so it is read until it gives its text.
std::string answerAt(const std::string& path, const std::string& unlike = "") {
  for (int waited = 0; waited < 20000; waited += 5) {
    const std::string text = testkit::fileExists(path) ? testkit::readFile(path) : "";
    if (!text.empty() && text != unlike) return text;
    sys4sleepMillis(5);
  }
  return "";
}

class Processes : public TableTest {
 protected:
  void SetUp() override {
    TableTest::SetUp();
    engine.lockRetryCount = 1;
    engine.openFailureIsError = 0;
    table4* t = create("shared.dbf", {{"writer", 'N', 4, 0}, {"seq", 'N', 6, 0}});
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 3; i++) ASSERT_EQ(table4appendBlank(t), 0);
    table4close(t);
  }

  // Starts nv_peer with the arguments and waits for its first result.
  std::unique_ptr<testkit::Process> peer(const std::vector<std::string>& args, const std::string& result,
                                         const std::string& expected) {
    auto p = std::make_unique<testkit::Process>(testkit::besideProgram(NORVALIS_PEER_FILE), args);
    EXPECT_TRUE(p->started());
    EXPECT_EQ(answerAt(result), expected) << "nv_peer " << args[0] << " " << args[2];
    return p;
  }

  // Lets a holding peer go and waits for its end.
  void release(testkit::Process& p, const std::string& stop) {
    testkit::writeFile(stop, "");
    EXPECT_EQ(p.wait(), 0);
  }

  std::string table() const { return path("shared.dbf"); }
};

TEST_F(Processes, ShareModesRefuseAndAdmitOpensFromAnotherProcess) {
  // For the holder's mode: what a second process gets opening for writing
  // in modes 0, 1, 2, then for reading only in modes 0 and 2 (0 admitted,
  // 70 refused).
  struct Case {
    int holder;
    int write[3];
    int read[2];
  } cases[] = {
      {0, {0, 70, 70}, {0, 70}},
      {1, {70, 70, 70}, {70, 70}},
      {2, {70, 70, 70}, {0, 70}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("holder mode " + std::to_string(c.holder));
    const std::string result = path("open" + std::to_string(c.holder)), stop = result + ".stop";
    auto holder = peer({"open", table(), std::to_string(c.holder), result, stop}, result, "0");
    for (int readOnly = 0; readOnly <= 1; readOnly++) {
      for (int mode = 0; mode <= 2; mode++) {
        if (readOnly == 1 && mode == 1) continue;
        engine.shareMode = mode;
        engine.openReadOnly = readOnly;
        file4 file;
        const int expected = readOnly == 0 ? c.write[mode] : c.read[mode / 2];
        EXPECT_EQ(file4openPath(&file, &engine, table().c_str(), false), expected)
            << "mode " << mode << (readOnly ? " read-only" : " for writing");
        file4release(&file);
        engine4errorSet(engine, 0);
      }
    }
    engine.shareMode = 0;
    engine.openReadOnly = 0;
    release(*holder, stop);
  }
  // Once the holder is gone an exclusive open is granted.
  engine.shareMode = 1;
  file4 file;
  EXPECT_EQ(file4openPath(&file, &engine, table().c_str(), false), 0);
  file4release(&file);
}

int lockMine(table4* t, const std::string& what) {
  if (what == "file") return table4lockFile(t);
  if (what == "append") return table4lockAppend(t);
  return table4lockRecord(t, std::stoi(what.substr(7)));
}

TEST_F(Processes, RecordAppendAndFileLocksConflictBetweenProcesses) {
  // What the other process holds, and what this one then gets (50: held by
  // another user).
  const std::map<std::string, std::map<std::string, int>> cases = {
      {"record:2", {{"record:2", 50}, {"record:3", 0}, {"append", 0}, {"file", 50}}},
      {"append", {{"append", 50}, {"record:1", 0}, {"file", 50}}},
      {"file", {{"record:1", 50}, {"record:3", 50}, {"append", 50}, {"file", 50}}},
  };
  table4* t = table4open(&engine, table().c_str());
  ASSERT_NE(t, nullptr);
  int n = 0;
  for (const auto& [held, mine] : cases) {
    SCOPED_TRACE("the other process holds " + held);
    const std::string result = path("lock" + std::to_string(n++)), stop = result + ".stop";
    auto holder = peer({"lock", table(), held, result, stop}, result, "0");
    for (const auto& [what, expected] : mine) {
      EXPECT_EQ(lockMine(t, what), expected) << what;
      EXPECT_EQ(table4unlock(t), 0);
    }
    release(*holder, stop);
    // Released with the other process: every one of them is granted now.
    for (const auto& [what, expected] : mine) {
      EXPECT_EQ(lockMine(t, what), 0) << what << " after release";
      EXPECT_EQ(table4unlock(t), 0);
    }
  }
  // And the other way round: what this process holds, the other is refused.
  ASSERT_EQ(table4lockRecord(t, 2), 0);
  const std::string result = path("refused"), stop = result + ".stop";
  auto other = peer({"lock", table(), "record:2", result, stop}, result, "50");
  EXPECT_EQ(other->wait(), 0);
  table4close(t);
}

TEST_F(Processes, ALockWaitIsGrantedOnceTheOtherProcessLetsGo) {
  const std::string held = path("held"), heldStop = held + ".stop";
  auto holder = peer({"lock", table(), "file", held, heldStop}, held, "0");
  const std::string waited = path("waited"), waitedStop = waited + ".stop";
  auto waiter = peer({"wait-lock", table(), "record:1", waited, waitedStop}, waited, "waiting");
  // Still waiting while the file lock is held.
  EXPECT_EQ(waiter->wait(300), -2);
  EXPECT_EQ(answerAt(waited), "waiting");
  release(*holder, heldStop);
  EXPECT_EQ(answerAt(waited, "waiting"), "0");
  release(*waiter, waitedStop);
}

TEST_F(Processes, AppendsFromSeveralProcessesLoseNothing) {
  constexpr int writers = 4;
  constexpr int each = 100;
  const std::string go = path("go");
  std::vector<std::unique_ptr<testkit::Process>> appenders;
  for (int w = 1; w <= writers; w++)
    appenders.push_back(std::make_unique<testkit::Process>(
        testkit::besideProgram(NORVALIS_PEER_FILE),
        std::vector<std::string>{"append", table(), std::to_string(w), std::to_string(each), go}));
  testkit::writeFile(go, "");
  for (auto& a : appenders) EXPECT_EQ(a->wait(), 0);

  table4* t = table4open(&engine, table().c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4recCount(t), 3 + writers * each);
  std::map<int, std::vector<int>> seen;
  for (int32_t r = 4; r <= table4recCount(t); r++) {
    ASSERT_EQ(table4go(t, r), 0);
    seen[column4long(table4field(t, "WRITER"))].push_back(column4long(table4field(t, "SEQ")));
  }
  ASSERT_EQ(seen.size(), static_cast<size_t>(writers));
  for (const auto& [writer, seqs] : seen) {
    ASSERT_EQ(seqs.size(), static_cast<size_t>(each)) << "writer " << writer;
    // Each writer's records arrive in its own order.
    for (int k = 0; k < each; k++) EXPECT_EQ(seqs[k], k + 1) << "writer " << writer;
  }
  table4close(t);
}

TEST_F(Processes, MemosWrittenByAppendersInSeveralProcessesAreAllKept) {
  constexpr int writers = 3;
  constexpr int each = 60;
  table4* notes = create("notes.dbf", {{"writer", 'N', 4, 0}, {"seq", 'N', 6, 0}, {"note", 'M', 10, 0}});
  ASSERT_NE(notes, nullptr);
  table4close(notes);
  const std::string file = path("notes.dbf"), go = path("go-notes");
  std::vector<std::unique_ptr<testkit::Process>> appenders;
  for (int w = 1; w <= writers; w++)
    appenders.push_back(std::make_unique<testkit::Process>(
        testkit::besideProgram(NORVALIS_PEER_FILE),
        std::vector<std::string>{"append", file, std::to_string(w), std::to_string(each), go}));
  testkit::writeFile(go, "");
  for (auto& a : appenders) EXPECT_EQ(a->wait(), 0);

  table4* t = table4open(&engine, file.c_str());
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(table4recCount(t), writers * each);
  std::map<int, int> last;
  for (int32_t r = 1; r <= table4recCount(t); r++) {
    ASSERT_EQ(table4go(t, r), 0);
    const int writer = column4long(table4field(t, "WRITER"));
    const int seq = column4long(table4field(t, "SEQ"));
    EXPECT_EQ(seq, last[writer] + 1) << "record " << r;
    last[writer] = seq;
    column4* note = table4field(t, "NOTE");
    EXPECT_EQ(std::string(column4memoPtr(note), column4memoLen(note)), peer4memoText(writer, seq)) << "record " << r;
  }
  for (int w = 1; w <= writers; w++) EXPECT_EQ(last[w], each);
  table4close(t);
}

}  // namespace

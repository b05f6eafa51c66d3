// Sharing tables with the other xBase program (hbpeer) at the same time:
// appends of both programs with and without memos, record and file locks
// across both record-lock layouts in both directions, and appenders killed
// at random moments. hbpeer is a real process here; the tests skip when it
// cannot run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/sys4.h"
#include "support/service4.h"
#include "table/table4_testkit.h"

using table4test::openInChild;
using table4test::TableTest;

namespace {

#define NEED_HBPEER()                                                       \
  do {                                                                      \
    if (testkit::hbpeerPath().empty()) GTEST_SKIP() << "hbpeer cannot run here"; \
  } while (false)

// One record of `hbpeer dump`: its deletion mark and its field values.
struct dumped {
  bool deleted = false;
  std::vector<std::string> values;
};

// The records hbpeer reads, in record order; false when it fails.
bool hbpeerDump(const std::string& table, std::vector<dumped>& records, std::string* err = nullptr) {
  std::string out;
  if (testkit::runHbpeer({"dump", table}, out, err) != 0) return false;
  records.clear();
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      const size_t tab = line.find('\t', start);
      parts.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    if (parts.size() < 2 || std::stoi(parts[0]) != static_cast<int>(records.size()) + 1) return false;
    dumped d;
    d.deleted = parts[1] == "*";
    d.values.assign(parts.begin() + 2, parts.end());
    records.push_back(d);
  }
  return true;
}

// The same records as this engine reads them (values as hbpeer writes them:
// numbers trimmed, blank ones 0, texts as stored), opened in shareMode.
bool engineDump(engine4& engine, const std::string& table, int shareMode, std::vector<dumped>& records,
                int32_t* count) {
  const int32_t mode = engine.shareMode;
  engine.shareMode = shareMode;
  table4* t = table4open(&engine, table.c_str());
  engine.shareMode = mode;
  if (t == nullptr) return false;
  records.clear();
  *count = table4recCount(t);
  int rc;
  for (rc = table4top(t); rc == 0; rc = table4skip(t, 1)) {
    dumped d;
    d.deleted = table4deleted(t) != 0;
    for (int j = 1; j <= table4fieldCount(t); j++) {
      column4* field = table4fieldByNumber(t, j);
      std::string value;
      if (column4type(field) == 'M') {
        value.assign(column4memoPtr(field), column4memoLen(field));
      } else {
        value = column4str(field);
        if (column4type(field) == 'N') {
          const size_t first = value.find_first_not_of(' ');
          value = first == std::string::npos ? std::string("0") : value.substr(first);  // Str() of blanks
        }
      }
      d.values.push_back(value);
    }
    records.push_back(d);
  }
  const bool done = rc == r4eof || (rc == r4eof + 0 && records.empty());
  return table4close(t) == 0 && (done || rc == 3);
}

// hbpeer run in the background as a process of its own (its pid is
// hbpeer's); its exit status on wait().
class Peer {
 public:
  explicit Peer(const std::vector<std::string>& args)
      : child_([args] {
          std::vector<std::string> words{testkit::hbpeerPath()};
          words.insert(words.end(), args.begin(), args.end());
          std::vector<char*> argv;
          for (auto& w : words) argv.push_back(w.data());
          argv.push_back(nullptr);
          const int quiet = open("/dev/null", O_WRONLY);
          if (quiet >= 0) {
            dup2(quiet, 1);
            dup2(quiet, 2);
          }
          execv(words[0].c_str(), argv.data());
          return 100;
        }) {}
  int wait() { return child_.wait(); }
  int pid() const { return child_.pid(); }

 private:
  testkit::Child child_;
};

// The memo text writer who writes for its append seq: long enough to take
// several blocks of either program's block size.
std::string memoText(const std::string& who, const std::string& seq) {
  return "m-" + who + "-" + seq + "-" + std::string(700, 'x') + "-end";
}

class TablePeer : public TableTest {
 protected:
  std::string file() { return path("shared.dbf"); }
  void createShared(bool withMemo) {
    std::vector<field4info> fields = {{"who", 'N', 8, 0}, {"seq", 'N', 6, 0}};
    if (withMemo) fields.push_back({"note", 'M', 10, 0});
    table4* t = create("shared", fields);
    ASSERT_NE(t, nullptr);
    table4close(t);
  }
};

// Two hbpeer processes and two of ours append 200 records each at once.
// Every record is there once and holds its own values and memo, the header
// counts them all, and both programs read the same.
class TablePeerAppend : public TablePeer, public ::testing::WithParamInterface<bool> {};

TEST_P(TablePeerAppend, BothProgramsAppendingKeepEveryRecord) {
  NEED_HBPEER();
  const bool withMemo = GetParam();
  createShared(withMemo);
  constexpr int each = 200;
  const std::string table = file();
  testkit::Signal go1, go2;
  auto ours = [&](testkit::Signal* go) {
    return [go, table, withMemo] {
      static engine4 engine;
      table4* t = openInChild(engine, table);
      if (t == nullptr || !go->wait()) return 10;
      const std::string who = std::to_string(getpid());
      for (int k = 1; k <= each; k++) {
        int rc = table4appendStart(t, false);
        if (rc == 0) rc = column4assignLong(table4field(t, "WHO"), getpid());
        if (rc == 0) rc = column4assignLong(table4field(t, "SEQ"), k);
        if (rc == 0 && withMemo) rc = column4memoAssign(table4field(t, "NOTE"), memoText(who, std::to_string(k)).c_str());
        if (rc == 0) rc = table4append(t);
        if (rc != 0) return 11;
      }
      return table4close(t) == 0 ? 0 : 12;
    };
  };
  testkit::Child a(ours(&go1)), b(ours(&go2));
  std::vector<std::string> args = {"append", table, std::to_string(each), "WHO={pid}", "SEQ={i}"};
  if (withMemo) args.push_back("NOTE=" + memoText("{pid}", "{i}"));
  Peer p(args), q(args);
  go1.notify();
  go2.notify();
  EXPECT_EQ(a.wait(), 0);
  EXPECT_EQ(b.wait(), 0);
  EXPECT_EQ(p.wait(), 0);
  EXPECT_EQ(q.wait(), 0);

  std::vector<dumped> peerView;
  std::string err;
  ASSERT_TRUE(hbpeerDump(table, peerView, &err)) << err;
  EXPECT_EQ(peerView.size(), 4u * each);
  std::map<std::string, std::set<int>> seen;
  int wrong = 0;
  std::string first;
  for (size_t i = 0; i < peerView.size(); i++) {
    const dumped& d = peerView[i];
    ASSERT_EQ(d.values.size(), withMemo ? 3u : 2u);
    const bool own = !d.deleted && (!withMemo || d.values[2] == memoText(d.values[0], d.values[1]));
    const bool once = seen[d.values[0]].insert(std::stoi(d.values[1])).second;
    if ((!own || !once) && wrong++ == 0)
      first = "record " + std::to_string(i + 1) + ": " + d.values[0] + " " + d.values[1] +
              (withMemo ? " " + d.values[2].substr(0, 30) : std::string());
  }
  EXPECT_EQ(wrong, 0) << first << " (ours: " << a.pid() << ", " << b.pid() << ")";
  const std::set<std::string> writers = {std::to_string(a.pid()), std::to_string(b.pid())};
  EXPECT_EQ(seen.size(), 4u);
  for (const auto& [who, seqs] : seen) {
    EXPECT_EQ(seqs.size(), static_cast<size_t>(each)) << who;
    if (!seqs.empty()) {
      EXPECT_EQ(*seqs.begin(), 1) << who;
      EXPECT_EQ(*seqs.rbegin(), each) << who;
    }
  }
  for (const std::string& w : writers) EXPECT_EQ(seen.count(w), 1u) << w;

  std::vector<dumped> ownView;
  int32_t count = 0;
  ASSERT_TRUE(engineDump(engine, table, 1, ownView, &count));
  EXPECT_EQ(count, 4 * each);
  ASSERT_EQ(ownView.size(), peerView.size());
  for (size_t i = 0; i < ownView.size(); i++) {
    EXPECT_EQ(ownView[i].values, peerView[i].values) << "record " << i + 1;
    EXPECT_EQ(ownView[i].deleted, peerView[i].deleted) << "record " << i + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Memos, TablePeerAppend, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "WithMemos" : "WithoutMemos";
                         });

// The outcome of `hbpeer trylock TABLE WHAT`: "locked=0" or "locked=1".
std::string peerTrylock(const std::string& table, const std::string& what) {
  std::string out;
  testkit::runHbpeer({"trylock", table, what}, out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Tries lock() every 10 ms while hbpeer runs; true once it was refused
// with 50 (hbpeer's lock is seen), false when hbpeer ended first.
template <typename Lock>
bool refusedWhilePeerHolds(Peer& peer, table4* t, Lock lock) {
  const int64_t give = sys4monotonicMillis() + 5000;
  while (sys4monotonicMillis() < give) {
    const int rc = lock();
    if (rc == r4locked) return true;
    if (rc != 0) return false;
    table4unlock(t);
    if (kill(peer.pid(), 0) != 0) return false;
    sys4sleepMillis(10);
  }
  return false;
}

// Record layouts chosen by the header here and by the index file's
// presence in the other program: locks refuse each other both ways, in
// every combination, for record locks and file locks alike.
TEST_F(TablePeer, RecordAndFileLocksRefuseEachOtherInEveryLayout) {
  NEED_HBPEER();
  struct Case {
    const char* what;
    bool vfp;        // version 0x30: this engine's indexed layout
    bool indexFile;  // a production index file: the other program's indexed layout
    bool flag;       // the header's production-index flag kept
  } cases[] = {
      {"classic, no index file", false, false, false},
      {"classic, index file and flag", false, true, true},
      {"format 30, no index file", true, false, false},
      {"classic, index file without the flag", false, true, false},
  };
  engine.openProductionIndex = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = path(std::string("locks") + (c.vfp ? "v" : "c") + (c.indexFile ? "i" : "") +
                                  (c.flag ? "f" : "") + ".dbf");
    std::string out;
    std::vector<std::string> create = {"create", name, "WHO,N,8,0;SEQ,N,6,0"};
    if (c.vfp) create.push_back("vfp");
    ASSERT_EQ(testkit::runHbpeer(create, out), 0) << out;
    ASSERT_EQ(testkit::runHbpeer({"append", name, "3", "WHO=1", "SEQ={i}"}, out), 0) << out;
    if (c.indexFile) {
      ASSERT_EQ(testkit::runHbpeer({"index", name, "TSEQ", "SEQ"}, out), 0) << out;
    }
    if (!c.flag) {
      std::string bytes = testkit::readFile(name);
      bytes[28] = 0;
      testkit::writeFile(name, bytes);
    }
    table4* t = table4open(&engine, name.c_str());
    ASSERT_NE(t, nullptr) << engine.lastError;

    // Ours held: the other program's record and file locks are refused.
    ASSERT_EQ(table4lockRecord(t, 2), 0);
    EXPECT_EQ(peerTrylock(name, "2"), "locked=0");
    EXPECT_EQ(peerTrylock(name, "file"), "locked=0");
    EXPECT_EQ(peerTrylock(name, "3"), "locked=1");
    ASSERT_EQ(table4unlock(t), 0);
    EXPECT_EQ(peerTrylock(name, "2"), "locked=1");
    ASSERT_EQ(table4lockFile(t), 0);
    EXPECT_EQ(peerTrylock(name, "1"), "locked=0");
    ASSERT_EQ(table4unlock(t), 0);

    // Theirs held: ours are refused.
    engine.lockRetryCount = 1;
    {
      Peer holder({"lock", name, "2", "0.6"});
      EXPECT_TRUE(refusedWhilePeerHolds(holder, t, [&] { return table4lockRecord(t, 2); }));
      EXPECT_EQ(holder.wait(), 0);
    }
    {
      Peer holder({"lock", name, "2", "0.6"});
      EXPECT_TRUE(refusedWhilePeerHolds(holder, t, [&] { return table4lockFile(t); }));
      EXPECT_EQ(holder.wait(), 0);
    }
    {
      Peer holder({"lock", name, "file", "0.6"});
      EXPECT_TRUE(refusedWhilePeerHolds(holder, t, [&] { return table4lockRecord(t, 2); }));
      EXPECT_EQ(holder.wait(), 0);
    }
    EXPECT_EQ(table4lockRecord(t, 2), 0);
    engine.lockRetryCount = -1;
    ASSERT_EQ(table4close(t), 0);
  }
}

// Appenders of both programs killed at random moments: after every kill the
// table opens here in every share mode with the header's count, every
// record is whole (ours with its own memo; the other program's cut short
// may stay blank), and the other program reads the same records.
TEST_F(TablePeer, AppendersKilledAtRandomMomentsLeaveATableEveryoneOpens) {
  NEED_HBPEER();
  createShared(true);
  const std::string table = file();
  table4test::appendRaw(table, 1000);
  std::mt19937 random(20261223);
  constexpr int rounds = 12;
  int blankOfPeer = 0;
  for (int round = 0; round < rounds; round++) {
    SCOPED_TRACE("round " + std::to_string(round));
    const int delay = std::uniform_int_distribution<int>(5, 80)(random);
    if (round % 2 == 0) {
      testkit::Signal started;
      testkit::Child ours([&] {
        static engine4 own;
        table4* t = openInChild(own, table);
        if (t == nullptr) return 10;
        const std::string who = std::to_string(getpid());
        for (int k = 1;; k++) {
          int rc = table4appendStart(t, false);
          if (rc == 0) rc = column4assignLong(table4field(t, "WHO"), getpid());
          if (rc == 0) rc = column4assignLong(table4field(t, "SEQ"), k);
          if (rc == 0) rc = column4memoAssign(table4field(t, "NOTE"), memoText(who, std::to_string(k)).c_str());
          if (rc == 0) rc = table4append(t);
          if (rc != 0) return 11;
          if (k == 1) started.notify();
        }
      });
      ASSERT_TRUE(started.wait());
      sys4sleepMillis(delay);
      kill(ours.pid(), SIGKILL);
      EXPECT_EQ(ours.wait(), -1);
    } else {
      Peer peer({"append", table, "1000000", "WHO={pid}", "SEQ={i}", "NOTE=" + memoText("{pid}", "{i}")});
      sys4sleepMillis(delay + 20);
      kill(peer.pid(), SIGKILL);
      EXPECT_EQ(peer.wait(), -1);
    }
    std::vector<dumped> peerView;
    std::string err;
    ASSERT_TRUE(hbpeerDump(table, peerView, &err)) << err;
    for (const int mode : {0, 1, 2}) {
      SCOPED_TRACE("share mode " + std::to_string(mode));
      std::vector<dumped> ownView;
      int32_t count = 0;
      ASSERT_TRUE(engineDump(engine, table, mode, ownView, &count)) << engine.lastError;
      EXPECT_EQ(static_cast<size_t>(count), ownView.size());
      const std::string bytes = testkit::readFile(table);
      EXPECT_EQ(count, static_cast<int32_t>(byte4le32(bytes.data() + 4)));
      // The other program counts the records by the file's length: an
      // append cut short after its record was written is one record more
      // there until the next append writes over it.
      const size_t inFile = (bytes.size() - byte4le16(bytes.data() + 8)) / byte4le16(bytes.data() + 10);
      EXPECT_TRUE(inFile == ownView.size() || inFile == ownView.size() + 1) << inFile;
      ASSERT_EQ(peerView.size(), inFile);
      int broken = 0;
      std::string first;
      for (size_t i = 1000; i < ownView.size(); i++) {
        const dumped& d = ownView[i];
        const bool blank = d.values[0] == "0" && d.values[1] == "0" && d.values[2].empty();
        if (blank && mode == 0) blankOfPeer++;
        const bool whole = blank || d.values[2] == memoText(d.values[0], d.values[1]);
        if (whole && d.values == peerView[i].values) continue;
        if (broken++ == 0) first = "record " + std::to_string(i + 1) + ": " + d.values[0] + " " + d.values[1];
      }
      EXPECT_EQ(broken, 0) << first;
    }
  }
  // Appending goes on from the count the header keeps.
  table4* t = table4open(&engine, table.c_str());
  ASSERT_NE(t, nullptr);
  const int32_t before = table4recCount(t);
  ASSERT_EQ(table4appendBlank(t), 0);
  EXPECT_EQ(table4recNo(t), before + 1);
  ASSERT_EQ(table4close(t), 0);
  std::vector<dumped> peerView;
  ASSERT_TRUE(hbpeerDump(table, peerView));
  EXPECT_EQ(peerView.size(), static_cast<size_t>(before + 1));
  RecordProperty("blank_records_of_the_other_program", blankOfPeer);
}

// Several of our processes rewriting memos of their own records at once,
// each rewrite longer than the last so that it takes new blocks: every memo
// stays its own. A process rounding the memo file up to a whole block must
// never cut off blocks another process wrote beyond it meanwhile.
TEST_F(TablePeer, MemosRewrittenByManyProcessesAtOnceAreEachTheirOwn) {
  createShared(true);
  const std::string table = file();
  constexpr int writers = 12;
  constexpr int each = 20;
  constexpr int rounds = 6;
  {
    table4* t = table4open(&engine, table.c_str());
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < writers * each; i++) ASSERT_EQ(table4appendBlank(t), 0);
    ASSERT_EQ(table4close(t), 0);
  }
  auto text = [](int record, int round) { return memoText(std::to_string(record), std::string(round * 20000, 'y')); };
  testkit::Signal go[writers];
  std::vector<std::unique_ptr<testkit::Child>> children;
  for (int w = 0; w < writers; w++) {
    testkit::Signal* start = &go[w];
    children.push_back(std::make_unique<testkit::Child>([start, table, w, text] {
      static engine4 own;
      table4* t = openInChild(own, table);
      if (t == nullptr || !start->wait()) return 10;
      for (int round = 1; round <= rounds; round++) {
        for (int r = w * each + 1; r <= (w + 1) * each; r++) {
          int rc = table4go(t, r);
          if (rc == 0) rc = table4lockRecord(t, r);
          if (rc == 0) rc = column4memoAssign(table4field(t, "NOTE"), text(r, round).c_str());
          if (rc == 0) rc = table4flushRecord(t, true);
          if (rc != 0) return 11;
        }
      }
      return table4close(t) == 0 ? 0 : 12;
    }));
  }
  for (auto& g : go) g.notify();
  for (auto& c : children) EXPECT_EQ(c->wait(), 0);
  std::vector<dumped> records;
  int32_t count = 0;
  ASSERT_TRUE(engineDump(engine, table, 1, records, &count));
  ASSERT_EQ(count, writers * each);
  int lost = 0;
  for (int r = 1; r <= count; r++)
    if (records[r - 1].values[2] != text(r, rounds)) lost++;
  EXPECT_EQ(lost, 0);
}

}  // namespace

// Full disks and short writes through the commands: each sequence of
// writing commands runs in a child process whose files may not grow beyond
// a limit (the size-limit signal ignored, so writes beyond it fail), for a
// sweep of limits from a few bytes to beyond what the sequence needs. A
// command whose data did not reach the file must answer an error, never
// "0"; afterwards the table opens, every record reads, and every record
// that a command answered as written (and, with exclusive write-behind, a
// later flush or close answered too) holds what that command wrote.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "commands/commandState.h"
#include "commands/tableCommandTesting.h"
#include "kit/testkit.h"

namespace {

using commandTesting::run;
using commandTesting::runArgs;
using args4 = std::vector<std::string>;

// One command of a sequence and what it stores when answered "0": record
// (0 none) holds the fields' texts given as "NAME=value" lines, or, for
// whole, the table equals what the same sequence leaves without a limit.
struct diskStep {
  args4 args;
  int32_t record = 0;
  std::vector<std::string> fields = {};
  bool whole = false;
  bool consistent = false;  // a check of the indexes: "0" when every step before answered "0"
};

struct diskCase {
  const char* name;
  const char* table;            // the table the sequence writes
  bool exclusive;               // opened exclusively: appends are held back until a flush or close
  std::vector<diskStep> steps;  // the first opens the table
};

// Answers that store the step's data: "0", or a table ID for opens and creates.
bool stored(const diskStep& step, const std::string& answer) {
  if (step.args[0] == "3" || step.args[0] == "33" || step.args[0] == "31") return !answer.empty() && answer[0] != '-';
  return answer == "0";
}

// Commands after which every write before them has reached the file.
bool flushes(const diskStep& step) { return step.args[0] == "73" || step.args[0] == "4"; }

class FullDisk : public tableCommandTesting::notesFixture {
 protected:
  void SetUp() override {
    tableCommandTesting::notesFixture::SetUp();
    makeNotes(2, 4);
    addIndexed();
  }

  // Runs the steps in this process (limit 0) or in a child whose files may
  // not grow beyond limit bytes: the answers.
  std::vector<std::string> runSteps(const diskCase& c, rlim_t limit) {
    int channel[2];
    EXPECT_EQ(pipe(channel), 0);
    testkit::Child child([&] {
      close(channel[0]);
      signal(SIGXFSZ, SIG_IGN);
      if (limit > 0) {
        const rlimit l{limit, limit};
        if (setrlimit(RLIMIT_FSIZE, &l) != 0) return 10;
      }
      run({"70", c.exclusive ? "X" : "RW"});
      std::string answers;
      for (const diskStep& step : c.steps) answers += runArgs(step.args) + '\n';
      if (write(channel[1], answers.data(), answers.size()) != static_cast<ssize_t>(answers.size())) return 11;
      close(channel[1]);
      run({"2"});
      return 0;
    });
    close(channel[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = read(channel[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    close(channel[0]);
    EXPECT_EQ(child.wait(), 0);
    std::vector<std::string> answers;
    for (size_t from = 0, end; (end = text.find('\n', from)) != std::string::npos; from = end + 1)
      answers.push_back(text.substr(from, end - from));
    EXPECT_EQ(answers.size(), c.steps.size());
    answers.resize(c.steps.size());
    return answers;
  }

  // The largest size a file of table (its memo and index files, and an
  // index the sequence creates, included) has.
  rlim_t largestFile(const std::string& table) {
    rlim_t largest = 0;
    for (const std::string& name : {table + ".dbf", table + ".fpt", table + ".cdx", std::string("byname.cdx")})
      if (testkit::fileExists(path(name)))
        largest = std::max<rlim_t>(largest, testkit::readFile(path(name)).size());
    return largest;
  }

  static bool indexed(const diskCase& c) {
    return std::string(c.table) == "small" ||
           std::any_of(c.steps.begin(), c.steps.end(), [](const diskStep& s) { return s.args[0] == "31"; });
  }

  // Reopens the table (and the index the sequence created, when its create
  // answered as done; a failed create leaves its file as it got) with no
  // limit: the check answers "0".
  void expectSoundIndexes(const diskCase& c, const std::vector<std::string>& answers) {
    run({"6"});
    run({"70", "RW"});
    const std::string id = run({"3", path(c.table)});
    ASSERT_FALSE(id.empty() || id[0] == '-') << id;
    bool created = false;
    for (size_t i = 0; i < c.steps.size(); i++) created = created || (c.steps[i].args[0] == "31" && stored(c.steps[i], answers[i]));
    if (created) {
      const std::string index = run({"7", path("byname")});
      EXPECT_FALSE(index.empty() || index[0] == '-') << "byname opens: " << index;
    }
    EXPECT_EQ(run({"34", id}), "0") << "the check of the reopened indexes";
    run({"6"});
  }

  // Sweeps the limits for c: the number of limited runs.
  int sweep(const diskCase& c) {
    restore();
    const rlim_t before = largestFile(c.table);
    const std::vector<std::string> free = runSteps(c, 0);
    for (size_t i = 0; i < c.steps.size(); i++) EXPECT_TRUE(stored(c.steps[i], free[i])) << c.name << " step " << i << ": " << free[i];
    const std::vector<std::string> full = records(c.table);
    const rlim_t after = largestFile(c.table);
    std::set<rlim_t> limits = {1, 31, 32, 33, before - 1, before, before + 1, after - 1, after, after + 1};
    const rlim_t step = std::max<rlim_t>(1, (after + 1) / 60);
    for (rlim_t l = 1; l <= after + 1; l += step) limits.insert(l);
    int runs = 0;
    for (const rlim_t limit : limits) {
      if (limit == 0) continue;
      SCOPED_TRACE(std::string(c.name) + ", files limited to " + std::to_string(limit) + " bytes");
      restore();
      const std::vector<std::string> answers = runSteps(c, limit);
      runs++;
      if (getenv("FULLDISK_SHOW") != nullptr) {
        std::string shown;
        for (const std::string& a : answers) shown += a + " ";
        std::printf("    %lu: %s\n", static_cast<unsigned long>(limit), shown.c_str());
      }
      const std::vector<std::string> now = records(c.table);
      const bool opens = !(now.size() == 1 && now[0].rfind("<does not open", 0) == 0);
      EXPECT_TRUE(opens || !stored(c.steps[0], answers[0])) << now[0];
      if (!opens) continue;
      // Whatever failed, the reopened table's indexes are sound: the check
      // holds every tag against the records' keys.
      if (indexed(c)) expectSoundIndexes(c, answers);
      for (const std::string& line : now) EXPECT_NE(line.rfind("<record", 0), 0u) << line;
      // A failed write is answered by its cause, never as a failure the
      // engine cannot name.
      for (size_t i = 0; i < answers.size(); i++) EXPECT_NE(answers[i], "-950") << "step " << i;
      for (size_t i = 0; i < c.steps.size(); i++) {
        const diskStep& s = c.steps[i];
        if (!stored(s, answers[i])) continue;
        // With write-behind, data is in the file once a later flush or close says so.
        size_t flush = i + 1;
        while (flush < c.steps.size() && !flushes(c.steps[flush])) flush++;
        if (c.exclusive && (flush == c.steps.size() || !stored(c.steps[flush], answers[flush]))) continue;
        if (s.consistent) {
          bool allStored = true;
          for (size_t j = 0; j < i; j++) allStored = allStored && stored(c.steps[j], answers[j]);
          if (allStored) {
            EXPECT_EQ(answers[i], "0") << "the index check after steps answered as done";
          }
        }
        if (s.whole) {
          EXPECT_EQ(now, full) << "step " << i << " answered " << answers[i];
        }
        if (s.record == 0) continue;
        EXPECT_GE(static_cast<int32_t>(now.size()), s.record)
            << "step " << i << " (" << s.args[0] << ") answered " << answers[i] << " but record " << s.record
            << " is missing";
        if (static_cast<int32_t>(now.size()) < s.record) continue;
        for (const std::string& field : s.fields)
          EXPECT_NE(now[static_cast<size_t>(s.record - 1)].find(field + "\n"), std::string::npos)
              << "step " << i << " (" << s.args[0] << ") answered " << answers[i] << ", record " << s.record
              << " holds\n" << now[static_cast<size_t>(s.record - 1)];
      }
    }
    return runs;
  }
};

TEST_F(FullDisk, EveryWritePathAnswersItsFailure) {
  const args4 open = {"3", path("notes")};
  const args4 small = {"3", path("small")};
  const std::string longMemo(700, 'L');
  const std::vector<diskCase> cases = {
      {"record writes", "notes", false,
       {{open},
        {{"10", "1"}},
        {{"30", "T", "1", "NAME,first\rAGE,11"}, 1, {"NAME=first", "AGE=11"}},
        {{"30", "T", "6", "NAME,last\rAGE,66"}, 6, {"NAME=last", "AGE=66"}},
        {{"4", "1"}}}},
      {"appends", "notes", false,
       {{open},
        {{"10", "1"}},
        {{"30", "T", "7", "NAME,seventh"}, 7, {"NAME=seventh"}},
        {{"30", "T", "8", "NAME,eighth"}, 8, {"NAME=eighth"}},
        {{"30", "T", "9", "NAME,ninth"}, 9, {"NAME=ninth"}},
        {{"4", "1"}}}},
      {"exclusive appends", "notes", true,
       {{open},
        {{"10", "1"}},
        {{"30", "T", "7", "NAME,seventh"}, 7, {"NAME=seventh"}},
        {{"30", "T", "8", "NAME,eighth"}, 8, {"NAME=eighth"}},
        {{"73"}},
        {{"30", "T", "9", "NAME,ninth"}, 9, {"NAME=ninth"}},
        {{"4", "1"}}}},
      {"memos", "notes", false,
       {{open},
        {{"10", "2"}},
        {{"25", "NOTES", longMemo}},
        {{"73"}, 2, {"NOTES=" + longMemo}},
        {{"10", "5"}},
        {{"25", "NOTES", "short"}},
        {{"73"}, 5, {"NOTES=short"}},
        {{"4", "1"}}}},
      {"pack", "notes", false, {{open}, {{"18"}, 0, {}, true}, {{"4", "1"}}}},
      {"exclusive pack", "notes", true, {{open}, {{"18"}, 0, {}, true}, {{"4", "1"}}}},
      {"zap", "notes", false, {{open}, {{"17", "2", "5"}, 0, {}, true}, {{"4", "1"}}}},
      {"indexed appends", "small", false,
       {{small},
        {{"10", "1"}},
        {{"30", "T", "61", "NAME,added61"}, 61, {"NAME=added61"}},
        {{"30", "T", "62", "NAME,added62"}, 62, {"NAME=added62"}},
        {{"30", "T", "3", "NAME,changed3"}, 3, {"NAME=changed3"}},
        {{"34", "1"}, 0, {}, false, true},
        {{"4", "1"}}}},
      {"reindex", "small", false, {{small}, {{"52", "1"}}, {{"34", "1"}, 0, {}, false, true}, {{"4", "1"}}}},
      {"create index", "notes", false,
       {{open},
        {{"31", path("byname"), "2", "A,STR(AGE,3)+NAME,0,D,0\rB,NAME,SUBSTR(NAME,1,2)='N1',A", ""}},
        {{"34", "1"}, 0, {}, false, true},
        {{"4", "1"}}}},
      {"create", "fresh", false,
       {{{"33", path("fresh"), "2", "NAME,C,10,NOTES,M", "F"}},
        {{"5", "1"}},
        {{"30", "T", "1", "NAME,made"}, 1, {"NAME=made"}},
        {{"25", "NOTES", "first memo"}},
        {{"73"}, 1, {"NOTES=first memo"}},
        {{"4", "1"}}}},
  };
  int runs = 0;
  for (const diskCase& c : cases) {
    const int made = sweep(c);
    std::printf("  %-18s %d limited runs\n", c.name, made);
    runs += made;
  }
  std::printf("full disk: %zu sequences, %d limited runs\n", cases.size(), runs);
}

}  // namespace

// Multi-process soak: several processes run a random mix of operations
// through the commands on one shared table with a memo field and a
// production index of five tags (character, numeric, descending, compound,
// filtered), under the locks a movie takes (the file lock to append, a
// record lock to change a record, the file lock to walk a tag in a stable
// order), and log every operation that was answered as done. Each process
// changes only records it appended itself, and every change stores a new
// version number in the record and in its memo, or new values of the
// fields the tags key on. Seeks of its own records' keys must find them,
// with or without locks, and walks in tag order under the file lock must
// meet the keys in order. Afterwards the records must equal what a model
// built from the logs predicts, every memo must be its own record's, every
// tag must pass the index check and hold exactly the model's records in
// the model's key order.
//
// The short run is part of the suite; scripts/soak.sh runs the full one
// (NORVALIS_SOAK_PROCESSES and NORVALIS_SOAK_OPERATIONS set the size,
// NORVALIS_SOAK_SEED the random seed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commandState.h"
#include "commands/memoryGlobals.h"
#include "commands/tableCommandTesting.h"
#include "engine/engine4.h"
#include "kit/testkit.h"

namespace {

using commandTesting::run;

long setting(const char* name, long fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtol(text, nullptr, 10) : fallback;
}

// What one record of a process should hold, as its log tells.
struct soakRecord {
  int32_t number = 0;  // record number
  long version = 0;
  std::string text;
  bool deleted = false;
  std::string memo;    // empty: none written
  std::string key;     // KEY, as written
  std::string score;   // SCORE, as written
};

// The tags of the soak table: name, key expression, filter ("0" none),
// order letter.
struct soakTag {
  const char* name;
  const char* expression;
  const char* filter;
  bool descending;
};
const soakTag soakTags[] = {{"KEYC", "KEY", "0", false},
                            {"SCORE", "SCORE", "0", false},
                            {"SCORED", "SCORE", "0", true},
                            {"OWNSEQ", "STR(OWNER,2)+STR(SEQ,6)", "0", false},
                            {"POS", "KEY", "SCORE > 0", false}};

std::string soakTagList() {
  std::string list;
  for (const soakTag& t : soakTags)
    list += std::string(list.empty() ? "" : "\r") + t.name + "," + t.expression + "," + t.filter + "," +
            (t.descending ? "D" : "A") + ",0";
  return list;
}

// A record's place in a tag's order, ascending: its key (texts compare as
// written; numbers by value) and record number. Filtered out: false.
struct soakPlace {
  std::string text;
  double number = 0;
  int owner = 0, seq = 0;
  int32_t record = 0;
};
bool soakInTag(const soakTag& t, const soakRecord& r) {
  return std::string(t.name) != "POS" || std::stod(r.score) > 0;
}
soakPlace soakPlaceOf(const soakTag& t, int owner, int seq, const soakRecord& r) {
  soakPlace place;
  place.record = r.number;
  const std::string name = t.name;
  if (name == "KEYC" || name == "POS") place.text = r.key;
  else if (name == "OWNSEQ") place.owner = owner, place.seq = seq;
  else place.number = std::stod(r.score);
  return place;
}
bool soakBefore(const soakPlace& a, const soakPlace& b) {
  if (a.text != b.text) return a.text < b.text;
  if (a.number != b.number) return a.number < b.number;
  if (a.owner != b.owner) return a.owner < b.owner;
  if (a.seq != b.seq) return a.seq < b.seq;
  return a.record < b.record;
}

// The key of the compound tag for a record of owner with sequence seq.
std::string ownSeqKey(int owner, int seq) {
  char key[16];
  std::snprintf(key, sizeof key, "%2d%6d", owner, seq);
  return key;
}

// The memo of a record at a version: names its owner, record and version,
// with a length that varies so that memos move in the file.
std::string soakMemo(int process, int seq, long version) {
  std::string memo = "memo " + std::to_string(process) + "/" + std::to_string(seq) + "/" + std::to_string(version);
  memo.append(static_cast<size_t>((seq * 37 + version * 101) % 900), static_cast<char>('a' + version % 26));
  return memo;
}

// One soak process: its own records, its log and its random choices.
struct soakProcess {
  int id;
  std::mt19937 random;
  std::vector<soakRecord> records;  // by sequence number from 0
  std::ofstream log;
  std::string failure;              // the first unexpected answer

  // Runs a command that must answer want.
  bool expect(std::initializer_list<std::string> args, const std::string& want) {
    const std::string answer = commandTesting::runArgs(args);
    if (answer == want) return true;
    if (failure.empty()) failure = "command " + *args.begin() + " answered " + answer + ", not " + want;
    return false;
  }
  // One of its own records at random, or -1 when it has none.
  int pick() { return records.empty() ? -1 : static_cast<int>(random() % records.size()); }
  // Goes to record k and locks it.
  bool lockOwn(int k) {
    return expect({"10", std::to_string(records[static_cast<size_t>(k)].number)}, "0") && expect({"71"}, "0");
  }
  // Writes fields ("name,value" lines) into locked record k and unlocks.
  bool writeLocked(int k, const std::string& fields) {
    return expect({"30", "T", std::to_string(records[static_cast<size_t>(k)].number), fields}, "0") &&
           expect({"73"}, "0");
  }
  // New values of the fields the tags key on.
  std::string newKey() {
    char key[8];
    std::snprintf(key, sizeof key, "K%04u", static_cast<unsigned>(random() % 10000));
    return key;
  }
  std::string newScore() {
    char score[16];
    std::snprintf(score, sizeof score, "%.2f", (static_cast<int>(random() % 15000) - 5000) / 100.0);
    return score;
  }
  // The current record's place in tag t's order, read from its fields.
  soakPlace placeHere(const soakTag& t) {
    soakRecord r;
    r.number = static_cast<int32_t>(std::strtol(run({"21"}).c_str(), nullptr, 10));
    r.key = run({"26", "KEY"});
    r.score = run({"26", "SCORE"});
    const int owner = static_cast<int>(std::strtol(run({"26", "OWNER"}).c_str(), nullptr, 10));
    const int seq = static_cast<int>(std::strtol(run({"26", "SEQ"}).c_str(), nullptr, 10));
    if (!soakInTag(t, r) && failure.empty()) failure = "record " + std::to_string(r.number) + " in " + t.name;
    return soakPlaceOf(t, owner, seq, r);
  }
};

// The operations of the mix, each with its share of the draws. Each takes
// the locks it needs, releases them, and logs what was answered as done.
struct soakOperation {
  const char* name;
  int weight;
  bool (*run)(soakProcess& p);
};

const soakOperation soakOperations[] = {
    {"append", 16,
     [](soakProcess& p) {
       const int seq = static_cast<int>(p.records.size());
       const std::string text = "t" + std::to_string(p.id) + "-" + std::to_string(seq);
       const std::string key = p.newKey(), score = p.newScore();
       if (!p.expect({"72"}, "0")) return false;
       const std::string count = run({"19"});
       const std::string target = std::to_string(std::stoi(count) + 1);
       if (!p.expect({"30", "T", target,
                      "OWNER," + std::to_string(p.id) + "\rSEQ," + std::to_string(seq) + "\rVERSION,0\rTEXT," + text +
                          "\rKEY," + key + "\rSCORE," + score},
                     "0") ||
           !p.expect({"21"}, target) || !p.expect({"73"}, "0"))
         return false;
       p.records.push_back({std::stoi(target), 0, text, false, "", key, score});
       p.log << "A " << seq << ' ' << target << ' ' << text << ' ' << key << ' ' << score << '\n';
       return true;
     }},
    {"change", 30,
     [](soakProcess& p) {
       const int k = p.pick();
       if (k < 0) return true;
       soakRecord& r = p.records[static_cast<size_t>(k)];
       const long version = r.version + 1;
       const std::string text = "v" + std::to_string(version) + "-" + std::to_string(p.random() % 100000);
       if (!p.lockOwn(k)) return false;
       // Under the record lock the record holds the version this process wrote last.
       const std::string stored = run({"26", "VERSION"});
       if (std::strtol(stored.c_str(), nullptr, 10) != r.version) {
         p.failure = "record " + std::to_string(r.number) + " holds version " + stored + ", not " + std::to_string(r.version);
         return false;
       }
       if (!p.writeLocked(k, "VERSION," + std::to_string(version) + "\rTEXT," + text)) return false;
       r.version = version;
       r.text = text;
       p.log << "V " << k << ' ' << version << ' ' << text << '\n';
       return true;
     }},
    {"memo", 16,
     [](soakProcess& p) {
       const int k = p.pick();
       if (k < 0) return true;
       soakRecord& r = p.records[static_cast<size_t>(k)];
       const std::string memo = soakMemo(p.id, k, r.version);
       if (!p.lockOwn(k) || !p.expect({"25", "NOTES", memo}, "0") || !p.expect({"73"}, "0")) return false;
       r.memo = memo;
       p.log << "M " << k << ' ' << r.version << '\n';
       return true;
     }},
    {"delete", 8,
     [](soakProcess& p) {
       const int k = p.pick();
       if (k < 0) return true;
       soakRecord& r = p.records[static_cast<size_t>(k)];
       const std::string n = std::to_string(r.number);
       if (!p.lockOwn(k) || !p.expect({"15", n, n}, "0") || !p.expect({"73"}, "0")) return false;
       r.deleted = true;
       p.log << "D " << k << '\n';
       return true;
     }},
    {"recall", 6,
     [](soakProcess& p) {
       const int k = p.pick();
       if (k < 0) return true;
       soakRecord& r = p.records[static_cast<size_t>(k)];
       const std::string n = std::to_string(r.number);
       // Recalling takes every lock of the table itself.
       if (!p.expect({"10", n}, "0") || !p.expect({"16", n, n}, "0") || !p.expect({"73"}, "0")) return false;
       r.deleted = false;
       p.log << "R " << k << '\n';
       return true;
     }},
    {"file lock", 4,
     [](soakProcess& p) {
       if (!p.expect({"72"}, "0")) return false;
       const int count = std::stoi(run({"19"}));
       if (count < static_cast<int>(p.records.size())) p.failure = "count " + std::to_string(count) + " below own records";
       return p.failure.empty() && p.expect({"73"}, "0");
     }},
    {"key change", 14,
     [](soakProcess& p) {
       const int k = p.pick();
       if (k < 0) return true;
       soakRecord& r = p.records[static_cast<size_t>(k)];
       const std::string key = p.newKey(), score = p.newScore();
       if (!p.lockOwn(k) || !p.writeLocked(k, "KEY," + key + "\rSCORE," + score)) return false;
       r.key = key;
       r.score = score;
       p.log << "K " << k << ' ' << key << ' ' << score << '\n';
       return true;
     }},
    {"seek", 10,
     [](soakProcess& p) {
       // Without a lock while others change the index: a record's keys that
       // only this process changes are found all the same.
       const int k = p.pick();
       if (k < 0) return true;
       const soakRecord& r = p.records[static_cast<size_t>(k)];
       if (!p.expect({"9", "OWNSEQ"}, "0") || !p.expect({"13", ownSeqKey(p.id, k)}, "0") ||
           !p.expect({"21"}, std::to_string(r.number)) || !p.expect({"9", "KEYC"}, "0") ||
           !p.expect({"13", r.key}, "0") || !p.expect({"26", "KEY"}, r.key))
         return false;
       if (std::stod(r.score) > 0 && (!p.expect({"9", "POS"}, "0") || !p.expect({"13", r.key}, "0"))) return false;
       return p.expect({"9", ""}, "0");
     }},
    {"tag walk", 8,
     [](soakProcess& p) {
       // Under the file lock nobody changes records: a walk in a tag's
       // order, from an end or from an own record, meets its keys in order.
       const soakTag& t = soakTags[p.random() % std::size(soakTags)];
       if (!p.expect({"72"}, "0") || !p.expect({"9", t.name}, "0")) return false;
       const unsigned start = p.random() % 3;
       const int k = p.pick();
       const bool back = start == 1 || (start == 2 && p.random() % 2 == 0);
       std::string at = start == 0 ? run({"11"}) : start == 1 || k < 0 ? run({"12"}) : run({"10", std::to_string(p.records[static_cast<size_t>(k)].number)});
       if (start == 2 && k >= 0 && !soakInTag(t, p.records[static_cast<size_t>(k)])) {
         // Not in the filtered tag: the walk starts where its key would stand.
         at = run({"14", back ? "-1" : "1"});
       }
       if (at != "0" && at != "3" && at != "1") p.failure = std::string("start in ") + t.name + " answered " + at;
       if (!p.failure.empty()) return false;
       if (at == "0") {
         soakPlace before = p.placeHere(t);
         for (int i = 0; i < 25; i++) {
           const std::string moved = run({"14", back ? "-1" : "1"});
           if (moved == "3" || moved == "1") break;
           if (moved != "0") p.failure = std::string("skip in ") + t.name + " answered " + moved;
           if (!p.failure.empty()) return false;
           const soakPlace here = p.placeHere(t);
           const bool ordered = t.descending != back ? soakBefore(here, before) : soakBefore(before, here);
           if (!ordered && p.failure.empty())
             p.failure = std::string("record ") + std::to_string(here.record) + " after " + std::to_string(before.record) +
                         " in " + t.name + (back ? " backward" : "");
           if (!p.failure.empty()) return false;
           before = here;
         }
       }
       return p.expect({"9", ""}, "0") && p.expect({"73"}, "0");
     }},
    {"tag skips", 6,
     [](soakProcess& p) {
       // Unlocked skips in a tag's order while others write: they answer.
       const soakTag& t = soakTags[p.random() % std::size(soakTags)];
       if (!p.expect({"9", t.name}, "0")) return false;
       const std::string top = run({"11"});
       if (top != "0" && top != "3") p.failure = std::string("top in ") + t.name + " answered " + top;
       for (int i = 0; i < 4 && top == "0" && p.failure.empty(); i++) {
         int n = static_cast<int>(p.random() % 41) - 20;
         if (i == 0 || n == 0) n = n < 0 ? -n : n + 1;
         const std::string moved = run({"14", std::to_string(n)});
         if (moved != "0" && moved != "1" && moved != "3") p.failure = std::string("skip in ") + t.name + " answered " + moved;
       }
       return p.failure.empty() && p.expect({"9", ""}, "0");
     }},
    {"walk", 20,
     [](soakProcess& p) {
       // Unlocked reading while others write: moves and reads answer, and
       // every record carries an owner, or none yet while its append is in
       // progress (the blank record is written before its fields).
       const std::string top = run({"11"});
       if (top == "3") return true;  // no records yet
       if (top != "0") p.failure = "top answered " + top;
       if (!p.failure.empty()) return false;
       for (int i = 0; i < 5; i++) {
         const std::string owner = run({"26", "OWNER"});
         const long number = std::strtol(owner.c_str(), nullptr, 10);
         if (owner.find_first_not_of(' ') != std::string::npos && (number < 1 || number > 99))
           p.failure = "a record whose owner reads " + owner;
         const std::string moved = run({"14", std::to_string(1 + p.random() % 20)});
         if (moved == "3") break;
         if (moved != "0") p.failure = "skip answered " + moved;
         if (!p.failure.empty()) return false;
       }
       return true;
     }},
};

// Runs one process's share of the soak: 0, or 1 with the failure in its log.
int soakChild(int id, long operations, long seed, const std::string& table, const std::string& logName) {
  memoryGlobals own;
  commands4setGlobals(&own);
  commandStateGet().currentTableId = 0;
  soakProcess p{id, std::mt19937(static_cast<uint32_t>(seed * 1000 + id)), {}, std::ofstream(logName), {}};
  if (!p.expect({"70", "RW"}, "0") || !p.expect({"3", table}, "1")) {
    p.log << "F " << p.failure << '\n';
    return 1;
  }
  commandEngine().lockRetryPause = 1;
  int total = 0;
  for (const soakOperation& o : soakOperations) total += o.weight;
  for (long i = 0; i < operations; i++) {
    int draw = static_cast<int>(p.random() % static_cast<unsigned>(total));
    const soakOperation* o = soakOperations;
    while (draw >= o->weight) draw -= (o++)->weight;
    if (!o->run(p)) {
      p.log << "F operation " << i << " (" << o->name << "): " << p.failure << '\n';
      return 1;
    }
  }
  p.log << "E\n";
  p.log.flush();
  run({"2"});
  return 0;
}

class Soak : public tableCommandTesting::fixture {};

TEST_F(Soak, ProcessesChangeTheirOwnRecordsUnderLocks) {
  const int processes = static_cast<int>(setting("NORVALIS_SOAK_PROCESSES", 4));
  const long operations = setting("NORVALIS_SOAK_OPERATIONS", 300);
  const long seed = setting("NORVALIS_SOAK_SEED", 20261223);
  const std::string created = run({"53", path("soak"), "7",
                                    "OWNER,N,2,0,SEQ,N,6,0,VERSION,N,8,0,TEXT,C,20,NOTES,M,KEY,C,5,SCORE,N,8,2",
                                    std::to_string(std::size(soakTags)), soakTagList(), "F"});
  ASSERT_GT(std::stoi(created), 0);
  ASSERT_EQ(run({"6"}), "0");
  shutDown();

  std::vector<std::unique_ptr<testkit::Child>> children;
  for (int p = 1; p <= processes; p++)
    children.push_back(std::make_unique<testkit::Child>(
        [&, p] { return soakChild(p, operations, seed, path("soak"), path("soak" + std::to_string(p) + ".log")); }));
  for (int p = 1; p <= processes; p++) {
    EXPECT_EQ(children[static_cast<size_t>(p - 1)]->wait(), 0) << "process " << p;
  }

  // The model: each process's records as its log has them.
  std::map<std::pair<int, int>, soakRecord> model;
  long logged = 0;
  for (int p = 1; p <= processes; p++) {
    std::ifstream log(path("soak" + std::to_string(p) + ".log"));
    std::string line;
    bool ended = false;
    while (std::getline(log, line)) {
      std::istringstream in(line);
      char op = 0;
      int k = 0;
      in >> op;
      if (op == 'E') ended = true;
      if (op == 'F') ADD_FAILURE() << "process " << p << ": " << line;
      if (op == 'E' || op == 'F') continue;
      in >> k;
      soakRecord& r = model[{p, k}];
      logged++;
      switch (op) {
        case 'A': in >> r.number >> r.text >> r.key >> r.score; break;
        case 'V': in >> r.version >> r.text; break;
        case 'K': in >> r.key >> r.score; break;
        case 'M': {
          long version = 0;
          in >> version;
          r.memo = soakMemo(p, k, version);
          break;
        }
        case 'D': r.deleted = true; break;
        case 'R': r.deleted = false; break;
        default: ADD_FAILURE() << "log line " << line;
      }
    }
    EXPECT_TRUE(ended) << "process " << p << " did not finish its log";
  }

  // The table: every record belongs to one logged append and holds what the
  // log predicts for it.
  const std::string id = run({"3", path("soak")});
  ASSERT_EQ(id, "1");
  const int count = std::stoi(run({"19"}));
  EXPECT_EQ(count, static_cast<int>(model.size()));
  int checked = 0;
  for (int n = 1; n <= count; n++) {
    SCOPED_TRACE("record " + std::to_string(n));
    ASSERT_EQ(run({"10", std::to_string(n)}), "0");
    const std::pair<int, int> key = {std::stoi(run({"26", "OWNER"})), std::stoi(run({"26", "SEQ"}))};
    const auto found = model.find(key);
    ASSERT_NE(found, model.end()) << "owner " << key.first << " seq " << key.second;
    const soakRecord& r = found->second;
    EXPECT_EQ(r.number, n);
    EXPECT_EQ(std::stol(run({"26", "VERSION"})), r.version);
    std::string text = run({"26", "TEXT"});
    text.erase(text.find_last_not_of(' ') + 1);
    EXPECT_EQ(text, r.text);
    EXPECT_EQ(run({"20", std::to_string(n)}), r.deleted ? "Y" : "N");
    const std::string memo = run({"24", "NOTES"});
    EXPECT_EQ(memo, r.memo.empty() ? "-140" : r.memo);
    EXPECT_EQ(run({"26", "KEY"}), r.key);
    EXPECT_EQ(std::stod(run({"26", "SCORE"})), std::stod(r.score));
    checked++;
  }

  // Every tag passes the check and holds the model's records in its order.
  EXPECT_EQ(run({"34", id}), "0");
  size_t entries = 0;
  for (const soakTag& t : soakTags) {
    SCOPED_TRACE(t.name);
    std::vector<soakPlace> places;
    for (const auto& [owner, r] : model)
      if (soakInTag(t, r)) places.push_back(soakPlaceOf(t, owner.first, owner.second, r));
    std::sort(places.begin(), places.end(), soakBefore);
    std::vector<int32_t> expected;
    for (const soakPlace& place : places) expected.push_back(place.record);
    if (t.descending) std::reverse(expected.begin(), expected.end());
    ASSERT_EQ(run({"9", t.name}), "0");
    std::vector<int32_t> walked;
    for (std::string at = run({"11"}); at == "0"; at = run({"14", "1"})) walked.push_back(std::stoi(run({"21"})));
    EXPECT_EQ(walked, expected);
    entries += walked.size();
  }
  std::printf("soak: %d processes x %ld operations, %ld logged changes, %d records checked, %zu tag entries\n",
              processes, operations, logged, checked, entries);
}

}  // namespace

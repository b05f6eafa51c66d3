// Test support for the table, navigation and field command tests: the
// command fixture with a temporary directory and a few steps that build
// tables through the commands themselves.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "commands/commandTesting.h"
#include "kit/testkit.h"

namespace tableCommandTesting {

using commandTesting::run;

class fixture : public commandTesting::fixture {
 protected:
  std::string path(const std::string& name) const { return dir.file(name); }

  // Creates name with the field list through cmdCreateTable and opens it
  // (closing the created handle): the open table's ID.
  std::string createOpen(const std::string& name, int count, const std::string& fields) {
    const std::string created = run({"33", path(name), std::to_string(count), fields, "F"});
    EXPECT_GT(std::stoi(created), 0) << "create " << name;
    EXPECT_EQ(run({"4", created}), "0");
    return run({"3", path(name)});
  }

  // Appends one record to the current table from "name,value" lines.
  void append(const std::string& lines) {
    const std::string count = run({"19"});
    ASSERT_EQ(run({"30", "T", std::to_string(std::stoi(count) + 1), lines}), "0") << lines;
  }

  // A current table "people" of ten records: NAME C 10 holding "P1" to
  // "P10", AGE N 3 0 holding 1 to 10.
  std::string tenPeople() {
    const std::string id = createOpen("people", 2, "NAME,C,10,AGE,N,3,0");
    for (int i = 1; i <= 10; i++)
      append("NAME,P" + std::to_string(i) + "\rAGE," + std::to_string(i));
    return id;
  }

  testkit::TempDir dir;
};

// The fixture of the failure sweeps: a closed table "notes" of six records
// (NAME "N1" to "N6", AGE 10 to 60, NOTES "memo of record i" on the odd
// ones) with some records marked, its files kept to be put back before each
// run, and its records read back as the commands see them.
class notesFixture : public fixture {
 protected:
  // Makes notes with records deletedFirst to deletedLast marked.
  void makeNotes(int deletedFirst, int deletedLast) {
    createOpen("notes", 3, "NAME,C,10,AGE,N,3,0,NOTES,M");
    for (int i = 1; i <= 6; i++) {
      append("NAME,N" + std::to_string(i) + "\rAGE," + std::to_string(10 * i));
      if (i % 2 == 1) {
        ASSERT_EQ(run({"25", "NOTES", "memo of record " + std::to_string(i)}), "0");
      }
    }
    ASSERT_EQ(run({"15", std::to_string(deletedFirst), std::to_string(deletedLast)}), "0");
    ASSERT_EQ(run({"6"}), "0");
    pristine = {{"notes.dbf", testkit::readFile(path("notes.dbf"))},
                {"notes.fpt", testkit::readFile(path("notes.fpt"))}};
  }

  // Adds the indexed table "small" of the test data (tags NAME, QTY
  // descending, SN filtered, ACTIVE unique) and a second index "other"
  // with the same tags, both put back by restore.
  void addIndexed() {
    for (const char* name : {"small.dbf", "small.fpt", "small.cdx"})
      pristine.emplace_back(name, testkit::readFile(testkit::copyTestData(std::string("cdx/") + name, dir.path())));
    pristine.emplace_back("other.cdx", testkit::readFile(path("small.cdx")));
  }

  // Stops the engine (its next command starts it afresh, with no seek
  // state left from before), puts the files back and removes the table
  // "fresh" that a run may have created.
  void restore() {
    shutDown();
    for (const auto& [name, bytes] : pristine) testkit::writeFile(path(name), bytes);
    for (const char* made : {"fresh.dbf", "fresh.fpt", "byname.cdx", "small.cdx.rcv", "other.cdx.rcv", "byname.cdx.rcv"})
      if (testkit::fileExists(path(made))) std::remove(path(made).c_str());
  }

  // Every record of table, reopened shared, as "NAME=...\nAGE=...\nNOTES=...
  // \nDELETED=...\n"; a single line saying why when it does not open.
  std::vector<std::string> records(const std::string& table = "notes") {
    run({"6"});
    run({"70", "RW"});
    const std::string id = run({"3", path(table)});
    if (id.empty() || id[0] == '-') return {"<does not open: " + id + ">"};
    std::vector<std::string> out;
    const int count = std::stoi(run({"19"}));
    for (int r = 1; r <= count; r++) {
      if (run({"10", std::to_string(r)}) != "0") {
        out.push_back("<record " + std::to_string(r) + " does not read>");
        continue;
      }
      out.push_back("NAME=" + run({"26", "NAME"}) + "\nAGE=" + run({"26", "AGE"}) + "\nNOTES=" +
                    run({"24", "NOTES"}) + "\nDELETED=" + run({"20", std::to_string(r)}) + "\n");
    }
    run({"6"});
    return out;
  }

  std::vector<std::pair<std::string, std::string>> pristine;  // file names and bytes
};

}  // namespace tableCommandTesting

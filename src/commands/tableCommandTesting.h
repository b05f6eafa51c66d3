// Test support for the table, navigation and field command tests: the
// command fixture with a temporary directory and a few steps that build
// tables through the commands themselves.
#pragma once

#include <string>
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

}  // namespace tableCommandTesting

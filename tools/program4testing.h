// Test helper: the norvalis program run as a real process in a temporary
// directory, with its exit status and both outputs.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <string>

#include "kit/testkit.h"

struct programRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program in dir with the given arguments (already quoted) and
// standard input from the text input.
inline programRun runProgram(const testkit::TempDir& dir, const std::string& arguments, const std::string& input = "") {
  testkit::writeFile(dir.file("stdin.txt"), input);
  std::string command = "cd '" + dir.path() + "' && '" + NORVALIS_PROGRAM + "' " + arguments +
                        " <stdin.txt >stdout.txt 2>stderr.txt";
  int raw = std::system(command.c_str());
  programRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = testkit::readFile(dir.file("stdout.txt"));
  run.err = testkit::readFile(dir.file("stderr.txt"));
  return run;
}

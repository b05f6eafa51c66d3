/*
 * Runs 3000 random calls and checks after each that the answer, the engine error and the current
 * call are in order. The fixed seed repeats the same sequence on each run. Engine, tables and
 * globals carry over from round to round, so a failure may depend on the rounds before it.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "commands/commandState.h"
#include "commands/commandRows.h"
#include "commands/commandTesting.h"
#include "engine/engine4.h"

namespace {

using commandTesting::runArgs;

class CommandFuzz : public commandTesting::fixture {};

// Every command of the table, and codes around it, with random argument
// texts and counts: no call may crash, leave an engine error behind or put a
// NUL into its answer.
TEST_F(CommandFuzz, RandomArgumentsOverTheWholeTable) {
  std::mt19937 random(20261222);
  int rowCount = 0;
  const commandRow* rows = commandRows(rowCount);
  // Holds no NUL, so one found in an answer cannot have come from an argument.
  const std::string alphabet = "0123456789.-.-aLlRrMmWwgDB \r\n\r\x01\x7f\x80\xe9\xff";
  const std::vector<std::string> globalNames = {"gDBWorldCase", "gDBWorldUpper", "gDBWorldLower",
                                                "gDBNorvalisCore", "gDBdbCurrID", "gFree"};
  auto randomText = [&]() {
    const unsigned shape = random() % 100;
    // Of 100 shapes, 60 give up to 5 characters, 35 up to 299 and 5 up to 69999.
    size_t length = shape < 60 ? random() % 6 : shape < 95 ? random() % 300 : random() % 70000;
    std::string text;
    if (shape % 7 == 0) return globalNames[random() % globalNames.size()];
    for (size_t i = 0; i < length; i++) text += alphabet[random() % alphabet.size()];
    return text;
  };
  for (int round = 0; round < 3000; round++) {
    std::vector<std::string> args;
    // Seven in ten codes come from the table, two lie between -5 and 214, and one is random text.
    const unsigned pick = random() % 10;
    if (pick < 7)
      args.push_back(std::to_string(static_cast<int>(rows[random() % rowCount].code)));
    else if (pick < 9)
      args.push_back(std::to_string(static_cast<int>(random() % 220) - 5));
    else
      args.push_back(randomText());
    // With the code this makes up to 17 arguments, one more than a call holds.
    const int extra = static_cast<int>(random() % 17);
    for (int i = 0; i < extra; i++) args.push_back(randomText());
    const int claimed = random() % 8 == 0 ? static_cast<int>(random() % 40) - 5
                                          : static_cast<int>(args.size());
    SCOPED_TRACE("round " + std::to_string(round) + " code " + args[0].substr(0, 20));
    const std::string answer = runArgs(args, claimed);
    ASSERT_EQ(answer.find('\0'), std::string::npos);
    ASSERT_EQ(commandEngine().lastError, 0);
    ASSERT_EQ(currentCall(), nullptr);
    // Makes the next command that needs the engine restart it in the middle of the run.
    if (random() % 50 == 0) globals.setText("gDBNorvalisCore", "");
  }
}

}  // namespace

// The module leaving the process without a shutdown command.
#include <gtest/gtest.h>

#include "commands/command4.h"
#include "commands/commandState.h"
#include "commands/tableCommandTesting.h"
#include "file/file4.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;

using commandTesting::run;

class UnloadCommands : public tableCommandTesting::fixture {};

TEST_F(UnloadCommands, ClosesOpenTablesAndStopsTheEngine) {
  ASSERT_EQ(run(setShareMode, {"X"}), "0");  // exclusive: nobody else may open it while it is open
  tenPeople();
  engine4 other{};
  ASSERT_EQ(engine4start(&other, engine4version), 0);
  other.openFailureIsError = 0;
  file4 file;
  EXPECT_EQ(file4openPath(&file, &other, path("people.dbf").c_str(), false), 70);

  commands4unload();
  EXPECT_EQ(commandEngine().started, 0);
  engine4errorSet(other, 0);
  other.shareMode = 1;
  ASSERT_EQ(file4openPath(&file, &other, path("people.dbf").c_str(), false), 0);
  file4release(&file);
  engine4stop(&other, false);

  // The next command starts a fresh engine, where the old IDs name nothing.
  EXPECT_EQ(run(recordCount), answerOf(codeBadId));
  commands4unload();
  commands4unload();  // nothing left to do
}

}  // namespace

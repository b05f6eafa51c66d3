/*
 * Runs the context's start, stop and error calls against one engine4 per test, with a recording
 * hook in place of the quiet default. The hook goes in before any start, so a refused start is
 * captured too, and it stays until the fixture has stopped the engine. Tests read an outcome from
 * three places: the returned code, the fields of the context and the last report in gHook.
 */
#include "engine/engine4.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/error4testing.h"
#include "support/pool4.h"

namespace {

struct hookRecord {
  int calls = 0;
  int code = 0;
  int location = 0;
  // Holds only the latest report, while calls adds up over the whole test.
  std::string text1, text2;
} gHook;

void recordingHook(engine4*, int code, int location, const char* t1, const char* t2, const char*) {
  gHook.calls++;
  gHook.code = code;
  gHook.location = location;
  // A report without detail texts passes null, which std::string cannot be built from.
  gHook.text1 = t1 ? t1 : "";
  gHook.text2 = t2 ? t2 : "";
}

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gHook = hookRecord{};
    engine4setErrorHook(recordingHook);
  }
  void TearDown() override {
    // Also runs after tests that already stopped the engine or never got it started.
    engine4stop(&engine, false);
    engine4setErrorHook(nullptr);
  }
  engine4 engine{};
};

TEST_F(EngineTest, StartStoresEveryDefault) {
  ASSERT_EQ(engine4start(&engine, 6300), 0);
  EXPECT_EQ(engine.started, 1);
  EXPECT_EQ(engine.openProductionIndex, 1);
  EXPECT_EQ(engine.createFailureIsError, 1);
  EXPECT_EQ(engine.uniqueDefault, 25);
  EXPECT_EQ(engine.keepExistingOnCreate, 1);
  EXPECT_EQ(engine.lockRetryCount, -1);
  EXPECT_EQ(engine.lockRetryPause, 100);
  EXPECT_EQ(engine.copyBufferSize, 32768);
  EXPECT_EQ(engine.sortBufferSize, 61440);
  EXPECT_EQ(engine.memoBlockSize, 512);
  EXPECT_EQ(engine.memoWidthInExpressions, 1024);
  EXPECT_EQ(engine.refuseSecondOpen, 1);
  EXPECT_EQ(engine.autoUnlockMode, 1);
  EXPECT_EQ(engine.verifyBlocks, 1);
  EXPECT_STREQ(engine.datePicture, "MM/DD/YY");
  EXPECT_EQ(engine.tables.count, 0u);
  EXPECT_STREQ(engine4indexType(&engine), "CDX");
}

TEST_F(EngineTest, WrongVersionIsRefusedWithBothNumbers) {
  EXPECT_EQ(engine4start(&engine, 6299), -1095);
  EXPECT_EQ(engine.started, 0);
  EXPECT_EQ(gHook.code, -1095);
  // Detail numbers arrive as text, right-aligned to ten characters.
  EXPECT_EQ(gHook.text1, "     -1095");
  EXPECT_EQ(gHook.text2, "      6300");
  EXPECT_EQ(engine4start(nullptr, 6300), -930);
  EXPECT_EQ(gHook.location, 91001);

  // A running context given a wrong version is stopped, not abandoned.
  const int before = engine4startedCount();
  ASSERT_EQ(engine4start(&engine, 6300), 0);
  EXPECT_EQ(engine4startedCount(), before + 1);
  EXPECT_EQ(engine4start(&engine, 6301), -1095);
  EXPECT_EQ(engine.started, 0);
  EXPECT_EQ(engine4startedCount(), before);
}

TEST_F(EngineTest, SecondStartClearsAndCountsOnce) {
  const int before = engine4startedCount();
  ASSERT_EQ(engine4start(&engine, 6300), 0);
  // A non-default value, so that the 0 below proves the second start cleared it.
  engine.shareMode = 1;
  ASSERT_EQ(engine4start(&engine, 6300), 0);
  EXPECT_EQ(engine.shareMode, 0);
  EXPECT_EQ(engine4startedCount(), before + 1);
  EXPECT_EQ(engine4stop(&engine, true), 0);
  EXPECT_EQ(engine4startedCount(), before);
  EXPECT_EQ(engine4stop(&engine, true), 0);  // a second stop does nothing
}

TEST_F(EngineTest, ErrorIsHeldUntilCleared) {
  ASSERT_EQ(engine4start(&engine, 6300), 0);
  EXPECT_EQ(engine4report(&engine, -920, 99999), -920);
  EXPECT_TRUE(engine4errorHeld(&engine));
  EXPECT_EQ(engine.lastErrorLocation, 99999);
  // This also clears the error, which is why the next check finds none held.
  expectRefused(engine, engine.lastError, -920);
  EXPECT_FALSE(engine4errorHeld(&engine));
  EXPECT_EQ(engine4errorSet(engine, 70), 0);
  EXPECT_FALSE(engine4errorHeld(&engine));  // a positive condition is no error
  // Stop hands back the stored 70 although it is no error.
  EXPECT_EQ(engine4stop(&engine, false), 70);
}

TEST_F(EngineTest, ReportWithoutContextChangesNothing) {
  ASSERT_EQ(engine4start(&engine, 6300), 0);
  // With no context to store in, the code still reaches the hook and the caller.
  EXPECT_EQ(engine4report(nullptr, -930, 12345), -930);
  EXPECT_EQ(engine.lastError, 0);
  EXPECT_EQ(gHook.calls, 1);
  EXPECT_EQ(gHook.location, 12345);
}

TEST_F(EngineTest, AliasLookupAndCloseAllWithoutTables) {
  ASSERT_EQ(engine4start(&engine, 6300), 0);
  EXPECT_EQ(engine4tableByAlias(&engine, "cust"), nullptr);
  EXPECT_EQ(engine4tableByAlias(&engine, nullptr), nullptr);
  // The null alias left -935 held; it must be cleared before closeAll can answer 0.
  expectRefused(engine, engine.lastError, -935);
  EXPECT_EQ(engine4closeAll(&engine), 0);
  EXPECT_EQ(engine4closeAll(nullptr), -935);
  EXPECT_EQ(gHook.location, 91003);
}

}  // namespace

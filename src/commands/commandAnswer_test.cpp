/*
 * Checks how engine results become movie codes and what the four answer helpers leave behind. The
 * mapping runs from one table of value, kind and recorded error and needs no current call. The
 * helper tests use a fixture that makes its own commandCall current, then read back the answer,
 * the two globals and the engine's lastError. Engine and command state are shared by the whole
 * process, so a planted error or secondary status is back at 0 when its test ends.
 */
#include "commands/commandAnswer.h"

#include <gtest/gtest.h>

#include <string>

#include "commands/commandTesting.h"
#include "engine/engine4.h"

namespace {

struct mapCase {
  int value;
  mapKind kind;
  int recorded;  // the engine's lastError while mapping
  int mapped;
};

TEST(MapResult, TranslatesByKindAndTable) {
  const mapCase cases[] = {
      // moves and searches: positive outcomes through their table
      {2, mapKind::move, 0, 2},       {3, mapKind::move, 0, 3},         {4, mapKind::move, 0, 1},
      {5, mapKind::move, 0, -5},      {20, mapKind::move, 0, -340},     {50, mapKind::move, 0, -400},
      {90, mapKind::move, 0, 4},      {180, mapKind::move, 0, -950},    {7, mapKind::move, 0, 7},
      {0, mapKind::move, 0, 0},       {-910, mapKind::move, 0, -920},
      // status: 0 and positives give 0, a count is no error
      {4, mapKind::status, 0, 0},     {57, mapKind::status, 0, 0},      {64126, mapKind::status, 0, 0},
      {0, mapKind::status, 0, 0},
      // engine errors
      {-1410, mapKind::status, 0, -950}, {-930, mapKind::status, 0, -7}, {-935, mapKind::status, 0, -905},
      {-64, mapKind::status, 0, -240},   {-1400, mapKind::status, 0, -1}, {-2120, mapKind::status, 0, -956},
      // a negative result the table lacks is never success
      {-15, mapKind::status, 0, -950},    {-1, mapKind::move, 0, -950},   {-15, mapKind::status, -920, -900},
      {-1, mapKind::status, -15, -950},   {-15, mapKind::status, 70, -950},
      // the after… kinds map what the engine recorded, not the value
      {0, mapKind::afterShutdown, -60, -120}, {-1410, mapKind::afterOpen, 0, 0},
      {0, mapKind::afterOpen, -64, -240},     {0, mapKind::afterOpen, 70, 0},
      {0, mapKind::afterShutdown, -77, -950},
  };
  engine4& engine = commandEngine();
  for (const mapCase& c : cases) {
    // mapResult takes no engine argument, so the recorded error is planted in the shared engine.
    // The value -15 shows its effect: with -920 recorded it maps to -900, with 70 recorded to
    // -950, because a positive recorded code is no error.
    engine.lastError = c.recorded;
    EXPECT_EQ(mapResult(c.value, c.kind), c.mapped)
        << "value " << c.value << " kind " << static_cast<int>(c.kind) << " recorded " << c.recorded;
  }
  engine.lastError = 0;
}

class Answers : public commandTesting::fixture {
 protected:
  void SetUp() override {
    fixture::SetUp();
    // Without a current call the helpers do nothing and every answer would stay empty.
    setCurrentCall(&call);
  }
  void TearDown() override {
    setCurrentCall(nullptr);
    fixture::TearDown();
  }
  commandCall call;
};

// The trace writes a minus sign as N: -64 and -240 appear as N64 and N240, while 5 and 3 stand
// bare.
TEST_F(Answers, ErrorWritesTraceFlagAndAnswer) {
  const struct {
    int engineCode, mapped;
    const char* trace;
  } cases[] = {
      {-1410, -950, "PC:N1410HXN950IP:720"},
      {0, -7, "PC:0HXN7IP:720"},
      {-64, -240, "PC:N64HXN240IP:720"},
      {5, 3, "PC:5HX3IP:720"},
  };
  for (const auto& c : cases) {
    commandEngine().lastError = -920;
    answerError(c.engineCode, c.mapped);
    EXPECT_EQ(globals.text("gDBTraceTemp"), c.trace);
    EXPECT_EQ(globals.text("gDBErrorFlag"), std::to_string(c.mapped));
    EXPECT_EQ(call.answer, std::to_string(c.mapped));
    EXPECT_EQ(commandEngine().lastError, 0);
  }
}

TEST_F(Answers, StatusPrefersANegativeSecondaryStatus) {
  commandStateGet().secondaryStatus = 0;
  answerStatus(3);
  EXPECT_EQ(call.answer, "3");
  EXPECT_EQ(globals.text("gDBErrorFlag"), "3");
  // A positive secondary status must not replace the answer; only a negative one does.
  commandStateGet().secondaryStatus = 2;
  answerStatus(64126);
  EXPECT_EQ(call.answer, "64126");
  commandStateGet().secondaryStatus = -910;
  answerStatus(1);
  EXPECT_EQ(call.answer, "-910");
  EXPECT_EQ(globals.text("gDBErrorFlag"), "-910");
  commandStateGet().secondaryStatus = 0;
}

TEST_F(Answers, TextAndNumberLeaveTheFlagAndEngineError) {
  globals.setText("gDBErrorFlag", "-7");
  commandEngine().lastError = -920;
  answerText("value");
  EXPECT_EQ(call.answer, "value");
  // A negative number here is plain data, not an error, so the flag keeps the -7 set above.
  answerNumber(-905);
  EXPECT_EQ(call.answer, "-905");
  EXPECT_EQ(globals.text("gDBErrorFlag"), "-7");
  EXPECT_EQ(commandEngine().lastError, -920);
  commandEngine().lastError = 0;
}

}  // namespace

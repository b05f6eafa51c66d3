// The helpers that keep errors across work run after a failure: the first
// failure of steps that all run, and the error set aside for a scope.

#include "engine/error4.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/engine4.h"
#include "engine/error4testing.h"

namespace {

TEST(ErrorFirstFailure, KeepsTheFirstNegativeResultOnly) {
  const struct {
    std::vector<int> results;
    int first;
  } cases[] = {
      {{}, 0},
      {{0, 0, 0}, 0},
      {{2, 3, 50}, 0},  // outcomes are no failures
      {{-10}, -10},
      {{0, -50, -20}, -50},
      {{5, -7, 0, -9, 3}, -7},
  };
  for (const auto& c : cases) {
    engine4firstFailure rc;
    for (int r : c.results) EXPECT_EQ(rc.keep(r), r);  // the step's own result passes through
    EXPECT_EQ(rc.code, c.first);
    EXPECT_EQ(rc.failed(), c.first < 0);
  }
}

class ErrorSaved : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(engine4start(&engine, engine4version), 0); }
  void TearDown() override { engine4stop(&engine, false); }
  engine4 engine{};
};

TEST_F(ErrorSaved, PutsTheHeldErrorBackUnlessANewerOneArrived) {
  enum class inside { nothing, report, reportAndClear, condition };
  const struct {
    const char* what;
    int held;         // lastError when the scope opens (location 11111 when set)
    inside work;      // what the work inside the scope does
    int code;         // lastError after the scope
    int location;     // lastErrorLocation after the scope
  } cases[] = {
      {"undo succeeds", e4memory, inside::nothing, e4memory, 11111},
      {"undo fails: its error stands", e4memory, inside::report, e4write, 22222},
      {"undo fails, handles it", e4memory, inside::reportAndClear, e4memory, 11111},
      {"undo leaves a condition", e4memory, inside::condition, e4memory, 11111},
      {"nothing held, work fails", 0, inside::report, e4write, 22222},
      {"nothing held, work succeeds", 0, inside::nothing, 0, 0},
      {"a condition is no error", r4noOpen, inside::nothing, r4noOpen, 11111},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    engine4errorSet(engine, 0);
    engine.lastErrorLocation = 0;
    if (c.held != 0) {
      engine.lastError = c.held;
      engine.lastErrorLocation = 11111;
    }
    {
      engine4savedError saved(engine);
      EXPECT_EQ(saved.code(), c.held < 0 ? c.held : 0);
      // Work inside the scope is not refused for the saved error.
      EXPECT_FALSE(engine4errorHeld(&engine));
      EXPECT_EQ(engine.lastError, c.held < 0 ? 0 : c.held);
      switch (c.work) {
        case inside::nothing: break;
        case inside::report: engine4report(&engine, e4write, 22222); break;
        case inside::reportAndClear:
          engine4report(&engine, e4write, 22222);
          engine4errorSet(engine, 0);
          break;
        case inside::condition: engine4errorSet(engine, r4noOpen); break;
      }
    }
    EXPECT_EQ(engine.lastError, c.code);
    EXPECT_EQ(engine.lastErrorLocation, c.location);
  }
}

TEST_F(ErrorSaved, HeldErrorWinsOverANewerOneWhenAsked) {
  engine4report(&engine, e4memory, 11111);
  {
    engine4savedError saved(engine, engine4keep::held);
    EXPECT_EQ(engine.lastError, 0);
    engine4report(&engine, e4write, 22222);
  }
  EXPECT_EQ(engine.lastError, e4memory);
  EXPECT_EQ(engine.lastErrorLocation, 11111);
  // Nothing held: the scope's own failure stands.
  engine4errorSet(engine, 0);
  {
    engine4savedError saved(engine, engine4keep::held);
    engine4report(&engine, e4write, 22222);
  }
  expectRefused(engine, engine.lastError, e4write);
}

TEST_F(ErrorSaved, NestedScopesRestoreInTurn) {
  engine4report(&engine, e4memory, 11111);
  {
    engine4savedError outer(engine);
    engine4report(&engine, e4read, 33333);
    {
      engine4savedError inner(engine);
      EXPECT_EQ(inner.code(), e4read);
      EXPECT_EQ(engine.lastError, 0);
    }
    EXPECT_EQ(engine.lastError, e4read);  // the inner scope put the newer error back
    engine4errorSet(engine, 0);           // and the outer work dealt with it
  }
  EXPECT_EQ(engine.lastError, e4memory);
  EXPECT_EQ(engine.lastErrorLocation, 11111);
}

}  // namespace

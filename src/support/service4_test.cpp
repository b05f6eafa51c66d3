/*
 * Checks the support services against fixed inputs, the real clock, the environment and a
 * temporary directory. The end of the wait is tested as a pure function on made-up clock values,
 * so only the hook test really waits. Error and pump hooks are process-wide, so each test that
 * sets one takes it out again.
 */
#include "support/service4.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/error4.h"
#include "kit/testkit.h"
#include "platform/sys4.h"

namespace {

TEST(NameChar, LettersDigitsAndUnderscore) {
  for (int c : {'a', 'z', 'A', 'Z', '0', '9', '_'}) EXPECT_EQ(name4char(c), 1) << c;
  // These include the neighbours of the letter ranges: @ and [ around A-Z, ` and { around a-z.
  // 0xC4 and -60 are one byte read as unsigned and as signed char.
  const int others[] = {' ', '.', '-', '>', '@', '[', '`', '{', 0, 0xC4, -60};
  for (int c : others) EXPECT_EQ(name4char(c), 0) << c;
}

TEST(TextCopy, CutsAndAlwaysEnds) {
  char buffer[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(text4copy(buffer, "abcdef", sizeof buffer), 3);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(text4copy(buffer, "ab", sizeof buffer), 2);
  EXPECT_STREQ(buffer, "ab");
  // A size of 1 has room for the NUL alone, so nothing is copied.
  EXPECT_EQ(text4copy(buffer, "abc", 1), 0);
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(text4copy(buffer, "abc", 0), e4parm);
  EXPECT_EQ(text4copy(buffer, nullptr, 4), e4parm);
}

struct reported {
  int code = 0;
  std::string text;
} gReported;

// A null text is stored as empty, because a std::string cannot be assigned from a null pointer.
void recordHook(engine4*, int code, int, const char* text, const char*, const char*) {
  gReported.code = code;
  gReported.text = text ? text : "";
}

TEST(Environment, RequiredVariableMissingReportsItsName) {
  engine4setErrorHook(recordHook);
  gReported = reported{};
  const char* name = "NORVALIS_NOT_SET_ANYWHERE";
  EXPECT_EQ(env4get(name, false), nullptr);
  // The code is still 0 from the reset, which shows that an optional lookup reports nothing.
  EXPECT_EQ(gReported.code, 0);
  EXPECT_EQ(env4get(name, true), nullptr);
  EXPECT_EQ(gReported.code, e4noRecordMove);
  EXPECT_EQ(gReported.text, name);
  engine4setErrorHook(nullptr);
  const char* path = env4get("PATH", true);
  ASSERT_NE(path, nullptr);
  EXPECT_STREQ(path, sys4getenv("PATH"));
}

TEST(HeaderDate, IsTodayInHeaderForm) {
  sys4localTime before{};
  ASSERT_TRUE(sys4localNow(before));
  uint8_t header[3] = {};
  date4headerToday(header);
  sys4localTime after{};
  ASSERT_TRUE(sys4localNow(after));
  // The header matches one of the two readings (midnight may fall between).
  const auto matches = [&](const sys4localTime& t) {
    return header[0] == t.year - 1900 && header[1] == t.month && header[2] == t.day;
  };
  EXPECT_TRUE(matches(before) || matches(after))
      << int(header[0]) << "/" << int(header[1]) << "/" << int(header[2]);
  // 120 stands for 2020, so a year stored without its century would fail here.
  EXPECT_GE(header[0], 120);
}

TEST(FileNames, RemoveAndRename) {
  testkit::TempDir dir;
  const std::string a = dir.file("A.DBF"), b = dir.file("B.DBF");
  testkit::writeFile(a, "data");
  EXPECT_EQ(file4rename(a.c_str(), b.c_str()), 0);
  EXPECT_FALSE(sys4exists(a.c_str()));
  EXPECT_EQ(testkit::readFile(b), "data");
  EXPECT_EQ(file4rename(a.c_str(), b.c_str()), -1);  // a is gone
  EXPECT_EQ(file4remove(b.c_str()), 0);
  EXPECT_FALSE(sys4exists(b.c_str()));
  EXPECT_EQ(file4remove(b.c_str()), -1);
  EXPECT_EQ(file4remove(nullptr), -1);
  EXPECT_EQ(file4rename(nullptr, b.c_str()), -1);
}

// With 150 hundredths the whole part is 1 and the rest 50. From 200 to 710 the fields differ by
// 510, and 510 / 10 = 51 exceeds 50; at 700 the result is 50, which is not enough.
TEST(MessagePump, EndConditionOnSecondsAndMillisecondFields) {
  const struct {
    message4clock start, now;
    int hundredths;
    bool done;
  } cases[] = {
      // 150 hundredths from millisecond 200: about 1.5 seconds.
      {{100, 200}, {101, 199}, 150, false},
      {{100, 200}, {101, 700}, 150, false},
      {{100, 200}, {101, 710}, 150, true},
      // From millisecond 800 the fields never differ by enough: only the
      // third second ends it, 2.2 seconds after the start.
      {{100, 800}, {101, 999}, 150, false},
      {{100, 800}, {102, 0}, 150, false},
      {{100, 800}, {102, 999}, 150, false},
      {{100, 800}, {103, 0}, 150, true},
      // A whole number of seconds: the second must pass by 10 ms more.
      {{100, 500}, {101, 509}, 100, false},
      {{100, 500}, {101, 510}, 100, true},
      {{100, 500}, {100, 509}, 0, false},
      {{100, 500}, {100, 510}, 0, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(message4pumpDone(c.start, c.now, c.hundredths), c.done)
        << c.start.millis << " -> " << c.now.seconds - c.start.seconds << "s " << c.now.millis;
}

int gPumpCalls = 0;
void countPump() { gPumpCalls++; }

TEST(MessagePump, CallsTheHostHookWhileWaiting) {
  gPumpCalls = 0;
  // Expects no hook from earlier tests, so a test that leaves one set breaks this one.
  EXPECT_EQ(message4setPumpHook(countPump), nullptr);
  // Even a wait of 0 lasts until the millisecond fields differ by 10, which leaves time for a pass
  // through the loop.
  message4pump(0);
  EXPECT_GE(gPumpCalls, 1);
  EXPECT_EQ(message4setPumpHook(nullptr), countPump);
  const int calls = gPumpCalls;
  message4pump(0);
  EXPECT_EQ(gPumpCalls, calls);
}

}  // namespace

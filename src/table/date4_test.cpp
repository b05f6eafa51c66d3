/*
 * Checks the date functions in both directions between stored dates (eight characters, CCYYMMDD),
 * Julian day numbers and text under a picture. Small helpers own the output buffers so that tests
 * can compare strings. The day number also serves as the validity check for parsed dates and for
 * today's date.
 */
#include "table/date4.h"
#include "platform/sys4.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The stored form has no terminator, so the string is built from exactly eight bytes.
std::string fromDay(int32_t day) {
  char out[8];
  date4fromDayNumber(day, out);
  return std::string(out, 8);
}

std::string format(const char* stored, const char* picture) {
  char out[300];
  date4format(stored, out, picture);
  return out;
}

std::string parse(const char* text, const char* picture) {
  char out[8];
  date4parse(out, text, picture);
  return std::string(out, 8);
}

// A blank date gives 0 and an impossible one -1. 1900 divides by 100 but not by 400 and so has no
// February 29, while 2000 has one.
TEST(Date, DayNumbersOfStoredDates) {
  struct Case {
    const char* stored;
    int32_t day;
  } cases[] = {
      {"20000101", 2451545}, {"00010101", 1721426}, {"20000229", 2451604}, {"19000229", -1},
      {"19700101", 2440588}, {"        ", 0},       {"1998 231", -1},      {"1998A231", -1},
      {"19981301", -1},      {"19981200", -1},      {"20240229", 2460370}, {"99991231", 5373484},
  };
  for (const Case& c : cases) EXPECT_EQ(date4dayNumber(c.stored), c.day) << c.stored;
}

TEST(Date, StoredDatesOfDayNumbers) {
  EXPECT_EQ(fromDay(2440588), "19700101");
  EXPECT_EQ(fromDay(2451604), "20000229");
  EXPECT_EQ(fromDay(1721426), "00010101");
  EXPECT_EQ(fromDay(0), "        ");
  EXPECT_EQ(fromDay(-5), "        ");
  EXPECT_EQ(fromDay(5373485), "        ");  // beyond year 9999
  EXPECT_EQ(fromDay(INT32_MAX), "        ");
  // Every day of four centuries goes there and back.
  for (int32_t day = 2415021; day < 2415021 + 146097 + 400; day++) {
    // The range starts at 1900-01-01 and 146097 days are 400 Gregorian years, so it crosses
    // century years with and without a leap day.
    char out[8];
    date4fromDayNumber(day, out);
    ASSERT_EQ(date4dayNumber(out), day) << std::string(out, 8);
  }
}

// text converted by the system's OEM-to-ANSI call where there is one, else
// the code page table's result given.
std::string systemOemToAnsi(std::string text, const char* byTable) {
  return sys4oemToAnsi(text.data(), text.size()) ? text : byTable;
}

// The century comes from CC, so YYYY alone yields two digits and two blanks. A blank date inserts
// no month name, and the picture's bytes then stay unconverted.
TEST(Date, Pictures) {
  struct Case {
    const char* stored;
    const char* picture;
    std::string text;
  } cases[] = {
      {"19981225", "MM/DD/YY", "12/25/98"},
      {"19981225", "DD.MM.CCYY", "25.12.1998"},
      {"19981225", "mmm dd, ccyy", "Dec 25, 1998"},
      {"19981225", "MMMMMMMMM", "December "},
      {"19981225", "MMMMMMMMMMMM", "December    "},
      {"19980925", "MMMMMMMMMMMM", "September   "},
      {"        ", "MMM DD", "      "},
      {"19981225", "M", "1"},
      {"19981225", "YYYY", "98  "},
      // Beside a month name the picture's DOS bytes become Windows ones
      // (where the system converts, a byte without counterpart is its choice).
      {"19981225", "DD. MMM \x82\xB0", systemOemToAnsi("25. Dec \x82\xB0", "25. Dec \xE9\x01")},
      {"19981225", "DD.MM \x82", "25.12 \x82"},
      {"        ", "MMM \x82", "    \x82"},
  };
  for (const Case& c : cases) EXPECT_EQ(format(c.stored, c.picture), c.text) << c.picture;
}

TEST(Date, ParsingUnderPictures) {
  // YY carries no century, so the expected one is taken from the clock.
  char today[8];
  date4today(today);
  const std::string century(today, 2);
  EXPECT_EQ(parse("12/25/98", "MM/DD/YY"), century + "981225");
  EXPECT_EQ(parse("Dec 25, 1998", "MMM DD, CCYY"), "19981225");
  EXPECT_EQ(parse("dec 25, 98", "MMM DD, YY"), century + "981225");
  // An unknown month name leaves month 00, which has no day number; parts absent from the picture
  // become 01 instead.
  EXPECT_EQ(parse("Xyz 25, 1998", "MMM DD, CCYY"), "19980025");
  EXPECT_EQ(parse("        ", "MM/DD/YY"), "        ");
  EXPECT_EQ(parse("1998", "CCYY"), "19980101");
  EXPECT_EQ(date4dayNumber(parse("Xyz 25, 1998", "MMM DD, CCYY").c_str()), -1);
}

TEST(Date, TodayIsAValidDate) {
  char today[8];
  date4today(today);
  EXPECT_GT(date4dayNumber(today), 2451545);
  char now[9];
  date4timeNow(now);
  EXPECT_EQ(std::strlen(now), 8u);
  EXPECT_EQ(now[2], ':');
}

TEST(Date, TimesAndDatetimes) {
  EXPECT_EQ(date4timeToMs("01:02:03", 8), 3723000);
  EXPECT_EQ(date4timeToMs("01:02:03:456", 12), 3723456);
  // Length 8 ends before the milliseconds: 23*3600 + 59*60 + 59 = 86399 seconds.
  EXPECT_EQ(date4timeToMs("23:59:59:999", 8), 86399000);
  char text[21];
  date4datetimeText(2451545, 3723456, text, true);
  EXPECT_STREQ(text, "2000010101:02:03:456");
  date4datetimeText(2451545, 0, text, false);
  EXPECT_STREQ(text, "2000010100:00:00");
}

}  // namespace

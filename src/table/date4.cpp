/*
 * Converts dates between day numbers, the stored "CCYYMMDD" characters and display text, and reads
 * the clock. The stored form is the hub: one pair of functions links it to day numbers, another to
 * text laid out by a picture. The picture functions treat it as four groups of two characters, C,
 * Y, M and D, with group g at offset 2 * g. Parsing does not validate its result; date4dayNumber
 * does that. Nothing is kept between calls.
 */
#include "table/date4.h"

#include <cstring>

#include "engine/engine4.h"
#include "platform/sys4.h"
#include "support/codepage4.h"
#include "support/service4.h"

namespace {

// For a common year, entry m - 1 is the days before month m and entry m the days up to its end:
// March has 90 - 59 = 31. Leap days are added by the callers.
constexpr int32_t daysBeforeMonth[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int32_t dayNumberBase = 1721425;  // day number of the day before 1 January of year 1

constexpr const char* monthNames[13] = {"",        "January",  "February", "March",  "April",
                                        "May",     "June",     "July",     "August", "September",
                                        "October", "November", "December"};

// Days from 1 January of year 1 to 1 January of year y (y - 1 whole years).
int64_t daysBeforeYear(int64_t y) {
  // Year 5 has four whole years before it: 4 × 365 + 1 = 1461 days.
  const int64_t p = y - 1;
  return p * 365 + p / 4 - p / 100 + p / 400;
}

int32_t daysInYear(int32_t y) { return date4isLeapYear(y) ? 366 : 365; }

// Reads count characters as a decimal integer: blanks skipped, digits up
// to the first other character.
int32_t readNumber(const char* text, int count) {
  // Blanks alone give 0. Callers ask for at most four characters, so the value cannot overflow.
  int i = 0;
  while (i < count && text[i] == ' ') i++;
  int32_t value = 0;
  for (; i < count && text[i] >= '0' && text[i] <= '9'; i++) value = value * 10 + (text[i] - '0');
  return value;
}

void putDigits(char* out, int64_t value, int width) {
  // Fills from the right with leading zeros and drops digits beyond the width. The value must not
  // be negative, or the characters would not be digits.
  for (int i = width - 1; i >= 0; i--) {
    out[i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

constexpr size_t pictureMax = 255;

// Upper-cased copy of picture, cut to pictureMax characters; its length.
size_t upperPicture(const char* picture, char* out) {
  size_t n = 0;
  // A null picture gives an empty string. Upper-casing lets callers search for capital letters
  // only.
  for (; picture != nullptr && picture[n] != '\0' && n < pictureMax; n++) out[n] = char4upper(picture[n]);
  out[n] = '\0';
  return n;
}

}  // namespace

bool date4isLeapYear(int32_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int32_t date4dayNumber(const char* stored) {
  if (stored == nullptr) return -1;
  bool allBlank = true;
  for (int i = 0; i < 8; i++) {
    const char c = stored[i];
    // Blanks among the digits are accepted, so "2000 1 1" is 1 January 2000.
    if (c != ' ' && (c < '0' || c > '9')) return -1;
    if (c != ' ') allBlank = false;
  }
  if (allBlank) return 0;
  const int32_t year = readNumber(stored, 4);
  const int32_t month = readNumber(stored + 4, 2);
  const int32_t day = readNumber(stored + 6, 2);
  if (month < 1 || month > 12 || day < 1) return -1;
  const bool leap = date4isLeapYear(year);
  int32_t monthDays = daysBeforeMonth[month] - daysBeforeMonth[month - 1];
  if (month == 2 && leap) monthDays++;
  if (day > monthDays) return -1;
  const int32_t dayOfYear = day + daysBeforeMonth[month - 1] + ((leap && month > 2) ? 1 : 0);
  // For 20000101, 730119 days come before the year, so 730119 + 1 + 1721425 = 2451545.
  return static_cast<int32_t>(daysBeforeYear(year) + dayOfYear + dayNumberBase);
}

void date4fromDayNumber(int32_t dayNumber, char* out) {
  if (out == nullptr) return;
  std::memset(out, ' ', 8);
  if (dayNumber <= 0) return;
  const int64_t m = static_cast<int64_t>(dayNumber) - dayNumberBase;
  // Dividing by the mean year length estimates the whole years passed, and the year after the
  // estimate is tried first. For 2451545, m is 730120, the estimate 1999, and day 1 of 2000
  // results. If the remainder is not positive, the estimate itself is the year. The loop below
  // corrects an estimate that is too low.
  int64_t year = static_cast<int64_t>(static_cast<double>(m) / 365.2425);
  int64_t dayOfYear = m - daysBeforeYear(year + 1);
  if (dayOfYear > 0) {
    year++;
  } else {
    dayOfYear = m - daysBeforeYear(year);
  }
  // The limit is checked again after the loop, which can move the year past 9999. Returning here
  // leaves the eight blanks.
  if (year > 9999 + 1 || year < 0) return;
  while (dayOfYear > daysInYear(static_cast<int32_t>(year))) {
    dayOfYear -= daysInYear(static_cast<int32_t>(year));
    year++;
  }
  if (year > 9999) return;
  // Day 60 of a leap year is 29 February. The extra day counts from the end of February on, so day
  // 60 stays in month 2 as 60 - 31 = 29 and day 61 becomes 1 March.
  const int32_t leapDay = (date4isLeapYear(static_cast<int32_t>(year)) && dayOfYear >= 60) ? 1 : 0;
  int month = 1;
  while (month < 12 && daysBeforeMonth[month] + (month >= 2 ? leapDay : 0) < dayOfYear) month++;
  const int64_t day = dayOfYear - daysBeforeMonth[month - 1] - (month > 2 ? leapDay : 0);
  putDigits(out, year, 4);
  putDigits(out + 4, month, 2);
  putDigits(out + 6, day, 2);
}

void date4format(const char* stored, char* out, const char* picture) {
  if (out == nullptr) return;
  char pic[pictureMax + 1];
  const size_t n = upperPicture(picture, pic);
  // The upper-cased picture is the starting text, so separators stay in place and only letter runs
  // are overwritten. With a null date, the picture itself is the result.
  std::memcpy(out, pic, n + 1);
  if (stored == nullptr) return;
  static constexpr char letters[4] = {'C', 'Y', 'M', 'D'};
  bool monthName = false;
  for (int g = 0; g < 4; g++) {
    // Only the first run of each letter is replaced; later runs stay as letters.
    const char* first = std::strchr(pic, letters[g]);
    if (first == nullptr) continue;
    size_t at = static_cast<size_t>(first - pic);
    size_t run = 0;
    while (at + run < n && pic[at + run] == letters[g]) run++;
    const char* group = stored + 2 * g;
    if (letters[g] == 'M' && run >= 3) {
      const bool blank = group[0] == ' ' && group[1] == ' ';
      int32_t month = readNumber(group, 2);
      // Keeps the index inside monthNames when the stored month is out of range.
      month = month < 1 ? 1 : (month > 12 ? 12 : month);
      const char* name = blank ? "" : monthNames[month];
      const size_t nameLength = std::strlen(name);
      // The run sets the width: MMM shows "Jan", and a run longer than the name is filled with
      // blanks.
      for (size_t i = 0; i < run; i++) out[at + i] = (i < 9 && i < nameLength) ? name[i] : ' ';
      monthName = !blank;
      continue;
    }
    // Positions of a run longer than the group's two characters get blanks.
    for (size_t i = 0; i < run; i++) out[at + i] = i < 2 ? group[i] : ' ';
  }
  // Text around a month name is taken as DOS (OEM) text and shown in the
  // host's character set, as the host's own date display does: through the
  // system's conversion where it has one, else the code page table.
  if (monthName && !sys4oemToAnsi(out, n)) codepage4dosToWindowsText(out, n);
}

void date4parse(char* out, const char* text, const char* picture) {
  if (out == nullptr) return;
  std::memset(out, ' ', 8);
  if (text == nullptr) return;
  char pic[pictureMax + 1];
  const size_t n = upperPicture(picture, pic);
  const size_t textLength = std::strlen(text);
  int filled[4] = {0, 0, 0, 0};
  bool present[4] = {false, false, false, false};
  static constexpr char letters[4] = {'C', 'Y', 'M', 'D'};
  // Text is matched to the picture by position only: under MM/DD/YY, "12/25/99" fills month 12,
  // day 25 and year 99, and the separators are not checked.
  for (size_t i = 0; i < n; i++) {
    const char* hit = std::strchr("CYMD", pic[i]);
    if (hit == nullptr || pic[i] == '\0') continue;
    const int g = static_cast<int>(hit - "CYMD");
    present[g] = true;
    if (filled[g] < 2 && i < textLength) out[2 * g + filled[g]] = text[i];
    // Advances even when the text has ended, so a missing second character stays blank and becomes
    // '0' at the end.
    if (filled[g] < 2) filled[g]++;
  }
  bool allBlank = true;
  for (int i = 0; i < 8; i++)
    if (out[i] != ' ') allBlank = false;
  // Must come before the defaults are filled in, or blank input would turn into a date.
  if (allBlank) return;
  if (!present[0]) {
    char today[8];
    // If the clock cannot be read, these are blanks, which the last loop turns into century "00".
    date4today(today);
    out[0] = today[0];
    out[1] = today[1];
  }
  for (int g = 1; g < 4; g++) {
    if (!present[g]) {
      out[2 * g] = '0';
      out[2 * g + 1] = '1';
    }
  }
  const char* firstM = std::strchr(pic, letters[2]);
  if (firstM != nullptr) {
    const size_t at = static_cast<size_t>(firstM - pic);
    size_t run = 0;
    while (at + run < n && pic[at + run] == 'M') run++;
    if (run >= 3) {
      // At most three characters of the name are compared, and fewer are enough. "MA" becomes "Ma"
      // and matches March, the first hit from January on.
      char given[4] = {};
      size_t count = 0;
      for (; count < 3 && at + count < textLength; count++) given[count] = text[at + count];
      while (count > 0 && given[count - 1] == ' ') count--;
      // Discards the two letters that the position loop copied as month digits. If no name
      // matches, the month ends as "00", which date4dayNumber rejects.
      out[4] = out[5] = ' ';
      if (count > 0) {
        given[0] = char4upper(given[0]);
        for (size_t i = 1; i < count; i++) given[i] = char4lower(given[i]);
        for (int month = 1; month <= 12; month++) {
          if (std::strncmp(monthNames[month], given, count) == 0) {
            putDigits(out + 4, month, 2);
            break;
          }
        }
      }
    }
  }
  for (int i = 0; i < 8; i++)
    if (out[i] == ' ') out[i] = '0';
}

void date4today(char* out) {
  if (out == nullptr) return;
  sys4localTime now{};
  if (!sys4localNow(now)) {
    // Blanks read as an empty date, day number 0.
    std::memset(out, ' ', 8);
    return;
  }
  putDigits(out, now.year, 4);
  putDigits(out + 4, now.month, 2);
  putDigits(out + 6, now.day, 2);
}

void date4timeNow(char* out) {
  if (out == nullptr) return;
  sys4localTime now{};
  sys4localNow(now);
  putDigits(out, now.hour, 2);
  out[2] = ':';
  putDigits(out + 3, now.minute, 2);
  out[5] = ':';
  putDigits(out + 6, now.second, 2);
  out[8] = '\0';
}

int32_t date4timeToMs(const char* text, int length) {
  if (text == nullptr || length < 8) return 0;
  // The parts are taken from fixed offsets 0, 3, 6 and 9; the separators between them are not
  // checked.
  const int32_t hours = readNumber(text, 2);
  const int32_t minutes = readNumber(text + 3, 2);
  const int32_t seconds = readNumber(text + 6, 2);
  int32_t ms = 0;
  // The digits are whole milliseconds, not a fraction: a single "5" after the last colon adds 5
  // ms, not 500.
  if (length >= 9 && text[8] != '\0') ms = readNumber(text + 9, length >= 12 ? 3 : length - 9);
  return hours * 3600000 + minutes * 60000 + seconds * 1000 + ms;
}

void date4datetimeText(int32_t dayNumber, int32_t ms, char* out, bool withMs) {
  if (out == nullptr) return;
  date4fromDayNumber(dayNumber, out);
  // A time outside one day is written as midnight.
  if (ms < 0 || ms >= 86400000) ms = 0;
  // The date part is exactly eight characters without a terminator, so the time follows directly.
  // An empty date leaves eight blanks in front of it.
  char* t = out + 8;
  putDigits(t, ms / 3600000, 2);
  t[2] = ':';
  // For 3723000 ms, 62 whole minutes modulo 60 give "02", and the full time is 01:02:03.
  putDigits(t + 3, ms / 60000 % 60, 2);
  t[5] = ':';
  putDigits(t + 6, ms / 1000 % 60, 2);
  if (withMs) {
    t[8] = ':';
    putDigits(t + 9, ms % 1000, 3);
    t[12] = '\0';
  } else {
    t[8] = '\0';
  }
}

const char* engine4datePicture(const engine4* engine) {
  return engine != nullptr ? engine->datePicture : "MM/DD/YY";
}

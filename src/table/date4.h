// Dates: day numbers of the proleptic Gregorian calendar, the stored
// "CCYYMMDD" form, conversion to and from display text under a picture,
// today's date and the time of day, and the text form of datetimes.
#pragma once

#include <cstdint>

struct engine4;

// Day number of 1 January of year 1; 1 January 2000 is 2451545.
constexpr int32_t date4firstDay = 1721426;

// --- Day numbers and the stored form ---------------------------------------

// Day number of an 8-character stored date: 0 for eight blanks, -1 for an
// invalid date (a character other than a digit or blank, a month or day out
// of range).
int32_t date4dayNumber(const char* stored);

// Writes the 8-character stored form of dayNumber into out (not
// terminated): eight blanks when dayNumber is not above 0 or lies beyond
// year 9999.
void date4fromDayNumber(int32_t dayNumber, char* out);

// True for a leap year of the Gregorian calendar.
bool date4isLeapYear(int32_t year);

// --- Pictures --------------------------------------------------------------

// Display text of an 8-character stored date under picture (C, Y, M, D
// stand for the digits of "CCYYMMDD"; three or more M the month's name).
// out receives as many characters as the picture has, at most 255, and a
// terminating zero; out must hold that many + 1. When a month name is put
// in, the other bytes of the result are read as DOS (code page 437) text
// and converted to the Windows code page 1252.
void date4format(const char* stored, char* out, const char* picture);

// Stored form (8 characters, not terminated) of text read under picture;
// eight blanks when the picture positions of text are all blank. Parts the
// picture lacks: the century from today's date, year, month and day "01".
// The result may be an invalid date, which date4dayNumber reports as -1.
void date4parse(char* out, const char* text, const char* picture);

// --- Clock -----------------------------------------------------------------

// Today's local date in stored form (8 characters, not terminated).
void date4today(char* out);
// The local time as "hh:mm:ss" (8 characters and a terminating zero).
void date4timeNow(char* out);

// --- Times and datetimes ---------------------------------------------------

// Milliseconds since midnight of "hh:mm:ss" or "hh:mm:ss:mmm" (the
// milliseconds are read when length is at least 9 and the ninth character
// is not a zero byte).
int32_t date4timeToMs(const char* text, int length);

// Writes "CCYYMMDDhh:mm:ss" (16 characters) or, withMs, "...:mmm" (20
// characters) for a datetime, terminated. out must hold 21 bytes.
void date4datetimeText(int32_t dayNumber, int32_t ms, char* out, bool withMs);

// The engine's date picture ("MM/DD/YY" from start-up on).
const char* engine4datePicture(const engine4* engine);

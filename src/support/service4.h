// Small services every subsystem shares: name characters, ASCII case, a
// bounded text copy, environment lookup, today's date for table headers,
// removing and renaming files, and the wait that keeps the host window
// painted.
#pragma once

#include <cstddef>
#include <cstdint>

// 1 for a letter a-z or A-Z, a digit or "_": characters of field and
// function names.
int name4char(int character);

// True for an ASCII letter a-z or A-Z.
constexpr bool char4isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// ASCII upper / lower case of c; every other character as it stands. Names
// and stored letters are compared through these, whatever the locale.
constexpr char char4upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char char4lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Copies at most size - 1 characters of source and always ends destination
// with a NUL. The count copied; -930 for a size of 0 or a missing text.
int text4copy(char* destination, const char* source, size_t size);

// Value of the environment variable name, or null. When it is not set and
// required is true, -910 is reported with the name. The text stays valid
// until the environment changes.
const char* env4get(const char* name, bool required);

// Today's local date as three header bytes: year - 1900, month 1-12, day.
void date4headerToday(uint8_t header[3]);

// Delete or rename a file by name: 0, or -1 on failure (nothing reported).
int file4remove(const char* name);
int file4rename(const char* oldName, const char* newName);

// Waits hundredths of a second while the host keeps its window painted: the
// pump hook (when set) is called repeatedly during the wait, else the wait
// sleeps in small steps.
void message4pump(int hundredths);

// The same wait, asking ready(context) at every small step (a few
// milliseconds apart): true as soon as it answers true, which ends the wait
// early; false when the whole wait passed. A null ready never ends it.
bool message4pumpUntil(int hundredths, bool (*ready)(void*), void* context);

// The host layer's repaint step, called repeatedly while message4pump
// waits; null removes it. Returns the previous hook.
using message4pumpHook = void (*)();
message4pumpHook message4setPumpHook(message4pumpHook hook);

// The end of a wait of hundredths begun at start, with the clock read as
// whole seconds and a millisecond field: true when the seconds differ by
// more than hundredths / 100 + 1, or by at least hundredths / 100 while the
// difference of the millisecond fields (now minus start, may be negative)
// divided by 10 exceeds hundredths mod 100.
struct message4clock {
  int64_t seconds;   // whole seconds
  int32_t millis;    // millisecond field, 0-999
};
bool message4pumpDone(message4clock start, message4clock now, int hundredths);

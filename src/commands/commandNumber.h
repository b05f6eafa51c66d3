// Reading numbers out of argument texts and writing numbers as texts, for
// the whole command layer; independent of the C locale.
#pragma once

#include <cstdint>
#include <string>

// A numeric argument text holds only digits, "." and "-", and at least one
// digit. Its value is the leading integer (optional "-", then digits;
// reading stops at the first other character, so "3.9" is 3 and ".5" is 0),
// held at full width; values beyond 64 bits are held as the nearest limit.
// Answers false, leaving value 0, for a text that is not numeric.
bool numberFromText(const char* text, int64_t& value);

// Decimal text of n ("-905", "3").
std::string textFromInteger(int64_t n);

// The shortest text that reads back as the same double ("0.5", "12345.67",
// "1e+20"), as the host bridge writes a floating-point global.
std::string textFromDouble(double d);

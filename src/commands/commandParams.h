// The arguments of a command call as its handler reads them: p1 is the
// argument after the command code. Arguments beyond the 16 a call holds are
// not seen; a missing or null argument reads as absent. The readers give
// what the call holds; the require… helpers answer -7 when it does not hold
// what the command needs.
#pragma once

#include <cstdint>

struct commandCall;

// Arguments the call holds, the code included: 0 to 16.
int argumentCount(const commandCall& call);

// Parameters after the code: 0 to 15.
int paramCount(const commandCall& call);

// The text of parameter n (1-based), or "" when the call does not hold it.
const char* paramText(const commandCall& call, int n);

// Parameter n read as a number (numberFromText); false when the call does
// not hold it or its text is not numeric.
bool paramNumber(const commandCall& call, int n, int64_t& value);

// True when the call holds at least n parameters; else answers -7.
bool requireParams(const commandCall& call, int n);

// Parameter n as a number; when it is missing or not numeric, answers -7
// and gives false.
bool requireNumber(const commandCall& call, int n, int64_t& value);

// A parameter number held as a 32-bit value (the nearest limit beyond).
int32_t int32From(int64_t value);

// The file name of an open command: p1, or with exactly two parameters the
// prefix p2 followed directly by p1. Null with the answer given (-7 no name
// or a name beyond the path buffer, -962 a short prefix).
const char* requireOpenName(const commandCall& call);

// The file name of a create command: p1 as given. Null with -7 answered
// when it does not fit the path buffer.
const char* requireCreateName(const commandCall& call);

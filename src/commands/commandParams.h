// The arguments of a command call as its handler reads them: p1 is the
// argument after the command code. Arguments beyond the 16 a call holds are
// not seen; a missing or null argument reads as absent.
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

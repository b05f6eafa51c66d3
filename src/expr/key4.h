// Sortable index keys: fixed-width byte strings whose plain unsigned byte
// order is the numeric order of the values they encode. The index code uses
// these directly to turn seek values into keys; the expression layer uses
// them to turn results into keys.
#pragma once

#include <cstdint>

constexpr int key4doubleLength = 8;    // bytes written by key4fromDouble and its relatives
constexpr int key4integerLength = 4;   // bytes written by key4fromInteger

// The eight big-endian bytes of the IEEE value; values not below zero get
// the top bit flipped, negative values are complemented. Zero of either sign
// gives 80 00 00 00 00 00 00 00.
void key4fromDouble(char* out, double value);

// The four big-endian bytes of value with the top bit flipped.
void key4fromInteger(char* out, int32_t value);

// The eight big-endian bytes of a currency amount (1/10000 units) with the
// top bit flipped.
void key4fromCurrency(char* out, int64_t amount);

// key4fromDouble of day + milliseconds / 86400000.
void key4fromDateTime(char* out, int32_t day, int32_t milliseconds);

// The double as text of width 20 with 4 decimals, read back as a currency
// amount (0 when it does not fit), then key4fromCurrency.
void key4fromDoubleAsCurrency(char* out, double value);

// Field access: finding a table's fields by name or number, their
// properties, reading and assigning their values (text, numbers, dates,
// currency, binary values, null bits, memos), and the number and text
// conversions the fields use.
#pragma once

#include <cstddef>
#include <cstdint>

#include "table/currency4.h"
#include "table/date4.h"

struct table4;
struct column4;

// ---------------------------------------------------------------------------
// Field access
// ---------------------------------------------------------------------------

// Field number from 1 of name (trailing blanks ignored, case-insensitive),
// null-flags field included; -210 (reported with reportUnknownField).
int table4fieldNumber(table4* table, const char* name);
column4* table4field(table4* table, const char* name);
// Field j from 1 to the number of fields (null flags included); -930 else.
column4* table4fieldByNumber(table4* table, int j);

// Properties.
const char* column4name(const column4* field);
int column4len(const column4* field);
int column4decimals(const column4* field);
int column4number(const column4* field);
table4* column4table(const column4* field);
// Type as reported: F as N, C with storage mark as Z, M with mark 1 as X.
char column4type(const column4* field);

// Reading.
// The field's bytes in the record buffer (not terminated); null for no field.
char* column4ptr(const column4* field);
// The field's bytes, zero-terminated, in the engine's field-text buffer
// (valid until its next use); null when the buffer cannot grow.
const char* column4str(column4* field);
// Copies at most size - 1 bytes and a zero; returns bytes copied.
int column4copyOut(const column4* field, char* buffer, int size);
int32_t column4long(column4* field);
double column4double(column4* field);
// The stored integer of an I field, unscaled (0 for other types).
int64_t column4integer(const column4* field);
// Logical value: 1 for T, t, Y, y; 0 otherwise.
int column4true(const column4* field);
// Day number of a D field or the day of a T field; 0 empty, -1 invalid.
int32_t column4date(column4* field);
// Datetime of a T field (a D field gives its day with 0 ms).
datetime4 column4datetime(const column4* field);
// Stored amount of a Y field.
int64_t column4currencyValue(const column4* field);
// Text of a Y field with decimals 0-4 in the field-text buffer; null with
// -930 for other decimals or types.
const char* column4currency(column4* field, int decimals);
// 1 when the field is nullable and its null bit is set.
int column4isNull(const column4* field);
// True when the field has a null bit (format 30).
bool column4nullable(const column4* field);
// True when the field keeps a value in binary form: I (an integer of 4 or 8
// bytes, scaled by 10 to the power of its decimals), Y, T, and B kept in
// the record as a double (not a memo reference).
bool column4isBinaryValue(const column4* field);

// Assigning: each sets the record-changed flag and clears a null bit; 0 or
// a negative code (-50 with requireLockToEdit on an unlocked record, -930 a
// type the operation does not take, -440 a number too wide).
int column4assign(column4* field, const char* text);
int column4assignBytes(column4* field, const char* bytes, size_t count);
int column4assignChar(column4* field, char c);
int column4assignLong(column4* field, int32_t value);
int column4assignDouble(column4* field, double value);
int column4assignCurrency(column4* field, const char* text);
int column4assignDatetime(column4* field, datetime4 value);
// Stores value, unscaled, as the integer of an I field (clamped to 32 bits
// in a 4-byte field); -930 for other types.
int column4assignInteger(column4* field, int64_t value);
// Sets the null bit of a nullable field and blanks its bytes; -930 for a
// field that has no null bit.
int column4assignNull(column4* field);
int column4blank(column4* field);

// Memo fields.
uint32_t column4memoLen(column4* field);
const char* column4memoPtr(column4* field);
int column4memoCopyOut(column4* field, char* buffer, int size);
int column4memoAssign(column4* field, const char* text);
int column4memoAssignBytes(column4* field, const char* bytes, uint32_t count);
// The memo block number the current record's field refers to (0 or less:
// no memo); the field must be of a memo type.
int32_t column4memoReference(const column4* field);
// Marks every memo buffer of the handle as not read (after a move or write).
void table4memosReset(table4* table);

// ---------------------------------------------------------------------------
// Number and text conversions of the fields
// ---------------------------------------------------------------------------

// Right-aligned integer text of width characters; the field is all "*"
// when it does not fit. withZeros keeps leading zeros.
void field4longText(char* out, int width, int64_t value, bool withZeros);
// Double as text of width with decimals: 0, or -440 when it does not fit
// (the field is then all "*").
int field4doubleText(char* out, int width, int decimals, double value);
// Leading decimal integer of at most 127 characters of text (0 when none).
int64_t field4textToLong(const char* text, size_t length);
// Leading decimal number of at most 49 characters of text (0 when none).
double field4textToDouble(const char* text, size_t length);

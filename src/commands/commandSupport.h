// Small steps shared by the table, navigation and field command families:
// numeric parameters answered -7 when absent or not numeric, the current
// table answered -240 when there is none, the memo text of a field and
// scrambling a value with the refusal answered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct commandCall;
struct column4;
struct table4;

// True when the call holds at least n parameters; else answers -7.
bool requireParams(const commandCall& call, int n);

// Parameter n as a number; when it is missing or not numeric, answers -7
// and gives false.
bool numericParam(const commandCall& call, int n, int64_t& value);

// A parameter number held as a 32-bit value (the nearest limit beyond).
int32_t int32From(int64_t value);

// The current table; when there is none, answers -240 and gives null.
table4* requireCurrentTable();

// The step before working on the current record: a missing table is
// answered as the engine's null-argument error (-905); true when the
// command may go on. (A record number is never an error in itself.)
bool currentRecordUsable(table4* table);

// The memo field name of the table; when it names no field, answers
// missingCode and gives null; when the field is not of reported type M,
// answers -610 and gives null.
column4* memoField(table4* table, const char* name, int missingCode);

// The memo contents of a field of reported type M. False when the copy
// yields nothing (an empty memo included).
bool memoValueText(column4* field, std::string& value);

// True when name is one of the comma-separated names of list (compared
// exactly, case included).
bool nameInList(std::string_view list, std::string_view name);

// Scrambles or unscrambles value in place with key (mode as textScramble);
// when the scrambler refuses, answers its code and gives false.
bool scrambleValue(std::string& value, const char* key, int mode);

// The file name of an open command: p1, or with exactly two parameters the
// prefix p2 followed directly by p1. Null with the answer given (-7 no name
// or a name beyond the path buffer, -962 a short prefix).
const char* openName(const commandCall& call);

// The file name of a create command: p1 as given. Null with -7 answered
// when it does not fit the path buffer.
const char* createName(const commandCall& call);

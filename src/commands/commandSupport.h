// Small steps shared by the table, navigation and field command families:
// the current table answered -240 when there is none, a memo field answered
// when it is missing or no memo, the memo text of a field, scrambling a
// value with the refusal answered, and the bound of a walk through the
// current order. Parameter checks are in commandParams.h.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

struct column4;
struct table4;

// The current table; when there is none, answers -240 and gives null.
table4* requireCurrentTable();

// The step before working on the current record: a missing table is
// answered as the engine's null-argument error (-905); true when the
// command may go on. (A record number is never an error in itself.)
bool requireRecordTable(table4* table);

// The memo field name of the table; when it names no field, answers
// missingCode and gives null; when the field is not of reported type M,
// answers -610 and gives null.
column4* requireMemoField(table4* table, const char* name, int missingCode);

// The memo contents of a field of reported type M. False when the copy
// yields nothing (an empty memo included).
bool memoValueText(column4* field, std::string& value);

// True when name is one of the comma-separated names of list (compared
// exactly, case included).
bool nameInList(std::string_view list, std::string_view name);

// Scrambles or unscrambles value in place with key (mode as textScramble);
// when the scrambler refuses, answers its code and gives false.
bool scrambleValue(std::string& value, const char* key, int mode);

// The bound of a walk that visits records of a table one skip at a time:
// no order holds more records than the table, so a walk that has taken
// more steps than that goes round in an index that disagrees with the
// records (another program changed them, or the index is damaged).
struct walkBound {
  table4* table;
  int64_t limit = 0;  // the record count last read
};
// True while steps stay within the table's record count (read again once
// exceeded, as the table may have grown). Otherwise answers the index as
// inconsistent (-310, answered -320) and gives false.
bool walkWithin(walkBound& bound, int64_t steps);

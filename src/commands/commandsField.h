// The field and record commands: fields, memos and whole records moved
// between Lingo and the current record (as text or through globals named
// after the fields, optionally scrambled), the field descriptions, the sum
// of a numeric field, locating by expression, searching memos, and columns
// of several records collected into globals.
#pragma once

struct commandCall;

void cmdSumField(commandCall& call);           // 22
void cmdReadMemo(commandCall& call);           // 24
void cmdWriteMemo(commandCall& call);          // 25
void cmdReadField(commandCall& call);          // 26
void cmdReadFieldByNumber(commandCall& call);  // 27
void cmdReadRecord(commandCall& call);         // 28
void cmdDescribeFields(commandCall& call);     // 29
void cmdWriteRecord(commandCall& call);        // 30
void cmdLocate(commandCall& call);             // 35
void cmdSearchMemo(commandCall& call);         // 40
void cmdColumnsToGlobals(commandCall& call);   // 97

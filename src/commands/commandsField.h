// The field commands: fields and memos read from or written to the current
// record and whole records read (optionally scrambled), the field
// descriptions and the sum of a numeric field. Writing whole records and searching have
// their own families (commandsWrite.h, commandsSearch.h).
#pragma once

struct commandCall;

void cmdSumField(commandCall& call);           // 22
void cmdReadMemo(commandCall& call);           // 24
void cmdWriteMemo(commandCall& call);          // 25
void cmdReadField(commandCall& call);          // 26
void cmdReadFieldByNumber(commandCall& call);  // 27
void cmdReadRecord(commandCall& call);         // 28
void cmdDescribeFields(commandCall& call);     // 29

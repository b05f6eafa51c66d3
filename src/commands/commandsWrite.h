// The record-writing command: a whole record written from a text of
// "name,value" lines or from the globals named after the fields, to an
// existing record or to a new one appended at the end.
#pragma once

struct commandCall;

void cmdWriteRecord(commandCall& call);  // 30

// The navigation commands: going to a record, to the first or last record,
// seeking a key and skipping (through the seek matches after a successful
// seek), and where the current table stands: record count, record number,
// deletion mark and the count of records visible in the current order.
#pragma once

struct commandCall;

void cmdGoRecord(commandCall& call);      // 10
void cmdTop(commandCall& call);           // 11
void cmdBottom(commandCall& call);        // 12
void cmdSeek(commandCall& call);          // 13
void cmdSkip(commandCall& call);          // 14
void cmdRecordCount(commandCall& call);   // 19
void cmdIsDeleted(commandCall& call);     // 20
void cmdRecordNumber(commandCall& call);  // 21
void cmdCountRecords(commandCall& call);  // 96

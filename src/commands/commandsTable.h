// The table commands: opening, test-opening, creating, selecting and
// closing tables, the share mode for later opens, record and table locks,
// and the bulk maintenance commands (delete, recall and zap ranges, pack).
#pragma once

#include <cstdint>

struct commandCall;
struct table4;

// Closes the table registered under id and releases the ID, whatever the
// close reports (the handle is gone either way). Every command that closes
// a registered table goes through here, so whatever else refers to the
// table learns of it in one place. The close result (0 or negative).
int closeRegisteredTable(int64_t id);

void cmdOpenTable(commandCall& call);     // 3
void cmdCloseTable(commandCall& call);    // 4
void cmdSelectTable(commandCall& call);   // 5
void cmdCloseAll(commandCall& call);      // 6
void cmdDeleteRange(commandCall& call);   // 15
void cmdRecallRange(commandCall& call);   // 16
void cmdZapRange(commandCall& call);      // 17
void cmdPack(commandCall& call);          // 18
void cmdCreateTable(commandCall& call);   // 33
void cmdCreateTableWithIndex(commandCall& call);  // 53
void cmdCurrentTable(commandCall& call);  // 36
void cmdTestOpen(commandCall& call);      // 43
void cmdSetShareMode(commandCall& call);  // 70
void cmdLockRecord(commandCall& call);    // 71
void cmdLockTable(commandCall& call);     // 72
void cmdUnlock(commandCall& call);        // 73

// The search commands: locating the next record for which an expression is
// true, searching memo texts, and collecting the values of several records
// into column globals.
#pragma once

struct commandCall;

void cmdLocate(commandCall& call);           // 35
void cmdSearchMemo(commandCall& call);       // 40
void cmdColumnsToGlobals(commandCall& call); // 97

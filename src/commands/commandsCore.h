// The commands of the entry itself: version and platform queries, start,
// shutdown and the reserved command; the first-use start of the engine and
// the fixed texts.
#pragma once

struct commandCall;

// Texts answered by the entry.
extern const char commandBanner[];    // answer of a code that names no command
extern const char commandPlatformTag[];  // "NVWIN"

// The version text: "3.0.0", a build tag and the banner line.
const char* commandVersionText();

// Starts the engine afresh: a running engine is first shut down with every
// table closed and the ID lists given up; then the engine is started, the
// call-spanning state reset and the state globals published once. A failed
// start is answered through answerError and leaves the engine not started.
void startEngine();

void cmdVersion(commandCall& call);     // 0
void cmdStart(commandCall& call);       // 1
void cmdShutdown(commandCall& call);    // 2
void cmdReserved23(commandCall& call);  // 23
void cmdPlatform(commandCall& call);    // 42

// The text utility commands: scrambling, case conversion and translation,
// line-end conversion, the three line-list tools, and reading and setting a
// Lingo global by name. None touches the engine.
#pragma once

#include <cstddef>

struct commandCall;

constexpr size_t listResultMax = 32766;   // characters of a list tool's result
constexpr size_t lineMax = 1023;          // characters of one line a list tool builds
constexpr size_t lineEndInputMax = 65535; // characters a line-end conversion takes
constexpr size_t lineEndResultMax = 32765;// characters a line-end conversion yields up to a line break
constexpr size_t caseTableSize = 256;     // characters of a case or translation table

void cmdConvertLineEnds(commandCall& call);  // 41
void cmdScramble(commandCall& call);         // 38
void cmdUnscramble(commandCall& call);       // 39
void cmdTranslate(commandCall& call);        // 48
void cmdUpperCase(commandCall& call);        // 49
void cmdLowerCase(commandCall& call);        // 50
void cmdPadLines(commandCall& call);         // 98
void cmdJoinLines(commandCall& call);        // 99
void cmdRepeatText(commandCall& call);       // 100
void cmdGetGlobal(commandCall& call);        // 201
void cmdSetGlobal(commandCall& call);        // 202

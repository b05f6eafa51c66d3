// The norvalis program's data tools: info, dump, check, pack, reindex and
// import, working on tables through the engine itself (not through movie
// scripts).
// This header holds what they share: one engine per run, opening a table
// with the error named on standard error, the argument reading, and the
// entry of each tool. Exit statuses: 0 done, 1 a usage error or a table
// that cannot be opened, 3 check found a problem.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/engine4.h"
#include "table/table4.h"

constexpr int data4exitDone = 0;
constexpr int data4exitFailed = 1;
constexpr int data4exitProblems = 3;

// How a tool wants its table: shared for reading (others may go on reading
// and writing) or alone for changing it.
enum class data4access { read, exclusive };

// One tool's run: its name for messages and the engine it works with.
struct data4session {
  std::string tool;      // "norvalis dump", the prefix of every message
  engine4 engine{};
  bool started = false;
};

// Starts the engine and takes the engine's error reports for messages.
// False (with a message) when it cannot start.
bool data4start(data4session& session, const std::string& tool);
// Closes every table and stops the engine.
void data4stop(data4session& session);

// Opens path ("dbf" added when missing). read: the table is opened so that
// other programs may only read it while the tool works (a consistent view,
// and records read in blocks), or shared when another program writes it;
// exclusive: alone, refused while any other program has it open. A table
// whose production index cannot be opened opens without it for reading.
// Null after writing "TOOL: PATH: reason" to standard error, with the
// engine's code in *failure when given.
table4* data4open(data4session& session, const std::string& path, data4access access, int* failure = nullptr);

// Writes "TOOL: WHAT: reason" for the engine's last error (or code when the
// engine holds none) and clears the engine's error state.
void data4report(data4session& session, const std::string& what, int code);
// Writes "TOOL: message" to standard error.
void data4say(const data4session& session, const std::string& message);

// The engine's last error report since the last data4report: its code and
// first two detail texts (a file name, a tag name) or "".
void data4lastReported(int& code, std::string& text1, std::string& text2);

// The run of a tool that changes one table it takes alone (TABLE its only
// argument): the arguments read, the table opened exclusively, then work,
// which writes its summary to out and answers the exit status (its
// failures reported through data4report or data4say); the table closed,
// the failure of the close reported.
using data4work = int (*)(data4session& session, table4* table, const std::string& path, std::FILE* out);
int data4changeAlone(const char* tool, const char* usage, const std::vector<std::string>& args, std::FILE* out,
                     data4work work);

// The number of tags in the indexes open on table.
int data4tagCount(table4* table);

// The reason for an engine code in words ("no such file", ...).
std::string data4reason(int code);

// Command-line reading shared by the tools: options of the form --NAME and
// --NAME VALUE (or --NAME=VALUE) among positional arguments.
struct data4args {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;  // name without "--", value ("" for flags)
  std::string error;                                         // the first argument not understood
};
// Reads args; valued lists the options that take a value, flags those
// that do not. False when an option is unknown or lacks its value.
bool data4parseArgs(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                    const std::vector<std::string>& flags, data4args& out);
// Reads a tool's arguments (--help always understood): -1 to go on, or the
// exit status when the run ends here: 0 after --help (usage on helpOut), 1 for arguments not understood or a positional count outside
// minCount..maxCount (the problem and usage on standard error).
int data4readArgs(const char* tool, const char* usage, const std::vector<std::string>& args,
                  const std::vector<std::string>& valued, const std::vector<std::string>& flags, size_t minCount,
                  size_t maxCount, data4args& out, std::FILE* helpOut);
// The value of option name, or null when it was not given (the last wins).
const std::string* data4option(const data4args& args, const std::string& name);

// The tools. args are the arguments after the tool's name; out takes what
// the program writes to standard output (messages go to standard error).
int data4info(const std::vector<std::string>& args, std::FILE* out);
int data4dump(const std::vector<std::string>& args, std::FILE* out);
int data4check(const std::vector<std::string>& args, std::FILE* out);
int data4pack(const std::vector<std::string>& args, std::FILE* out);
int data4reindex(const std::vector<std::string>& args, std::FILE* out);
int data4import(const std::vector<std::string>& args, std::FILE* out);

// The tool called name, or null when there is none.
using data4tool = int (*)(const std::vector<std::string>& args, std::FILE* out);
data4tool data4find(const std::string& name);

// The norvalis program's Lingo subset: scripts parsed into statement trees
// with line numbers, and run against the host's globals, with Norvalis(...)
// calls sent to the extension.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "lingo4value.h"

// ---- Syntax trees ----------------------------------------------------------

struct lingoExpr;
using lingoExprPtr = std::unique_ptr<lingoExpr>;

enum class lingoExprKind {
  literal,      // value
  variable,     // name
  unary,        // op, kids[0]
  binary,       // op, kids[0], kids[1]
  call,         // name, kids = arguments
  list,         // kids = items
  chunk,        // chunk, kids[0] index, [kids[2] last index], kids[1] text
  chunkCount,   // chunk, kids[0] text
  milliseconds  // the milliseconds
};

enum class lingoChunk { character, word, item, line };

// Operators, resolved when the script is parsed.
enum class lingoOp : uint8_t {
  none, orOp, andOp, notOp, negate, concat, concatSpace, equal, notEqual, less, greater, lessEqual,
  greaterEqual, contains, add, subtract, multiply, divide, modulo
};

// Built-in functions, resolved when the script is parsed (lingo4functions
// holds their names and argument counts).
enum class lingoFunction : uint8_t {
  string, integer, toFloat, value, length, chars, charToNum, numToChar, count, getAt, norvalis
};

struct lingoFunctionShape {
  const char* name;  // lower case
  lingoFunction function;
  int minArgs;
  int maxArgs;
};
// The built-in function with name (lower case), or null.
const lingoFunctionShape* lingo4function(std::string_view name);

struct lingoExpr {
  lingoExprKind kind = lingoExprKind::literal;
  lingoValue value;                 // literal
  std::string name;                 // variable or function (lower case)
  lingoOp op = lingoOp::none;       // unary and binary
  lingoFunction function = lingoFunction::string;  // call
  lingoChunk chunk = lingoChunk::character;
  std::vector<lingoExprPtr> kids;
};

enum class lingoPutPlace : uint8_t { into, after, before };

struct lingoStmt;
using lingoBlock = std::vector<std::unique_ptr<lingoStmt>>;

enum class lingoStmtKind {
  put,          // expr
  putInto,      // name, expr, place
  assign,       // name, expr
  global,       // nothing to do: every variable is a global
  ifThen,       // expr, body, elseBody
  repeatWith,   // name, expr (first), last, down, body
  repeatWhile,  // expr, body
  exitRepeat,
  nextRepeat,
  call          // expr: a call whose result is dropped
};

struct lingoStmt {
  lingoStmtKind kind = lingoStmtKind::put;
  int line = 0;             // 1-based line of the statement
  std::string name;         // assigned variable (lower case)
  lingoPutPlace place = lingoPutPlace::into;  // put ... into / after / before
  lingoExprPtr expr;
  lingoExprPtr last;        // repeat with: the last value
  bool down = false;        // repeat with ... down to
  lingoBlock body;
  lingoBlock elseBody;
};

// ---- Parsing ---------------------------------------------------------------

struct lingoProgram {
  lingoBlock statements;
};

struct lingoParseError {
  int line = 0;             // 1-based line of the error
  std::string message;
  bool incomplete = false;  // the text ended inside an open block
};

// Parses a whole script into program (replacing what it held). False with
// the first error in error.
bool lingo4parse(const std::string& text, lingoProgram& program, lingoParseError& error);

// Parses one expression (the whole text). False when it is not one.
bool lingo4parseExpression(const std::string& text, lingoExprPtr& out, std::string& error);

// ---- Running ---------------------------------------------------------------

// What the interpreter needs from its host.
struct lingoRuntime {
  // Reads and sets a global (every variable is one); names in lower case.
  std::function<lingoValue(const std::string&)> getGlobal;
  std::function<void(const std::string&, lingoValue)> setGlobal;
  // Sends Norvalis(args...); false with a message when it cannot.
  std::function<bool(const std::vector<lingoValue>&, lingoValue&, std::string&)> callXtra;
  // Writes the output of put (a line, its newline included).
  std::function<void(const std::string&)> write;
  // Milliseconds since the program started.
  std::function<int64_t()> milliseconds;
  bool raw = false;         // put writes texts byte for byte (no CR to LF)
  int64_t maxSteps = 0;     // statements and loop rounds allowed; 0 unbounded
};

struct lingoRunError {
  int line = 0;
  std::string message;
};

// Runs a parsed program. False with the error (and its line) when a
// statement fails; what ran before stays done.
bool lingo4run(const lingoProgram& program, lingoRuntime& runtime, lingoRunError& error);

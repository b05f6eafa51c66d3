// The norvalis program's Lingo subset: scripts parsed into statement trees
// and handlers with line numbers, scripts linked into one movie (every call
// of a handler resolved), and run against the host's globals and the
// handlers' locals, with Norvalis(...) calls sent to the extension.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "lingo4value.h"

// ---- Syntax trees ----------------------------------------------------------

struct lingoExpr;
using lingoExprPtr = std::unique_ptr<lingoExpr>;
struct lingoHandler;

enum class lingoExprKind {
  literal,      // value
  variable,     // name, slot
  unary,        // op, kids[0]
  binary,       // op, kids[0], kids[1]
  call,         // function, kids = arguments
  handlerCall,  // name, handler (set when linked), kids = arguments
  list,         // kids = items
  propList,     // kids = properties and values in turn
  chunk,        // chunk, kids[0] index, [kids[2] last index], kids[1] text
  chunkCount,   // chunk, kids[0] text
  property      // the NAME: property
};

enum class lingoChunk { character, word, item, line };

// "the" properties a script reads.
enum class lingoProperty : uint8_t { milliseconds, itemDelimiter, date, time };

// Operators, resolved when the script is parsed. The comparisons stand
// together from equal to contains.
enum class lingoOp : uint8_t {
  none, orOp, andOp, notOp, negate, concat, concatSpace, equal, notEqual, less, greater, lessEqual,
  greaterEqual, contains, add, subtract, multiply, divide, modulo
};

// Built-in functions, resolved when the script is parsed (lingo4function
// gives their names and argument counts).
enum class lingoFunction : uint8_t {
  string, integer, toFloat, value, length, chars, charToNum, numToChar, count, getAt, norvalis,
  offset, voidP, stringP, integerP, floatP, listP, symbolP, add, append, addAt, deleteAt, getPos,
  getLast, getProp, setProp, getaProp, setaProp, addProp, deleteProp, getPropAt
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
  std::string name;                 // variable or handler (lower case)
  int32_t slot = -1;                // variable: local slot in its handler; -1 a global
  int line = 0;                     // handler call: its line, for link errors
  bool bare = false;                // handler call written as a statement without parentheses
  lingoOp op = lingoOp::none;       // unary and binary
  lingoFunction function = lingoFunction::string;  // call
  lingoProperty property = lingoProperty::milliseconds;
  const lingoHandler* handler = nullptr;  // handler call, once linked
  lingoChunk chunk = lingoChunk::character;
  std::vector<lingoExprPtr> kids;
};

enum class lingoPutPlace : uint8_t { into, after, before };

struct lingoStmt;
using lingoBlock = std::vector<std::unique_ptr<lingoStmt>>;

enum class lingoStmtKind {
  put,          // expr
  putInto,      // name, slot, expr, place
  assign,       // name, slot, expr
  setProperty,  // property (the itemDelimiter), expr
  global,       // names: nothing to do when run
  ifThen,       // expr, body, elseBody
  caseOf,       // expr, branches, elseBody (otherwise)
  repeatWith,   // name, slot, expr (first), last, down, body
  repeatIn,     // name, slot, expr (the list), body
  repeatWhile,  // expr, body
  exitRepeat,
  nextRepeat,
  returnValue,  // [expr]
  call          // expr: a call whose result is dropped
};

// One branch of a case statement: its values and its statements.
struct lingoCaseBranch {
  std::vector<lingoExprPtr> values;
  lingoBlock body;
};

struct lingoStmt {
  lingoStmtKind kind = lingoStmtKind::put;
  int line = 0;             // 1-based line of the statement
  std::string name;         // assigned variable (lower case)
  int32_t slot = -1;        // its local slot; -1 a global
  lingoPutPlace place = lingoPutPlace::into;  // put ... into / after / before
  lingoProperty property = lingoProperty::itemDelimiter;
  lingoExprPtr expr;
  lingoExprPtr last;        // repeat with: the last value
  bool down = false;        // repeat with ... down to
  lingoBlock body;
  lingoBlock elseBody;
  std::vector<lingoCaseBranch> branches;
  std::vector<std::string> names;  // global: the names declared
};

// A handler: on NAME [param, ...] ... end [NAME].
struct lingoHandler {
  std::string name;                 // lower case
  std::string file;                 // the script it was defined in
  int line = 0;                     // line of its "on"
  int32_t paramCount = 0;           // the first slots are its parameters
  std::vector<std::string> slots;   // names of its locals, parameters first
  lingoBlock body;
};

// ---- Parsing ---------------------------------------------------------------

struct lingoProgram {
  std::string file;                 // name used in errors
  lingoBlock statements;            // top-level statements, in order
  std::vector<std::unique_ptr<lingoHandler>> handlers;
};

struct lingoParseError {
  std::string file;         // set by lingo4link; empty from lingo4parse
  int line = 0;             // 1-based line of the error
  std::string message;
  bool incomplete = false;  // the text ended inside an open block
};

// Parses a whole script into program (replacing what it held): its
// top-level statements and its handlers, every variable of a handler
// resolved to a local slot unless declared global in the handler or at the
// top of the script. With handlers given, a call naming neither a built-in
// function nor one of them is an error here; without, it is left to
// lingo4link. False with the first error in error.
bool lingo4parse(const std::string& text, lingoProgram& program, lingoParseError& error,
                 const std::set<std::string>* handlers = nullptr);

// Adds to names the handlers text defines (lines beginning "on NAME"), so
// that the scripts of a movie can be parsed knowing every handler.
void lingo4handlerNames(const std::string& text, std::set<std::string>& names);

// Parses one expression (the whole text). False when it is not one.
bool lingo4parseExpression(const std::string& text, lingoExprPtr& out, std::string& error);

// ---- Linking ---------------------------------------------------------------

// The scripts of one movie and the handlers they define, by lower-case name.
struct lingoMovie {
  std::vector<std::unique_ptr<lingoProgram>> scripts;
  std::map<std::string, const lingoHandler*> handlers;
};

// Adds scripts to movie: their handlers join the movie's and every handler
// call in them is resolved against the movie's handlers and theirs. False
// with the error (a handler defined twice, a call naming no handler) and
// the movie unchanged.
bool lingo4link(lingoMovie& movie, std::vector<std::unique_ptr<lingoProgram>> scripts, lingoParseError& error);

// ---- Running ---------------------------------------------------------------

// What the interpreter needs from its host.
struct lingoRuntime {
  // Reads and sets a global; names in lower case.
  std::function<lingoValue(const std::string&)> getGlobal;
  std::function<void(const std::string&, lingoValue)> setGlobal;
  // Sends Norvalis(args...); false with a message when it cannot.
  std::function<bool(const std::vector<lingoValue>&, lingoValue&, std::string&)> callXtra;
  // Writes the output of put (a line, its newline included).
  std::function<void(const std::string&)> write;
  // Milliseconds since the program started.
  std::function<int64_t()> milliseconds;
  // The local date and time: year, month, day, hour, minute, second; false
  // when unknown.
  std::function<bool(int (&parts)[6])> localTime;
  bool raw = false;         // put writes texts byte for byte (no CR to LF)
  int64_t maxSteps = 0;     // statements and loop rounds allowed; 0 unbounded
  char itemDelimiter = ','; // the itemDelimiter: what separates items
};

struct lingoRunError {
  std::string file;         // the script of the failing statement (empty: the program's own)
  int line = 0;
  std::string message;
};

// Handler calls nest at most this deep, so recursion ends in an error.
constexpr int lingoMaxCallDepth = 100;
// Statements and expressions run inside one another at most this deep, all
// handler calls together: recursion through deep expressions or blocks ends
// in an error too. Each level takes up to about 1.5 KB of stack in
// optimised builds and 2 KB in unoptimised ones (more under the sanitizers,
// which still fit in 4 MB), so the program needs a main-thread stack of at
// least 2 MB (the Linux default is 8 MB).
constexpr int lingoMaxRunNesting = 1000;

// Runs the top-level statements of a parsed program. Calls of handlers not
// linked fail when they are reached. False with the error (and its line)
// when a statement fails; what ran before stays done.
bool lingo4run(const lingoProgram& program, lingoRuntime& runtime, lingoRunError& error);

// Runs a linked movie: the top-level statements of every script in order,
// then the handlers prepareMovie, startMovie and stopMovie where defined.
bool lingo4runMovie(const lingoMovie& movie, lingoRuntime& runtime, lingoRunError& error);

// Running the Lingo subset: statements, loops, handler calls and
// expressions over the host's globals and the handlers' locals. Every
// failure becomes an error with the statement's file and line; nothing a
// script does can crash the program.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <new>

#include "lingo4.h"

namespace {

// value() may evaluate text that calls value() again; this bounds it.
constexpr int maxValueDepth = 16;
// Texts a script builds are bounded, so a doubling loop ends in an error
// rather than in exhausted memory.
constexpr size_t maxTextLength = size_t{16} << 20;

// How a statement ended, passed up through runBlock. Loops consume exitLoop and nextLoop,
// callHandler consumes returned, and failed passes through every level to the top, with the
// details already in error_.
enum class flow { normal, exitLoop, nextLoop, returned, failed };

// Keeps the low 32 bits of a 64-bit result, going through unsigned types so that the narrowing is
// modular: 2147483647 + 1 = 2147483648 comes out as -2147483648.
int32_t wrap(int64_t wide) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide))); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A half-open byte range: begin is inside, end is one past the last byte, so begin == end is an
// empty chunk.
struct span {
  size_t begin;
  size_t end;
};

// The spans of the chunks of text: words split at runs of blanks, items at
// the item delimiter, lines at carriage returns, chars one byte each.
std::vector<span> chunkSpans(const std::string& text, lingoChunk chunk, char itemDelimiter) {
  std::vector<span> spans;
  if (chunk == lingoChunk::character) {
    for (size_t i = 0; i < text.size(); ++i) spans.push_back({i, i + 1});
    return spans;
  }
  if (chunk == lingoChunk::word) {
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && isSpace(text[i])) ++i;
      // Blanks at the end of the text lead here; without this stop they would add an empty word.
      if (i == text.size()) break;
      size_t start = i;
      while (i < text.size() && !isSpace(text[i])) ++i;
      spans.push_back({start, i});
    }
    return spans;
  }
  // Empty text has no items or lines at all; the loop below would otherwise report one empty
  // chunk.
  if (text.empty()) return spans;
  char separator = chunk == lingoChunk::item ? itemDelimiter : '\r';
  size_t start = 0;
  // Running i up to and including text.size() lets the end of the text close the last chunk. With
  // ',' as separator, "a,,b" gives {0,1}, {2,2}, {3,4}, and "a," gives {0,1}, {2,2}: empty chunks
  // are kept, unlike with words.
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == separator) {
      spans.push_back({start, i});
      start = i + 1;
    }
  return spans;
}

// Walks the parsed tree directly: runStatement and eval call each other recursively, and
// callHandler swaps in a new set of locals around a handler's body. Methods returning bool give
// false after a failure that fail() has recorded, and callers must pass that false on at once. One
// runner serves a whole run, so the step count and the depth counters span all its scripts and
// handler calls.
class runner {
 public:
  runner(lingoRuntime& runtime, lingoRunError& error, const std::map<std::string, const lingoHandler*>* handlers)
      : rt_(runtime), error_(error), handlers_(handlers) {}

  // Stops at the first statement that does not end normally and hands its flow to the caller. That
  // is how an exit or return inside an if or case branch gets out to the enclosing loop or
  // handler.
  flow runBlock(const lingoBlock& block) {
    for (const auto& stmt : block) {
      flow f = runStatement(*stmt);
      if (f != flow::normal) return f;
    }
    return flow::normal;
  }

  // Runs a script's top-level statements; file names it in errors.
  bool runScript(const lingoProgram& program) {
    file_ = &program.file;
    flow f = runBlock(program.statements);
    // Every flow except failed counts as success, so a return among the top-level statements just
    // ends that script.
    return f != flow::failed;
  }

  // Calls the movie handler name without arguments when it is defined.
  bool runEvent(const char* name) {
    // A missing handler table or a missing handler is no error: the event is simply skipped.
    if (handlers_ == nullptr) return true;
    auto found = handlers_->find(name);
    if (found == handlers_->end()) return true;
    lingoValue ignored;
    return callHandler(*found->second, {}, ignored);
  }

  // The position of the statement being run, for an error that is recorded outside fail(), as
  // runGuarded does.
  int line() const { return line_; }
  const std::string* file() const { return file_; }

 private:
  lingoRuntime& rt_;
  lingoRunError& error_;
  // Null in a run without a movie; eval then resolves a handler call through the expression's own
  // handler pointer alone.
  const std::map<std::string, const lingoHandler*>* handlers_;
  // Set when a statement starts, and put back after loop bodies and handler calls, since those
  // leave it at some other statement's line.
  int line_ = 0;
  // Grows over the whole run and is not reset per script or handler.
  int64_t steps_ = 0;
  int valueDepth_ = 0;
  int callDepth_ = 0;
  int nesting_ = 0;                           // statements and expressions being run
  const std::string* file_ = nullptr;        // the script running
  std::vector<lingoValue>* locals_ = nullptr; // the running handler's slots
  lingoValue returned_;                       // what return left

  // Records the error at the current file and line and returns false, so a caller can write return
  // fail(...). A later call replaces an earlier message, which truth() makes use of.
  bool fail(const std::string& message) {
    error_.file = file_ != nullptr ? *file_ : std::string();
    error_.line = line_;
    error_.message = message;
    return false;
  }

  // ---- variables: a handler's local slots, or the globals ----
  lingoValue variable(const std::string& name, int32_t slot) {
    // A negative slot marks a global. Top-level statements run with locals_ null, so there every
    // name goes to the host's globals.
    if (slot >= 0 && locals_ != nullptr) return (*locals_)[static_cast<size_t>(slot)];
    return rt_.getGlobal(name);
  }
  void setVariable(const std::string& name, int32_t slot, lingoValue v) {
    if (slot >= 0 && locals_ != nullptr)
      (*locals_)[static_cast<size_t>(slot)] = std::move(v);
    else
      rt_.setGlobal(name, std::move(v));
  }

  // Runs handler with args (missing ones VOID, extra ones dropped) and
  // leaves its return value (VOID without return) in out.
  bool callHandler(const lingoHandler& handler, std::vector<lingoValue> args, lingoValue& out) {
    // Checked before any state changes, so the error carries the caller's file and line.
    if (callDepth_ >= lingoMaxCallDepth)
      return fail("handlers nested too deeply (" + std::to_string(lingoMaxCallDepth) + " calls)");
    // One slot per local, all starting out VOID. Parameters take the first paramCount slots, which
    // the handler's slot table must therefore cover.
    std::vector<lingoValue> slots(handler.slots.size());
    for (size_t i = 0; i < args.size() && i < static_cast<size_t>(handler.paramCount); ++i) slots[i] = std::move(args[i]);
    // The caller's state is kept in C++ locals, so nested and recursive calls unwind in the right
    // order without a separate stack.
    std::vector<lingoValue>* outerLocals = locals_;
    const std::string* outerFile = file_;
    const int outerLine = line_;
    locals_ = &slots;
    file_ = &handler.file;
    ++callDepth_;
    // Clears what an earlier return left, so a handler that ends without return yields VOID.
    returned_ = lingoValue{};
    flow f = runBlock(handler.body);
    --callDepth_;
    if (f == flow::failed) return false;  // the error keeps the handler's file and line
    // The calling statement may still have work to do after the call, such as storing the result;
    // its variables and any error it raises need the caller's slots, file and line again.
    locals_ = outerLocals;
    file_ = outerFile;
    line_ = outerLine;
    out = std::move(returned_);
    returned_ = lingoValue{};
    return true;
  }

  flow failFlow(const std::string& message) {
    fail(message);
    return flow::failed;
  }

  // Counts one unit of work: each statement, and each further round of a loop. Counting the rounds
  // is what stops an endless loop with an empty body. A maxSteps of 0 or less means no limit.
  bool step() {
    ++steps_;
    if (rt_.maxSteps > 0 && steps_ > rt_.maxSteps) return fail("the script ran longer than its step limit");
    return true;
  }

  // ---- statements ----
  // Statements and expressions running inside one another, handler calls
  // included: bounded so that recursion through deep expressions or deep
  // blocks ends in an error rather than in an exhausted stack.
  struct nesting {
    runner& r;
    // The counter goes up before the limit is tested, and the destructor takes it down on every
    // way out, early returns and exceptions included.
    explicit nesting(runner& owner) : r(owner) { ++r.nesting_; }
    ~nesting() { --r.nesting_; }
  };

  flow runStatement(const lingoStmt& s) {
    nesting inside(*this);
    // Set before the checks below so that their errors name this statement.
    line_ = s.line;
    if (nesting_ > lingoMaxRunNesting) return failFlow("statements and expressions nested too deeply");
    if (!step()) return flow::failed;
    lingoValue v;
    switch (s.kind) {
      case lingoStmtKind::put:
        if (!eval(*s.expr, v)) return flow::failed;
        write(lingo4text(v));
        return flow::normal;
      case lingoStmtKind::putInto: {
        if (!eval(*s.expr, v)) return flow::failed;
        // Plain into stores the value with its type; before and after turn both sides into text,
        // so a number put after 12 extends the digits instead of adding.
        if (s.place == lingoPutPlace::into) {
          setVariable(s.name, s.slot, v);
        } else {
          std::string old = lingo4text(variable(s.name, s.slot));
          std::string add = lingo4text(v);
          // Tested before the joined string is built, so an oversized result is refused without
          // being allocated.
          if (old.size() + add.size() > maxTextLength) return failFlow("the text grows beyond 16 MB");
          setVariable(s.name, s.slot, lingo4string(s.place == lingoPutPlace::after ? old + add : add + old));
        }
        return flow::normal;
      }
      case lingoStmtKind::assign:
        if (!eval(*s.expr, v)) return flow::failed;
        setVariable(s.name, s.slot, v);
        return flow::normal;
      case lingoStmtKind::setProperty: {
        if (!eval(*s.expr, v)) return flow::failed;
        std::string text = lingo4text(v);
        // Only the first byte of the text counts, and empty text selects the comma. The delimiter
        // lives in the runtime, so the change outlasts the handler that made it and affects later
        // item chunks everywhere.
        rt_.itemDelimiter = text.empty() ? ',' : text[0];
        return flow::normal;
      }
      case lingoStmtKind::global:
        // Nothing to do at run time: variable() and setVariable() go by the slot stored in each
        // tree node.
        return flow::normal;
      case lingoStmtKind::returnValue:
      {
        // Evaluated aside: calls inside the expression use returned_ too.
        lingoValue result;
        if (s.expr && !eval(*s.expr, result)) return flow::failed;
        returned_ = std::move(result);
        return flow::returned;
      }
      case lingoStmtKind::caseOf: {
        if (!eval(*s.expr, v)) return flow::failed;
        // Candidates are evaluated one at a time, in order, until one matches, so later ones have
        // no side effects. The match uses compare(), not same(), so lists match by their text here
        // rather than by identity.
        for (const lingoCaseBranch& branch : s.branches)
          for (const auto& value : branch.values) {
            lingoValue candidate, same;
            if (!eval(*value, candidate)) return flow::failed;
            compare(lingoOp::equal, v, candidate, same);
            if (same.integer != 0) return runBlock(branch.body);
          }
        return runBlock(s.elseBody);
      }
      case lingoStmtKind::repeatIn: {
        if (!eval(*s.expr, v)) return flow::failed;
        if (!lingo4isList(v)) return failFlow("repeat with ... in needs a list");
        // The items as they are when the loop starts; a property list
        // gives its values.
        const bool props = v.type == lingoType::propList;
        // Copied because the body may add to or delete from the list, which would shift or
        // invalidate the items being walked.
        const lingoList items = *v.items;
        // A property list stores property, value, property, value, so its values sit at 1, 3, 5
        // and so on.
        for (size_t i = props ? 1 : 0; i < items.size(); i += props ? 2 : 1) {
          setVariable(s.name, s.slot, items[i]);
          flow f = runBlock(s.body);
          if (f == flow::failed || f == flow::returned) return f;
          if (f == flow::exitLoop) break;
          // The body moved line_ on; a step-limit error belongs to the loop's own line.
          line_ = s.line;
          if (!step()) return flow::failed;
        }
        return flow::normal;
      }
      case lingoStmtKind::call:
        // A call used as a statement: its result lands in v and is dropped.
        return eval(*s.expr, v) ? flow::normal : flow::failed;
      case lingoStmtKind::exitRepeat:
        // Travels up through the enclosing blocks to the nearest loop, which ends on it.
        return flow::exitLoop;
      case lingoStmtKind::nextRepeat:
        // Cuts the body short only; the loop that receives it has no special case and goes on to
        // its next round as after a normal end.
        return flow::nextLoop;
      case lingoStmtKind::ifThen: {
        bool yes = false;
        if (!eval(*s.expr, v) || !truth(v, yes)) return flow::failed;
        return runBlock(yes ? s.body : s.elseBody);
      }
      case lingoStmtKind::repeatWhile:
        for (;;) {
          // Set again for each round, because the condition is evaluated after a body that changed
          // it.
          line_ = s.line;
          bool yes = false;
          if (!eval(*s.expr, v) || !truth(v, yes)) return flow::failed;
          if (!yes) return flow::normal;
          flow f = runBlock(s.body);
          if (f == flow::failed || f == flow::returned) return f;
          if (f == flow::exitLoop) return flow::normal;
          if (!step()) return flow::failed;
        }
      case lingoStmtKind::repeatWith: {
        lingoValue first, last;
        int32_t a = 0, b = 0;
        // Both bounds are worked out once, before the first round; changing their variables in the
        // body does not move the end of the loop.
        if (!eval(*s.expr, first) || !loopBound(first, a)) return flow::failed;
        if (!eval(*s.last, last) || !loopBound(last, b)) return flow::failed;
        // Kept in 64 bits so that counting past a bound works at the edge of the range: with b =
        // 2147483647, i reaches 2147483648 and the loop ends, where a 32-bit counter would
        // overflow.
        int64_t i = a;
        while (s.down ? i >= b : i <= b) {
          // The script's variable is written afresh from i each round, so assigning to it in the
          // body does not change the count.
          setVariable(s.name, s.slot, lingo4integer(static_cast<int32_t>(i)));
          flow f = runBlock(s.body);
          if (f == flow::failed || f == flow::returned) return f;
          if (f == flow::exitLoop) break;
          line_ = s.line;
          if (!step()) return flow::failed;
          i += s.down ? -1 : 1;
        }
        return flow::normal;
      }
    }
    return flow::normal;
  }

  // Script lines end in carriage returns, which become newlines unless raw is set. The closing
  // newline is added in both modes.
  void write(const std::string& text) {
    std::string line = text;
    if (!rt_.raw)
      for (char& c : line)
        if (c == '\r') c = '\n';
    line += '\n';
    rt_.write(line);
  }

  // Turns a value into a 32-bit integer, rounding halves away from zero: 2.5 gives 3 and -2.5
  // gives -3. Chunk numbers, list positions and character codes come through here as well as loop
  // bounds.
  bool loopBound(const lingoValue& v, int32_t& out) {
    lingoValue n;
    if (!number(v, n)) return false;
    if (n.type == lingoType::integer) {
      out = n.integer;
      return true;
    }
    double r = std::round(n.number);
    // Written as a negated range test so that NaN, for which every comparison is false, is refused
    // too; converting it or an oversized value to int32_t would be undefined.
    if (!(r >= INT32_MIN && r <= INT32_MAX)) return fail("a loop bound is out of range");
    out = static_cast<int32_t>(r);
    return true;
  }

  // ---- conversions ----
  bool number(const lingoValue& v, lingoValue& out) {
    if (v.type == lingoType::integer || v.type == lingoType::floating) {
      out = v;
      return true;
    }
    if (v.type == lingoType::string && lingo4parseNumber(v.text, out)) return true;
    if (v.type == lingoType::string) return fail("expected a number but found \"" + v.text + "\"");
    if (v.type == lingoType::voidValue) return fail("expected a number but found VOID");
    return fail("expected a number but found " + lingo4text(v));
  }

  // VOID is false, and any nonzero number is true, so the text "0" is false and "2" is true. Lists
  // and symbols are refused.
  bool truth(const lingoValue& v, bool& out) {
    if (v.type == lingoType::voidValue) {
      out = false;
      return true;
    }
    // When number() fails it has already recorded its own message; the fail() below replaces it
    // with one that fits a condition.
    lingoValue n;
    if (lingo4isList(v) || v.type == lingoType::symbol || !number(v, n))
      return fail("expected TRUE or FALSE");
    out = n.type == lingoType::integer ? n.integer != 0 : n.number != 0;
    return true;
  }

  // Expects a value that number() has produced; other types are not converted here.
  static double asDouble(const lingoValue& n) { return n.type == lingoType::integer ? n.integer : n.number; }

  // ---- expressions ----
  bool eval(const lingoExpr& e, lingoValue& out) {
    nesting inside(*this);
    if (nesting_ > lingoMaxRunNesting) return fail("statements and expressions nested too deeply");
    switch (e.kind) {
      case lingoExprKind::literal:
        out = e.value;
        return true;
      case lingoExprKind::variable:
        out = variable(e.name, e.slot);
        return true;
      case lingoExprKind::property:
        return property(e.property, out);
      case lingoExprKind::list:
      case lingoExprKind::propList: {
        lingoList items;
        // For a property list the kids alternate between property and value, the same layout the
        // items get. Each evaluation builds a new list, so a literal inside a loop does not hand
        // out the same one twice.
        for (const auto& kid : e.kids) {
          lingoValue item;
          if (!eval(*kid, item)) return false;
          items.push_back(std::move(item));
        }
        out = e.kind == lingoExprKind::list ? lingo4list(std::move(items)) : lingo4propList(std::move(items));
        if (out.nesting > lingoMaxNesting) return fail("lists nested too deeply");
        return true;
      }
      case lingoExprKind::handlerCall: {
        // A handler already attached to the node wins; the lookup by name is the fallback for
        // nodes that carry none.
        const lingoHandler* handler = e.handler;
        if (handler == nullptr && handlers_ != nullptr) {
          auto found = handlers_->find(e.name);
          if (found != handlers_->end()) handler = found->second;
        }
        if (handler == nullptr) return fail("unknown function '" + e.name + "'");
        // Arguments are evaluated while the caller's locals are still in place; callHandler
        // switches to the new slots afterwards.
        std::vector<lingoValue> args;
        for (const auto& kid : e.kids) {
          lingoValue v;
          if (!eval(*kid, v)) return false;
          args.push_back(std::move(v));
        }
        return callHandler(*handler, std::move(args), out);
      }
      case lingoExprKind::unary:
        return unary(e, out);
      case lingoExprKind::binary:
        return binary(e, out);
      case lingoExprKind::call:
        return call(e, out);
      case lingoExprKind::chunk:
        return chunk(e, out);
      case lingoExprKind::chunkCount: {
        lingoValue text;
        if (!eval(*e.kids[0], text)) return false;
        out = lingo4integer(static_cast<int32_t>(chunkSpans(lingo4text(text), e.chunk, rt_.itemDelimiter).size()));
        return true;
      }
    }
    return fail("unknown expression");
  }

  bool unary(const lingoExpr& e, lingoValue& out) {
    lingoValue v;
    if (!eval(*e.kids[0], v)) return false;
    if (e.op == lingoOp::notOp) {
      bool yes = false;
      if (!truth(v, yes)) return false;
      out = lingo4integer(yes ? 0 : 1);
      return true;
    }
    lingoValue n;
    if (!number(v, n)) return false;
    // Negating in 64 bits avoids overflow for -2147483648, whose negative does not fit in 32 bits
    // and wraps back to itself.
    out = n.type == lingoType::integer ? lingo4integer(wrap(-static_cast<int64_t>(n.integer))) : lingo4float(-n.number);
    return true;
  }

  bool binary(const lingoExpr& e, lingoValue& out) {
    const lingoOp op = e.op;
    lingoValue a, b;
    if (!eval(*e.kids[0], a)) return false;
    // The right side is evaluated only when the left does not settle the answer, so a test such as
    // a list check can guard an expression that would fail without it.
    if (op == lingoOp::andOp || op == lingoOp::orOp) {
      bool left = false, right = false;
      if (!truth(a, left)) return false;
      if (op == lingoOp::andOp && !left) return out = lingo4integer(0), true;
      if (op == lingoOp::orOp && left) return out = lingo4integer(1), true;
      if (!eval(*e.kids[1], b) || !truth(b, right)) return false;
      // Reached when the left side left the matter open: true for and, false for or. In both cases
      // the right side alone is the answer.
      out = lingo4integer(right ? 1 : 0);
      return true;
    }
    if (!eval(*e.kids[1], b)) return false;
    switch (op) {
      case lingoOp::concat:
      case lingoOp::concatSpace: {
        std::string left = lingo4text(a), right = lingo4text(b);
        // The extra 1 allows for the space of concatSpace and is counted for plain concat as well.
        if (left.size() + right.size() + 1 > maxTextLength) return fail("the text grows beyond 16 MB");
        out = lingo4string(left + (op == lingoOp::concatSpace ? " " : "") + right);
        return true;
      }
      case lingoOp::equal:
      case lingoOp::notEqual:
      case lingoOp::less:
      case lingoOp::greater:
      case lingoOp::lessEqual:
      case lingoOp::greaterEqual:
        return compare(op, a, b, out);
      case lingoOp::contains: {
        std::string hay = lingo4lower(lingo4text(a)), needle = lingo4lower(lingo4text(b));
        // An empty needle is found at position 0, so every text contains it; offset() answers 0
        // for the same needle.
        out = lingo4integer(hay.find(needle) != std::string::npos ? 1 : 0);
        return true;
      }
      // Operators without a case above go to arithmetic(), whose own default is mod. A new
      // operator needs its case here or it would compute a remainder.
      default:
        return arithmetic(op, a, b, out);
    }
  }

  // + - * / mod: integers stay integers (wrapping at 32 bits), otherwise
  // both sides count as floats.
  bool arithmetic(lingoOp op, const lingoValue& a, const lingoValue& b, lingoValue& out) {
    lingoValue x, y;
    if (!number(a, x) || !number(b, y)) return false;
    const bool divides = op == lingoOp::divide || op == lingoOp::modulo;
    if (x.type == lingoType::integer && y.type == lingoType::integer) {
      // Widened before computing: sums and products of two 32-bit integers fit in 64 bits, and
      // -2147483648 / -1 becomes 2147483648, which wraps, instead of overflowing in the division.
      int64_t l = x.integer, r = y.integer;
      if (divides && r == 0) return fail(op == lingoOp::divide ? "division by zero" : "mod by zero");
      switch (op) {
        case lingoOp::add: out = lingo4integer(wrap(l + r)); break;
        case lingoOp::subtract: out = lingo4integer(wrap(l - r)); break;
        case lingoOp::multiply: out = lingo4integer(wrap(l * r)); break;
        case lingoOp::divide: out = lingo4integer(wrap(l / r)); break;
        // The remainder takes the sign of the left side, as in C++: -7 mod 3 is -1. std::fmod
        // below follows the same rule for floats.
        default: out = lingo4integer(wrap(l % r)); break;
      }
      return true;
    }
    double l = asDouble(x), r = asDouble(y);
    if (divides && r == 0) return fail(op == lingoOp::divide ? "division by zero" : "mod by zero");
    switch (op) {
      case lingoOp::add: out = lingo4float(l + r); break;
      case lingoOp::subtract: out = lingo4float(l - r); break;
      case lingoOp::multiply: out = lingo4float(l * r); break;
      case lingoOp::divide: out = lingo4float(l / r); break;
      default: out = lingo4float(std::fmod(l, r)); break;
    }
    return true;
  }

  // Numbers compare by value (a text that reads as a number counts as
  // one); everything else by text form, ignoring case.
  bool compare(lingoOp op, const lingoValue& a, const lingoValue& b, lingoValue& out) {
    int order = 0;
    lingoValue x, y;
    bool aNumeric = a.type == lingoType::integer || a.type == lingoType::floating;
    bool bNumeric = b.type == lingoType::integer || b.type == lingoType::floating;
    // At least one side must be a real number; two texts compare as text even when both look
    // numeric. So 9 < "10" is true by value, while "9" < "10" is false because '9' sorts after
    // '1'.
    bool numeric = (aNumeric || bNumeric) && (aNumeric || (a.type == lingoType::string && lingo4parseNumber(a.text, x))) &&
                   (bNumeric || (b.type == lingoType::string && lingo4parseNumber(b.text, y)));
    if (numeric) {
      // The parse above filled x or y only for a side that is text; a side that is already a
      // number is copied here.
      if (aNumeric) x = a;
      if (bNumeric) y = b;
      double l = asDouble(x), r = asDouble(y);
      // Both branches reduce to -1, 0 or 1, so the switch below serves numbers and text alike.
      order = l < r ? -1 : (l > r ? 1 : 0);
    } else {
      std::string l = lingo4lower(lingo4text(a)), r = lingo4lower(lingo4text(b));
      order = l.compare(r) < 0 ? -1 : (l.compare(r) > 0 ? 1 : 0);
    }
    bool result = false;
    switch (op) {
      case lingoOp::equal: result = order == 0; break;
      case lingoOp::notEqual: result = order != 0; break;
      case lingoOp::less: result = order < 0; break;
      case lingoOp::greater: result = order > 0; break;
      case lingoOp::lessEqual: result = order <= 0; break;
      default: result = order >= 0; break;
    }
    out = lingo4integer(result ? 1 : 0);
    return true;
  }

  // Kids hold the first chunk number, the text and, for a range, the last chunk number. The result
  // is cut from the text in one piece, so separators between the chosen chunks stay in: items 2 to
  // 3 of "a,b,,c" run from byte 2 up to byte 4 and give "b,".
  bool chunk(const lingoExpr& e, lingoValue& out) {
    lingoValue first, text, last;
    int32_t a = 0, b = 0;
    if (!eval(*e.kids[0], first) || !loopBound(first, a)) return false;
    // Without a third kid the range is the single chunk a.
    b = a;
    if (e.kids.size() > 2 && (!eval(*e.kids[2], last) || !loopBound(last, b))) return false;
    if (!eval(*e.kids[1], text)) return false;
    std::string s = lingo4text(text);
    std::vector<span> spans = chunkSpans(s, e.chunk, rt_.itemDelimiter);
    int64_t count = static_cast<int64_t>(spans.size());
    // Numbers outside the text are clipped, not refused. A range left empty, such as chunk 0 or
    // one past the last, gives empty text below.
    int64_t from = a < 1 ? 1 : a, to = b > count ? count : b;
    if (from > to) {
      out = lingo4string("");
      return true;
    }
    size_t begin = spans[static_cast<size_t>(from - 1)].begin, end = spans[static_cast<size_t>(to - 1)].end;
    out = lingo4string(s.substr(begin, end - begin));
    return true;
  }

  // Evaluates all arguments first, then dispatches on the function. The argument count is not
  // tested here: the tree must bring at least one argument, and as many as the function's case
  // indexes.
  bool call(const lingoExpr& e, lingoValue& out) {
    std::vector<lingoValue> args;
    for (const auto& kid : e.kids) {
      lingoValue v;
      if (!eval(*kid, v)) return false;
      args.push_back(std::move(v));
    }
    lingoValue& x = args[0];
    switch (e.function) {
      case lingoFunction::norvalis: {
        // The extension is optional for the host; a script that uses it without one gets an error.
        // A failed call supplies its own message.
        if (!rt_.callXtra) return fail("the extension is not available");
        std::string message;
        if (!rt_.callXtra(args, out, message)) return fail(message);
        return true;
      }
      case lingoFunction::string:
        out = lingo4string(lingo4text(x));
        return true;
      case lingoFunction::integer: {
        // Starts as VOID, which remains the answer for text that is no number, for other types and
        // for a float outside the 32-bit range; none of these is an error here.
        out = lingoValue{};
        lingoValue n;
        bool numeric = x.type == lingoType::integer || x.type == lingoType::floating ||
                       (x.type == lingoType::string && lingo4parseNumber(x.text, n));
        if (numeric) {
          if (x.type != lingoType::string) n = x;
          if (n.type == lingoType::integer) {
            out = n;
          } else {
            double r = std::round(n.number);
            if (r >= INT32_MIN && r <= INT32_MAX) out = lingo4integer(static_cast<int32_t>(r));
          }
        }
        return true;
      }
      case lingoFunction::toFloat: {
        // Like integer above, answers VOID for what cannot be converted.
        out = lingoValue{};
        lingoValue n;
        if (x.type == lingoType::integer) out = lingo4float(x.integer);
        else if (x.type == lingoType::floating) out = x;
        else if (x.type == lingoType::string && lingo4parseNumber(x.text, n)) out = lingo4float(asDouble(n));
        return true;
      }
      case lingoFunction::value:
        return valueOf(x, out);
      case lingoFunction::length:
        // Counts bytes, in line with the character chunks, which are one byte each.
        out = lingo4integer(static_cast<int32_t>(lingo4text(x).size()));
        return true;
      case lingoFunction::chars: {
        int32_t a = 0, b = 0;
        if (!loopBound(args[1], a) || !loopBound(args[2], b)) return false;
        std::string s = lingo4text(x);
        // Positions count from 1 and are clipped to the text: for "hello", 2 and 4 take three
        // bytes from index 1, "ell". A range that ends before it starts gives empty text.
        int64_t from = a < 1 ? 1 : a, to = b > static_cast<int64_t>(s.size()) ? static_cast<int64_t>(s.size()) : b;
        out = lingo4string(from > to ? std::string() : s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1)));
        return true;
      }
      case lingoFunction::charToNum: {
        std::string s = lingo4text(x);
        // The unsigned cast keeps bytes from 128 up positive where char is signed. Empty text
        // gives 0.
        out = lingo4integer(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
        return true;
      }
      case lingoFunction::numToChar: {
        int32_t n = 0;
        if (!loopBound(x, n)) return false;
        // Codes outside 1 to 255, zero included, give empty text rather than an error.
        out = lingo4string(n >= 1 && n <= 255 ? std::string(1, static_cast<char>(n)) : std::string());
        return true;
      }
      case lingoFunction::count:
        if (!lingo4isList(x)) return fail("count needs a list");
        out = lingo4integer(static_cast<int32_t>(entries(x)));
        return true;
      case lingoFunction::getAt: {
        size_t at = 0;
        if (!position(e.name, x, args[1], entries(x), at)) return false;
        out = (*x.items)[valueIndex(x, at)];
        return true;
      }
      case lingoFunction::offset: {
        // Both sides are lowered, so the search ignores case. The answer counts from 1, with 0 for
        // not found or an empty needle: "L" in "Hello" is found at index 2 and gives 3.
        std::string needle = lingo4lower(lingo4text(x)), hay = lingo4lower(lingo4text(args[1]));
        size_t at = needle.empty() ? std::string::npos : hay.find(needle);
        out = lingo4integer(at == std::string::npos ? 0 : static_cast<int32_t>(at + 1));
        return true;
      }
      // The comma expression stores the answer in out and then returns true for success; the
      // returned true is not the answer itself. The type tests that follow work the same way.
      case lingoFunction::voidP: return out = lingo4integer(x.type == lingoType::voidValue), true;
      case lingoFunction::stringP: return out = lingo4integer(x.type == lingoType::string), true;
      case lingoFunction::integerP: return out = lingo4integer(x.type == lingoType::integer), true;
      case lingoFunction::floatP: return out = lingo4integer(x.type == lingoType::floating), true;
      case lingoFunction::listP: return out = lingo4integer(lingo4isList(x)), true;
      case lingoFunction::symbolP: return out = lingo4integer(x.type == lingoType::symbol), true;
      default:
        return listFunction(e, args, out);
    }
    return fail("unknown function '" + e.name + "'");
  }

  // ---- lists and property lists ----
  // Entries: items of a list, properties of a property list.
  static size_t entries(const lingoValue& list) {
    return list.type == lingoType::propList ? list.items->size() / 2 : list.items->size();
  }
  // Index in items of entry at (from 0): a property list's value.
  static size_t valueIndex(const lingoValue& list, size_t at) {
    return list.type == lingoType::propList ? at * 2 + 1 : at;
  }

  // A position argument from 1 to limit into at (from 0).
  bool position(const std::string& function, const lingoValue& list, const lingoValue& n, size_t limit, size_t& at) {
    if (!lingo4isList(list)) return fail(function + " needs a list");
    int32_t index = 0;
    if (!loopBound(n, index)) return false;
    if (index < 1 || static_cast<size_t>(index) > limit) return fail(function + ": index out of range");
    at = static_cast<size_t>(index - 1);
    return true;
  }

  // Lingo's equality of two values: symbols by name, lists by identity,
  // everything else as "=" compares.
  bool same(const lingoValue& a, const lingoValue& b) {
    // A symbol equals only another symbol, so #a and the text "a" differ here.
    if (a.type == lingoType::symbol || b.type == lingoType::symbol)
      return a.type == b.type && lingo4lower(a.text) == lingo4lower(b.text);
    // Compares the items pointers, not the contents: two lists built separately with equal items
    // are different.
    if (lingo4isList(a) || lingo4isList(b)) return a.items == b.items;
    lingoValue result;
    compare(lingoOp::equal, a, b, result);
    return result.integer != 0;
  }

  // A value as a script writes it (#name, "text", 12).
  static std::string written(const lingoValue& v) {
    // lingo4text writes texts and symbols in their script form inside a list, so the value is
    // wrapped in a list of one and the two brackets are cut off again.
    const std::string inList = lingo4text(lingo4list({v}));
    return inList.substr(1, inList.size() - 2);
  }

  // Index in items of the property prop, or items->size() when absent.
  size_t findProperty(const lingoValue& list, const lingoValue& prop) {
    const lingoList& items = *list.items;
    for (size_t i = 0; i + 1 < items.size(); i += 2)
      if (same(items[i], prop)) return i;
    return items.size();
  }

  // A value about to be put into list: a list may not end up inside itself,
  // and lists nest at most lingoMaxNesting deep.
  bool insertable(const lingoValue& list, const lingoValue& item) {
    if (!lingo4isList(item)) return true;
    int depth = 0;
    if (!reaches(item, list.items.get(), 1, depth)) return fail("a list cannot hold itself");
    // Equality is refused as well, since the receiving list adds one level on top of the item's
    // own depth.
    if (depth >= lingoMaxNesting) return fail("lists nested too deeply");
    return true;
  }
  // False when value holds target; depth receives its nesting.
  static bool reaches(const lingoValue& value, const lingoList* target, int level, int& depth) {
    if (value.items.get() == target) return false;
    if (level > depth) depth = level;
    // Stops the descent at the limit. By then depth is above lingoMaxNesting, so insertable()
    // refuses the item anyway.
    if (level > lingoMaxNesting) return true;
    for (const lingoValue& item : *value.items)
      if (lingo4isList(item) && !reaches(item, target, level + 1, depth)) return false;
    return true;
  }

  bool listFunction(const lingoExpr& e, std::vector<lingoValue>& args, lingoValue& out) {
    lingoValue& x = args[0];
    const std::string& f = e.name;
    if (!lingo4isList(x)) return fail(f + " needs a list");
    // A reference to the list behind the argument, so the edits below change that list in place
    // and not a copy of its items.
    lingoList& items = *x.items;
    const bool props = x.type == lingoType::propList;
    // VOID is the result of the functions that just modify the list and of lookups that find
    // nothing without failing.
    out = lingoValue{};
    switch (e.function) {
      case lingoFunction::add:
      case lingoFunction::append:
        if (props) return fail(f + " needs a linear list");
        if (!insertable(x, args[1])) return false;
        items.push_back(args[1]);
        return true;
      case lingoFunction::addAt: {
        if (props) return fail(f + " needs a linear list");
        size_t at = 0;
        // One position past the end is allowed: with 3 items, position 4 gives at = 3, which is
        // items.end(), and the insert appends.
        if (!position(f, x, args[1], items.size() + 1, at) || !insertable(x, args[2])) return false;
        items.insert(items.begin() + static_cast<std::ptrdiff_t>(at), args[2]);
        return true;
      }
      case lingoFunction::deleteAt: {
        size_t at = 0;
        if (!position(f, x, args[1], entries(x), at)) return false;
        // In a property list both the property and its value must go, or the pairing of all later
        // items would shift: entry 2, at = 1, erases items 2 and 3.
        auto first = items.begin() + static_cast<std::ptrdiff_t>(props ? at * 2 : at);
        items.erase(first, first + (props ? 2 : 1));
        return true;
      }
      case lingoFunction::getPos:
        out = lingo4integer(0);
        // Searches the values, also in a property list, and answers with the entry number from 1,
        // or 0 when nothing matches.
        for (size_t i = 0; i < entries(x); ++i)
          if (same(items[valueIndex(x, i)], args[1])) return out = lingo4integer(static_cast<int32_t>(i + 1)), true;
        return true;
      case lingoFunction::getLast:
        // In a property list the last item is the value of the last property. An empty list leaves
        // VOID.
        if (!items.empty()) out = items.back();
        return true;
      case lingoFunction::getPropAt: {
        if (!props) return fail(f + " needs a property list");
        size_t at = 0;
        if (!position(f, x, args[1], entries(x), at)) return false;
        out = items[at * 2];
        return true;
      }
      default:
        break;
    }
    // The functions of properties; getaProp also takes a linear list and a position.
    if (!props) {
      if (e.function != lingoFunction::getaProp) return fail(f + " needs a property list");
      int32_t n = 0;
      if (!loopBound(args[1], n)) return false;
      // A position outside the list leaves VOID, where getAt raises an error.
      if (n >= 1 && static_cast<size_t>(n) <= items.size()) out = items[static_cast<size_t>(n - 1)];
      return true;
    }
    // Looked up once for all the property functions below; when the property is absent, at equals
    // items.size() and must not be used as an index.
    const size_t at = findProperty(x, args[1]);
    const bool found = at < items.size();
    switch (e.function) {
      case lingoFunction::getProp:
        if (!found) return fail("getProp: no property " + written(args[1]));
        out = items[at + 1];
        return true;
      case lingoFunction::getaProp:
        if (found) out = items[at + 1];
        return true;
      case lingoFunction::setProp:
      case lingoFunction::setaProp:
      case lingoFunction::addProp:
        if (!insertable(x, args[2])) return false;
        // setProp changes existing properties only, setaProp replaces or appends, and addProp
        // appends even when the property is already there.
        if (e.function == lingoFunction::setProp && !found)
          return fail("setProp: no property " + written(args[1]));
        if (found && e.function != lingoFunction::addProp) {
          items[at + 1] = args[2];
        } else {
          items.push_back(args[1]);
          items.push_back(args[2]);
        }
        return true;
      case lingoFunction::deleteProp:
        // Erases the property together with its value; an absent property is no error.
        if (found) items.erase(items.begin() + static_cast<std::ptrdiff_t>(at), items.begin() + static_cast<std::ptrdiff_t>(at + 2));
        return true;
      default:
        return fail("unknown function '" + f + "'");
    }
  }

  // ---- the properties ----
  bool property(lingoProperty which, lingoValue& out) {
    switch (which) {
      case lingoProperty::milliseconds: {
        // A host without a clock reads as 0.
        int64_t ms = rt_.milliseconds ? rt_.milliseconds() : 0;
        // The counter wraps at 32 bits, but differences stay right because subtraction wraps too:
        // from 2147483600 to 2147483700, read as -2147483596, the result is still 100.
        out = lingo4integer(wrap(ms));
        return true;
      }
      case lingoProperty::itemDelimiter:
        out = lingo4string(std::string(1, rt_.itemDelimiter));
        return true;
      case lingoProperty::date:
      case lingoProperty::time: {
        // The host fills year, month, day, hour, minute and second in that order; date uses the
        // first three and time the last three.
        int parts[6] = {};
        if (!rt_.localTime || !rt_.localTime(parts)) return fail("the local time cannot be read");
        char text[32];
        if (which == lingoProperty::date)
          std::snprintf(text, sizeof text, "%04d-%02d-%02d", parts[0], parts[1], parts[2]);
        else
          std::snprintf(text, sizeof text, "%02d:%02d:%02d", parts[3], parts[4], parts[5]);
        out = lingo4string(text);
        return true;
      }
    }
    return fail("unknown property");
  }

  // value(text): the value of the expression in text, VOID when it is none.
  bool valueOf(const lingoValue& x, lingoValue& out) {
    if (x.type != lingoType::string) {
      out = x;
      return true;
    }
    // The depth also counts value() calls reached through handlers that the evaluated text calls,
    // since the counter belongs to the runner.
    if (valueDepth_ >= maxValueDepth) return fail("value() nested too deeply");
    lingoExprPtr expr;
    std::string message;
    out = lingoValue{};
    if (!lingo4parseExpression(x.text, expr, message)) return true;
    ++valueDepth_;
    bool ok = eval(*expr, out);
    --valueDepth_;
    return ok;
  }
};

}  // namespace

namespace {

// Runs steps on a fresh runner over handlers; a std::bad_alloc (the one
// exception the standard containers raise) ends the run with an error
// instead of a crash.
template <typename Steps>
bool runGuarded(lingoRuntime& runtime, lingoRunError& error, const std::map<std::string, const lingoHandler*>* handlers,
                Steps steps) {
  // Declared outside the try block so that it still exists in the handler below; unwinding does
  // not touch its file and line, which name the statement that ran out of memory.
  runner r(runtime, error, handlers);
  try {
    return steps(r);
  } catch (const std::bad_alloc&) {
    error.file = r.file() != nullptr ? *r.file() : std::string();
    error.line = r.line();
    error.message = "out of memory";
    return false;
  }
}

}  // namespace

// Runs one program without a handler table or movie events. The error is filled in only when the
// result is false.
bool lingo4run(const lingoProgram& program, lingoRuntime& runtime, lingoRunError& error) {
  return runGuarded(runtime, error, nullptr, [&](runner& r) { return r.runScript(program); });
}

// All scripts and events share one runner, so the step limit covers the movie as a whole. Every
// script's top-level statements run first, in order, and the first failure ends the run.
bool lingo4runMovie(const lingoMovie& movie, lingoRuntime& runtime, lingoRunError& error) {
  return runGuarded(runtime, error, &movie.handlers, [&](runner& r) {
    for (const auto& script : movie.scripts)
      if (!r.runScript(*script)) return false;
    // The events run in this order after the scripts. The names are looked up as written, so the
    // keys of movie.handlers must be lower case.
    for (const char* event : {"preparemovie", "startmovie", "stopmovie"})
      if (!r.runEvent(event)) return false;
    return true;
  });
}

// Running the Lingo subset: statements, loops and expressions over the
// host's globals. Every failure becomes an error with the statement's line;
// nothing a script does can crash the program.
#include <cmath>
#include <cstdint>
#include <limits>
#include <new>

#include "lingo4.h"

namespace {

// value() may evaluate text that calls value() again; this bounds it.
constexpr int maxValueDepth = 16;
// Texts a script builds are bounded, so a doubling loop ends in an error
// rather than in exhausted memory.
constexpr size_t maxTextLength = size_t{16} << 20;

enum class flow { normal, exitLoop, nextLoop, failed };

int32_t wrap(int64_t wide) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wide))); }

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

struct span {
  size_t begin;
  size_t end;
};

// The spans of the chunks of text: words split at runs of blanks, items at
// commas, lines at carriage returns, chars one byte each.
std::vector<span> chunkSpans(const std::string& text, lingoChunk chunk) {
  std::vector<span> spans;
  if (chunk == lingoChunk::character) {
    for (size_t i = 0; i < text.size(); ++i) spans.push_back({i, i + 1});
    return spans;
  }
  if (chunk == lingoChunk::word) {
    size_t i = 0;
    while (i < text.size()) {
      while (i < text.size() && isSpace(text[i])) ++i;
      if (i == text.size()) break;
      size_t start = i;
      while (i < text.size() && !isSpace(text[i])) ++i;
      spans.push_back({start, i});
    }
    return spans;
  }
  if (text.empty()) return spans;
  char separator = chunk == lingoChunk::item ? ',' : '\r';
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i)
    if (i == text.size() || text[i] == separator) {
      spans.push_back({start, i});
      start = i + 1;
    }
  return spans;
}

class runner {
 public:
  runner(lingoRuntime& runtime, lingoRunError& error) : rt_(runtime), error_(error) {}

  flow runBlock(const lingoBlock& block) {
    for (const auto& stmt : block) {
      flow f = runStatement(*stmt);
      if (f != flow::normal) return f;
    }
    return flow::normal;
  }

  int line() const { return line_; }

 private:
  lingoRuntime& rt_;
  lingoRunError& error_;
  int line_ = 0;
  int64_t steps_ = 0;
  int valueDepth_ = 0;

  bool fail(const std::string& message) {
    error_.line = line_;
    error_.message = message;
    return false;
  }

  flow failFlow(const std::string& message) {
    fail(message);
    return flow::failed;
  }

  bool step() {
    ++steps_;
    if (rt_.maxSteps > 0 && steps_ > rt_.maxSteps) return fail("the script ran longer than its step limit");
    return true;
  }

  // ---- statements ----
  flow runStatement(const lingoStmt& s) {
    line_ = s.line;
    if (!step()) return flow::failed;
    lingoValue v;
    switch (s.kind) {
      case lingoStmtKind::put:
        if (!eval(*s.expr, v)) return flow::failed;
        write(lingo4text(v));
        return flow::normal;
      case lingoStmtKind::putInto: {
        if (!eval(*s.expr, v)) return flow::failed;
        if (s.place == lingoPutPlace::into) {
          rt_.setGlobal(s.name, v);
        } else {
          std::string old = lingo4text(rt_.getGlobal(s.name));
          std::string add = lingo4text(v);
          if (old.size() + add.size() > maxTextLength) return failFlow("the text grows beyond 16 MB");
          rt_.setGlobal(s.name, lingo4string(s.place == lingoPutPlace::after ? old + add : add + old));
        }
        return flow::normal;
      }
      case lingoStmtKind::assign:
        if (!eval(*s.expr, v)) return flow::failed;
        rt_.setGlobal(s.name, v);
        return flow::normal;
      case lingoStmtKind::global:
        return flow::normal;
      case lingoStmtKind::call:
        return eval(*s.expr, v) ? flow::normal : flow::failed;
      case lingoStmtKind::exitRepeat:
        return flow::exitLoop;
      case lingoStmtKind::nextRepeat:
        return flow::nextLoop;
      case lingoStmtKind::ifThen: {
        bool yes = false;
        if (!eval(*s.expr, v) || !truth(v, yes)) return flow::failed;
        return runBlock(yes ? s.body : s.elseBody);
      }
      case lingoStmtKind::repeatWhile:
        for (;;) {
          line_ = s.line;
          bool yes = false;
          if (!eval(*s.expr, v) || !truth(v, yes)) return flow::failed;
          if (!yes) return flow::normal;
          flow f = runBlock(s.body);
          if (f == flow::failed) return f;
          if (f == flow::exitLoop) return flow::normal;
          if (!step()) return flow::failed;
        }
      case lingoStmtKind::repeatWith: {
        lingoValue first, last;
        int32_t a = 0, b = 0;
        if (!eval(*s.expr, first) || !loopBound(first, a)) return flow::failed;
        if (!eval(*s.last, last) || !loopBound(last, b)) return flow::failed;
        int64_t i = a;
        while (s.down ? i >= b : i <= b) {
          rt_.setGlobal(s.name, lingo4integer(static_cast<int32_t>(i)));
          flow f = runBlock(s.body);
          if (f == flow::failed) return f;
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

  void write(const std::string& text) {
    std::string line = text;
    if (!rt_.raw)
      for (char& c : line)
        if (c == '\r') c = '\n';
    line += '\n';
    rt_.write(line);
  }

  bool loopBound(const lingoValue& v, int32_t& out) {
    lingoValue n;
    if (!number(v, n)) return false;
    if (n.type == lingoType::integer) {
      out = n.integer;
      return true;
    }
    double r = std::round(n.number);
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

  bool truth(const lingoValue& v, bool& out) {
    if (v.type == lingoType::voidValue) {
      out = false;
      return true;
    }
    lingoValue n;
    if (v.type == lingoType::list || v.type == lingoType::symbol || !number(v, n))
      return fail("expected TRUE or FALSE");
    out = n.type == lingoType::integer ? n.integer != 0 : n.number != 0;
    return true;
  }

  static double asDouble(const lingoValue& n) { return n.type == lingoType::integer ? n.integer : n.number; }

  // ---- expressions ----
  bool eval(const lingoExpr& e, lingoValue& out) {
    switch (e.kind) {
      case lingoExprKind::literal:
        out = e.value;
        return true;
      case lingoExprKind::variable:
        out = rt_.getGlobal(e.name);
        return true;
      case lingoExprKind::milliseconds: {
        int64_t ms = rt_.milliseconds ? rt_.milliseconds() : 0;
        out = lingo4integer(wrap(ms));
        return true;
      }
      case lingoExprKind::list: {
        lingoList items;
        for (const auto& kid : e.kids) {
          lingoValue item;
          if (!eval(*kid, item)) return false;
          items.push_back(std::move(item));
        }
        out = lingo4list(std::move(items));
        if (out.nesting > lingoMaxNesting) return fail("lists nested too deeply");
        return true;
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
        out = lingo4integer(static_cast<int32_t>(chunkSpans(lingo4text(text), e.chunk).size()));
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
    out = n.type == lingoType::integer ? lingo4integer(wrap(-static_cast<int64_t>(n.integer))) : lingo4float(-n.number);
    return true;
  }

  bool binary(const lingoExpr& e, lingoValue& out) {
    const lingoOp op = e.op;
    lingoValue a, b;
    if (!eval(*e.kids[0], a)) return false;
    if (op == lingoOp::andOp || op == lingoOp::orOp) {
      bool left = false, right = false;
      if (!truth(a, left)) return false;
      if (op == lingoOp::andOp && !left) return out = lingo4integer(0), true;
      if (op == lingoOp::orOp && left) return out = lingo4integer(1), true;
      if (!eval(*e.kids[1], b) || !truth(b, right)) return false;
      out = lingo4integer(right ? 1 : 0);
      return true;
    }
    if (!eval(*e.kids[1], b)) return false;
    switch (op) {
      case lingoOp::concat:
      case lingoOp::concatSpace: {
        std::string left = lingo4text(a), right = lingo4text(b);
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
        out = lingo4integer(hay.find(needle) != std::string::npos ? 1 : 0);
        return true;
      }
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
      int64_t l = x.integer, r = y.integer;
      if (divides && r == 0) return fail(op == lingoOp::divide ? "division by zero" : "mod by zero");
      switch (op) {
        case lingoOp::add: out = lingo4integer(wrap(l + r)); break;
        case lingoOp::subtract: out = lingo4integer(wrap(l - r)); break;
        case lingoOp::multiply: out = lingo4integer(wrap(l * r)); break;
        case lingoOp::divide: out = lingo4integer(wrap(l / r)); break;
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
    bool numeric = (aNumeric || bNumeric) && (aNumeric || (a.type == lingoType::string && lingo4parseNumber(a.text, x))) &&
                   (bNumeric || (b.type == lingoType::string && lingo4parseNumber(b.text, y)));
    if (numeric) {
      if (aNumeric) x = a;
      if (bNumeric) y = b;
      double l = asDouble(x), r = asDouble(y);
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

  bool chunk(const lingoExpr& e, lingoValue& out) {
    lingoValue first, text, last;
    int32_t a = 0, b = 0;
    if (!eval(*e.kids[0], first) || !loopBound(first, a)) return false;
    b = a;
    if (e.kids.size() > 2 && (!eval(*e.kids[2], last) || !loopBound(last, b))) return false;
    if (!eval(*e.kids[1], text)) return false;
    std::string s = lingo4text(text);
    std::vector<span> spans = chunkSpans(s, e.chunk);
    int64_t count = static_cast<int64_t>(spans.size());
    int64_t from = a < 1 ? 1 : a, to = b > count ? count : b;
    if (from > to) {
      out = lingo4string("");
      return true;
    }
    size_t begin = spans[static_cast<size_t>(from - 1)].begin, end = spans[static_cast<size_t>(to - 1)].end;
    out = lingo4string(s.substr(begin, end - begin));
    return true;
  }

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
        if (!rt_.callXtra) return fail("the extension is not available");
        std::string message;
        if (!rt_.callXtra(args, out, message)) return fail(message);
        return true;
      }
      case lingoFunction::string:
        out = lingo4string(lingo4text(x));
        return true;
      case lingoFunction::integer: {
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
        out = lingo4integer(static_cast<int32_t>(lingo4text(x).size()));
        return true;
      case lingoFunction::chars: {
        int32_t a = 0, b = 0;
        if (!loopBound(args[1], a) || !loopBound(args[2], b)) return false;
        std::string s = lingo4text(x);
        int64_t from = a < 1 ? 1 : a, to = b > static_cast<int64_t>(s.size()) ? static_cast<int64_t>(s.size()) : b;
        out = lingo4string(from > to ? std::string() : s.substr(static_cast<size_t>(from - 1), static_cast<size_t>(to - from + 1)));
        return true;
      }
      case lingoFunction::charToNum: {
        std::string s = lingo4text(x);
        out = lingo4integer(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
        return true;
      }
      case lingoFunction::numToChar: {
        int32_t n = 0;
        if (!loopBound(x, n)) return false;
        out = lingo4string(n >= 1 && n <= 255 ? std::string(1, static_cast<char>(n)) : std::string());
        return true;
      }
      case lingoFunction::count:
        if (x.type != lingoType::list) return fail("count needs a list");
        out = lingo4integer(static_cast<int32_t>(x.items->size()));
        return true;
      case lingoFunction::getAt: {
        if (x.type != lingoType::list) return fail("getAt needs a list");
        int32_t n = 0;
        if (!loopBound(args[1], n)) return false;
        if (n < 1 || static_cast<size_t>(n) > x.items->size()) return fail("getAt: index out of range");
        out = (*x.items)[static_cast<size_t>(n - 1)];
        return true;
      }
    }
    return fail("unknown function '" + e.name + "'");
  }

  // value(text): the value of the expression in text, VOID when it is none.
  bool valueOf(const lingoValue& x, lingoValue& out) {
    if (x.type != lingoType::string) {
      out = x;
      return true;
    }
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

bool lingo4run(const lingoProgram& program, lingoRuntime& runtime, lingoRunError& error) {
  runner r(runtime, error);
  try {
    return r.runBlock(program.statements) != flow::failed;
  } catch (const std::bad_alloc&) {
    // The one exception the standard containers raise: a script that asks
    // for more memory than there is ends with an error, not a crash.
    error.line = r.line();
    error.message = "out of memory";
    return false;
  }
}


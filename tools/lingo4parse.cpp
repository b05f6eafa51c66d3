// Parsing the Lingo subset: a line at a time into tokens, then statements
// and blocks with their line numbers, and expressions by precedence (lowest
// first): or, and, not, comparisons, & and &&, + and -, * / mod, unary minus.
#include <array>
#include <string_view>

#include "lingo4.h"

namespace {

// Nesting of blocks and of expressions is bounded so that no script can
// exhaust the stack.
constexpr int maxDepth = 200;

enum class tokenKind { number, string, word, symbol, op, end };

struct token {
  tokenKind kind = tokenKind::end;
  std::string text;  // words in lower case; operators as written; string contents
};

bool isWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) { return isWordStart(c) || isDigit(c); }

// Splits one line into tokens; a "--" starts a comment. False with a message.
bool tokenize(std::string_view line, std::vector<token>& out, std::string& error) {
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') {
      break;
    } else if (c == '"') {
      size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) {
        error = "unterminated string";
        return false;
      }
      out.push_back({tokenKind::string, std::string(line.substr(i + 1, close - i - 1))});
      i = close + 1;
    } else if (isDigit(c) || (c == '.' && i + 1 < line.size() && isDigit(line[i + 1]))) {
      size_t start = i;
      while (i < line.size() && (isDigit(line[i]) || line[i] == '.')) ++i;
      if (i < line.size() && (line[i] == 'e' || line[i] == 'E')) {
        size_t mark = i++;
        if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
        if (i < line.size() && isDigit(line[i])) {
          while (i < line.size() && isDigit(line[i])) ++i;
        } else {
          i = mark;
        }
      }
      if (i < line.size() && isWordStart(line[i])) {
        error = "malformed number";
        return false;
      }
      out.push_back({tokenKind::number, std::string(line.substr(start, i - start))});
    } else if (isWordStart(c)) {
      size_t start = i;
      while (i < line.size() && isWordChar(line[i])) ++i;
      out.push_back({tokenKind::word, lingo4lower(line.substr(start, i - start))});
    } else if (c == '#') {
      size_t start = ++i;
      while (i < line.size() && isWordChar(line[i])) ++i;
      if (i == start) {
        error = "a symbol needs a name after #";
        return false;
      }
      out.push_back({tokenKind::symbol, std::string(line.substr(start, i - start))});
    } else {
      static constexpr std::array<std::string_view, 4> pairs = {"<>", "<=", ">=", "&&"};
      std::string_view two = line.substr(i, 2);
      bool matched = false;
      for (std::string_view p : pairs)
        if (two == p) matched = true;
      if (matched) {
        out.push_back({tokenKind::op, std::string(two)});
        i += 2;
      } else if (std::string_view("&+-*/=<>()[],").find(c) != std::string_view::npos) {
        out.push_back({tokenKind::op, std::string(1, c)});
        ++i;
      } else {
        error = std::string("unexpected character '") + c + "'";
        return false;
      }
    }
  }
  return true;
}

bool isReserved(const std::string& w) {
  static constexpr std::array<std::string_view, 28> words = {
      "then", "to",  "of",  "in",  "into",   "after",  "before", "else", "end",  "if",
      "put",  "set", "global", "repeat", "exit", "next", "with",   "while", "down", "and",
      "or",   "not", "mod", "contains", "char", "word", "item", "line"};
  for (std::string_view r : words)
    if (w == r) return true;
  return false;
}

constexpr std::array<lingoFunctionShape, 11> functions = {{{"string", lingoFunction::string, 1, 1},
                                                           {"integer", lingoFunction::integer, 1, 1},
                                                           {"float", lingoFunction::toFloat, 1, 1},
                                                           {"value", lingoFunction::value, 1, 1},
                                                           {"length", lingoFunction::length, 1, 1},
                                                           {"chars", lingoFunction::chars, 3, 3},
                                                           {"chartonum", lingoFunction::charToNum, 1, 1},
                                                           {"numtochar", lingoFunction::numToChar, 1, 1},
                                                           {"count", lingoFunction::count, 1, 1},
                                                           {"getat", lingoFunction::getAt, 2, 2},
                                                           {"norvalis", lingoFunction::norvalis, 1, 64}}};

// The operator a token stands for between two operands, or none.
lingoOp binaryOperator(const token& t) {
  static constexpr struct {
    tokenKind kind;
    std::string_view text;
    lingoOp op;
  } operators[] = {{tokenKind::word, "or", lingoOp::orOp},         {tokenKind::word, "and", lingoOp::andOp},
                   {tokenKind::op, "=", lingoOp::equal},           {tokenKind::op, "<>", lingoOp::notEqual},
                   {tokenKind::op, "<", lingoOp::less},            {tokenKind::op, ">", lingoOp::greater},
                   {tokenKind::op, "<=", lingoOp::lessEqual},      {tokenKind::op, ">=", lingoOp::greaterEqual},
                   {tokenKind::word, "contains", lingoOp::contains}, {tokenKind::op, "&", lingoOp::concat},
                   {tokenKind::op, "&&", lingoOp::concatSpace},    {tokenKind::op, "+", lingoOp::add},
                   {tokenKind::op, "-", lingoOp::subtract},        {tokenKind::op, "*", lingoOp::multiply},
                   {tokenKind::op, "/", lingoOp::divide},          {tokenKind::word, "mod", lingoOp::modulo}};
  for (const auto& o : operators)
    if (o.kind == t.kind && o.text == t.text) return o.op;
  return lingoOp::none;
}

struct lineTokens {
  int number = 0;  // 1-based
  std::vector<token> tokens;
};

class parser {
 public:
  explicit parser(std::vector<lineTokens> lines) : lines_(std::move(lines)) {}

  lingoParseError error;

  bool parseProgram(lingoBlock& out) {
    std::string found;
    if (!parseLines(out, {}, found)) return false;
    return true;
  }

  // One expression covering one line of tokens.
  bool parseWholeExpression(lingoExprPtr& out) {
    if (lines_.empty()) return fail("an expression is missing");
    line_ = &lines_[0];
    pos_ = 0;
    if (!parseExpr(out)) return false;
    return expectEnd();
  }

 private:
  std::vector<lineTokens> lines_;
  size_t next_ = 0;                 // next line to read
  lineTokens* line_ = nullptr;      // the line being parsed
  size_t pos_ = 0;                  // the token being looked at
  int depth_ = 0;
  int loops_ = 0;                   // repeat blocks open around the statement

  // ---- tokens of the current line ----
  const token& peek(size_t ahead = 0) const {
    static const token none;
    size_t at = pos_ + ahead;
    return at < line_->tokens.size() ? line_->tokens[at] : none;
  }
  bool atEnd() const { return pos_ >= line_->tokens.size(); }
  bool isWord(const char* w, size_t ahead = 0) const {
    const token& t = peek(ahead);
    return t.kind == tokenKind::word && t.text == w;
  }
  bool isOp(const char* o) const {
    const token& t = peek();
    return t.kind == tokenKind::op && t.text == o;
  }
  bool acceptWord(const char* w) {
    if (!isWord(w)) return false;
    ++pos_;
    return true;
  }
  bool acceptOp(const char* o) {
    if (!isOp(o)) return false;
    ++pos_;
    return true;
  }
  bool fail(const std::string& message, int line = 0) {
    if (error.message.empty()) {
      error.line = line != 0 ? line : (line_ != nullptr ? line_->number : 0);
      error.message = message;
    }
    return false;
  }
  std::string describe(const token& t) const {
    switch (t.kind) {
      case tokenKind::end: return "end of line";
      case tokenKind::string: return "a string";
      case tokenKind::number: return "'" + t.text + "'";
      case tokenKind::symbol: return "'#" + t.text + "'";
      default: return "'" + t.text + "'";
    }
  }
  bool expectEnd() {
    if (atEnd()) return true;
    return fail("unexpected " + describe(peek()));
  }
  bool expectWord(const char* w) {
    if (acceptWord(w)) return true;
    return fail(std::string("expected '") + w + "' but found " + describe(peek()));
  }
  bool expectName(std::string& name) {
    const token& t = peek();
    if (t.kind != tokenKind::word || isReserved(t.text)) return fail("expected a name but found " + describe(t));
    name = t.text;
    ++pos_;
    return true;
  }

  struct depthGuard {
    parser& p;
    explicit depthGuard(parser& owner) : p(owner) { ++p.depth_; }
    ~depthGuard() { --p.depth_; }
  };

  // ---- blocks ----
  // Parses lines into out until one begins with a terminator ("else",
  // "end if", "end repeat"); found names it ("" at the end of the text).
  bool parseLines(lingoBlock& out, const std::vector<std::string>& terminators, std::string& found) {
    found.clear();
    while (next_ < lines_.size()) {
      line_ = &lines_[next_++];
      pos_ = 0;
      if (line_->tokens.empty()) continue;
      std::string head = peek().kind == tokenKind::word ? peek().text : std::string();
      if (head == "end") {
        std::string what = peek(1).kind == tokenKind::word ? "end " + peek(1).text : "end";
        for (const std::string& t : terminators)
          if (t == what) {
            pos_ = 2;
            found = what;
            return expectEnd();
          }
        return fail("'" + what + "' without a matching block");
      }
      if (head == "else") {
        for (const std::string& t : terminators)
          if (t == "else") {
            pos_ = 1;
            found = "else";
            return true;
          }
        return fail("'else' without 'if'");
      }
      std::unique_ptr<lingoStmt> stmt;
      if (!parseStatement(stmt, false)) return false;
      out.push_back(std::move(stmt));
    }
    return true;
  }

  bool parseStatement(std::unique_ptr<lingoStmt>& out, bool inlineIf) {
    depthGuard guard(*this);
    if (depth_ > maxDepth) return fail("statements nested too deeply");
    out = std::make_unique<lingoStmt>();
    lingoStmt& s = *out;
    s.line = line_->number;
    const token& head = peek();
    if (head.kind != tokenKind::word) return fail("expected a statement but found " + describe(head));
    std::string w = head.text;
    if (w == "put") {
      ++pos_;
      if (!parseExpr(s.expr)) return false;
      if (isWord("into") || isWord("after") || isWord("before")) {
        s.kind = lingoStmtKind::putInto;
        s.place = isWord("into") ? lingoPutPlace::into : isWord("after") ? lingoPutPlace::after : lingoPutPlace::before;
        ++pos_;
        if (!expectName(s.name)) return false;
      } else {
        s.kind = lingoStmtKind::put;
      }
      return endOfSimple(inlineIf);
    }
    if (w == "set") {
      ++pos_;
      s.kind = lingoStmtKind::assign;
      if (!expectName(s.name)) return false;
      if (!acceptOp("=") && !acceptWord("to")) return fail("expected '=' or 'to' after the name");
      if (!parseExpr(s.expr)) return false;
      return endOfSimple(inlineIf);
    }
    if (w == "global") {
      ++pos_;
      s.kind = lingoStmtKind::global;
      std::string name;
      if (!expectName(name)) return false;
      while (acceptOp(","))
        if (!expectName(name)) return false;
      return endOfSimple(inlineIf);
    }
    if (w == "exit" || w == "next") {
      ++pos_;
      if (!expectWord("repeat")) return false;
      if (loops_ == 0) return fail("'" + w + " repeat' outside a repeat block");
      s.kind = w == "exit" ? lingoStmtKind::exitRepeat : lingoStmtKind::nextRepeat;
      return endOfSimple(inlineIf);
    }
    if (w == "if") {
      if (inlineIf) return fail("an 'if' block cannot follow 'then' on the same line");
      ++pos_;
      return parseIf(s);
    }
    if (w == "repeat") {
      if (inlineIf) return fail("a repeat block cannot follow 'then' on the same line");
      ++pos_;
      return parseRepeat(s);
    }
    if (isReserved(w)) return fail("unexpected '" + w + "'");
    if (peek(1).kind == tokenKind::op && peek(1).text == "=") {
      s.kind = lingoStmtKind::assign;
      s.name = w;
      pos_ += 2;
      if (!parseExpr(s.expr)) return false;
      return endOfSimple(inlineIf);
    }
    if (peek(1).kind == tokenKind::op && peek(1).text == "(") {
      s.kind = lingoStmtKind::call;
      if (!parseExpr(s.expr)) return false;
      if (s.expr->kind != lingoExprKind::call) return fail("expected a statement");
      return endOfSimple(inlineIf);
    }
    return fail("unknown statement '" + w + "'");
  }

  // A simple statement ends its line, or, after "if ... then", an "else".
  bool endOfSimple(bool inlineIf) {
    if (inlineIf && isWord("else")) return true;
    return expectEnd();
  }

  bool parseIf(lingoStmt& s) {
    s.kind = lingoStmtKind::ifThen;
    if (!parseExpr(s.expr)) return false;
    if (!expectWord("then")) return false;
    if (!atEnd()) {  // one line: if c then statement [else statement]
      std::unique_ptr<lingoStmt> body;
      if (!parseStatement(body, true)) return false;
      s.body.push_back(std::move(body));
      if (acceptWord("else")) {
        std::unique_ptr<lingoStmt> other;
        if (!parseStatement(other, false)) return false;
        s.elseBody.push_back(std::move(other));
      }
      return true;
    }
    return parseIfBlock(s);
  }

  // The body of a block if, its "else" part and the closing "end if".
  bool parseIfBlock(lingoStmt& s) {
    int opened = line_->number;
    std::string found;
    if (!parseLines(s.body, {"else", "end if"}, found)) return false;
    if (found.empty()) return incomplete("'if' without 'end if'", opened);
    if (found == "end if") return true;
    // "else" alone, "else if c then" chaining another block, or "else statement".
    if (atEnd()) {
      if (!parseLines(s.elseBody, {"end if"}, found)) return false;
      if (found.empty()) return incomplete("'if' without 'end if'", opened);
      return true;
    }
    if (isWord("if")) {
      depthGuard guard(*this);
      if (depth_ > maxDepth) return fail("statements nested too deeply");
      ++pos_;
      auto nested = std::make_unique<lingoStmt>();
      nested->line = line_->number;
      nested->kind = lingoStmtKind::ifThen;
      if (!parseExpr(nested->expr)) return false;
      if (!expectWord("then")) return false;
      if (!atEnd()) {
        std::unique_ptr<lingoStmt> body;
        if (!parseStatement(body, true)) return false;
        nested->body.push_back(std::move(body));
        if (acceptWord("else")) {
          std::unique_ptr<lingoStmt> other;
          if (!parseStatement(other, false)) return false;
          nested->elseBody.push_back(std::move(other));
          s.elseBody.push_back(std::move(nested));
          if (!parseLines(s.elseBody, {"end if"}, found)) return false;
          if (found.empty()) return incomplete("'if' without 'end if'", opened);
          return true;
        }
        // "else if c then statement": the chain goes on with the lines below.
      }
      if (!parseIfBlock(*nested)) return false;
      s.elseBody.push_back(std::move(nested));
      return true;
    }
    std::unique_ptr<lingoStmt> other;
    if (!parseStatement(other, false)) return false;
    s.elseBody.push_back(std::move(other));
    if (!parseLines(s.elseBody, {"end if"}, found)) return false;
    if (found.empty()) return incomplete("'if' without 'end if'", opened);
    return true;
  }

  bool parseRepeat(lingoStmt& s) {
    int opened = line_->number;
    if (acceptWord("with")) {
      s.kind = lingoStmtKind::repeatWith;
      if (!expectName(s.name)) return false;
      if (!acceptOp("=")) return fail("expected '=' after the loop variable");
      if (!parseExpr(s.expr)) return false;
      if (acceptWord("down")) s.down = true;
      if (!expectWord("to")) return false;
      if (!parseExpr(s.last)) return false;
    } else if (acceptWord("while")) {
      s.kind = lingoStmtKind::repeatWhile;
      if (!parseExpr(s.expr)) return false;
    } else {
      return fail("expected 'with' or 'while' after 'repeat'");
    }
    if (!expectEnd()) return false;
    ++loops_;
    std::string found;
    bool ok = parseLines(s.body, {"end repeat"}, found);
    --loops_;
    if (!ok) return false;
    if (found.empty()) return incomplete("'repeat' without 'end repeat'", opened);
    return true;
  }

  bool incomplete(const std::string& message, int line) {
    fail(message, line);
    error.incomplete = true;
    return false;
  }

  // ---- expressions ----
  lingoExprPtr node(lingoExprKind kind) {
    auto e = std::make_unique<lingoExpr>();
    e->kind = kind;
    return e;
  }
  lingoExprPtr binary(lingoOp op, lingoExprPtr left, lingoExprPtr right) {
    auto e = node(lingoExprKind::binary);
    e->op = op;
    e->kids.push_back(std::move(left));
    e->kids.push_back(std::move(right));
    return e;
  }

  bool parseExpr(lingoExprPtr& out) {
    depthGuard guard(*this);
    if (depth_ > maxDepth) return fail("expression nested too deeply");
    return parseOr(out);
  }

  bool parseOr(lingoExprPtr& out) {
    if (!parseAnd(out)) return false;
    while (isWord("or")) {
      ++pos_;
      lingoExprPtr right;
      if (!parseAnd(right)) return false;
      out = binary(lingoOp::orOp, std::move(out), std::move(right));
    }
    return true;
  }

  bool parseAnd(lingoExprPtr& out) {
    if (!parseNot(out)) return false;
    while (isWord("and")) {
      ++pos_;
      lingoExprPtr right;
      if (!parseNot(right)) return false;
      out = binary(lingoOp::andOp, std::move(out), std::move(right));
    }
    return true;
  }

  bool parseNot(lingoExprPtr& out) {
    if (isWord("not")) {
      depthGuard guard(*this);
      if (depth_ > maxDepth) return fail("expression nested too deeply");
      ++pos_;
      lingoExprPtr inner;
      if (!parseNot(inner)) return false;
      out = node(lingoExprKind::unary);
      out->op = lingoOp::notOp;
      out->kids.push_back(std::move(inner));
      return true;
    }
    return parseCompare(out);
  }

  bool parseCompare(lingoExprPtr& out) {
    if (!parseConcat(out)) return false;
    for (;;) {
      const lingoOp op = binaryOperator(peek());
      if (op < lingoOp::equal || op > lingoOp::contains) return true;
      ++pos_;
      lingoExprPtr right;
      if (!parseConcat(right)) return false;
      out = binary(op, std::move(out), std::move(right));
    }
  }

  bool parseConcat(lingoExprPtr& out) {
    if (!parseAdditive(out)) return false;
    while (isOp("&") || isOp("&&")) {
      const lingoOp op = binaryOperator(peek());
      ++pos_;
      lingoExprPtr right;
      if (!parseAdditive(right)) return false;
      out = binary(op, std::move(out), std::move(right));
    }
    return true;
  }

  bool parseAdditive(lingoExprPtr& out) {
    if (!parseTerm(out)) return false;
    while (isOp("+") || isOp("-")) {
      const lingoOp op = binaryOperator(peek());
      ++pos_;
      lingoExprPtr right;
      if (!parseTerm(right)) return false;
      out = binary(op, std::move(out), std::move(right));
    }
    return true;
  }

  bool parseTerm(lingoExprPtr& out) {
    if (!parseUnary(out)) return false;
    while (isOp("*") || isOp("/") || isWord("mod")) {
      const lingoOp op = binaryOperator(peek());
      ++pos_;
      lingoExprPtr right;
      if (!parseUnary(right)) return false;
      out = binary(op, std::move(out), std::move(right));
    }
    return true;
  }

  bool parseUnary(lingoExprPtr& out) {
    depthGuard guard(*this);
    if (depth_ > maxDepth) return fail("expression nested too deeply");
    if (acceptOp("-")) {
      lingoExprPtr inner;
      if (!parseUnary(inner)) return false;
      out = node(lingoExprKind::unary);
      out->op = lingoOp::negate;
      out->kids.push_back(std::move(inner));
      return true;
    }
    if (acceptOp("+")) return parseUnary(out);
    return parsePrimary(out);
  }

  bool parseChunkKind(lingoChunk& chunk, bool plural) {
    const token& t = peek();
    if (t.kind != tokenKind::word) return false;
    static constexpr std::array<std::string_view, 4> singular = {"char", "word", "item", "line"};
    static constexpr std::array<std::string_view, 4> plurals = {"chars", "words", "items", "lines"};
    for (size_t i = 0; i < singular.size(); ++i)
      if (t.text == (plural ? plurals[i] : singular[i])) {
        chunk = static_cast<lingoChunk>(i);
        ++pos_;
        return true;
      }
    return false;
  }

  bool parsePrimary(lingoExprPtr& out) {
    const token t = peek();
    switch (t.kind) {
      case tokenKind::end:
        return fail("an expression is missing");
      case tokenKind::number: {
        ++pos_;
        out = node(lingoExprKind::literal);
        if (!lingo4parseNumber(t.text, out->value)) return fail("malformed number '" + t.text + "'");
        return true;
      }
      case tokenKind::string:
        ++pos_;
        out = node(lingoExprKind::literal);
        out->value = lingo4string(t.text);
        return true;
      case tokenKind::symbol:
        ++pos_;
        out = node(lingoExprKind::literal);
        out->value = lingo4symbol(t.text);
        return true;
      case tokenKind::op:
        if (t.text == "(") {
          ++pos_;
          if (!parseExpr(out)) return false;
          if (!acceptOp(")")) return fail("expected ')' but found " + describe(peek()));
          return true;
        }
        if (t.text == "[") {
          ++pos_;
          out = node(lingoExprKind::list);
          if (acceptOp("]")) return true;
          for (;;) {
            lingoExprPtr item;
            if (!parseExpr(item)) return false;
            out->kids.push_back(std::move(item));
            if (acceptOp("]")) return true;
            if (!acceptOp(",")) return fail("expected ',' or ']' but found " + describe(peek()));
          }
        }
        return fail("unexpected " + describe(t));
      case tokenKind::word:
        break;
    }
    lingoChunk chunk;
    if (parseChunkKind(chunk, false)) return parseChunk(chunk, out);
    if (t.text == "the") return parseThe(out);
    static const struct {
      const char* name;
      lingoValue value;
    } constants[] = {{"return", lingo4string("\r")}, {"quote", lingo4string("\"")}, {"empty", lingo4string("")},
                     {"tab", lingo4string("\t")},    {"space", lingo4string(" ")},  {"void", lingoValue{}},
                     {"true", lingo4integer(1)},     {"false", lingo4integer(0)}};
    for (const auto& c : constants)
      if (t.text == c.name) {
        ++pos_;
        out = node(lingoExprKind::literal);
        out->value = c.value;
        return true;
      }
    if (isReserved(t.text)) return fail("unexpected '" + t.text + "'");
    ++pos_;
    if (acceptOp("(")) return parseCall(t.text, out);
    out = node(lingoExprKind::variable);
    out->name = t.text;
    return true;
  }

  bool parseCall(const std::string& name, lingoExprPtr& out) {
    const lingoFunctionShape* shape = lingo4function(name);
    if (shape == nullptr) return fail("unknown function '" + name + "'");
    out = node(lingoExprKind::call);
    out->name = name;
    out->function = shape->function;
    if (!acceptOp(")")) {
      for (;;) {
        lingoExprPtr arg;
        if (!parseExpr(arg)) return false;
        out->kids.push_back(std::move(arg));
        if (acceptOp(")")) break;
        if (!acceptOp(",")) return fail("expected ',' or ')' but found " + describe(peek()));
      }
    }
    int count = static_cast<int>(out->kids.size());
    if (count < shape->minArgs || count > shape->maxArgs)
      return fail("wrong number of arguments for '" + name + "'");
    return true;
  }

  // char|word|item|line N [to M] of TEXT
  bool parseChunk(lingoChunk chunk, lingoExprPtr& out) {
    out = node(lingoExprKind::chunk);
    out->chunk = chunk;
    lingoExprPtr first, last, text;
    if (!parseAdditive(first)) return false;
    if (acceptWord("to") && !parseAdditive(last)) return false;
    if (!expectWord("of")) return false;
    if (!parseUnary(text)) return false;
    out->kids.push_back(std::move(first));
    out->kids.push_back(std::move(text));
    if (last) out->kids.push_back(std::move(last));
    return true;
  }

  // the milliseconds | the number of chars|words|items|lines in TEXT
  bool parseThe(lingoExprPtr& out) {
    ++pos_;
    if (acceptWord("milliseconds")) {
      out = node(lingoExprKind::milliseconds);
      return true;
    }
    if (acceptWord("number")) {
      if (!expectWord("of")) return false;
      out = node(lingoExprKind::chunkCount);
      if (!parseChunkKind(out->chunk, true)) return fail("expected chars, words, items or lines after 'the number of'");
      if (!expectWord("in")) return false;
      lingoExprPtr text;
      if (!parseUnary(text)) return false;
      out->kids.push_back(std::move(text));
      return true;
    }
    return fail("unknown property 'the " + peek().text + "'");
  }
};

bool splitLines(const std::string& text, std::vector<lineTokens>& lines, lingoParseError& error) {
  size_t start = 0;
  int number = 1;
  while (start <= text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lineTokens line;
    line.number = number;
    std::string message;
    if (!tokenize(std::string_view(text).substr(start, end - start), line.tokens, message)) {
      error.line = number;
      error.message = message;
      return false;
    }
    lines.push_back(std::move(line));
    if (end == text.size()) break;
    // A CR LF pair ends one line.
    start = end + ((text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ? 2 : 1);
    ++number;
  }
  return true;
}

}  // namespace

const lingoFunctionShape* lingo4function(std::string_view name) {
  for (const lingoFunctionShape& f : functions)
    if (name == f.name) return &f;
  return nullptr;
}

bool lingo4parse(const std::string& text, lingoProgram& program, lingoParseError& error) {
  program.statements.clear();
  error = lingoParseError{};
  std::vector<lineTokens> lines;
  if (!splitLines(text, lines, error)) return false;
  parser p(std::move(lines));
  bool ok = p.parseProgram(program.statements);
  if (!ok) error = p.error;
  return ok;
}

bool lingo4parseExpression(const std::string& text, lingoExprPtr& out, std::string& error) {
  std::vector<lineTokens> lines(1);
  lines[0].number = 1;
  if (!tokenize(text, lines[0].tokens, error)) return false;
  parser p(std::move(lines));
  if (!p.parseWholeExpression(out)) {
    error = p.error.message;
    return false;
  }
  return true;
}

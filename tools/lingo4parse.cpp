// Parsing the Lingo subset: a line at a time into tokens, then handlers,
// statements and blocks with their line numbers, and expressions by
// precedence (lowest first): or, and, not, comparisons, & and &&, + and -,
// * / mod, unary minus. A handler's variables become local slots once it is
// parsed.
#include <array>
#include <set>
#include <string_view>

#include "lingo4.h"

namespace {

// Nesting of blocks and of expressions is bounded so that no script can
// exhaust the stack.
constexpr int maxDepth = 200;

// The end kind is not pushed by tokenize. It comes from peek when a position lies past the last
// token of a line, so a parsing method can test the end like any other token.
enum class tokenKind { number, string, word, symbol, op, end };

// A default token has kind end and empty text, which is what peek returns past the end. Words are
// lowered but symbols and strings keep their case, so keywords are compared in lower case while
// #Name stays #Name.
struct token {
  tokenKind kind = tokenKind::end;
  std::string text;  // words in lower case; operators as written; string contents
};

// Plain ASCII ranges, independent of the locale. A byte outside them, such as an accented letter,
// cannot be part of a name and is rejected by tokenize unless it stands inside a string.
bool isWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordChar(char c) { return isWordStart(c) || isDigit(c); }

// Splits one line into tokens; a "--" starts a comment. False with a message.
bool tokenize(std::string_view line, std::vector<token>& out, std::string& error) {
  // Each branch below moves i past at least one character, stops at a comment or returns an error,
  // so the loop ends. Tokens pushed before an error stay in out.
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // Line ends count as blanks because lingo4parseExpression hands over its whole text unsplit.
    // An expression broken over two lines is therefore still read as one run of tokens.
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++i;
    } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '-') {
      // Tested ahead of the operators, so two adjacent minus signs are not a double negation: "5
      // --3" leaves just 5, while "5 - -3" subtracts a negated 3. Everything left in the view is
      // dropped.
      break;
    } else if (c == '"') {
      // The string runs to the next quote and there are no escapes, so a quote inside a text has
      // to be joined in with the constant quote. Two quotes side by side give an empty string.
      size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) {
        error = "unterminated string";
        return false;
      }
      out.push_back({tokenKind::string, std::string(line.substr(i + 1, close - i - 1))});
      i = close + 1;
    } else if (isDigit(c) || (c == '.' && i + 1 < line.size() && isDigit(line[i + 1]))) {
      // Takes digits and dots greedily, without counting the dots. "1.2.3" becomes one token, and
      // whether it is a number is decided by lingo4parseNumber in parsePrimary.
      size_t start = i;
      while (i < line.size() && (isDigit(line[i]) || line[i] == '.')) ++i;
      // An exponent counts only when a digit follows it. "2e5" and "2e-5" are taken whole; for
      // "2e" or "2e+" i goes back to the e, which the next test then reports as a malformed
      // number.
      if (i < line.size() && (line[i] == 'e' || line[i] == 'E')) {
        size_t mark = i++;
        if (i < line.size() && (line[i] == '+' || line[i] == '-')) ++i;
        if (i < line.size() && isDigit(line[i])) {
          while (i < line.size() && isDigit(line[i])) ++i;
        } else {
          i = mark;
        }
      }
      // Keeps "12abc" from being split into the number 12 and the name abc, which would give a
      // more confusing error later.
      if (i < line.size() && isWordStart(line[i])) {
        error = "malformed number";
        return false;
      }
      out.push_back({tokenKind::number, std::string(line.substr(start, i - start))});
    } else if (isWordStart(c)) {
      size_t start = i;
      while (i < line.size() && isWordChar(line[i])) ++i;
      // Lower case here makes every keyword, variable and handler name match without regard to
      // case further on.
      out.push_back({tokenKind::word, lingo4lower(line.substr(start, i - start))});
    } else if (c == '#') {
      // The start lies after the #, so the token holds the bare name. Digits are allowed in first
      // place here, unlike in a variable name.
      size_t start = ++i;
      while (i < line.size() && isWordChar(line[i])) ++i;
      if (i == start) {
        error = "a symbol needs a name after #";
        return false;
      }
      out.push_back({tokenKind::symbol, std::string(line.substr(start, i - start))});
    } else {
      // Two-character operators are tried first. Otherwise "<=" would come out as "<" and "=", and
      // "&&" as two "&". At the last character substr yields one character, which matches no pair.
      static constexpr std::array<std::string_view, 4> pairs = {"<>", "<=", ">=", "&&"};
      std::string_view two = line.substr(i, 2);
      bool matched = false;
      for (std::string_view p : pairs)
        if (two == p) matched = true;
      if (matched) {
        out.push_back({tokenKind::op, std::string(two)});
        i += 2;
      } else if (std::string_view("&+-*/=<>()[],:").find(c) != std::string_view::npos) {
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

// Words that cannot name a variable, parameter or handler. The argument has to be in lower case,
// as word tokens are. Reserving words such as "to", "of" and "then" lets an expression stop in
// front of them without taking them for names.
bool isReserved(const std::string& w) {
  // The array size has to follow the list: a larger number would leave empty entries at the end,
  // and a smaller one does not compile.
  static constexpr std::array<std::string_view, 33> words = {
      "then", "to",     "of",     "in",     "into",      "after", "before", "else", "end",
      "if",   "put",    "set",    "global", "repeat",    "exit",  "next",   "with", "while",
      "down", "and",    "or",     "not",    "mod",       "contains", "char", "word", "item",
      "line", "on",     "case",   "otherwise", "the",    "return"};
  for (std::string_view r : words)
    if (w == r) return true;
  return false;
}

// Names as scripts usually spell them (matched without regard to case).
constexpr lingoFunctionShape functions[] = {
    {"string", lingoFunction::string, 1, 1},
    {"integer", lingoFunction::integer, 1, 1},
    {"float", lingoFunction::toFloat, 1, 1},
    {"value", lingoFunction::value, 1, 1},
    {"length", lingoFunction::length, 1, 1},
    {"chars", lingoFunction::chars, 3, 3},
    {"charToNum", lingoFunction::charToNum, 1, 1},
    {"numToChar", lingoFunction::numToChar, 1, 1},
    {"count", lingoFunction::count, 1, 1},
    {"getAt", lingoFunction::getAt, 2, 2},
    {"Norvalis", lingoFunction::norvalis, 1, 64},
    {"offset", lingoFunction::offset, 2, 2},
    {"voidP", lingoFunction::voidP, 1, 1},
    {"stringP", lingoFunction::stringP, 1, 1},
    {"integerP", lingoFunction::integerP, 1, 1},
    {"floatP", lingoFunction::floatP, 1, 1},
    {"listP", lingoFunction::listP, 1, 1},
    {"symbolP", lingoFunction::symbolP, 1, 1},
    {"add", lingoFunction::add, 2, 2},
    {"append", lingoFunction::append, 2, 2},
    {"addAt", lingoFunction::addAt, 3, 3},
    {"deleteAt", lingoFunction::deleteAt, 2, 2},
    {"getPos", lingoFunction::getPos, 2, 2},
    {"getLast", lingoFunction::getLast, 1, 1},
    {"getProp", lingoFunction::getProp, 2, 2},
    {"setProp", lingoFunction::setProp, 3, 3},
    {"getaProp", lingoFunction::getaProp, 2, 2},
    {"setaProp", lingoFunction::setaProp, 3, 3},
    {"addProp", lingoFunction::addProp, 3, 3},
    {"deleteProp", lingoFunction::deleteProp, 2, 2},
    {"getPropAt", lingoFunction::getPropAt, 2, 2},
};

// The operator a token stands for between two operands, or none.
lingoOp binaryOperator(const token& t) {
  // The kind is compared along with the text, so the string "or" is not taken for the operator or.
  // The unary operators are absent: "-" here means subtract, and "not" is handled by parseNot
  // before an operand begins.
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

// The tokens of one source line. Blank and comment lines are kept with no tokens, so that the
// numbers still match the script.
struct lineTokens {
  int number = 0;  // 1-based
  std::vector<token> tokens;
};

// A recursive descent parser over lines already split into tokens. Block methods advance next_
// from line to line, and statement and expression methods advance pos_ within line_. A method
// returns false once an error is recorded, and its callers pass the false straight up. A parser
// reads its lines once and is then done.
class parser {
 public:
  // Takes over the lines but keeps only a pointer to the known names, so that set has to outlive
  // the parser.
  parser(std::vector<lineTokens> lines, const std::set<std::string>* known) : lines_(std::move(lines)), known_(known) {}

  lingoParseError error;

  // No terminators are given, so a stray "end" or "else" at the top of the script is an error, and
  // found has nothing to report. Setting program_ is also what permits "on" lines in parseLines.
  bool parseProgram(lingoProgram& program) {
    program_ = &program;
    std::string found;
    return parseLines(program.statements, {}, found);
  }

  // One expression covering one line of tokens.
  bool parseWholeExpression(lingoExprPtr& out) {
    // Uses the first line alone and leaves program_ and handler_ null. Tokens left after the
    // expression, as in "1 2", make it fail.
    if (lines_.empty()) return fail("an expression is missing");
    line_ = &lines_[0];
    pos_ = 0;
    if (!parseExpr(out)) return false;
    return expectEnd();
  }

 private:
  std::vector<lineTokens> lines_;
  // Shared by parseLines and parseCase at every depth: a nested block consumes its lines, and the
  // enclosing block goes on after the nested end.
  size_t next_ = 0;                 // next line to read
  lineTokens* line_ = nullptr;      // the line being parsed
  size_t pos_ = 0;                  // the token being looked at
  // Counts open statements and open expressions together against maxDepth, and is changed through
  // depthGuard.
  int depth_ = 0;
  int loops_ = 0;                   // repeat blocks open around the statement
  lingoProgram* program_ = nullptr; // the script being parsed
  lingoHandler* handler_ = nullptr; // the handler being parsed, or null
  const std::set<std::string>* known_;  // handlers a call may name; null: any

  // ---- tokens of the current line ----
  const token& peek(size_t ahead = 0) const {
    // Past the end of the line a shared empty token is returned, so looking ahead needs no bounds
    // check and a missing token simply matches nothing.
    static const token none;
    size_t at = pos_ + ahead;
    return at < line_->tokens.size() ? line_->tokens[at] : none;
  }
  bool atEnd() const { return pos_ >= line_->tokens.size(); }
  // The word has to be given in lower case, since token text is lowered: "itemdelimiter", not
  // "itemDelimiter".
  bool isWord(const char* w, size_t ahead = 0) const {
    const token& t = peek(ahead);
    return t.kind == tokenKind::word && t.text == w;
  }
  bool isOp(const char* o) const {
    const token& t = peek();
    return t.kind == tokenKind::op && t.text == o;
  }
  // The accept methods move on only when the token matches, so alternatives can be tried one after
  // another without stepping back. The expect methods record an error instead when there is no
  // match.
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
  // Keeps the first error. A message added further up as the calls unwind cannot hide the cause
  // found deeper down. A line of 0 means the current line; incomplete passes the line of the
  // opening statement instead.
  bool fail(const std::string& message, int line = 0) {
    if (error.message.empty()) {
      error.line = line != 0 ? line : (line_ != nullptr ? line_->number : 0);
      error.message = message;
    }
    return false;
  }
  // Names a token for an error message. A string is not quoted, so its text, which may be long,
  // stays out of the message.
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
  // The one gate for names being assigned, declared or defined. Refusing reserved words here makes
  // "set to = 5" an error at "to". On failure name is left as it was.
  bool expectName(std::string& name) {
    const token& t = peek();
    if (t.kind != tokenKind::word || isReserved(t.text)) return fail("expected a name but found " + describe(t));
    name = t.text;
    ++pos_;
    return true;
  }

  // Raises the depth for its scope, so that every early return lowers it again. parseExpr and
  // parseUnary each hold one, so a pair of parentheses costs two levels: in "put (1)" the
  // statement is level 1, the outer expression 2 and 3, the inner one 4 and 5. With the limit of
  // 200, 98 nested pairs fit in such a statement.
  struct depthGuard {
    parser& p;
    explicit depthGuard(parser& owner) : p(owner) { ++p.depth_; }
    ~depthGuard() { --p.depth_; }
  };

  // ---- blocks ----
  // Parses lines into out until one begins with a terminator ("else",
  // "end if", "end repeat"); found names it ("" at the end of the text).
  bool parseLines(lingoBlock& out, const std::vector<std::string>& terminators, std::string& found) {
    // Left empty when the lines run out. The method still returns true then, and the caller
    // decides whether that is the normal end of a script or an unclosed block.
    found.clear();
    while (next_ < lines_.size()) {
      line_ = &lines_[next_++];
      pos_ = 0;
      if (line_->tokens.empty()) continue;
      std::string head = peek().kind == tokenKind::word ? peek().text : std::string();
      if (head == "end") {
        // The word after "end" is part of the match, so "end repeat" cannot close an if. A handler
        // accepts both a bare "end" and "end" with its own name.
        std::string what = peek(1).kind == tokenKind::word ? "end " + peek(1).text : "end";
        for (const std::string& t : terminators)
          if (t == what) {
            // Steps over both words. After a lone "end" the position lies beyond the line, which
            // atEnd also counts as the end.
            pos_ = 2;
            found = what;
            return expectEnd();
          }
        return fail("'" + what + "' without a matching block");
      }
      // Unlike the "end" case, the rest of the line is not checked here. The position stays just
      // after "else" so that parseIfBlock can look for "if" or a statement behind it.
      if (head == "else") {
        for (const std::string& t : terminators)
          if (t == "else") {
            pos_ = 1;
            found = "else";
            return true;
          }
        return fail("'else' without 'if'");
      }
      if (head == "on") {
        // The depth is above 0 inside any statement, so a handler within an if or a repeat is
        // refused, as is one within another handler. A lone expression has no program to put it
        // in.
        if (program_ == nullptr || handler_ != nullptr || depth_ > 0)
          return fail("a handler can only be defined at the top of a script");
        if (!parseHandler()) return false;
        // A handler goes into the program's own list and leaves no statement in the block, so
        // running the top-level statements passes it by.
        continue;
      }
      std::unique_ptr<lingoStmt> stmt;
      if (!parseStatement(stmt, false)) return false;
      out.push_back(std::move(stmt));
    }
    return true;
  }

  // Parses the statement at pos_ and, for a block, the lines up to its end. inlineIf is true for
  // the statement between "then" and a possible "else" on one line: it may then stop at "else",
  // and if, case and repeat are refused there.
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
      // The expression stops by itself at "into", "after" or "before", since none of these is an
      // operator. Without one of them the statement writes its value out.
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
    // Has to come before the plain "set" branch, where expectName would reject "the" as a reserved
    // word. Both "the itemDelimiter = x" and "set the itemDelimiter to x" arrive here, one and two
    // tokens in.
    if (w == "the" || (w == "set" && isWord("the", 1))) {
      pos_ += w == "set" ? 2 : 1;
      s.kind = lingoStmtKind::setProperty;
      if (!acceptWord("itemdelimiter")) return fail("only the itemDelimiter can be set");
      s.property = lingoProperty::itemDelimiter;
      if (!acceptOp("=") && !acceptWord("to")) return fail("expected '=' or 'to' after the property");
      if (!parseExpr(s.expr)) return false;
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
      // The names are only recorded. They take effect in lingo4parse and resolveLocals, after the
      // script has been read.
      do {
        std::string name;
        if (!expectName(name)) return false;
        s.names.push_back(name);
      } while (acceptOp(","));
      return endOfSimple(inlineIf);
    }
    // Tells "exit" from "exit repeat" by what follows. The "else" test covers "if a then exit else
    // ..." on one line. Outside a handler, a lone "exit" falls through to the branch below, which
    // asks for "repeat".
    if (w == "exit" && handler_ != nullptr && (atEndAfter(1) || isWord("else", 1))) {
      ++pos_;  // exit alone leaves the handler
      s.kind = lingoStmtKind::returnValue;
      return endOfSimple(inlineIf);
    }
    if (w == "return") {
      ++pos_;
      if (handler_ == nullptr) return fail("'return' outside a handler");
      s.kind = lingoStmtKind::returnValue;
      // A bare "return" leaves expr null. The "else" test keeps "if a then return else b" from
      // reading "else" as the start of a value.
      if (!atEnd() && !(inlineIf && isWord("else")) && !parseExpr(s.expr)) return false;
      return endOfSimple(inlineIf);
    }
    if (w == "case") {
      if (inlineIf) return fail("a case block cannot follow 'then' on the same line");
      ++pos_;
      return parseCase(s);
    }
    if (w == "exit" || w == "next") {
      ++pos_;
      if (!expectWord("repeat")) return false;
      // loops_ counts the repeat blocks open within the current handler or at the top of the
      // script, so leaving a loop from outside one is caught before anything runs.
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
    // All keywords that may begin a statement were dealt with above. What is left would otherwise
    // be taken for the name of a variable or a call.
    if (isReserved(w)) return fail("unexpected '" + w + "'");
    // At the start of a statement "=" assigns; anywhere after that it compares. "a = b = c"
    // therefore stores the result of b = c in a.
    if (peek(1).kind == tokenKind::op && peek(1).text == "=") {
      s.kind = lingoStmtKind::assign;
      s.name = w;
      pos_ += 2;
      if (!parseExpr(s.expr)) return false;
      return endOfSimple(inlineIf);
    }
    s.kind = lingoStmtKind::call;
    if (peek(1).kind == tokenKind::op && peek(1).text == "(") {
      // Parses the full expression and then looks at its outermost node. "foo(1)" is a call and
      // passes, while "foo(1) + 2" is a binary node and is refused as a statement.
      if (!parseExpr(s.expr)) return false;
      if (s.expr->kind != lingoExprKind::call && s.expr->kind != lingoExprKind::handlerCall)
        return fail("expected a statement");
      return endOfSimple(inlineIf);
    }
    // A call written as a command: NAME [argument, ...]
    if (!callable(w, true)) return false;
    // The name was checked before the arguments are read. As the first error is the one kept, a
    // mistyped command is reported as unknown and not as a fault in what follows it.
    ++pos_;
    std::vector<lingoExprPtr> args;
    if (!atEnd() && !(inlineIf && isWord("else"))) {
      do {
        lingoExprPtr arg;
        if (!parseExpr(arg)) return false;
        args.push_back(std::move(arg));
      } while (acceptOp(","));
    }
    if (!makeCall(w, std::move(args), s.expr, true)) return false;
    return endOfSimple(inlineIf);
  }

  bool atEndAfter(size_t ahead) const { return pos_ + ahead >= line_->tokens.size(); }

  // on NAME [param, ...] (parentheses allowed around the parameters), the
  // body, and end [NAME].
  bool parseHandler() {
    // Kept because line_ moves on with the body, and a missing "end" is to be reported at the "on"
    // line.
    const int opened = line_->number;
    ++pos_;
    auto handler = std::make_unique<lingoHandler>();
    handler->line = opened;
    if (!expectName(handler->name)) return false;
    // Compares with the handlers of this script alone; lingo4link catches a name defined in two
    // scripts. The name is already in lower case, so Foo and foo clash.
    for (const auto& other : program_->handlers)
      if (other->name == handler->name)
        return fail("handler '" + handler->name + "' is defined twice");
    const bool parenthesised = acceptOp("(");
    if (!atEnd() && !(parenthesised && isOp(")"))) {
      do {
        std::string param;
        if (!expectName(param)) return false;
        for (const std::string& p : handler->slots)
          if (p == param) return fail("parameter '" + param + "' is named twice");
        // Parameters take the first slots in the order written. "on f a, b" gives a slot 0 and b
        // slot 1 with paramCount 2; resolveLocals adds the other locals behind them.
        handler->slots.push_back(param);
      } while (acceptOp(","));
    }
    if (parenthesised && !acceptOp(")")) return fail("expected ')' but found " + describe(peek()));
    if (!expectEnd()) return false;
    handler->paramCount = static_cast<int32_t>(handler->slots.size());
    handler_ = handler.get();
    const int loops = loops_;
    // Loops are counted afresh for the body, so "exit repeat" there refers to a repeat of the
    // handler itself.
    loops_ = 0;
    std::string found;
    bool ok = parseLines(handler->body, {"end", "end " + handler->name}, found);
    handler_ = nullptr;
    loops_ = loops;
    if (!ok) return false;
    if (found.empty()) return incomplete("'on " + handler->name + "' without 'end'", opened);
    // Added once its end has been seen, so the program's list holds just complete handlers. The
    // handler itself stays at the same address, owned through the pointer that is moved.
    program_->handlers.push_back(std::move(handler));
    return true;
  }

  // case EXPR of, then lines of "VALUE[, VALUE...]: [statement]" each
  // followed by the branch's statements, an optional "otherwise [:]
  // [statement]" with its statements, and "end case".
  bool parseCase(lingoStmt& s) {
    const int opened = line_->number;
    s.kind = lingoStmtKind::caseOf;
    if (!parseExpr(s.expr)) return false;
    if (!expectWord("of")) return false;
    if (!expectEnd()) return false;
    lingoBlock* body = nullptr;  // the branch statements go to
    bool otherwise = false;
    // Case blocks read lines themselves instead of through parseLines, because each line has to be
    // tested for a label before it can be taken as a statement.
    while (next_ < lines_.size()) {
      line_ = &lines_[next_++];
      pos_ = 0;
      if (line_->tokens.empty()) continue;
      if (isWord("end")) {
        if (!isWord("case", 1)) return fail("expected 'end case' but found " + describe(peek(1)) + " after 'end'");
        pos_ = 2;
        return expectEnd();
      }
      if (isWord("otherwise")) {
        if (otherwise) return fail("a second 'otherwise'");
        otherwise = true;
        ++pos_;
        // The colon after "otherwise" is optional, so the result is not looked at. A case label
        // needs its colon, as that is what marks the line as one.
        acceptOp(":");
        body = &s.elseBody;
      } else if (labelLine()) {
        if (otherwise) return fail("a case label after 'otherwise'");
        lingoCaseBranch branch;
        do {
          lingoExprPtr value;
          if (!parseExpr(value)) return false;
          branch.values.push_back(std::move(value));
        } while (acceptOp(","));
        if (!acceptOp(":")) return fail("expected ':' after the case values but found " + describe(peek()));
        s.branches.push_back(std::move(branch));
        // Adding a branch can move the vector's storage and leave an older body pointer dangling.
        // The pointer is therefore taken again right after every push_back.
        body = &s.branches.back().body;
      } else if (body == nullptr) {
        return fail("expected a case label");
      }
      // A label may carry the first statement of its branch on its own line. With nothing behind
      // the colon, the statements follow on the next lines.
      if (atEnd()) continue;
      std::unique_ptr<lingoStmt> stmt;
      if (!parseStatement(stmt, false)) return false;
      body->push_back(std::move(stmt));
    }
    return incomplete("'case' without 'end case'", opened);
  }

  // True when the line holds a ':' outside brackets: a case label.
  bool labelLine() const {
    // Brackets are counted so that the colons in a property list do not make a label: "foo [#a:
    // 1]" is a statement, while "[#a: 1]: foo" is a label. A colon inside a string is not an
    // operator token and is passed over.
    int brackets = 0;
    for (const token& t : line_->tokens) {
      if (t.kind != tokenKind::op) continue;
      if (t.text == "[" || t.text == "(") ++brackets;
      else if (t.text == "]" || t.text == ")") --brackets;
      else if (t.text == ":" && brackets == 0) return true;
    }
    return false;
  }

  // False (with the error) when name is neither a built-in function nor a
  // handler the parser was told of.
  bool callable(const std::string& name, bool bare) {
    // With no known set every name passes, and lingo4link looks for the handler later. bare only
    // chooses the wording of the message, in the same terms lingo4link uses.
    if (known_ == nullptr || lingo4function(name) != nullptr || known_->count(name) != 0) return true;
    return fail(std::string(bare ? "unknown statement '" : "unknown function '") + name + "'");
  }

  // A call of name with args: a built-in function (its argument count
  // checked) or a handler, resolved when the script is linked.
  bool makeCall(const std::string& name, std::vector<lingoExprPtr> args, lingoExprPtr& out, bool bare) {
    // Built-in functions are looked up first, so a call of a name that is both a function and a
    // handler goes to the function.
    const lingoFunctionShape* shape = lingo4function(name);
    if (shape != nullptr) {
      int count = static_cast<int>(args.size());
      if (count < shape->minArgs || count > shape->maxArgs)
        return fail("wrong number of arguments for '" + name + "'");
      out = node(lingoExprKind::call);
      out->function = shape->function;
      out->name = shape->name;
    } else {
      if (!callable(name, bare)) return false;
      out = node(lingoExprKind::handlerCall);
      // The handler pointer stays null until lingo4link fills it in. The line and bare are stored
      // so that linking can report an unknown name long after the tokens are gone.
      out->line = line_->number;
      out->name = name;
      out->bare = bare;
    }
    out->kids = std::move(args);
    return true;
  }

  // A simple statement ends its line, or, after "if ... then", an "else".
  bool endOfSimple(bool inlineIf) {
    if (inlineIf && isWord("else")) return true;
    return expectEnd();
  }

  // Tokens behind "then" decide the form. With any, the whole if is on this line and needs no "end
  // if"; with none, a block follows.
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
        // The statement after "else" may be of any kind, blocks included, so "if a then b else if
        // c then d" nests a second if in the else part.
        if (!parseStatement(other, false)) return false;
        s.elseBody.push_back(std::move(other));
      }
      return true;
    }
    return parseIfBlock(s);
  }

  // The body of a block if, its "else" part and the closing "end if".
  bool parseIfBlock(lingoStmt& s) {
    // Taken before further lines are read, while line_ is still the line of this if or "else if".
    int opened = line_->number;
    std::string found;
    if (!parseLines(s.body, {"else", "end if"}, found)) return false;
    if (found.empty()) return incomplete("'if' without 'end if'", opened);
    if (found == "end if") return true;
    // "else" alone, "else if c then" chaining another block, or "else statement".
    if (atEnd()) {
      // Only "end if" is accepted from here on, so a second "else" in the same if is an error.
      if (!parseLines(s.elseBody, {"end if"}, found)) return false;
      if (found.empty()) return incomplete("'if' without 'end if'", opened);
      return true;
    }
    if (isWord("if")) {
      // An "else if" recurses into parseIfBlock without passing through parseStatement, so it has
      // to count its own level. Each link in a chain stays open until the end, and a long enough
      // chain reaches maxDepth.
      depthGuard guard(*this);
      if (depth_ > maxDepth) return fail("statements nested too deeply");
      ++pos_;
      // An "else if" becomes an if statement inside the else part of the one before. For "if a
      // then", "else if b then", "else", "end if", the outer elseBody holds the if for b, and the
      // last else belongs to that inner if.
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
          // A link with its own "else" on the line closes the chain. The rest of the block is
          // still read here, as the "end if" of the outer if has yet to come.
          if (!parseLines(s.elseBody, {"end if"}, found)) return false;
          if (found.empty()) return incomplete("'if' without 'end if'", opened);
          return true;
        }
        // "else if c then statement": the chain goes on with the lines below.
      }
      // The whole chain shares one "end if". The innermost call consumes it, and the outer ones
      // return without reading on.
      if (!parseIfBlock(*nested)) return false;
      s.elseBody.push_back(std::move(nested));
      return true;
    }
    std::unique_ptr<lingoStmt> other;
    if (!parseStatement(other, false)) return false;
    // "else statement" may be followed by more lines. They join the same else part up to "end if".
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
      if (acceptWord("in")) {
        // Replaces the kind set above once "in" shows that the loop goes through a list. The
        // expression then holds the list instead of the first value.
        s.kind = lingoStmtKind::repeatIn;
        if (!parseExpr(s.expr)) return false;
      } else {
        if (!acceptOp("=")) return fail("expected '=' or 'in' after the loop variable");
        if (!parseExpr(s.expr)) return false;
        // "down" only sets a flag and "to" is still required: "repeat with i = 10 down to 1"
        // stores 10 in expr, 1 in last and true in down.
        if (acceptWord("down")) s.down = true;
        if (!expectWord("to")) return false;
        if (!parseExpr(s.last)) return false;
      }
    } else if (acceptWord("while")) {
      s.kind = lingoStmtKind::repeatWhile;
      if (!parseExpr(s.expr)) return false;
    } else {
      return fail("expected 'with' or 'while' after 'repeat'");
    }
    if (!expectEnd()) return false;
    // Raised after the loop's own expressions and lowered before the result is looked at, so that
    // the count is right on either way out.
    ++loops_;
    std::string found;
    bool ok = parseLines(s.body, {"end repeat"}, found);
    --loops_;
    if (!ok) return false;
    if (found.empty()) return incomplete("'repeat' without 'end repeat'", opened);
    return true;
  }

  // Marks an error where the text ran out, so a caller can tell it from a wrong script. Inner
  // blocks fail first and outer ones just pass the false on, so the innermost open block is the
  // one reported.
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
  // Takes over both operands. The callers pass the tree built so far as left and store the result
  // back in out, which makes operators of one level group from the left.
  lingoExprPtr binary(lingoOp op, lingoExprPtr left, lingoExprPtr right) {
    auto e = node(lingoExprKind::binary);
    e->op = op;
    e->kids.push_back(std::move(left));
    e->kids.push_back(std::move(right));
    return e;
  }

  // The entry for a full expression, used again for parentheses, arguments and list items. Each
  // level below calls the next tighter one for its operands, so the order of the calls is the
  // order of precedence.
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

  // Binds looser than the comparisons: "not a = b" is not (a = b). As an operand of a comparison,
  // "not" needs parentheses, since the levels below do not accept it.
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
      // The comparisons, equal to contains, stand together in lingoOp.
      const lingoOp op = binaryOperator(peek());
      // Relies on the order of lingoOp. The value none, which is also given for the end of the
      // line, as well as or, and, & and && lie below equal, and the arithmetic operators lie above
      // contains. An operator placed between the two would be taken for a comparison.
      if (op < lingoOp::equal || op > lingoOp::contains) return true;
      ++pos_;
      lingoExprPtr right;
      if (!parseConcat(right)) return false;
      out = binary(op, std::move(out), std::move(right));
    }
  }

  // Binds looser than + and -, so in "n" & 1 + 2 the sum is made first and its result is joined.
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

  // Groups from the left: 10 - 4 - 3 becomes (10 - 4) - 3, which is 3, where grouping from the
  // right would give 9.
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

  // The three operators share one level and group from the left, so 7 mod 4 * 2 is (7 mod 4) * 2,
  // which is 6.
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

  // Calls itself for its operand, so the depth is counted here as well as in parseExpr. A minus
  // binds tighter than * and /, and "-5" is a negate node over the literal 5. A leading plus is
  // dropped without a node.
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
    // The index is cast straight to lingoChunk, so both tables have to keep the order of that
    // enumeration: character, word, item, line.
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
        // The token was cut out by its characters alone. Its value is worked out here, and text
        // with the look of a number that is not one is refused.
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
          // Parentheses leave no node of their own; the shape of the tree carries the grouping.
          if (!parseExpr(out)) return false;
          if (!acceptOp(")")) return fail("expected ')' but found " + describe(peek()));
          return true;
        }
        if (t.text == "[") {
          ++pos_;
          out = node(lingoExprKind::list);
          if (acceptOp(":")) {  // [:] the empty property list
            out->kind = lingoExprKind::propList;
            if (!acceptOp("]")) return fail("expected ']' after '[:' but found " + describe(peek()));
            return true;
          }
          if (acceptOp("]")) return true;
          for (;;) {
            lingoExprPtr item;
            if (!parseExpr(item)) return false;
            const bool pair = isOp(":");
            // The first item decides the kind of the list. [#a: 1, 2] fails at 2 because a colon
            // is expected, and [1, #a: 2] fails at #a because the list is linear by then. A
            // property list thus holds an even number of kids.
            if (out->kids.empty() && pair) out->kind = lingoExprKind::propList;
            if (pair != (out->kind == lingoExprKind::propList))
              return fail(pair ? "a property in a linear list" : "expected ':' after a property");
            out->kids.push_back(std::move(item));
            if (acceptOp(":")) {
              lingoExprPtr value;
              if (!parseExpr(value)) return false;
              out->kids.push_back(std::move(value));
            }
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
    // Looked up before isReserved, because "return" is both a statement keyword and the constant
    // for a carriage return. The truth values are the integers 1 and 0.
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
    // A name with "(" after it is a call, even with blanks between them, since tokens do not
    // record spacing.
    if (acceptOp("(")) return parseCall(t.text, out);
    // The slot stays -1, meaning a global. Within a handler, resolveLocals may give it a local
    // slot afterwards.
    out = node(lingoExprKind::variable);
    out->name = t.text;
    return true;
  }

  // Entered with the "(" already consumed. The name is checked before the arguments, so that an
  // unknown function is the error reported.
  bool parseCall(const std::string& name, lingoExprPtr& out) {
    if (!callable(name, false)) return false;
    std::vector<lingoExprPtr> args;
    if (!acceptOp(")")) {
      for (;;) {
        lingoExprPtr arg;
        if (!parseExpr(arg)) return false;
        args.push_back(std::move(arg));
        if (acceptOp(")")) break;
        if (!acceptOp(",")) return fail("expected ',' or ')' but found " + describe(peek()));
      }
    }
    return makeCall(name, std::move(args), out, false);
  }

  // char|word|item|line N [to M] of TEXT
  bool parseChunk(lingoChunk chunk, lingoExprPtr& out) {
    out = node(lingoExprKind::chunk);
    out->chunk = chunk;
    lingoExprPtr first, last, text;
    // The bounds are read at the level of + and -, so "char 1 to n - 1 of s" needs no parentheses.
    if (!parseAdditive(first)) return false;
    if (acceptWord("to") && !parseAdditive(last)) return false;
    if (!expectWord("of")) return false;
    // The text is a single operand: "word 2 of s & t" joins t to the word found. It may be a chunk
    // itself, so "char 1 of word 2 of s" nests.
    if (!parseUnary(text)) return false;
    out->kids.push_back(std::move(first));
    // The text is always the second kid and the last index, when given, the third. A missing third
    // kid is what tells a single chunk from a range.
    out->kids.push_back(std::move(text));
    if (last) out->kids.push_back(std::move(last));
    return true;
  }

  // the milliseconds | the itemDelimiter | the date | the time |
  // the number of chars|words|items|lines in TEXT
  bool parseThe(lingoExprPtr& out) {
    ++pos_;
    static constexpr struct {
      std::string_view name;
      lingoProperty property;
    } properties[] = {{"milliseconds", lingoProperty::milliseconds},
                      {"itemdelimiter", lingoProperty::itemDelimiter},
                      {"date", lingoProperty::date},
                      {"time", lingoProperty::time}};
    for (const auto& p : properties)
      if (peek().kind == tokenKind::word && peek().text == p.name) {
        ++pos_;
        out = node(lingoExprKind::property);
        out->property = p.property;
        return true;
      }
    if (acceptWord("number")) {
      if (!expectWord("of")) return false;
      out = node(lingoExprKind::chunkCount);
      // The plural is required here, "the number of words in s", while parsePrimary asks for the
      // singular. Both end up as the same lingoChunk value.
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

// Splits the whole script before any parsing, so an unterminated string near the end is reported
// ahead of a syntax error higher up.
bool splitLines(const std::string& text, std::vector<lineTokens>& lines, lingoParseError& error) {
  size_t start = 0;
  int number = 1;
  // The bound includes the size itself, so an empty text gives one empty line, as does the end of
  // a text that closes with a line break. Either is skipped by the parser.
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

// ---- Resolving a handler's variables ----------------------------------------

// Visits every expression below e, e included.
template <typename Visit>
void visitExpr(lingoExpr& e, Visit& visit) {
  // The parent is visited before its kids, from left to right. Visitors may change the node, which
  // is how slots and handlers are filled in.
  visit(e);
  for (auto& kid : e.kids)
    if (kid) visitExpr(*kid, visit);
}

// Visits every statement of block and below, and every expression in them.
template <typename OnStmt, typename OnExpr>
void visitBlock(lingoBlock& block, OnStmt& onStmt, OnExpr& onExpr) {
  for (auto& stmt : block) {
    lingoStmt& s = *stmt;
    // A statement comes before its expressions, and those before its nested blocks. resolveLocals
    // numbers the locals in this order.
    onStmt(s);
    if (s.expr) visitExpr(*s.expr, onExpr);
    if (s.last) visitExpr(*s.last, onExpr);
    for (auto& branch : s.branches) {
      for (auto& value : branch.values) visitExpr(*value, onExpr);
      visitBlock(branch.body, onStmt, onExpr);
    }
    visitBlock(s.body, onStmt, onExpr);
    visitBlock(s.elseBody, onStmt, onExpr);
  }
}

// Gives every variable of handler a local slot (parameters first), except
// the names declared global in the handler or at the top of the script.
void resolveLocals(lingoHandler& handler, const std::set<std::string>& scriptGlobals) {
  // Works in two passes. The first gathers every global declaration in the body, so one that
  // stands below a use, or inside an if, still covers the whole handler. The second hands out the
  // slots.
  std::set<std::string> globals = scriptGlobals;
  auto collect = [&](lingoStmt& s) {
    if (s.kind == lingoStmtKind::global) globals.insert(s.names.begin(), s.names.end());
  };
  auto ignore = [](lingoExpr&) {};
  visitBlock(handler.body, collect, ignore);
  // Returns -1 for a global, the existing slot of a known name, or a new one at the end. In "on f
  // a" with the line "b = a + c", a is slot 0, b becomes 1 and c becomes 2.
  auto slotOf = [&](const std::string& name) -> int32_t {
    if (globals.count(name) != 0) return -1;
    for (size_t i = 0; i < handler.slots.size(); ++i)
      if (handler.slots[i] == name) return static_cast<int32_t>(i);
    handler.slots.push_back(name);
    return static_cast<int32_t>(handler.slots.size() - 1);
  };
  // A parameter declared global stays a parameter.
  for (int32_t i = 0; i < handler.paramCount; ++i) globals.erase(handler.slots[static_cast<size_t>(i)]);
  auto onStmt = [&](lingoStmt& s) {
    // Statements that assign nothing have an empty name and keep their slot at -1; without the
    // test they would all claim a local with no name.
    if (!s.name.empty()) s.slot = slotOf(s.name);
  };
  auto onExpr = [&](lingoExpr& e) {
    if (e.kind == lingoExprKind::variable) e.slot = slotOf(e.name);
  };
  visitBlock(handler.body, onStmt, onExpr);
}

}  // namespace

// The scripts are taken by value, so on failure they are destroyed here and the error carries
// copies of the names it needs. Scripts linked earlier need no second look, as their calls were
// all resolved when they were added.
bool lingo4link(lingoMovie& movie, std::vector<std::unique_ptr<lingoProgram>> scripts, lingoParseError& error) {
  // New handlers go into a copy of the table, which replaces the movie's once nothing can fail.
  // Calls may then name handlers of any script in the batch, whatever their order.
  std::map<std::string, const lingoHandler*> handlers = movie.handlers;
  for (const auto& script : scripts)
    for (const auto& h : script->handlers) {
      auto [at, added] = handlers.emplace(h->name, h.get());
      if (!added) {
        error = lingoParseError{};
        error.file = script->file;
        error.line = h->line;
        error.message = "handler '" + h->name + "' is defined twice (also in " + at->second->file + ":" +
                        std::to_string(at->second->line) + ")";
        return false;
      }
    }
  // Every call resolved first, so that a failure leaves the movie as it was.
  const lingoExpr* unknown = nullptr;
  const lingoProgram* unknownIn = nullptr;
  auto onStmt = [](lingoStmt&) {};
  for (const auto& script : scripts) {
    auto onExpr = [&](lingoExpr& e) {
      if (e.kind != lingoExprKind::handlerCall) return;
      auto found = handlers.find(e.name);
      if (found != handlers.end()) {
        // A plain pointer to a handler owned by its script. It stays valid when the scripts move
        // into the movie, because only the owning pointers move, and it lasts as long as the
        // script is kept.
        e.handler = found->second;
      } else if (unknown == nullptr || (unknownIn == script.get() && e.line < unknown->line)) {
        if (unknown == nullptr) unknownIn = script.get();
        if (unknownIn == script.get()) unknown = &e;
      }
    };
    visitBlock(script->statements, onStmt, onExpr);
    for (auto& h : script->handlers) visitBlock(h->body, onStmt, onExpr);
  }
  if (unknown != nullptr) {
    error = lingoParseError{};
    error.file = unknownIn->file;
    error.line = unknown->line;
    error.message = std::string(unknown->bare ? "unknown statement '" : "unknown function '") + unknown->name + "'";
    return false;
  }
  movie.handlers = std::move(handlers);
  for (auto& script : scripts) movie.scripts.push_back(std::move(script));
  return true;
}

// The names in the table keep their usual spelling and are lowered for the comparison, so the
// argument has to be in lower case already. The result points into the constant table and nobody
// has to free it.
const lingoFunctionShape* lingo4function(std::string_view name) {
  for (const lingoFunctionShape& f : functions)
    if (name == lingo4lower(f.name)) return &f;
  return nullptr;
}

void lingo4handlerNames(const std::string& text, std::set<std::string>& names) {
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    if (end == std::string::npos) end = text.size();
    std::vector<token> tokens;
    std::string ignored;
    // A line that cannot be split into tokens is skipped, since lingo4parse reports it with its
    // number. Nothing else about the handler is checked.
    if (tokenize(std::string_view(text).substr(start, end - start), tokens, ignored) && tokens.size() >= 2 &&
        tokens[0].kind == tokenKind::word && tokens[0].text == "on" && tokens[1].kind == tokenKind::word)
      names.insert(tokens[1].text);
    // A CR LF pair yields an extra empty piece here, which does no harm because lines are not
    // counted.
    start = end + 1;
  }
}

bool lingo4parse(const std::string& text, lingoProgram& program, lingoParseError& error,
                 const std::set<std::string>* handlers) {
  // The file name is left alone, as the handlers take it over below. After a failed parse the
  // program may hold the statements and handlers read before the error, with their variables not
  // yet resolved.
  program.statements.clear();
  program.handlers.clear();
  error = lingoParseError{};
  std::vector<lineTokens> lines;
  if (!splitLines(text, lines, error)) return false;
  parser p(std::move(lines), handlers);
  bool ok = p.parseProgram(program);
  if (!ok) {
    error = p.error;
    return false;
  }
  // Collected after the whole script is read, so a global line below a handler applies to it too.
  // Only statements directly at the top count, not those inside an if or a repeat. Variables of
  // the top-level statements themselves keep slot -1 and so are globals.
  std::set<std::string> scriptGlobals;
  for (const auto& stmt : program.statements)
    if (stmt->kind == lingoStmtKind::global) scriptGlobals.insert(stmt->names.begin(), stmt->names.end());
  for (auto& handler : program.handlers) {
    handler->file = program.file;
    resolveLocals(*handler, scriptGlobals);
  }
  return true;
}

bool lingo4parseExpression(const std::string& text, lingoExprPtr& out, std::string& error) {
  std::vector<lineTokens> lines(1);
  lines[0].number = 1;
  if (!tokenize(text, lines[0].tokens, error)) return false;
  // Without known names a call of any handler is accepted, but its handler pointer stays null.
  // Variables are not resolved either, so each of them stands for a global.
  parser p(std::move(lines), nullptr);
  if (!p.parseWholeExpression(out)) {
    error = p.error.message;
    return false;
  }
  return true;
}

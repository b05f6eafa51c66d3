// Compiling an expression text: the precedence pass that reads operands and
// operators into a postfix instruction list (with folded constant arguments
// of STR, SUBSTR, LEFT, RIGHT and DTOC), the type pass that resolves
// overloads, converts fields and lays out the work area, and the final copy
// into one self-contained allocation.

#include <cmath>
#include <cstring>

#include "expr/expr4state.h"
#include "support/mem4.h"
#include "support/service4.h"
#include "table/date4.h"
#include "table/table4.h"

namespace {

constexpr int markGroup = -1;     // operator stack: start of a parenthesis or argument list
constexpr int markContinue = -2;  // operator stack: one more argument of the n-ary operator above
constexpr int operatorStackMax = 32;
constexpr int pendingMax = 19;    // values that may wait on the evaluation stack
constexpr int32_t valueLengthMax = 1 << 20;  // longest value an expression may produce
constexpr int fieldNameMax = 10;
constexpr int tagMemoWidth = 240;

// Operator codes of the functions the parser treats specially.
constexpr uint16_t codeChr = 120, codeDel = 130, codeStr = 140, codeSubstr = 150, codeTime = 160,
                   codeUpper = 170, codeDtos = 180, codeDtoc = 200, codeTrim = 220,
                   codeLtrim = 230, codeAlltrim = 235, codeLeft = 240, codeRight = 245,
                   codeIif = 250, codeCtod = 270, codeDeleted = 350, codeReccount = 360,
                   codeDescend = 420, codeAscend = 430, codeLower = 460, codeStrzero = 470,
                   codePadl = 480, codePadr = 490;

struct parser {
  engine4* engine;
  table4* table;
  indexTag4* tag;
  const char* text;
  size_t pos;
  int32_t count;                 // instructions so far (in engine->exprScratch)
  int32_t capacity;              // instructions the scratch area holds
  char constants[expression4constantArea];
  int32_t constantsUsed;
  int ops[operatorStackMax];     // row indexes and markers
  int opDepth;
  int notsPending;               // ".NOT." operands being read (each will take a stack entry)
};

expression4item* items(parser& p) {
  return reinterpret_cast<expression4item*>(p.engine->exprScratch.data);
}

// Reports a compilation error (unless reportErrors is 0) and returns it.
int fail(parser& p, int code, int site, const char* detail = nullptr) {
  if (p.engine->reportErrors == 0) return code;
  return engine4reportTexts(p.engine, code, site, p.text, detail);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

void skipSpaces(parser& p) {
  while (p.text[p.pos] == ' ') p.pos++;
}
void skipControls(parser& p) {
  while (p.text[p.pos] >= 1 && p.text[p.pos] <= 32) p.pos++;
}

// True when the text at `at` begins with name (upper case), case-insensitively.
bool startsWith(const char* at, const char* name) {
  for (size_t i = 0; name[i] != '\0'; i++)
    if (char4upper(at[i]) != name[i]) return false;
  return true;
}

// Appends one instruction for row; its other members start at zero.
int emit(parser& p, int row, int argCount, expression4item** made = nullptr) {
  if (p.count == p.capacity) {
    const size_t grown = static_cast<size_t>(p.capacity + 10) * sizeof(expression4item);
    if (engine4bufferGrow(p.engine, p.engine->exprScratch, grown) != 0) return e4memory;
    p.capacity += 10;
  }
  expression4item* item = items(p) + p.count++;
  *item = expression4item{};
  item->row = row;
  item->argCount = argCount;
  if (made != nullptr) *made = item;
  return 0;
}

int addConstant(parser& p, const void* bytes, size_t length, int32_t* offset) {
  if (length > static_cast<size_t>(expression4constantArea - p.constantsUsed))
    return fail(p, e4memory, 51001);
  *offset = p.constantsUsed;
  if (length > 0) std::memcpy(p.constants + p.constantsUsed, bytes, length);
  p.constantsUsed += static_cast<int32_t>(length);
  return 0;
}

int pushOperator(parser& p, int entry) {
  if (p.opDepth >= operatorStackMax) return fail(p, e4memory, 51002);
  p.ops[p.opDepth++] = entry;
  return 0;
}

// Pops the operator on top and emits it; continuation markers directly
// below an n-ary operator each add one argument.
int emitTop(parser& p) {
  const int row = p.ops[--p.opDepth];
  int args = expression4operators[row].argCount < 0 ? 2 : expression4operators[row].argCount;
  while (p.opDepth > 0 && p.ops[p.opDepth - 1] == markContinue) {
    p.opDepth--;
    args++;
  }
  return emit(p, row, args);
}

int parseExpression(parser& p);

// --- Operands ----------------------------------------------------------------

int32_t foldInt(double v) {
  if (std::isnan(v)) return 0;
  if (v > 1e9) return 1000000000;
  if (v < -1e9) return -1000000000;
  return static_cast<int32_t>(v);
}

// The number held by a numeric-constant instruction.
double constantValue(parser& p, const expression4item& item) {
  double v;
  std::memcpy(&v, p.constants + item.extra, sizeof v);
  return v;
}

// Takes the last instruction as a folded numeric constant argument.
int takeConstant(parser& p, const char* function, int32_t* value) {
  const expression4item& last = items(p)[p.count - 1];
  if (last.row != expr4row::numberConstant) return fail(p, e4exprNotConstant, 51003, function);
  *value = foldInt(constantValue(p, last));
  p.count--;
  return 0;
}

// Takes the last instruction as a folded text constant argument: its first
// byte, or NUL when it is empty.
int takeFill(parser& p, const char* function, int32_t* fill) {
  const expression4item& last = items(p)[p.count - 1];
  if (last.row != expr4row::textConstant) return fail(p, e4exprNotConstant, 51029, function);
  *fill = last.length > 0 ? static_cast<unsigned char>(p.constants[last.extra]) : 0;
  p.count--;
  return 0;
}

// Folds the constant trailing arguments of STR, STRZERO, SUBSTR, LEFT,
// RIGHT, PADL, PADR and DTOC into the function's instruction (DTOC with two
// becomes DTOS).
int foldArguments(parser& p, int* row, int* args, int32_t* length, int32_t* extra) {
  const expression4operator& op = expression4operators[*row];
  int rc = 0;
  if (op.code == codeStr || op.code == codeStrzero) {
    int32_t width = 10, decimals = 0;
    if (*args == 3 && (rc = takeConstant(p, op.name, &decimals)) != 0) return rc;
    if (*args >= 2 && *args <= 3 && (rc = takeConstant(p, op.name, &width)) != 0) return rc;
    if (*args >= 2 && *args <= 3) *args = 1;
    if (width < 0) width = 10;
    if (width <= decimals + 1) decimals = width - 2;
    if (decimals < 0) decimals = 0;
    *length = width;
    *extra = decimals;
  } else if (op.code == codeSubstr && (*args == 2 || *args == 3)) {
    int32_t start = 0, count = 0;
    if (*args == 3 && (rc = takeConstant(p, op.name, &count)) != 0) return rc;
    if ((rc = takeConstant(p, op.name, &start)) != 0) return rc;
    *args = 1;
    *extra = start - 1;
    *length = count;
  } else if (op.code == codeLeft && *args == 2) {
    if ((rc = takeConstant(p, op.name, length)) != 0) return rc;
    *args = 1;
    *extra = 0;
  } else if (op.code == codeRight && *args == 2) {
    int32_t count = 0;
    if ((rc = takeConstant(p, op.name, &count)) != 0) return rc;
    *args = 1;
    *length = count < 0 ? 0 : count;
    // A field or a text constant tells its width now; anything computed
    // counts as 0, so its characters come from the start.
    const expression4item& last = items(p)[p.count - 1];
    const bool known = last.column != nullptr || last.row == expr4row::textConstant;
    *extra = (known ? last.length : 0) - *length;
  } else if (op.code == codePadl || op.code == codePadr) {
    // (text, width [, fill]): the width is the length, the fill byte (a
    // blank unless given) the extra value.
    if (*args < 2 || *args > 3) return fail(p, e4exprArgCount, 51030, op.name);
    int32_t fill = ' ', width = 0;
    if (*args == 3 && (rc = takeFill(p, op.name, &fill)) != 0) return rc;
    if ((rc = takeConstant(p, op.name, &width)) != 0) return rc;
    *args = 1;
    *length = width < 0 ? 0 : width;
    *extra = fill;
  } else if (op.code == codeDtoc && *args == 2) {
    p.count--;  // the picture argument is dropped: the call becomes DTOS
    *args = 1;
    *row = expr4row::dtosStored;
  }
  return 0;
}

// Where a field instruction finds the current record: the owning table's
// record-buffer pointer. Tag expressions are to read through their data
// file's current-record pointer instead, so that one compiled tag
// expression serves every handle on the file; until the data file keeps
// such a pointer they read through their own table, and the index layer
// binds them (expression4bind) to the handle it works for.
char** recordSource(table4* owner) { return &owner->record; }

int readFunction(parser& p, const char* name, size_t nameLength) {
  char wanted[10] = {};
  const size_t compared = nameLength > 9 ? 9 : nameLength;
  for (size_t i = 0; i < compared; i++) wanted[i] = char4upper(name[i]);
  int row = -1;
  for (int r = expr4row::functionFirst; r < expression4rowCount && row < 0; r++) {
    const expression4operator& op = expression4operators[r];
    if (op.name != nullptr && op.nameLength == nameLength && std::memcmp(op.name, wanted, compared) == 0)
      row = r;
  }
  if (row < 0) return fail(p, e4exprFunction, 51004);
  int rc = pushOperator(p, markGroup);
  if (rc != 0) return rc;
  int args = 0;
  skipControls(p);
  if (p.text[p.pos] == ')') {
    p.pos++;
  } else {
    for (;;) {
      if ((rc = parseExpression(p)) != 0) return rc;
      args++;
      skipControls(p);
      const char c = p.text[p.pos];
      if (c == ',') {
        p.pos++;
        continue;
      }
      if (c == ')') {
        p.pos++;
        break;
      }
      if (c == '\0') return fail(p, e4exprParen, 51005);
      // Not reached from any text: an argument ends only where the operator
      // reader finds the end of text, ")" or ",", and reports -480 for
      // anything else. Kept as the guard of this loop's own condition.
      return fail(p, e4exprComma, 51006);
    }
  }
  p.opDepth--;  // the group marker
  int32_t length = 0, extra = 0;
  if ((rc = foldArguments(p, &row, &args, &length, &extra)) != 0) return rc;
  const expression4operator& op = expression4operators[row];
  if (op.argCount >= 0 && args != op.argCount) return fail(p, e4exprArgCount, 51007, op.name);
  expression4item* item = nullptr;
  if ((rc = emit(p, row, args, &item)) != 0) return rc;
  item->length = length;
  item->extra = extra;
  if (op.code == codeDel || op.code == codeDeleted) {
    item->reference.record = recordSource(p.table);
    item->ownTable = 1;
  }
  if (op.code == codeReccount) item->reference.table = p.table;
  return 0;
}

int fieldRow(char type) {
  switch (type) {
    case 'C': return expr4row::textField;
    case 'M': return expr4row::memoField;
    case 'L': return expr4row::logicalField;
    case 'D': return expr4row::dateField;
    case 'N':
    case 'F': return expr4row::numericField;
    case 'B': return expr4row::doubleField;
    case 'I': return expr4row::integerField;
    case 'T': return expr4row::dateTimeField;
    case 'Y': return expr4row::currencyField;
    default: return -1;
  }
}

int readField(parser& p, table4* owner, const char* name, size_t nameLength) {
  if (nameLength == 0 || nameLength > fieldNameMax) return fail(p, e4exprOperand, 51008);
  if (p.tag != nullptr && owner != p.table) return fail(p, e4exprTagField, 51009);
  char wanted[fieldNameMax + 1] = {};
  std::memcpy(wanted, name, nameLength);
  // The lookup stays quiet; an unknown field is this parser's error.
  int number = 0;
  {
    const engine4settingScope quiet(p.engine->reportUnknownField, 0);
    number = table4fieldNumber(owner, wanted);
  }
  column4* field = number > 0 ? table4fieldByNumber(owner, number) : nullptr;
  if (field == nullptr) return fail(p, e4fieldName, 51010, wanted);
  // A "B" field outside format 30 is a binary memo, not a double; an
  // integer is evaluated as 4 bytes without decimals, which the classic
  // family's 8-byte and scaled integers are not.
  const bool unusable = (field->type == 'B' && field->memo != nullptr) ||
                        (field->type == 'I' && (field->length != 4 || field->decimals != 0));
  const int row = unusable ? -1 : fieldRow(field->type);
  if (row < 0) return fail(p, e4exprType, 51011, wanted);
  expression4item* item = nullptr;
  const int rc = emit(p, row, 0, &item);
  if (rc != 0) return rc;
  item->fieldNumber = static_cast<uint16_t>(number);
  item->column = field;
  item->ownTable = owner == p.table ? 1 : 0;
  item->reference.record = recordSource(owner);
  item->length = field->length;
  item->extra = static_cast<int32_t>(field->offset);
  return 0;
}

// A name: a function call, a field of another table through its alias, or
// a field of the expression's own table.
int readName(parser& p) {
  const char* name = p.text + p.pos;
  size_t length = 0;
  while (name4char(name[length]) != 0) length++;
  p.pos += length;
  const size_t afterName = p.pos;
  skipControls(p);
  if (p.text[p.pos] == '(') {
    p.pos++;
    return readFunction(p, name, length);
  }
  p.pos = afterName;
  const bool arrow = p.text[p.pos] == '-' && p.text[p.pos + 1] == '>';
  if (arrow || p.text[p.pos] == '.') {
    char alias[fieldNameMax + 1] = {};
    std::memcpy(alias, name, length > fieldNameMax ? fieldNameMax : length);
    table4* other = engine4tableByAlias(p.engine, alias);
    if (other == nullptr && arrow) return fail(p, e4exprAlias, 51012, alias);
    if (other != nullptr) {
      p.pos += arrow ? 2 : 1;
      const char* field = p.text + p.pos;
      size_t fieldLength = 0;
      while (name4char(field[fieldLength]) != 0) fieldLength++;
      p.pos += fieldLength;
      return readField(p, other, field, fieldLength);
    }
  }
  return readField(p, p.table, name, length);
}

// A number: sign or digit or point, then digits and points; no number when
// a letter follows (the text is then a name).
int readNumber(parser& p, bool* isNumber) {
  const char* s = p.text + p.pos;
  size_t n = 1;
  while (isDigit(s[n]) || s[n] == '.') {
    if (s[n] == '.' && (startsWith(s + n, ".AND.") || startsWith(s + n, ".OR.") ||
                        startsWith(s + n, ".NOT.")))
      break;
    n++;
  }
  *isNumber = !char4isLetter(s[n]);
  for (size_t i = 0; i < n; i++)
    if (s[i] == '.' && char4isLetter(s[i + 1])) *isNumber = false;
  if (!*isNumber) return 0;
  const double value = field4textToDouble(s, n > 49 ? 49 : n);
  p.pos += n;
  expression4item* item = nullptr;
  int rc = emit(p, expr4row::numberConstant, 0, &item);
  if (rc != 0) return rc;
  item->length = 8;
  return addConstant(p, &value, sizeof value, &items(p)[p.count - 1].extra);
}

int readOperand(parser& p) {
  skipSpaces(p);
  const char c = p.text[p.pos];
  if (c == '(') {
    p.pos++;
    int rc = pushOperator(p, markGroup);
    if (rc == 0) rc = parseExpression(p);
    if (rc != 0) return rc;
    skipControls(p);
    if (p.text[p.pos] != ')') return fail(p, e4exprParen, 51013);
    p.pos++;
    p.opDepth--;
    return 0;
  }
  if (c == '.') {
    for (int r = expr4row::logicalFirst; r <= expr4row::notRow; r++) {
      const expression4operator& op = expression4operators[r];
      if (!startsWith(p.text + p.pos, op.name)) continue;
      p.pos += op.nameLength;
      if (r != expr4row::notRow) return emit(p, r, 0);
      // The operand is read first; ".NOT." then waits on the operator stack.
      if (p.opDepth + p.notsPending >= operatorStackMax) return fail(p, e4memory, 51014);
      p.notsPending++;
      int rc = readOperand(p);
      p.notsPending--;
      return rc != 0 ? rc : pushOperator(p, r);
    }
  }
  if (c == '\'' || c == '"' || c == '[') {
    const char close = c == '[' ? ']' : c;
    const char* start = p.text + p.pos + 1;
    const char* end = std::strchr(start, close);
    if (end == nullptr) return fail(p, e4exprUnterminated, 51015);
    const size_t length = static_cast<size_t>(end - start);
    p.pos += length + 2;
    expression4item* item = nullptr;
    int rc = emit(p, expr4row::textConstant, 0, &item);
    if (rc != 0) return rc;
    item->length = static_cast<int32_t>(length);
    return addConstant(p, start, length, &items(p)[p.count - 1].extra);
  }
  if (isDigit(c) || c == '-' || c == '+' || c == '.') {
    bool isNumber = false;
    const int rc = readNumber(p, &isNumber);
    if (rc != 0 || isNumber) return rc;
  }
  if (name4char(c) != 0) return readName(p);
  return fail(p, e4exprOperand, 51016);
}

// --- Operators ---------------------------------------------------------------

// The row of the operator at the position, -1 at the end of the expression,
// or a negative error below -1.
int readOperator(parser& p, int* row) {
  skipControls(p);
  const char c = p.text[p.pos];
  *row = -1;
  if (c == '\0' || c == ')' || c == ',') return 0;
  for (int r = expr4row::binaryFirst; r <= expr4row::binaryLast; r++) {
    const expression4operator& op = expression4operators[r];
    if (op.name != nullptr && startsWith(p.text + p.pos, op.name)) {
      p.pos += op.nameLength;
      *row = r;
      return 0;
    }
  }
  return fail(p, e4exprOperator, 51017);
}

bool isOperator(int entry) { return entry >= 0; }

int parseExpression(parser& p) {
  for (;;) {
    int rc = readOperand(p);
    if (rc != 0) return rc;
    int row = -1;
    if ((rc = readOperator(p, &row)) != 0) return rc;
    if (row < 0) break;
    const expression4operator& incoming = expression4operators[row];
    while (p.opDepth > 0 && isOperator(p.ops[p.opDepth - 1]) &&
           expression4operators[p.ops[p.opDepth - 1]].priority >= incoming.priority) {
      if (p.ops[p.opDepth - 1] == row && incoming.argCount < 0) {
        p.ops[p.opDepth - 1] = markContinue;
        break;
      }
      if ((rc = emitTop(p)) != 0) return rc;
    }
    if ((rc = pushOperator(p, row)) != 0) return rc;
  }
  while (p.opDepth > 0 && p.ops[p.opDepth - 1] != markGroup) {
    if (!isOperator(p.ops[p.opDepth - 1])) {
      p.opDepth--;
      continue;
    }
    const int rc = emitTop(p);
    if (rc != 0) return rc;
  }
  return 0;
}

// --- Type pass ---------------------------------------------------------------

struct pending {
  char type;        // value type letter
  int32_t length;   // value length
  int32_t item;     // producing instruction
  int32_t subtree;  // instructions of its subtree
  int32_t end;      // end of its place in the work area
};

// The converting row when a field of row `row` may stand where `wanted` is
// expected; -1 when it may not.
int conversionRow(int row, char wanted) {
  if (wanted == 'd' && row == expr4row::dateField) return expr4row::dateFieldDays;
  if (wanted == 'n' && row == expr4row::numericField) return expr4row::numericFieldValue;
  if (wanted == 'n' && row == expr4row::integerField) return expr4row::integerFieldValue;
  if (wanted == 'n' && row == expr4row::currencyField) return expr4row::currencyFieldValue;
  return -1;
}

char expectedType(const expression4operator& op, int k) {
  return op.argCount < 0 ? op.argTypes[0] : op.argTypes[k];
}

bool forcesCopies(int row) {
  const uint16_t code = expression4operators[row].code;
  return row == expr4row::concat || row == expr4row::concatBlanks || code == codeSubstr ||
         code == codeUpper || code == codeLower || code == codeTrim || code == codeLtrim ||
         code == codeAlltrim || code == codeLeft || code == codeRight || code == codePadl ||
         code == codePadr || code == codeDescend || code == codeAscend;
}

struct typePass {
  parser& p;
  pending stack[pendingMax + 1];
  int depth = 0;
  int32_t workSize = 0;
  size_t keySize = 0;
  bool nulPadded = false;
};

// Chooses the row whose argument types the pending values fit, switching
// field operands to their converting rows.
int resolveOverload(typePass& t, expression4item& item, pending* args) {
  expression4item* all = items(t.p);
  const uint16_t code = expression4operators[item.row].code;
  for (int r = item.row;; r++) {
    const expression4operator& op = expression4operators[r];
    if (op.code != code) return fail(t.p, e4exprType, 51018);
    bool fits = true;
    for (int k = 0; k < item.argCount && fits; k++) {
      const char want = expectedType(op, k);
      fits = args[k].type == want || conversionRow(all[args[k].item].row, want) >= 0;
    }
    if (!fits) continue;
    for (int k = 0; k < item.argCount; k++) {
      const char want = expectedType(op, k);
      if (args[k].type == want) continue;
      all[args[k].item].row = conversionRow(all[args[k].item].row, want);
      all[args[k].item].length = 8;
      args[k].type = want;
      args[k].length = 8;
    }
    item.row = r;
    return 0;
  }
}

int appendPicture(typePass& t, expression4item& item) {
  const char* picture = engine4datePicture(t.p.engine);
  item.length = static_cast<int32_t>(std::strlen(picture));
  return addConstant(t.p, picture, std::strlen(picture) + 1, &item.extra);
}

// The result length of a text-producing instruction.
int textLength(typePass& t, expression4item& item, const pending* args, int64_t* length) {
  const uint16_t code = expression4operators[item.row].code;
  const int32_t argLength = item.argCount > 0 ? args[0].length : 0;
  switch (item.row) {
    case expr4row::textField:
    case expr4row::textFieldCopy:
    case expr4row::textConstant: *length = item.length; return 0;
    case expr4row::memoField:
      *length = t.p.tag != nullptr ? tagMemoWidth : t.p.engine->memoWidthInExpressions;
      t.nulPadded = true;
      return 0;
    case expr4row::concat:
    case expr4row::concatSqueeze:
    case expr4row::concatBlanks:
      *length = static_cast<int64_t>(args[0].length) + args[1].length;
      item.extra = args[0].length;
      return 0;
    default: break;
  }
  switch (code) {
    case codeChr:
    case codeDel: *length = 1; return 0;
    case codeSubstr:
    case codeLeft:
    case codeRight: {
      int32_t start = item.extra < 0 ? 0 : item.extra;
      if (start > argLength) start = argLength;
      int32_t count = item.length;
      if (count > argLength - start) count = argLength - start;
      item.extra = start;
      *length = count;
      return 0;
    }
    case codeTime:
    case codeDtos: *length = 8; return 0;
    case codeDtoc: {
      const int rc = appendPicture(t, item);
      *length = item.length;
      return rc;
    }
    case codeTrim:
    case codeLtrim:
    case codeAlltrim: t.nulPadded = true; *length = argLength; return 0;
    case codeIif:
      if (args[1].length != args[2].length) return fail(t.p, e4exprBranchLength, 51019);
      *length = args[1].length;
      return 0;
    case codeUpper:
    case codeLower:
    case codeDescend:
    case codeAscend: *length = argLength; return 0;
    case codeStr:
    case codeStrzero:
    case codePadl:
    case codePadr: *length = item.length; return 0;
    default: return fail(t.p, e4result, 51020);
  }
}

bool isComparison(int row) {
  return row >= expr4row::comparisonFirst && row <= expr4row::comparisonLast;
}

int resultLength(typePass& t, expression4item& item, const pending* args, char type, int64_t* length) {
  switch (type) {
    case 'C': return textLength(t, item, args, length);
    case 'L':
      *length = 4;
      if (isComparison(item.row) || item.row == expr4row::contains) {
        item.extra = args[0].length < args[1].length ? args[0].length : args[1].length;
        const bool longer = args[0].length > args[1].length, shorter = args[0].length < args[1].length;
        switch (item.row) {
          case expr4row::greaterText: item.reference.tie = longer; break;
          case expr4row::lessText: item.reference.tie = shorter; break;
          case expr4row::greaterEqualText:
          case expr4row::greaterEqualText2: item.reference.tie = !shorter; break;
          case expr4row::lessEqualText:
          case expr4row::lessEqualText2: item.reference.tie = !longer; break;
          default: break;
        }
      }
      return 0;
    case 'd':
    case 'n':
    case 'D':
    case 'Y':
    case 'T':
      *length = 8;
      if (expression4operators[item.row].code == codeCtod) return appendPicture(t, item);
      return 0;
    case 'N': *length = item.length; return 0;
    case 'I': *length = 4; return 0;
    default: return fail(t.p, e4result, 51021);
  }
}

int typeOne(typePass& t, int index) {
  expression4item& item = items(t.p)[index];
  const expression4operator& declared = expression4operators[item.row];
  if (declared.argCount >= 0 && item.argCount != declared.argCount)
    return fail(t.p, e4exprArgCount, 51022, declared.name);
  if (item.argCount > t.depth) return fail(t.p, e4result, 51023);
  pending* args = t.stack + t.depth - item.argCount;
  int rc = resolveOverload(t, item, args);
  if (rc != 0) return rc;
  if (forcesCopies(item.row)) {
    for (int k = 0; k < item.argCount; k++) {
      expression4item& producer = items(t.p)[args[k].item];
      if (producer.row == expr4row::textField) producer.row = expr4row::textFieldCopy;
    }
  }
  if (item.row == expr4row::concat && t.nulPadded) item.row = expr4row::concatSqueeze;
  const char type = expression4operators[item.row].resultType;
  int64_t length = 0;
  if ((rc = resultLength(t, item, args, type, &length)) != 0) return rc;
  if (length < 0 || length > valueLengthMax) return fail(t.p, e4exprOverflow, 51024);
  int32_t subtree = 1;
  for (int k = 0; k < item.argCount; k++) subtree += args[k].subtree;
  t.depth -= item.argCount;
  // Each value sits directly behind the one below it, so the operands of a
  // text "+" are adjacent.
  const int32_t place = t.depth > 0 ? t.stack[t.depth - 1].end : 0;
  int32_t reserved = static_cast<int32_t>(length);
  if ((type == 'N' || type == 'D' || type == 'I') && reserved < 8) reserved = 8;
  if (place + reserved > t.workSize) t.workSize = place + reserved;
  const size_t key = expr4keyRoom(static_cast<int32_t>(length));
  if (key > t.keySize) t.keySize = key;
  item.length = static_cast<int32_t>(length);
  item.subtreeSize = subtree;
  item.resultOffset = place;
  if (t.depth >= pendingMax) return fail(t.p, e4exprOverflow, 51025);
  t.stack[t.depth++] = pending{type, item.length, index, subtree, place + reserved};
  return 0;
}

// --- Final step --------------------------------------------------------------

expression4* compile(parser& p, typePass& t) {
  for (int i = 0; i < p.count; i++)
    if (typeOne(t, i) != 0) return nullptr;
  if (t.depth != 1) {
    fail(p, e4result, 51026);
    return nullptr;
  }
  t.workSize += 1;
  if (engine4bufferGrow(p.engine, p.engine->exprWork, static_cast<size_t>(t.workSize)) != 0 ||
      engine4bufferGrow(p.engine, p.engine->exprKey, t.keySize) != 0)
    return nullptr;
  const size_t itemBytes = static_cast<size_t>(p.count) * sizeof(expression4item);
  const size_t sourceBytes = std::strlen(p.text) + 1;
  auto* block = static_cast<char*>(
      mem4allocReport(p.engine, sizeof(expression4) + itemBytes + expression4constantArea + sourceBytes));
  if (block == nullptr) return nullptr;
  auto* e = reinterpret_cast<expression4*>(block);
  e->items = reinterpret_cast<expression4item*>(block + sizeof(expression4));
  e->itemCount = p.count;
  e->constants = block + sizeof(expression4) + itemBytes;
  char* source = e->constants + expression4constantArea;
  e->source = source;
  e->resultType = t.stack[0].type;
  e->resultLength = t.stack[0].length;
  e->tag = p.tag;
  e->collation = expr4tagCollation(p.tag);
  e->table = p.table;
  e->dataFile = p.table->dataFile;
  e->engine = p.engine;
  e->workSize = t.workSize;
  e->nulPadded = t.nulPadded ? 1 : 0;
  std::memcpy(e->items, items(p), itemBytes);
  for (int i = 0; i < p.count; i++) e->items[i].handler = expression4operators[e->items[i].row].handler;
  std::memcpy(e->constants, p.constants, expression4constantArea);
  std::memcpy(source, p.text, sourceBytes);
  return e;
}

}  // namespace

expression4* expression4parse(table4* table, const char* text, indexTag4* tag) {
  if (table == nullptr || text == nullptr) {
    engine4report(table != nullptr ? table->engine : nullptr, e4parmNull, 51027);
    return nullptr;
  }
  engine4* engine = table->engine;
  if (engine4errorHeld(engine)) return nullptr;
  parser p{};
  p.engine = engine;
  p.table = table;
  p.tag = tag;
  p.text = text;
  p.capacity = static_cast<int32_t>(engine->exprScratch.size / sizeof(expression4item));
  if (parseExpression(p) != 0) return nullptr;
  if (p.opDepth != 0) {
    fail(p, e4result, 51028);
    return nullptr;
  }
  typePass t{p, {}};
  return compile(p, t);
}

void expression4free(expression4* expression) { mem4free(expression); }

char expression4type(const expression4* e) { return e != nullptr ? e->resultType : '\0'; }
int expression4length(const expression4* e) { return e != nullptr ? e->resultLength : 0; }
table4* expression4table(const expression4* e) { return e != nullptr ? e->table : nullptr; }
indexTag4* expression4tag(const expression4* e) { return e != nullptr ? e->tag : nullptr; }
const char* expression4source(const expression4* e) { return e != nullptr ? e->source : ""; }

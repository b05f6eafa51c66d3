// The dBASE expression language: compiling an expression text written
// against an open table into a self-contained postfix program (expression4),
// evaluating it against the table's current record, and turning results
// into sortable index keys.
#pragma once

#include <cstddef>
#include <cstdint>

struct engine4;
struct table4;
struct table4file;
struct column4;
struct indexTag4;
struct collation4;
struct expression4state;

// ---------------------------------------------------------------------------
// Operator table
// ---------------------------------------------------------------------------

// Evaluation routine of one operator-table row: takes its arguments from the
// top of the evaluation stack and leaves one reference to its value.
using expression4handler = void (*)(expression4state& state);

// One row of the operator and function table.
struct expression4operator {
  expression4handler handler;  // evaluation routine
  const char* name;            // spelling, upper case; null for overloads and operand rows
  uint16_t code;               // overloads of one operator share the code
  uint8_t nameLength;          // characters of name
  uint8_t priority;            // 0 for operands and functions
  char resultType;             // type letter of the value produced
  int8_t argCount;             // -1: any number (at least two) of argType[0]
  char argTypes[6];            // expected argument type letters
};

// Rows of expression4operators, then one end row whose code is 0xFFFF.
constexpr int expression4rowCount = 131;
extern const expression4operator expression4operators[expression4rowCount + 1];

// Row indexes the parser refers to directly, each named once here: the
// operand rows, the first and last row of each group it searches, and the
// variants it switches to. One test checks every name against its row's
// spelling, code and types, so a row inserted above one of them cannot
// shift it unnoticed.
namespace expr4row {
// Operands: fields and constants.
constexpr int textField = 0, textFieldCopy = 1, logicalField = 2, dateFieldDays = 3,
              dateField = 4, numericFieldValue = 5, numericField = 6, currencyField = 7,
              doubleField = 8, integerField = 9, dateTimeField = 10, integerFieldValue = 11,
              currencyFieldValue = 12, memoField = 13, numberConstant = 14, textConstant = 15;
// Logical constants and ".NOT.", searched after a ".".
constexpr int logicalFirst = 16, notRow = 20;
// Two-operand operators, searched after an operand.
constexpr int binaryFirst = 21, orRow = 21, andRow = 22, concat = 23, concatSqueeze = 24,
              concatBlanks = 28, comparisonFirst = 32, greaterEqualText = 39,
              greaterEqualText2 = 40, lessEqualText = 45, lessEqualText2 = 46, greaterText = 57,
              lessText = 62, comparisonLast = 66, contains = 71, binaryLast = 71;
// Functions, searched by name.
constexpr int functionFirst = 72, dtosStored = 78;
}  // namespace expr4row

// ---------------------------------------------------------------------------
// Compiled expressions
// ---------------------------------------------------------------------------

// What an instruction refers to besides its column.
union expression4reference {
  char** record;          // field and record rows: where the current record buffer pointer lies
  intptr_t tie;           // text ">", "<", ">=", "<=": the result when the compared bytes are equal
  table4* table;          // RECCOUNT: the table whose data file is counted
};

// One operand, operator or function of the postfix program.
struct expression4item {
  uint16_t fieldNumber;            // position from 1 of the referenced field, 0 none
  column4* column;                 // referenced field, or null
  int32_t ownTable;                // 1: the field belongs to the expression's own table
  expression4reference reference;  // record reference, tie value or table
  int32_t length;                  // bytes of the value produced
  int32_t subtreeSize;             // instructions of the subtree ending here, itself included
  int32_t argCount;                // arguments taken from the stack
  int32_t resultOffset;            // place of the value in the work area
  int32_t extra;                   // field offset, constant offset, compare length, start,
                                   // decimals or date picture offset (see the rows)
  int32_t row;                     // chosen row of expression4operators
  expression4handler handler;      // routine of that row
};

constexpr int expression4constantArea = 512;  // bytes of constants per expression
constexpr int expression4stackDepth = 20;     // evaluation stack entries; 19 may be pending

// A compiled expression: one allocation holding this header, the
// instructions, the constant area and the source text.
struct expression4 {
  expression4item* items;       // instruction array, postfix order
  int32_t itemCount;            // instructions
  const char* source;           // copy of the text compiled
  char* constants;              // constant area (expression4constantArea bytes)
  int32_t resultLength;         // bytes of the result
  char resultType;              // type letter of the result
  indexTag4* tag;               // tag whose key or filter this is, or null
  const collation4* collation;    // collation of the tag's keys, or null (plain bytes)
  table4* table;                // table the expression reads
  table4file* dataFile;         // that table's data file
  engine4* engine;              // engine context
  int32_t workSize;             // bytes of work area the evaluation uses
  int32_t nulPadded;            // 1: NUL-padded text (memo, TRIM family) is produced
};

// Compiles text against table (whose fields unqualified names refer to);
// tag is given for an index tag's key or filter expression. Null on failure
// with the error reported (-935 missing table or text); null without report
// when the engine already holds an error or reportErrors is 0. The result
// stays usable while its table stays open.
expression4* expression4parse(table4* table, const char* text, indexTag4* tag);

// Releases an expression (null is ignored).
void expression4free(expression4* expression);

// Accessors.
char expression4type(const expression4* expression);
int expression4length(const expression4* expression);
table4* expression4table(const expression4* expression);
indexTag4* expression4tag(const expression4* expression);
// The source text, or "" for a null expression.
const char* expression4source(const expression4* expression);

// ---------------------------------------------------------------------------
// Evaluation
// ---------------------------------------------------------------------------
// Results point into the record buffer or the engine's work area and stay
// valid until the next evaluation on the same engine or until the record
// buffer changes. Evaluation allocates nothing.

// Makes table (open on the same data file as the expression's own) the one
// the expression reads: fields of the own table are re-resolved by number.
int expression4bind(expression4* expression, table4* table);

// Evaluates against the current record: the result length, *result its
// bytes; -935 missing arguments, -1410 when the engine holds an error.
int expression4evaluate(expression4* expression, const char** result);

// Evaluates only the subtree ending at instruction index: 0 (or the engine's
// error) and *result that subtree's value.
int expression4evaluatePart(expression4* expression, int index, const char** result);

// A C or D result (-930 reported for other types, *result null).
int expression4text(expression4* expression, const char** result);

// 1 or 0 for a logical result; -950 for other types, -1 when evaluation fails.
int expression4true(expression4* expression);

// The result as a number: text converted, a D date as its day number;
// 0.0 for other types and failed evaluations.
double expression4number(expression4* expression);

// ---------------------------------------------------------------------------
// Keys
// ---------------------------------------------------------------------------
// Keys lie in the engine's key buffer, followed by a NUL byte, and stay valid
// until the next key is built.

// Evaluates and converts the result to a key for tag (or none): the key
// length, *key its bytes; negative on failure.
int expression4key(expression4* expression, indexTag4* tag, const char** key);

// Converts value (length bytes of type letter type) to a key as
// expression4key does; *key receives the key.
int expression4keyConvert(expression4* expression, const char* value, int length, char type,
                          indexTag4* tag, const char** key);

// How every key of the expression for tag follows from one field of the
// record alone (no null marker), so that a builder makes keys straight from
// the record: none; the field's bytes as they stand (a character field,
// plain bytes); or the sortable form of the field's number or date.
enum class expression4fieldKeyKind { none, bytes, number, date };
struct expression4fieldKey {
  expression4fieldKeyKind kind;
  int32_t offset;             // of the field in the record
  int32_t length;             // of the field
};
expression4fieldKey expression4fieldKeyOf(const expression4* expression, indexTag4* tag);
// The key of such a field in record: the field's bytes, or the number's or
// date's key written into out (key4doubleLength bytes).
const char* expression4fieldKeyMake(const expression4fieldKey& field, const char* record, char* out);

// Width of every key of the expression (null marker included).
int expression4keyLength(const expression4* expression);

// 1 when an instruction references a currency field.
int expression4hasCurrency(const expression4* expression);

// now 0: 1 when keys carry a null marker (a referenced field is nullable);
// now 1: 1 when a referenced nullable field is null in the current record.
int expression4nullable(const expression4* expression, int now);

// ---------------------------------------------------------------------------
// Seam to the index layer
// ---------------------------------------------------------------------------
// The index layer installs these at start-up; without them every tag counts
// as single-byte collation without options.

struct expression4indexOps {
  // True when the collation builds two-level keys.
  bool (*twoLevel)(const collation4* collation);
  // Builds the two-level key of text (length bytes) into exactly width
  // bytes of out: 0, or a negative code.
  int (*buildKey)(const collation4* collation, char* out, int width, const char* text, int length);
  // The collation of a tag's key expression, or null.
  const collation4* (*tagCollation)(const indexTag4* tag);
  // The tag's options byte.
  int (*tagOptions)(const indexTag4* tag);
};
void expression4setIndexOps(const expression4indexOps* ops);

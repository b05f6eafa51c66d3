// Random and mutated expression texts: none may crash the parser or the
// evaluator, or read out of bounds (run under the sanitizers).

#include <random>
#include <string>

#include "expr/expr4fixture.h"

using expr4test::ExprFixture;

namespace {

// Starting texts for the mutated rounds. They nest the functions and mix field types, and some
// hold awkward values on purpose, such as the division by zero after two chained powers.
const char* const seeds[] = {
    "AGE > 50 .AND. CITY = \"CITY0001\"",
    "IIF(MARRIED, STR(PRICE * 2, 8, 2), SUBSTR(NAME + CITY, 3, 8))",
    "DTOS(BORN + 30) + DTOC(BORN) + UPPER(TRIM(NAME)) - LTRIM(CITY)",
    "DESCEND(AGE) + ASCEND(BORN) + DESCEND(MARRIED) + ASCEND(RATE * 1)",
    ".NOT. (NAME $ 'ALICE BOB' .OR. RECNO() > 2) .AND. DELETED()",
    "RIGHT(ALLTRIM(NOTES), 4) + LEFT(NOTES, 3) + CHR(VAL(CITY))",
    "MONEY->AMT * 2 > 1 .AND. YEAR(STOD('20000101')) = 2000",
    "CTOD('01/02/03') - BORN + 2 ^ 3 ** 2 / 0",
    "PADL(LOWER(RTRIM(NAME)), 12, '*') + STRZERO(PRICE, 9, 2) + PADR(NOTES, 3)",
    "EMPTY(BORN) .OR. EMPTY(TRIM(CITY)) .AND. .NOT. EMPTY(AGE * 0) .OR. EMPTY(MARRIED)",
};

// Pieces for random texts and for splicing. Some are broken by themselves, such as a lone quote,
// an unclosed bracket or "1.2.3". Function names carry their opening parenthesis, so a text
// reaches argument parsing even when nothing closes it.
const char* const tokens[] = {
    "NAME", "CITY", "AGE", "PRICE", "RATE", "BORN", "MARRIED", "NOTES", "MONEY->", "PEOPLE.",
    "(", ")", ",", "+", "-", "*", "/", "^", "**", "=", "#", "<>", "<", ">", "<=", ">=", "$",
    ".AND.", ".OR.", ".NOT.", ".T.", ".F.", "'ab'", "\"x\"", "[y]", "'", "[", "1", "-2.5", ".5",
    "1.2.3", "STR(", "SUBSTR(", "LEFT(", "RIGHT(", "IIF(", "DTOS(", "DTOC(", "CTOD(", "STOD(",
    "UPPER(", "TRIM(", "LTRIM(", "ALLTRIM(", "CHR(", "VAL(", "DESCEND(", "ASCEND(", "YEAR(",
    "RECNO()", "RECCOUNT()", "DELETED()", "DEL()", "DATE()", "TIME()", " ", "\t", "AMT", "CNT",
    "99999999999", "-1e9", "0", "LOWER(", "RTRIM(", "STRZERO(", "PADL(", "PADR(", "EMPTY(",
};

// A random expression of roughly the wanted type ('C', 'n', 'd' or 'L'),
// so that most texts compile and the handlers run on odd inputs.
template <typename Pick>
std::string generate(Pick& pick, char type, int depth) {
  // Each nested call lowers the depth by one, which is what ends the recursion.
  auto sub = [&](char t) { return generate(pick, t, depth - 1); };
  // Gives -10 to 29, so starts, widths and decimals come out negative, zero or longer than the
  // text as well as sensible.
  auto num = [&] { return std::to_string(static_cast<int>(pick(40)) - 10); };
  // Choices 0 to 2 are leaves in each type. At depth 0 nothing else can be picked; above it a leaf
  // comes up in 3 of 12 cases.
  const size_t choice = depth <= 0 ? pick(3) : pick(12);
  switch (type) {
    case 'C': {
      const std::string leaves[] = {"NAME", "CITY", "'ab '", "NOTES", "''"};
      if (choice < 3) return leaves[pick(std::size(leaves))];
      switch (choice) {
        case 3: return "UPPER(" + sub('C') + ")";
        case 4: return "TRIM(" + sub('C') + ") + " + sub('C');
        // C++ leaves the order in which the operands of + are evaluated open, so the same seed may
        // build different texts under different compilers.
        case 5: return "SUBSTR(" + sub('C') + ", " + num() + ", " + num() + ")";
        case 6: return (pick(2) ? "LEFT(" : "RIGHT(") + sub('C') + ", " + num() + ")";
        case 7: return sub('C') + " - " + sub('C');
        case 8: return "STR(" + sub('n') + ", " + num() + ", " + num() + ")";
        case 9: return (pick(2) ? "DTOS(" : "DTOC(") + sub('d') + ")";
        case 10: return "CHR(" + sub('n') + ")";
        default: return (pick(2) ? "DESCEND(" : "ASCEND(") + sub("CndL"[pick(4)]) + ")";
      }
    }
    case 'n': {
      const std::string leaves[] = {"AGE", "PRICE", "RATE", "2.5", "-0"};
      if (choice < 3) return leaves[pick(std::size(leaves))];
      switch (choice) {
        case 3: return "VAL(" + sub('C') + ")";
        case 4: return "YEAR(" + sub('d') + ") + MONTH(" + sub('d') + ")";
        case 5: return sub('d') + " - " + sub('d');
        // The power is parenthesised, while most other operators here are not, so their operands
        // regroup by priority once nested.
        case 6: return "(" + sub('n') + " ^ " + sub('n') + ")";
        case 7: return sub('n') + " / " + sub('n');
        case 8: return "IIF(" + sub('L') + ", " + sub('n') + ", " + sub('n') + ")";
        case 9: return "RECNO() * " + sub('n');
        default: return sub('n') + " * " + sub('n') + " - " + sub('n');
      }
    }
    case 'd': {
      if (choice < 3) return "BORN";
      switch (choice) {
        case 3: return "STOD(" + sub('C') + ")";
        case 4: return "CTOD(" + sub('C') + ")";
        // The result depends on the day of the run, unlike the text itself.
        case 5: return "DATE() - " + sub('n');
        default: return sub('d') + " + " + sub('n');
      }
    }
    default: {
      if (choice < 3) return pick(2) ? "MARRIED" : "DELETED()";
      switch (choice) {
        case 3: return ".NOT. " + sub('L');
        case 4: return sub('L') + " .AND. " + sub('L') + " .OR. " + sub('L');
        case 5: return sub('C') + " $ " + sub('C');
        case 6: return sub('C') + " < " + sub('C');
        case 7: return sub('d') + " >= " + sub('d');
        default: return sub('n') + (pick(2) ? " = " : " # ") + sub('n');
      }
    }
  }
}

}  // namespace

TEST_F(ExprFixture, RandomAndMutatedTextsNeverCrash) {
  // A fixed seed repeats the same sequence of numbers, so a failing round can be run again.
  std::mt19937 random(20261222);
  auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
  int compiled = 0;
  for (int round = 0; round < 6000; round++) {
    std::string text;
    // The remainder picks the source: 2 generated, 0 loose tokens, 1 a mutated seed, with 2000
    // rounds for each.
    if (round % 3 == 2) {
      text = generate(pick, "CndL"[pick(4)], 4);
    } else if (round % 3 == 0) {
      // Tokens strung together at random.
      const size_t count = 1 + pick(24);
      for (size_t i = 0; i < count; i++) text += tokens[pick(std::size(tokens))];
    } else {
      // A seed with bytes replaced, inserted, removed or tokens spliced in.
      text = seeds[pick(std::size(seeds))];
      const size_t edits = 1 + pick(4);
      // An erase can empty the text, and pick(0) would then divide by zero, so the edits stop
      // there.
      for (size_t i = 0; i < edits && !text.empty(); i++) {
        const size_t at = pick(text.size());
        switch (pick(4)) {
          // Bytes run from 1 to 255. A NUL would cut the text short, as it is handed over through
          // c_str().
          case 0: text[at] = static_cast<char>(1 + pick(255)); break;
          case 1: text.insert(at, 1, static_cast<char>(1 + pick(255))); break;
          case 2: text.erase(at, 1 + pick(4)); break;
          default: text.insert(at, tokens[pick(std::size(tokens))]); break;
        }
      }
    }
    // Since 7 and 3 share no factor, each of the three kinds of text also meets the second table.
    // A null result is a normal refusal.
    expression4* e = expression4parse(round % 7 == 4 ? money30 : table, text.c_str(), nullptr);
    if (e != nullptr) {
      compiled++;
      for (int r = 1; r <= 2; r++) {
        table4go(expression4table(e), r);
        const char* result = nullptr;
        const int length = expression4evaluate(e, &result);
        // A negative length is an accepted failure of the evaluation; a crash or a bad read is
        // what the test looks for.
        if (length >= 0) {
          ASSERT_NE(result, nullptr) << text;
          // Touch every byte of the result.
          volatile char sink = 0;
          // The volatile sink keeps the compiler from dropping the reads, so a sanitizer sees a
          // length that runs past the result.
          for (int i = 0; i < length; i++) sink = static_cast<char>(sink ^ result[i]);
          const char* key = nullptr;
          // Once a value could be computed, turning it into a key without a tag must succeed too.
          EXPECT_GE(expression4key(e, nullptr, &key), 0) << text;
        }
      }
      expression4free(e);
    }
    // Clears an error left by a refused text. expression4key returns e4errorHeld while one is
    // held, which would spoil later rounds.
    engine4errorSet(engine, 0);
  }
  // The count goes to the test report and has no lower limit here.
  RecordProperty("compiled", compiled);
}

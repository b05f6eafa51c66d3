/*
 * Runs the text commands through run or runArgs and compares each answer, as text, with the
 * expected result or with the answer text of an error code. A refusal comes back the same way as a
 * result, so one table can hold both kinds of case. The globals carry what does not travel as a
 * parameter: the case tables and their switch go in before a call, the trace and error flag are
 * read after it. TextScramble tests the scrambler directly, without the command layer.
 */
#include "commands/commandsText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commandTesting.h"
#include "commands/textScramble.h"

namespace {

using enum commandCode;
using commandTesting::answerOf;

using commandTesting::run;
using commandTesting::runArgs;

class TextCommands : public commandTesting::fixture {};

// Byte 0 is left out because it ends a C string, so it can be part of neither a key nor a text.
std::string allBytes() {
  std::string text;
  // The counter is an int: an unsigned char could never exceed 255 and the loop would not end.
  for (int c = 1; c <= 255; c++) text += static_cast<char>(c);
  return text;
}

TEST_F(TextCommands, ScrambleRoundTripRestoresEveryByte) {
  // At 510 bytes the text is longer than each key below, the longest having 255, so every key runs
  // out before the text does.
  const std::string text = allBytes() + allBytes();
  for (const std::string& key : {std::string("k"), std::string("\xff"), std::string("\x01"),
                                 std::string("S3cr\xe9t\xfe"), allBytes()}) {
    const std::string scrambled = run(scramble, {text, key});
    ASSERT_EQ(scrambled.size(), text.size());
    // A zero byte in the result would cut it short wherever it is read as a C string.
    EXPECT_EQ(scrambled.find('\0'), std::string::npos);
    if (key != "\xff") {  // a shift of 255 is no shift
      EXPECT_NE(scrambled, text);
    }
    EXPECT_EQ(run(unscramble, {scrambled, key}), text);
  }
}

// A sum above 255 has 255 taken off, which keeps it out of zero: 200 + 100 = 300 gives 45, and 2 +
// 254 = 256 gives 1. 1 + 254 = 255 is still in range and stays.
TEST(TextScramble, ShiftsWrapWithinOneTo255) {
  const struct {
    unsigned char plain, key, scrambled;
  } cases[] = {{200, 100, 45}, {255, 255, 255}, {1, 254, 255}, {2, 254, 1}, {65, 1, 66}};
  for (const auto& c : cases) {
    char text[] = {static_cast<char>(c.plain), '\0'};
    const char key[] = {static_cast<char>(c.key), '\0'};
    // The scrambler changes the buffer in place, so the second call starts from the scrambled byte
    // and must bring back the plain one.
    ASSERT_EQ(textScramble(text, 1, key, scrambleForward), 0);
    EXPECT_EQ(static_cast<unsigned char>(text[0]), c.scrambled) << int(c.plain) << "+" << int(c.key);
    ASSERT_EQ(textScramble(text, 1, key, scrambleBack), 0);
    EXPECT_EQ(static_cast<unsigned char>(text[0]), c.plain);
  }
  char text[] = "abc";
  // 3 is neither of the two directions and is refused as a bad parameter.
  EXPECT_EQ(textScramble(text, 3, "k", 3), -7);
  std::string big(scrambleTextMax + 1, 'x');
  EXPECT_EQ(textScramble(big.data(), big.size(), "k", scrambleForward), -620);
  // The length is checked before any byte is changed, so a refused text stays as it was.
  EXPECT_EQ(big, std::string(scrambleTextMax + 1, 'x'));
}

TEST_F(TextCommands, ScrambleRefusals) {
  // With both texts empty the answer names the key, so the key is checked before the text.
  EXPECT_EQ(run(scramble, {"", ""}), answerOf(codeKeyEmpty));
  EXPECT_EQ(run(scramble, {"text", ""}), answerOf(codeKeyEmpty));
  EXPECT_EQ(run(unscramble, {"", "key"}), answerOf(codeTextEmpty));
  // Read directly after the refusal it belongs to: the trace differs by failure, as
  // LineEndConversionLimits shows, so a refusal put in between could change it.
  EXPECT_EQ(globals.text("gDBTraceTemp"), "PC:0HXN961IP:720");
  EXPECT_EQ(run(scramble, {std::string(scrambleTextMax + 1, 'a'), "k"}), answerOf(codeTooLong));
  // A text of exactly the limit is taken, and the one-byte key applies to all of it: 'a' + 1 is
  // 'b' throughout.
  EXPECT_EQ(run(scramble, {std::string(scrambleTextMax, 'a'), "\x01"}),
            std::string(scrambleTextMax, 'b'));
}

TEST_F(TextCommands, CaseConversionUsesTheTablesOnlyWhenSwitchedOn) {
  run(start);
  // Without the tables only the ASCII letters change. '{' follows 'z' and '@' precedes 'A', so
  // both catch a range that is one too wide.
  EXPECT_EQ(run(upperCase, {"ab\xe9z{"}), "AB\xe9Z{");
  EXPECT_EQ(run(lowerCase, {"AB\xc9Z@"}), "ab\xc9z@");
  std::string upper(256, ' '), lower(256, ' ');
  // Both tables start as identity, apart from entry 0, which holds 1 to keep a zero byte out of
  // the global's text.
  for (int c = 0; c < 256; c++) upper[c] = lower[c] = static_cast<char>(c == 0 ? 1 : c);
  upper[0xe9] = '\xc9';
  upper['a'] = 'A';
  lower[0xc9] = '\xe9';
  globals.setText("gDBWorldUpper", upper);
  globals.setText("gDBWorldLower", lower);
  globals.setText("gDBWorldCase", "1");
  EXPECT_EQ(run(upperCase, {"ab\xe9"}), "Ab\xc9");  // the table, not ASCII, decides
  // 'A' and 'B' still have their identity entries in the lower table, so only 0xc9 changes.
  EXPECT_EQ(run(lowerCase, {"AB\xc9"}), "AB\xe9");
  // Once switched on, a table of 255 characters or an empty one is refused; there is no fallback
  // to the ASCII rule.
  globals.setText("gDBWorldUpper", upper.substr(0, 255));
  EXPECT_EQ(run(upperCase, {"a"}), answerOf(codeParameter));
  globals.setText("gDBWorldLower", "");
  EXPECT_EQ(run(lowerCase, {"A"}), answerOf(codeParameter));
}

TEST_F(TextCommands, TranslateThroughATableOf256) {
  std::string table(256, '.');
  // The byte value is the index: 'b' has no entry of its own and gives '.', and 0xff reaches the
  // last of the 256 places.
  table['a'] = 'z';
  table[0xff] = 'F';
  EXPECT_EQ(run(translate, {"ab\xff", table}), "z.F");
  // Characters past the 256th are ignored, while a table one short is refused.
  EXPECT_EQ(run(translate, {"ab", table + "extra"}), "z.");
  EXPECT_EQ(run(translate, {"ab", table.substr(0, 255)}), answerOf(codeParameter));
  EXPECT_EQ(run(translate, {"ab"}), answerOf(codeParameter));
}

// In mode M, in either case, a CR LF pair or a lone line feed becomes one carriage return. Any
// other mode, an empty one included, writes CR LF for each carriage return and drops line feeds,
// so text already in that form comes out unchanged.
TEST_F(TextCommands, LineEndConversionBothWays) {
  const struct {
    std::string text, mode, result;
  } cases[] = {
      {"a\r\nb\r\nc", "M", "a\rb\rc"},
      {"a\nb", "m", "a\rb"},
      {"\r\n\r\n", "M", "\r\r"},
      {"abcde\rf", "W", "abcde\r\nf"},
      {"\rab", "W", "\r\nab"},        // carriage returns at the very start are kept
      {"a\rb", "W", "a\r\nb"},
      {"\r\r", "", "\r\n\r\n"},
      {"a\r\nb", "W", "a\r\nb"},
      {"x\ry", "A", "x\r\ny"},
      {"x\ry", "q", "x\r\ny"},
      {"", "W", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run(convertLineEnds, {c.text, c.mode}), c.result) << "mode " << c.mode;
  // The mode may be left out and then acts like "W"; the text may not.
  EXPECT_EQ(run(convertLineEnds, {"p\rq"}), "p\r\nq");
  EXPECT_EQ(run(convertLineEnds), answerOf(codeParameter));
}

TEST_F(TextCommands, LineEndConversionLimits) {
  // 32763 letters and a break written as two characters make 32765, exactly the limit. One letter
  // more makes 32766 and is refused.
  const std::string fits = std::string(lineEndResultMax - 2, 'a') + "\r";
  EXPECT_EQ(run(convertLineEnds, {fits, "W"}), std::string(lineEndResultMax - 2, 'a') + "\r\n");
  EXPECT_EQ(run(convertLineEnds, {std::string(lineEndResultMax - 1, 'a') + "\r", "W"}), answerOf(codeTooLong));
  EXPECT_EQ(globals.text("gDBTraceTemp"), "PC:0HXN620IP:720");
  // The limit holds where a line break is written; text after the last
  // break, or a text without any, is converted whole.
  EXPECT_EQ(run(convertLineEnds, {std::string(lineEndResultMax + 1, 'a') + "\n", "M"}), answerOf(codeTooLong));
  // A break takes one character in this mode, so one more letter fits than above: 32764 + 1 =
  // 32765.
  EXPECT_EQ(run(convertLineEnds, {std::string(lineEndResultMax - 1, 'a') + "\n", "M"}),
            std::string(lineEndResultMax - 1, 'a') + "\r");
  EXPECT_EQ(run(convertLineEnds, {"a\r" + std::string(40000, 'b'), "W"}), "a\r\n" + std::string(40000, 'b'));
  EXPECT_EQ(run(convertLineEnds, {std::string(lineEndInputMax, 'c'), "M"}), std::string(lineEndInputMax, 'c'));
  // Line feeds vanish in the Windows convention, but the input has its own limit.
  EXPECT_EQ(run(convertLineEnds, {std::string(lineEndInputMax, '\n'), "W"}), "");
  EXPECT_EQ(run(convertLineEnds, {std::string(lineEndInputMax + 1, '\n'), "W"}), answerOf(codeTooLong));
}

// Side L keeps the text on the left and pads after it, R pads before it. Only the first character
// of the pad text is used, and a line already wide enough is never cut. An empty line between
// breaks is padded in full, but nothing is added after a final break, nor to an empty text.
TEST_F(TextCommands, PadLines) {
  const struct {
    std::string text, width, pad, side, result;
  } cases[] = {
      {"ab", "5", ".", "L", "ab..."},
      {"abcdefg", "5", ".", "L", "abcdefg"},
      {"ab\rc\r", "3", "-x", "r", "-ab\r--c\r"},
      {"ab\r\rc", "2", "*", "l", "ab\r**\rc*"},
      {"ab", "0", ".", "L", "ab"},
      {"ab", "-4", ".", "R", "ab"},
      {"", "4", ".", "L", ""},
      {"a", "1023", ".", "L", std::string(1022, '.').insert(0, 1, 'a')},
  };
  for (const auto& c : cases)
    EXPECT_EQ(run(padLines, {c.text, c.width, c.pad, c.side}), c.result) << c.text << "/" << c.width;
  // Missing or unusable parameters give -7, sizes give -620. The last case keeps its lines within
  // lineMax but not its total: 33 lines of 1000 characters already exceed 32766.
  const struct {
    std::vector<std::string> args;
    std::string answer;
  } refusals[] = {
      {{"98", "ab", "5", "."}, "-7"},
      {{"98", "ab", "five", ".", "L"}, "-7"},
      {{"98", "ab", "", ".", "L"}, "-7"},
      {{"98", "ab", "5", "", "L"}, "-7"},
      {{"98", "ab", "5", ".", "X"}, "-7"},
      {{"98", "ab", "5", ".", ""}, "-7"},
      {{"98", "a", "1024", ".", "L"}, "-620"},
      {{"98", std::string(1024, 'a'), "1", ".", "L"}, "-620"},
      {{"98", "a\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra\ra",
        "1000", ".", "L"},
       "-620"},
  };
  for (const auto& r : refusals) EXPECT_EQ(runArgs(r.args), r.answer) << r.args[1].substr(0, 8);
}

// Line n of the first list is followed by line n of the second. A final break starts no further
// line and is not kept, while an empty line in the middle counts. Lists of unequal length answer
// -980; an empty text has no lines, so it matches only another empty one. A joined line may have
// 1023 characters: 1000 + 23 passes, 1000 + 24 does not.
TEST_F(TextCommands, JoinLines) {
  const struct {
    std::string first, second, result;
  } cases[] = {
      {"a\rb\rc", "1\r2\r3", "a1\rb2\rc3"},
      {"a\r", "1\r", "a1"},
      {"", "", ""},
      {"a\r\rc", "1\r2\r3", "a1\r2\rc3"},
      {"a\rb\rc", "1\r2", "-980"},
      {"a", "1\r2", "-980"},
      {"a", "", "-980"},
      {std::string(1000, 'a'), std::string(23, 'b'), std::string(1000, 'a') + std::string(23, 'b')},
      {std::string(1000, 'a'), std::string(24, 'b'), "-620"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(joinLines, {c.first, c.second}), c.result) << c.first.substr(0, 8);
  EXPECT_EQ(run(joinLines, {"a"}), answerOf(codeParameter));
  // Each joined line has 1001 characters and is allowed, but 40 of them exceed the 32766 of the
  // whole result.
  std::string many, digits;
  for (int i = 0; i < 40; i++) {
    many += std::string(1000, 'x') + "\r";
    digits += "1\r";
  }
  EXPECT_EQ(run(joinLines, {many, digits}), answerOf(codeTooLong));
}

// Copies are separated by carriage returns with none at the end, so n copies of one character take
// 2n - 1. A fraction is cut off, a count below 1 gives an empty text, and so does an empty text
// however large the count. A number too large for 64 bits counts as too long, not as a bad
// parameter.
TEST_F(TextCommands, RepeatText) {
  const struct {
    std::string text, count, result;
  } cases[] = {
      {"x", "3", "x\rx\rx"},
      {"ab", "1", "ab"},
      {"x", "0", ""},
      {"x", "-2", ""},
      {"", "99999999999", ""},
      {"x", "2.9", "x\rx"},
      {"x", "16384", "-620"},  // 32767 characters: beyond the result limit
      {"x", "99999999999999999999", "-620"},
      {"x", "abc", "-7"},
      {"x", "", "-7"},
  };
  for (const auto& c : cases) EXPECT_EQ(run(repeatText, {c.text, c.count}), c.result) << c.text << " x " << c.count;
  // 16383 copies and 16382 breaks make 32765. The limit itself, 32766, is even and cannot be
  // reached with a one-character text.
  const std::string largest = run(repeatText, {"x", "16383"});
  EXPECT_EQ(largest.size(), listResultMax - 1);
  EXPECT_EQ(run(repeatText, {"x"}), answerOf(codeParameter));
}

TEST_F(TextCommands, MissingParametersAnswerMinusSeven) {
  const std::vector<std::vector<std::string>> calls = {
      {"38"}, {"38", "t"}, {"39", "t"}, {"41"}, {"48", "t"}, {"49"}, {"50"},
      {"98", "t", "1", "."}, {"99", "t"}, {"100", "t"}, {"201"}, {"202", "gName"},
  };
  for (const auto& args : calls) {
    // Cleared before each call, or the flag left by the previous one would satisfy the check
    // below.
    globals.setText("gDBErrorFlag", "");
    EXPECT_EQ(runArgs(args), answerOf(codeParameter)) << args[0] << " with " << args.size() - 1;
    EXPECT_EQ(globals.text("gDBErrorFlag"), answerOf(codeParameter));
  }
}

}  // namespace

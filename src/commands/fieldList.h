// The description lists of the create commands: a field list ("NAME,C,20,
// AGE,N,3,0") and a tag list (name, key, filter, order, unique) parsed into
// the engine's field4info and tag4info arrays, and the no-overwrite flag.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "table/table4.h"

// Tokens are separated by commas, carriage returns or line feeds; a run of
// separators counts as one, so no token is ever empty. A separator inside
// parentheses or inside a text constant ('...', "..." or [...]) belongs to
// the token; a parenthesis or constant left open ends the list.
class listTokens {
 public:
  explicit listTokens(std::string_view text) : text_(text) {}
  // The next token; false when the text is used up.
  bool next(std::string_view& token);
  // True when no token is left.
  bool atEnd();

 private:
  void skipSeparators();
  std::string_view text_;
  size_t at_ = 0;
  bool broken_ = false;
};

// The engine descriptions of a parsed list; the texts they point to belong
// to the object (the pointers are taken once every text is stored).
struct fieldList {
  std::vector<field4info> fields;  // ended by an entry with a null name
  std::vector<std::string> texts;  // names, in order
};

struct tagList {
  std::vector<tag4info> tags;      // ended by an entry with a null name
  std::vector<std::string> texts;  // name, key, filter of each tag, in order
};

// Parses exactly count fields: 0, or -100 when the list ends early, a type
// letter is not one of C D M L N B F G, or a width or decimals is missing
// or not a number.
int fieldListParse(std::string_view text, int64_t count, fieldList& out);

// Parses exactly count tags: 0, or -100 when the list ends before a tag's
// order letter.
int tagListParse(std::string_view text, int64_t count, tagList& out);

// Parses count tags (a count below 1 gives -100 too).
inline int tagListParseCounted(std::string_view text, int64_t count, tagList& out) {
  return count < 1 ? -100 : tagListParse(text, count, out);
}

// The no-overwrite flag: an empty text or one beginning with "t"/"T" is 1,
// anything else 0.
int noOverwriteFlag(std::string_view text);

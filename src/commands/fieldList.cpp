/*
 * Cuts a description list into tokens and builds from them the arrays the engine takes, each
 * closed by an entry with a null name. Both parsers work in two passes: the first reads tokens and
 * stores the texts, the second takes pointers into those stored texts. A parsed list must
 * therefore keep its texts unchanged while its array is in use, and a copy of it would still point
 * into the original. After a failure the array is empty, without even its closing entry.
 */
#include "commands/fieldList.h"

#include "commands/commandAnswer.h"
#include "commands/commandNumber.h"
#include "index/tag4options.h"
#include "support/service4.h"

namespace {

bool isSeparator(char c) { return c == ',' || c == '\r' || c == '\n'; }

// A width or decimals token as a number within what a field can hold.
bool tokenNumber(std::string_view token, int32_t& value) {
  // Copied because numberFromText reads up to a terminating zero, which a view into the list does
  // not have.
  const std::string text(token);
  int64_t n = 0;
  if (!numberFromText(text.c_str(), n) || n < 0 || n > 0xFFFF) return false;
  value = static_cast<int32_t>(n);
  return true;
}

// Width and decimals a type takes without tokens, or false when the type
// needs its width (and decimals) read from the list.
struct typeRule {
  char type;
  bool hasWidth;
  bool hasDecimals;
  int32_t width;  // when !hasWidth
};
// The two flags decide how many tokens a field uses up. A number after a type that reads none, as
// in "B,D,8", is taken as the name of the next field.
constexpr typeRule typeRules[] = {
    {'C', true, false, 0}, {'N', true, true, 0},  {'F', true, true, 0},  {'M', false, false, 10},
    {'G', false, false, 10}, {'B', false, false, 10}, {'D', false, false, 8}, {'L', false, false, 1},
};

// Matches capitals only, so the caller converts the letter first; null for an unknown type.
const typeRule* ruleOf(char type) {
  for (const typeRule& rule : typeRules)
    if (rule.type == type) return &rule;
  return nullptr;
}

}  // namespace

void listTokens::skipSeparators() {
  while (at_ < text_.size() && isSeparator(text_[at_])) at_++;
}

// Moves past separators as a side effect. After a stray closing parenthesis it stays false
// although next refuses, so a loop must end on next.
bool listTokens::atEnd() {
  skipSeparators();
  return at_ >= text_.size();
}

// The token is a view into the list's text and is left alone on failure. Spaces are not
// separators: in "A, C" the second token is " C". Once the list is broken, each later call fails
// too.
bool listTokens::next(std::string_view& token) {
  if (broken_ || atEnd()) return false;
  const size_t start = at_;
  // A separator inside parentheses or a text constant belongs to the token.
  int depth = 0;
  // The character that ends the open text constant, or zero outside one. While it is set, commas,
  // parentheses and other quotes are plain characters.
  char closing = '\0';
  for (; at_ < text_.size(); at_++) {
    const char c = text_[at_];
    if (closing != '\0') {
      if (c == closing) closing = '\0';
    } else if (c == '"' || c == '\'') {
      closing = c;
    } else if (c == '[') {
      closing = ']';
    } else if (c == '(') {
      depth++;
    } else if (c == ')') {
      if (--depth < 0) {
        broken_ = true;
        return false;
      }
    } else if (depth == 0 && isSeparator(c)) {
      // The separator is not consumed here; the next call skips it.
      break;
    }
  }
  // The text ran out inside a parenthesis or constant, so the rest is no token.
  if (depth != 0 || closing != '\0') {
    broken_ = true;
    return false;
  }
  token = text_.substr(start, at_ - start);
  return true;
}

// Text after the last counted field is ignored, and a count below 1 gives 0 with just the closing
// entry. "NAME,C,20,AGE,N,3,0" with count 2 reads three tokens for NAME and four for AGE.
int fieldListParse(std::string_view text, int64_t count, fieldList& out) {
  out = fieldList{};
  listTokens tokens(text);
  // Names are stored first so that the pointers taken below stay put.
  struct pending {
    char type;
    int32_t width, decimals;
  };
  std::vector<pending> found;
  for (int64_t i = 0; i < count; i++) {
    std::string_view name, typeToken, token;
    if (!tokens.next(name) || !tokens.next(typeToken)) return codeCreate;
    // Indexing the first character relies on next never giving an empty token.
    const char type = char4upper(typeToken[0]);
    const typeRule* rule = typeToken.size() == 1 ? ruleOf(type) : nullptr;
    if (rule == nullptr) return codeCreate;
    pending field{type, rule->width, 0};
    // The width must be read before the decimals, as each call to next moves on in the list.
    if (rule->hasWidth && (!tokens.next(token) || !tokenNumber(token, field.width))) return codeCreate;
    if (rule->hasDecimals && (!tokens.next(token) || !tokenNumber(token, field.decimals)))
      return codeCreate;
    out.texts.emplace_back(name);
    found.push_back(field);
  }
  // From here texts no longer grows. Growth could move the strings, and with them the characters
  // of short names, leaving the pointers behind.
  for (size_t i = 0; i < found.size(); i++)
    out.fields.push_back({out.texts[i].c_str(), found[i].type, found[i].width, found[i].decimals});
  out.fields.push_back({nullptr, 0, 0, 0});
  return 0;
}

int tagListParse(std::string_view text, int64_t count, tagList& out) {
  out = tagList{};
  listTokens tokens(text);
  struct pending {
    bool filter;
    int32_t unique, descending;
  };
  std::vector<pending> found;
  for (int64_t i = 0; i < count; i++) {
    std::string_view name, key, filter, order, unique;
    if (!tokens.next(name) || !tokens.next(key) || !tokens.next(filter) || !tokens.next(order))
      return codeCreate;
    // Only the first character counts, so "0off" also means no filter.
    pending tag{filter[0] != '0', 0, 0};
    if (order[0] == 'D' || order[0] == 'd') tag.descending = tag4descending;
    // The uniqueness token can be left out only after the last tag; earlier, the next tag's name
    // would be read in its place.
    if (tokens.next(unique) && unique[0] != '0') tag.unique = tag4uniqueSkip;
    out.texts.emplace_back(name);
    out.texts.emplace_back(key);
    // An empty text is stored when there is no filter, so that each tag takes exactly three places
    // and tag i starts at 3 * i.
    out.texts.emplace_back(tag.filter ? filter : std::string_view());
    found.push_back(tag);
  }
  for (size_t i = 0; i < found.size(); i++) {
    const pending& tag = found[i];
    out.tags.push_back({out.texts[3 * i].c_str(), out.texts[3 * i + 1].c_str(),
                        tag.filter ? out.texts[3 * i + 2].c_str() : nullptr, tag.unique,
                        tag.descending});
  }
  out.tags.push_back({nullptr, nullptr, nullptr, 0, 0});
  return 0;
}

int noOverwriteFlag(std::string_view text) {
  // Emptiness is tested first, since an empty view has no first character to read.
  return text.empty() || text[0] == 't' || text[0] == 'T' ? 1 : 0;
}

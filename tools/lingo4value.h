// The norvalis program's Lingo values: void, integer, float, string,
// symbol, list and property list, their text forms and the conversions
// scripts rely on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

enum class lingoType { voidValue, integer, floating, string, symbol, list, propList };

struct lingoValue;
using lingoList = std::vector<lingoValue>;

struct lingoValue {
  lingoType type = lingoType::voidValue;
  int32_t integer = 0;               // integer
  double number = 0;                 // floating
  std::string text;                  // string, or the name of a symbol
  // list: the items; property list: properties and values in turn
  // (shared, as Lingo lists are)
  std::shared_ptr<lingoList> items;
  int32_t nesting = 0;               // lists: 1 + the deepest nesting of their items when made
};

// Lists may hold lists this deep at most: the text form and the release of
// a list recurse through its items.
constexpr int32_t lingoMaxNesting = 100;

lingoValue lingo4integer(int32_t value);
lingoValue lingo4float(double value);
lingoValue lingo4string(std::string_view text);
lingoValue lingo4symbol(std::string_view name);
lingoValue lingo4list(lingoList items);
// A property list from properties and values in turn.
lingoValue lingo4propList(lingoList pairs);

// True for lists and property lists.
inline bool lingo4isList(const lingoValue& value) {
  return value.type == lingoType::list || value.type == lingoType::propList;
}

// The text form: integers in decimal, floats with four decimals ("3.5000"),
// strings as they are, symbols by name, void empty, lists as "[1, "a"]",
// property lists as "[#name: "Ada"]" ("[:]" when empty). Lists nested
// deeper than lingoMaxNesting are written "[...]".
std::string lingo4text(const lingoValue& value);

// A float with four decimals, independent of the C locale.
std::string lingo4floatText(double value);

// Reads a whole text as an integer or a float (optional sign, digits, an
// optional fraction and exponent; surrounding blanks allowed). False when
// the text is not a number.
bool lingo4parseNumber(std::string_view text, lingoValue& out);

// Lower-case ASCII copy: Lingo names are not case-sensitive.
std::string lingo4lower(std::string_view text);

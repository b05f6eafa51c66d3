// Lingo values of the norvalis program and their text forms.
#include "lingo4value.h"

#include <charconv>
#include <cmath>

#include "support/service4.h"

lingoValue lingo4integer(int32_t value) {
  lingoValue v;
  v.type = lingoType::integer;
  v.integer = value;
  return v;
}

lingoValue lingo4float(double value) {
  lingoValue v;
  v.type = lingoType::floating;
  v.number = value;
  return v;
}

lingoValue lingo4string(std::string_view text) {
  lingoValue v;
  v.type = lingoType::string;
  v.text = std::string(text);
  return v;
}

lingoValue lingo4symbol(std::string_view name) {
  lingoValue v;
  v.type = lingoType::symbol;
  v.text = std::string(name);
  return v;
}

lingoValue lingo4list(lingoList items) {
  lingoValue v;
  v.type = lingoType::list;
  v.nesting = 1;
  for (const lingoValue& item : items)
    if (item.type == lingoType::list && item.nesting + 1 > v.nesting) v.nesting = item.nesting + 1;
  v.items = std::make_shared<lingoList>(std::move(items));
  return v;
}

std::string lingo4floatText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  if (error != std::errc()) return "0.0000";
  return std::string(buffer, end);
}

namespace {

void appendText(std::string& out, const lingoValue& value, bool nested) {
  switch (value.type) {
    case lingoType::voidValue:
      if (nested) out += "<Void>";
      break;
    case lingoType::integer:
      out += std::to_string(value.integer);
      break;
    case lingoType::floating:
      out += lingo4floatText(value.number);
      break;
    case lingoType::string:
      if (nested) out += '"';
      out += value.text;
      if (nested) out += '"';
      break;
    case lingoType::symbol:
      if (nested) out += '#';
      out += value.text;
      break;
    case lingoType::list: {
      out += '[';
      bool first = true;
      for (const lingoValue& item : *value.items) {
        if (!first) out += ", ";
        first = false;
        appendText(out, item, true);
      }
      out += ']';
      break;
    }
  }
}

}  // namespace

std::string lingo4text(const lingoValue& value) {
  std::string out;
  appendText(out, value, false);
  return out;
}

bool lingo4parseNumber(std::string_view text, lingoValue& out) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  std::string_view body = text.substr(begin, end - begin);
  if (body.empty()) return false;
  if (body.front() == '+') body.remove_prefix(1);
  if (body.empty()) return false;
  // Only digits begin a number ("-", "." and digits): "inf" and "nan" are texts.
  const size_t lead = body.front() == '-' ? 1 : 0;
  if (lead >= body.size() || !((body[lead] >= '0' && body[lead] <= '9') || body[lead] == '.')) return false;
  bool isFloat = body.find_first_of(".eE") != std::string_view::npos;
  const char* first = body.data();
  const char* last = body.data() + body.size();
  if (!isFloat) {
    int64_t wide = 0;
    auto [ptr, error] = std::from_chars(first, last, wide);
    if (error == std::errc() && ptr == last && wide >= INT32_MIN && wide <= INT32_MAX) {
      out = lingo4integer(static_cast<int32_t>(wide));
      return true;
    }
  }
  double number = 0;
  auto [ptr, error] = std::from_chars(first, last, number);
  if (error != std::errc() || ptr != last) return false;
  out = lingo4float(number);
  return true;
}

std::string lingo4lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char4lower(c);
  return out;
}

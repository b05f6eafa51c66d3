// Lingo values of the norvalis program and their text forms.
#include "lingo4value.h"

#include <charconv>
#include <cmath>

#include "support/service4.h"

// The four makers here set the type and the one field that belongs to it. The other fields keep
// their defaults, so a value that is no list has null items and nesting 0.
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

namespace {

// Releases a list without recursing through the lists it holds: a list
// whose last holder goes away hands its inner lists to a queue that the
// outermost release empties, so however deep lists nest, releasing them
// takes no more stack than one.
struct listReleaser {
  // Runs when the last shared_ptr to a list goes. A call made while this thread is already
  // draining just queues its list and returns, and the loop of the first call deletes it later.
  // For [[1], [2]] the outer list goes first, then [2], then [1], since the queue is worked from
  // its back.
  void operator()(lingoList* list) const {
    thread_local std::vector<lingoList*> pending;
    thread_local bool draining = false;
    pending.push_back(list);
    if (draining) return;
    draining = true;
    while (!pending.empty()) {
      // The pointer is copied and its entry removed first, because releasing inner lists pushes to
      // pending and may move its storage.
      lingoList* next = pending.back();
      pending.pop_back();
      for (lingoValue& item : *next)
        if (item.items && item.items.use_count() == 1) {
          std::shared_ptr<lingoList> inner = std::move(item.items);
          inner.reset();  // queued by this releaser, not released here
        }
      delete next;
    }
    draining = false;
  }
};

lingoValue makeList(lingoType type, lingoList items) {
  lingoValue v;
  v.type = type;
  v.nesting = 1;
  // Has to run before items is moved away below. An empty or flat list has nesting 1, and [1, [2,
  // [3]]] gets 3. The depth is measured once, so later changes to a shared inner list do not alter
  // it.
  for (const lingoValue& item : items)
    if (lingo4isList(item) && item.nesting + 1 > v.nesting) v.nesting = item.nesting + 1;
  v.items = std::shared_ptr<lingoList>(new lingoList(std::move(items)), listReleaser{});
  return v;
}

}  // namespace

lingoValue lingo4list(lingoList items) { return makeList(lingoType::list, std::move(items)); }
lingoValue lingo4propList(lingoList pairs) { return makeList(lingoType::propList, std::move(pairs)); }

std::string lingo4floatText(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // The largest finite double has 309 digits before the point, so a sign, the point and four
  // decimals bring the longest text to 315 characters.
  char buffer[400];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
  if (error != std::errc()) return "0.0000";
  return std::string(buffer, end);
}

namespace {

// Texts of lists stop growing here, so a list that holds itself through
// many references cannot make an endless text.
constexpr size_t maxListText = size_t{16} << 20;

void appendText(std::string& out, const lingoValue& value, int depth) {
  // Quotes, "#" and "<Void>" appear only inside lists: the string a alone gives a, but in a list
  // it gives ["a"].
  const bool nested = depth > 0;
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
    case lingoType::list:
    case lingoType::propList: {
      // The outermost list has depth 0, so lists at depths 0 to 99 are opened and one at depth 100
      // becomes "[...]". The size is tested only here, on entering a list; a list already open
      // still gets its remaining items.
      if (depth >= lingoMaxNesting || out.size() > maxListText) {
        out += "[...]";
        break;
      }
      const bool props = value.type == lingoType::propList;
      if (props && value.items->empty()) {
        out += "[:]";
        break;
      }
      out += '[';
      const lingoList& items = *value.items;
      for (size_t i = 0; i < items.size(); ++i) {
        // Odd places of a property list hold the values, so #a, 1, #b, 2 becomes [#a: 1, #b: 2].
        if (i > 0) out += props && i % 2 == 1 ? ": " : ", ";
        appendText(out, items[i], depth + 1);
      }
      out += ']';
      break;
    }
  }
}

}  // namespace

std::string lingo4text(const lingoValue& value) {
  std::string out;
  appendText(out, value, 0);
  return out;
}

bool lingo4parseNumber(std::string_view text, lingoValue& out) {
  size_t begin = 0, end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\t')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t')) --end;
  std::string_view body = text.substr(begin, end - begin);
  if (body.empty()) return false;
  // from_chars accepts a minus but no plus. A lone "+" leaves nothing and is refused.
  if (body.front() == '+') body.remove_prefix(1);
  if (body.empty()) return false;
  // Only digits begin a number ("-", "." and digits): "inf" and "nan" are texts.
  const size_t lead = body.front() == '-' ? 1 : 0;
  if (lead >= body.size() || !((body[lead] >= '0' && body[lead] <= '9') || body[lead] == '.')) return false;
  bool isFloat = body.find_first_of(".eE") != std::string_view::npos;
  const char* first = body.data();
  const char* last = body.data() + body.size();
  if (!isFloat) {
    // Read in 64 bits so that the range can be tested: "2147483647" stays an integer, while
    // "2147483648" falls through and becomes a float.
    int64_t wide = 0;
    auto [ptr, error] = std::from_chars(first, last, wide);
    if (error == std::errc() && ptr == last && wide >= INT32_MIN && wide <= INT32_MAX) {
      out = lingo4integer(static_cast<int32_t>(wide));
      return true;
    }
  }
  double number = 0;
  auto [ptr, error] = std::from_chars(first, last, number);
  // The number must reach the end of the text. "12abc" stops early and "1e999" is out of range;
  // both return false and leave out untouched.
  if (error != std::errc() || ptr != last) return false;
  out = lingo4float(number);
  return true;
}

std::string lingo4lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = char4lower(c);
  return out;
}

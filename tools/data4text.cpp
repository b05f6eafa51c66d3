// CSV and JSON texts of the data tools.
#include "data4text.h"

namespace {

// Unicode characters of bytes 0x80 to 0x9F in code page 1252; the five
// bytes that code page leaves unassigned keep their own value.
constexpr char16_t cp1252high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                     0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                     0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                     0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Three bytes are enough here, as the characters passed in all lie below 0x10000: 0xE9 becomes C3
// A9 and 0x20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void csv4appendField(std::string& out, std::string_view value) {
  // Only these four characters force quotes; an empty value adds nothing at all.
  if (value.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(value);
    return;
  }
  out += '"';
  for (char c : value) {
    // A quote inside the value is doubled: a"b is written as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void json4appendString(std::string& out, std::string_view value) {
  static const char hex[] = "0123456789abcdef";
  out += '"';
  for (char ch : value) {
    // Plain char may be signed, and bytes from 0x80 up would then compare as negative and index
    // the table wrongly.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Only 0x80 to 0x9F need the table; from 0xA0 on the byte value is the Unicode character
      // itself.
      appendUtf8(out, c < 0xA0 ? cp1252high[c - 0x80] : c);
    }
  }
  out += '"';
}

bool json4number(std::string_view text, std::string* fixed) {
  // -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?, and the bare-point forms.
  size_t i = 0, n = text.size();
  const bool negative = i < n && text[i] == '-';
  if (negative) ++i;
  const size_t intStart = i;
  while (i < n && isDigit(text[i])) ++i;
  const size_t intDigits = i - intStart;
  size_t fracDigits = 0;
  bool point = false;
  if (i < n && text[i] == '.') {
    point = true;
    ++i;
    const size_t fracStart = i;
    while (i < n && isDigit(text[i])) ++i;
    fracDigits = i - fracStart;
  }
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    const size_t expStart = i;
    while (i < n && isDigit(text[i])) ++i;
    // An exponent sign without digits, as in "1e" or "1e+", is no number.
    if (i == expStart) return false;
  }
  if (i != n || intDigits + fracDigits == 0) return false;
  // Leading zeros ("007") are no JSON number; numeric fields do not hold them.
  const bool leadingZero = intDigits > 1 && text[intStart] == '0';
  if (leadingZero) return false;
  // The text is good as it stands and *fixed is left untouched, so a caller should empty it
  // beforehand to see which of the two forms to write.
  if (intDigits > 0 && (!point || fracDigits > 0)) return true;
  if (fixed == nullptr) return false;
  fixed->clear();
  if (negative) *fixed += '-';
  fixed->append(intDigits > 0 ? text.substr(intStart, intDigits) : std::string_view("0"));
  if (fracDigits > 0) {
    *fixed += '.';
    // Starts just behind the point: for "-.5" the sign and the 0 are already in place, and the "5"
    // taken here completes "-0.5".
    fixed->append(text.substr(intStart + intDigits + 1));
  }
  return true;
}

void text4flush(text4out& out, bool force) {
  constexpr size_t block = size_t{1} << 20;
  if (out.buffer.empty() || (!force && out.buffer.size() < block)) return;
  // Once a write has failed no further one is tried, and failed stays set for the caller to look
  // at.
  if (!out.failed && std::fwrite(out.buffer.data(), 1, out.buffer.size(), out.file) != out.buffer.size()) out.failed = true;
  if (force && !out.failed && std::fflush(out.file) != 0) out.failed = true;
  // Emptied after a failure too, so the buffer does not keep growing when output is no longer
  // possible.
  out.buffer.clear();
}

bool csv4open(csv4reader& reader, const std::string& path) {
  // Resets all state without closing a file the reader still holds, so csv4close has to come first
  // when a reader is used again.
  reader = csv4reader{};
  reader.file = std::fopen(path.c_str(), "rb");
  if (reader.file == nullptr) return false;
  reader.block.resize(size_t{1} << 20);
  return true;
}

void csv4close(csv4reader& reader) {
  if (reader.file != nullptr) std::fclose(reader.file);
  reader.file = nullptr;
}

namespace {

// Makes sure a byte is at hand: false at the end of the file (or when
// reading fails, which leaves the file's error set).
bool refill(csv4reader& r) {
  // The block is refilled only when it is used up; atEnd then keeps later calls from reading past
  // the end again.
  if (r.at < r.filled) return true;
  if (r.atEnd) return false;
  r.filled = std::fread(r.block.data(), 1, r.block.size(), r.file);
  r.at = 0;
  if (r.filled > 0) return true;
  r.atEnd = true;
  return false;
}

// The next byte, or -1 at the end (or -2 when reading fails).
int nextByte(csv4reader& r) {
  if (!refill(r)) return std::ferror(r.file) ? -2 : -1;
  ++r.consumed;
  return static_cast<unsigned char>(r.block[r.at++]);
}

// The next byte without taking it, or -1.
int peekByte(csv4reader& r) { return refill(r) ? static_cast<unsigned char>(r.block[r.at]) : -1; }

}  // namespace

// Field texts are joined in storage without separators, and ends holds one offset for each field:
// a,"b,c" gives the storage ab,c and the ends 1 and 4. An empty line is a record with one empty
// field.
int csv4read(csv4reader& r) {
  r.storage.clear();
  r.ends.clear();
  r.line = r.nextLine;
  int c = nextByte(r);
  if (c == -2) return -1;
  if (c == -1) return 0;
  bool quoted = false;   // inside a quoted field
  for (;;) {
    if (quoted) {
      if (c < 0) return -1;  // never closed
      if (c == '"') {
        // Two quotes in a row inside a quoted field stand for one; a single quote closes the
        // field.
        if (peekByte(r) == '"') {
          nextByte(r);
          r.storage += '"';
        } else {
          quoted = false;
        }
      } else {
        // Line breaks inside quotes belong to the value, but still count as lines so that later
        // records get the right line number.
        if (c == '\n') ++r.nextLine;
        r.storage += static_cast<char>(c);
      }
    } else if (c == -2) {
      return -1;
    } else if (c == -1 || c == '\n' || c == '\r') {
      // CR LF is taken as one line end; otherwise the LF would come back as an empty record.
      if (c == '\r' && peekByte(r) == '\n') nextByte(r);
      if (c != -1) ++r.nextLine;
      // The end of the file closes a record as well, so a last line without a line break is not
      // lost.
      r.ends.push_back(r.storage.size());
      return 1;
    } else if (c == ',') {
      r.ends.push_back(r.storage.size());
    } else if (c == '"' && (r.storage.size() == (r.ends.empty() ? 0 : r.ends.back()))) {
      quoted = true;
    } else {
      r.storage += static_cast<char>(c);
    }
    c = nextByte(r);
  }
}

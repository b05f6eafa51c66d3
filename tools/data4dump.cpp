// norvalis dump TABLE: the records as CSV or JSON lines, in record order or
// the order of a tag of the production index, filtered by a dBASE
// expression, chosen fields only, deleted records left out unless asked for.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "data4.h"
#include "data4progress.h"
#include "data4text.h"
#include "engine/error4.h"
#include "expr/expr4.h"
#include "index/index4.h"
#include "support/byte4.h"

namespace {

const char usage[] =
    "usage: norvalis dump TABLE [--csv | --json] [--where EXPR] [--fields A,B,...] [--deleted] [--tag NAME]\n"
    "\n"
    "Writes the records of TABLE in record order (with --tag in the order of\n"
    "that tag of the table's production index) to standard output: as CSV\n"
    "(the default; a header line of field names, RFC 4180 quoting, the\n"
    "table's bytes unchanged) or as JSON lines (one object a record, texts in\n"
    "UTF-8). --where keeps the records for which the dBASE expression is\n"
    "true; --fields writes only the fields named, in that order; --deleted\n"
    "includes records marked for deletion and adds a first column _DELETED.\n"
    "Memos are written in full, dates as YYYY-MM-DD, numbers as numbers,\n"
    "logicals as true/false; nulls, blank dates and blank logicals are empty\n"
    "in CSV and null in JSON.\n";

// A null cell is distinct from an empty text: a blank character field gives text of length zero,
// which JSON shows as a string, while a null cell becomes null there.
enum class cellKind { null, text, number, boolean };

// One formatted value on its way from readCell to a writer. It owns no bytes: text points into the
// record, the memo or the column's scratch, so a cell has to be written out before the same column
// is read again or the table moves to another record.
struct cell {
  cellKind kind = cellKind::null;
  std::string_view text;  // text and number
  bool truth = false;     // boolean
};

// An empty view counts as blank too, since find_first_not_of then finds nothing.
bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Trailing blanks go in either case, leading ones only on request: "  AB  " gives "  AB" with
// leading false and "AB" with it true. An all-blank value ends with end at 0 and gives an empty
// view.
std::string_view trimmed(std::string_view s, bool leading) {
  size_t end = s.size();
  while (end > 0 && s[end - 1] == ' ') --end;
  size_t begin = 0;
  if (leading)
    while (begin < end && s[begin] == ' ') ++begin;
  return s.substr(begin, end - begin);
}

// Writes the ISO form of a stored date "CCYYMMDD" into out (10 bytes).
void isoDate(const char* stored, char* out) {
  // "20240315" becomes "2024-03-15". No terminating null is written, so callers pair the buffer
  // with an explicit length of 10.
  std::memcpy(out, stored, 4);
  out[4] = '-';
  std::memcpy(out + 5, stored + 4, 2);
  out[7] = '-';
  std::memcpy(out + 8, stored + 6, 2);
}

// One column to write: the field and room for its formatted value.
struct column {
  column4* field;
  char type;           // stored type letter
  // Decides how type 'B' is read: as an 8-byte double when true, as a memo otherwise.
  bool format30;
  std::string jsonKey; // "\"NAME\":"
  char scratch[48];    // dates, numbers made from binary values
};

// The value of the column in the current record.
bool readCell(column& c, cell& out) {
  column4* f = c.field;
  out = cell{};
  // Must come before the type switch: a field flagged null may still hold bytes that would format
  // as an ordinary value.
  if (column4isNull(f)) return true;
  const std::string_view stored(column4ptr(f), static_cast<size_t>(column4len(f)));
  switch (c.type) {
    case 'C':
      out.kind = cellKind::text;
      out.text = trimmed(stored, false);
      return true;
    case 'N':
    case 'F':
      // The stored digits are passed on as text, so no precision is lost in a conversion: "
      // 12.50" gives "12.50", trailing zero included. An all-blank number stays null.
      out.text = trimmed(stored, true);
      if (!out.text.empty()) out.kind = cellKind::number;
      return true;
    case 'D':
      if (blank(stored)) return true;
      out.kind = cellKind::text;
      // A date of the wrong length or without a positive day number keeps its raw stored text
      // below, so damaged content stays visible in the output.
      if (stored.size() == 8 && date4dayNumber(stored.data()) > 0) {
        isoDate(stored.data(), c.scratch);
        out.text = std::string_view(c.scratch, 10);
      } else {
        out.text = stored;
      }
      return true;
    case 'L': {
      // Anything but the eight letters, a blank or "?" for example, leaves the cell null, so an
      // unset logical is not mistaken for false.
      const char v = stored.empty() ? ' ' : stored[0];
      if (v == 'T' || v == 't' || v == 'Y' || v == 'y' || v == 'F' || v == 'f' || v == 'N' || v == 'n') {
        out.kind = cellKind::boolean;
        out.truth = v == 'T' || v == 't' || v == 'Y' || v == 'y';
      }
      return true;
    }
    case 'I': {
      // The longest 32-bit value, -2147483648, takes 11 characters, well within scratch. to_chars
      // adds no null, hence the length taken from end.
      auto [end, error] = std::to_chars(c.scratch, c.scratch + sizeof c.scratch,
                                        static_cast<int32_t>(byte4le32(stored.data())));
      out.kind = cellKind::number;
      out.text = std::string_view(c.scratch, static_cast<size_t>(end - c.scratch));
      return error == std::errc();
    }
    case 'Y': {
      const char* text = column4currency(f, 4);
      if (text == nullptr) return false;
      // Copied so that the cell points at storage belonging to this column.
      std::snprintf(c.scratch, sizeof c.scratch, "%s", text);
      out.kind = cellKind::number;
      out.text = c.scratch;
      return true;
    }
    case 'T': {
      const datetime4 when = column4datetime(f);
      // A blank datetime has no positive day number and is written as null.
      if (when.day <= 0) return true;
      char stored8[8];
      date4fromDayNumber(when.day, stored8);
      isoDate(stored8, c.scratch);
      const int32_t ms = when.ms;
      // The time goes directly after the 10 date bytes. With ms = 45296789 the divisions give 12,
      // 34 and 56, so "T12:34:56" is appended (9 characters) and the remainder 789 adds ".789",
      // for 23 characters in all. Whole seconds get no fraction.
      int length = std::snprintf(c.scratch + 10, sizeof c.scratch - 10, "T%02d:%02d:%02d", ms / 3600000,
                                 ms / 60000 % 60, ms / 1000 % 60);
      if (ms % 1000 != 0) length += std::snprintf(c.scratch + 10 + length, sizeof c.scratch - 10 - length, ".%03d", ms % 1000);
      out.kind = cellKind::text;
      out.text = std::string_view(c.scratch, static_cast<size_t>(10 + length));
      return true;
    }
    case 'B':
      if (c.format30) {
        double value = 0;
        // The bytes are assembled as a little-endian integer and then copied into the double,
        // which avoids both alignment trouble and a dependence on the host's byte order.
        const uint64_t bits = byte4le64(stored.data());
        std::memcpy(&value, &bits, sizeof value);
        // Infinities and NaN have no JSON number form, so they become null, in CSV as well.
        if (!std::isfinite(value)) return true;
        // Without a precision argument to_chars gives the shortest text that reads back as the
        // same double, e.g. 0.1 and not 0.1000000000000000056.
        auto [end, error] = std::to_chars(c.scratch, c.scratch + sizeof c.scratch, value);
        out.kind = cellKind::number;
        out.text = std::string_view(c.scratch, static_cast<size_t>(end - c.scratch));
        return error == std::errc();
      }
      [[fallthrough]];
    case 'M':
    case 'G': {
      const uint32_t length = column4memoLen(f);
      // The length alone cannot tell an empty memo from one that failed to load, so the engine's
      // error state is consulted before the pointer is fetched.
      if (engine4errorHeld(f->table->engine)) return false;
      out.kind = cellKind::text;
      out.text = std::string_view(column4memoPtr(f), length);
      return true;
    }
    default:
      out.kind = cellKind::text;
      out.text = stored;
      return true;
  }
}

// Numbers and logicals are appended without quoting, as they hold no separators in their normal
// form; texts go through csv4appendField. A null adds nothing, leaving an empty place between two
// commas.
void writeCsv(std::string& out, const cell& value) {
  switch (value.kind) {
    case cellKind::null: break;
    case cellKind::text: csv4appendField(out, value.text); break;
    case cellKind::number: out.append(value.text); break;
    case cellKind::boolean: out += value.truth ? "true" : "false"; break;
  }
}

void writeJson(std::string& out, const cell& value, std::string& fixed) {
  switch (value.kind) {
    case cellKind::null: out += "null"; break;
    case cellKind::text: json4appendString(out, value.text); break;
    case cellKind::number:
      // When json4number accepts the text, an empty fixed means it can be written as it stands,
      // and otherwise fixed holds the form to write instead. The string belongs to the caller so
      // that its storage serves the whole dump; it is cleared after use so that one value's form
      // cannot leak into the next.
      if (json4number(value.text, &fixed))
        out.append(fixed.empty() ? value.text : std::string_view(fixed));
      else
        json4appendString(out, value.text);  // a damaged number keeps its text
      fixed.clear();
      break;
    case cellKind::boolean: out += value.truth ? "true" : "false"; break;
  }
}

// The columns to write: every field, or those named in list.
bool chooseColumns(data4session& session, const std::string& path, table4* table, const std::string* list,
                   std::vector<column>& out) {
  std::vector<column4*> fields;
  if (list == nullptr) {
    for (int j = 1; j <= table4fieldCount(table); ++j) fields.push_back(table4fieldByNumber(table, j));
  } else {
    size_t start = 0;
    for (;;) {
      // "A, B" gives "A" and then "B" once the blanks are stripped. An empty item, as in "A,,B" or
      // after a trailing comma, gets number -1 and is refused like an unknown name.
      const size_t comma = list->find(',', start);
      std::string name = list->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      while (!name.empty() && name.back() == ' ') name.pop_back();
      while (!name.empty() && name.front() == ' ') name.erase(0, 1);
      const int number = name.empty() ? -1 : table4fieldNumber(table, name.c_str());
      // A failed lookup may leave an error in the engine; it is cleared because the message below
      // reports the problem, and a stale error would count against later steps.
      engine4errorSet(session.engine, 0);
      if (number < 1 || number > table4fieldCount(table)) {
        data4say(session, path + ": no field named \"" + name + "\"");
        return false;
      }
      fields.push_back(table4fieldByNumber(table, number));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  for (column4* f : fields) {
    column c{};
    c.field = f;
    c.type = f->type;
    c.format30 = table4isFormat30(table);
    // The quoted key and its colon are built once here, so the record loop only has to append
    // them.
    json4appendString(c.jsonKey, column4name(f));
    c.jsonKey += ':';
    out.push_back(std::move(c));
  }
  return true;
}

// Opens the production index of table and selects its tag name: false
// with the reason said.
bool selectTag(data4session& session, table4* table, const std::string& name) {
  index4install();
  if (index4openFile(table, nullptr) == nullptr) {
    data4report(session, "--tag " + name + ": the production index", session.engine.lastError);
    return false;
  }
  const int32_t reportMissing = session.engine.tagNameIsError;
  // Lookup of a missing name is made a plain null result for this one call, so the message here
  // can name the option. The engine's setting is put back before either return.
  session.engine.tagNameIsError = 0;
  indexTag4* tag = table4tag(table, name.c_str());
  session.engine.tagNameIsError = reportMissing;
  if (tag == nullptr) {
    data4say(session, "--tag " + name + ": no such tag");
    return false;
  }
  // From here on table4top and table4skip follow the tag, which is all the dump loop needs to
  // change its order.
  table4tagSelect(table, tag);
  return true;
}

}  // namespace

// Options are checked first, then the table, columns, filter and tag are prepared, each step
// running only if those before it succeeded. The record loop turns each kept record into cells
// with readCell and appends them to one text buffer through writeCsv or writeJson. Messages go
// through the session and not to out, which keeps the data stream free of them.
int data4dump(const std::vector<std::string>& args, std::FILE* out) {
  data4args parsed;
  const int status = data4readArgs("norvalis dump", usage, args, {"where", "fields", "tag"}, {"csv", "json", "deleted"}, 1, 1,
                                   parsed, out);
  // A status of zero or more means the command is already settled and is its exit code; a negative
  // one means carry on.
  if (status >= 0) return status;
  const bool json = data4option(parsed, "json") != nullptr;
  if (json && data4option(parsed, "csv") != nullptr) {
    std::fprintf(stderr, "norvalis dump: --csv and --json exclude each other\n%s", usage);
    return data4exitFailed;
  }
  const bool withDeleted = data4option(parsed, "deleted") != nullptr;
  const std::string& path = parsed.positional[0];

  data4session session;
  if (!data4start(session, "norvalis dump")) return data4exitFailed;
  table4* table = data4open(session, path, data4access::read);
  std::vector<column> columns;
  expression4* where = nullptr;
  const std::string* whereText = data4option(parsed, "where");
  bool ready = table != nullptr && chooseColumns(session, path, table, data4option(parsed, "fields"), columns);
  if (ready && whereText != nullptr) {
    where = expression4parse(table, whereText->c_str(), nullptr);
    if (where == nullptr) {
      data4report(session, "--where \"" + *whereText + "\"", session.engine.lastError);
      ready = false;
    } else if (expression4type(where) != 'L') {
      data4say(session, "--where \"" + *whereText + "\": not a logical expression");
      ready = false;
    }
  }
  const std::string* tagName = data4option(parsed, "tag");
  if (ready && tagName != nullptr) ready = selectTag(session, table, *tagName);
  // The one exit for all failed preparations. The filter may already be parsed when selecting the
  // tag fails, so it is released here, before the session that its table belongs to.
  if (!ready) {
    expression4free(where);
    data4stop(session);
    return data4exitFailed;
  }

  text4out text;
  text.file = out;
  std::string fixed;
  if (!json) {
    // The comma is left out when no column follows, so the header never ends in an empty name.
    if (withDeleted) text.buffer += columns.empty() ? "_DELETED" : "_DELETED,";
    for (size_t i = 0; i < columns.size(); ++i) {
      if (i > 0) text.buffer += ',';
      csv4appendField(text.buffer, column4name(columns[i].field));
    }
    // CSV lines end in CR LF as RFC 4180 has it, while JSON lines end in a bare newline.
    text.buffer += "\r\n";
  }
  progress4 progress;
  progress4start(progress, "dump " + path, "records", table4recCount(table));
  int result = data4exitDone;
  int64_t done = 0;
  int rc = table4top(table);
  for (; rc == 0; rc = table4skip(table, 1)) {
    // Counts records visited, including those left out below, because the total given to the
    // progress display is the table's whole record count.
    progress4update(progress, ++done);
    const bool deleted = table4deleted(table) != 0;
    // Deleted records are dropped before the filter is evaluated, so a filter that fails on one of
    // them does not stop the dump.
    if (deleted && !withDeleted) continue;
    if (where != nullptr) {
      const int yes = expression4true(where);
      // Leaves rc at 0, which the check after the loop takes as a failure since it is not r4eof.
      if (yes < 0) break;
      if (yes == 0) continue;
    }
    if (json) text.buffer += '{';
    if (withDeleted) {
      if (json) text.buffer += "\"_DELETED\":";
      text.buffer += deleted ? "true" : "false";
      if (!columns.empty()) text.buffer += ',';
    }
    bool readable = true;
    for (size_t i = 0; i < columns.size() && readable; ++i) {
      cell value;
      readable = readCell(columns[i], value);
      if (i > 0) text.buffer += ',';
      if (json) {
        text.buffer += columns[i].jsonKey;
        writeJson(text.buffer, value, fixed);
      } else {
        writeCsv(text.buffer, value);
      }
    }
    if (!readable) {
      // The engine's own error is preferred; a value that merely could not be formatted sets none,
      // so e4read stands in for it.
      rc = session.engine.lastError < 0 ? session.engine.lastError : e4read;
      break;
    }
    text.buffer += json ? "}\n" : "\r\n";
    text4flush(text, false);
    if (text.failed) break;
  }
  progress4finish(progress);
  // Reaching the end of the table is the sole normal way out. Any other rc, or an error still held
  // by the engine, makes the dump fail even though rows were already written.
  if (rc != r4eof || session.engine.lastError < 0) {
    data4report(session, path + ": record " + std::to_string(table4recNo(table)), rc);
    result = data4exitFailed;
  }
  // Writes what is still buffered, so it has to precede the final look at text.failed: a full disk
  // may show up only here.
  text4flush(text, true);
  if (text.failed) {
    data4say(session, "cannot write the output");
    result = data4exitFailed;
  }
  expression4free(where);
  data4stop(session);
  return result;
}

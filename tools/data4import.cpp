// norvalis import CSV TABLE: a new table from a CSV file whose first line
// names the fields, the field types inferred from the values or given as a
// field description list.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "commands/fieldList.h"
#include "data4.h"
#include "data4progress.h"
#include "data4text.h"
#include "index/index4.h"
#include "index/index4build.h"
#include "platform/sys4.h"
#include "support/path4.h"

namespace {

const char usage[] =
    "usage: norvalis import CSV TABLE [--fields SPEC] [--tag NAME=EXPR ...]\n"
    "\n"
    "Creates TABLE (\"dbf\" added when missing; it must not exist) from the CSV\n"
    "file CSV, whose first line names the fields. Without --fields each field's\n"
    "type is inferred from its values: logical (true/false), date\n"
    "(YYYY-MM-DD), numeric (with the widest width and decimals seen), text\n"
    "(C up to 254 characters, memo beyond). --fields gives them as a field\n"
    "description list, NAME,TYPE[,WIDTH[,DECIMALS]] for each column in order\n"
    "(types C D M L N F B G; widths for C N F, decimals for N F), e.g.\n"
    "--fields NAME,C,20,AGE,N,3,0. Field values are stored as they stand;\n"
    "dates also as CCYYMMDD. Each --tag NAME=EXPR adds a tag NAME with the\n"
    "dBASE key expression EXPR (e.g. --tag NAME=UPPER(NAME)) to the table's\n"
    "production index, built once the records are in. A line that does not\n"
    "fit, or a tag that cannot be made, ends the import and no table is left.\n";

// The limits inference uses. Numbers needing more than 20 characters are stored as text, so none
// of their digits is lost, and texts longer than 254 go to a memo.
constexpr int maxNumericWidth = 20;
constexpr size_t maxTextWidth = 254;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// The second argument must be lower-case letters: setting bit 0x20 turns 'T' (0x54) into 't'
// (0x74) and leaves 't' alone. Comparing lengths first keeps the index in range and stops "t" from
// matching "true".
bool equalsIgnoringCase(std::string_view a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if ((a[i] | 0x20) != b[i]) return false;
  return true;
}

// -1 false, 1 true, 0 neither.
int logicalOf(std::string_view v) {
  if (equalsIgnoringCase(v, "true") || equalsIgnoringCase(v, "t") || equalsIgnoringCase(v, "yes") || equalsIgnoringCase(v, "y")) return 1;
  if (equalsIgnoringCase(v, "false") || equalsIgnoringCase(v, "f") || equalsIgnoringCase(v, "no") || equalsIgnoringCase(v, "n")) return -1;
  return 0;
}

// Writes the stored form CCYYMMDD of an ISO date (or of one given stored)
// into out; false when v is neither.
bool storedDate(std::string_view v, char* out) {
  if (v.size() == 10 && v[4] == '-' && v[7] == '-') {
    std::memcpy(out, v.data(), 4);
    std::memcpy(out + 4, v.data() + 5, 2);
    std::memcpy(out + 6, v.data() + 8, 2);
  } else if (v.size() == 8) {
    std::memcpy(out, v.data(), 8);
  } else {
    return false;
  }
  for (int i = 0; i < 8; ++i)
    if (!isDigit(out[i])) return false;
  const int month = (out[4] - '0') * 10 + (out[5] - '0'), day = (out[6] - '0') * 10 + (out[7] - '0');
  return month >= 1 && month <= 12 && day >= 1 && day <= 31;
}

// The shape of a number text: -?digits[.digits]; false when it is none.
bool numberShape(std::string_view v, int& integerWidth, int& decimals) {
  size_t i = v.size() > 0 && v[0] == '-' ? 1 : 0;
  size_t digits = 0;
  while (i < v.size() && isDigit(v[i])) ++i, ++digits;
  integerWidth = static_cast<int>(i);
  decimals = 0;
  if (i < v.size() && v[i] == '.') {
    ++i;
    while (i < v.size() && isDigit(v[i])) ++i, ++decimals, ++digits;
  }
  return i == v.size() && digits > 0;
}

// What the values of one column allow.
struct columnGuess {
  bool seen = false;       // a value that is not empty
  bool logical = true, date = true, number = true;
  int integerWidth = 1, decimals = 0;
  size_t longest = 0;
  void add(std::string_view v) {
    // Empty values say nothing about the type; they are stored as blanks whichever one is chosen.
    if (v.empty()) return;
    seen = true;
    if (v.size() > longest) longest = v.size();
    if (logical && logicalOf(v) == 0) logical = false;
    char stored[8];
    // Only the dashed form counts as a date here. Eight bare digits such as "20240315" are left to
    // be a number, although assignValue accepts them for a field declared as D.
    if (date && (v.size() != 10 || !storedDate(v, stored))) date = false;
    int w = 0, d = 0;
    if (number && !numberShape(v, w, d)) number = false;
    if (number) {
      // The two widths are maximised separately, because the widest integer part and the most
      // decimals may come from different values.
      if (w > integerWidth) integerWidth = w;
      if (d > decimals) decimals = d;
    }
  }
  // The name is left null for the caller to fill in. A column without any value becomes C of width
  // 1, and text is what remains when no narrower type fits every value.
  field4info describe() const {
    field4info f{nullptr, 'C', 1, 0};
    if (!seen) return f;
    // The extra 1 is the decimal point. Values "1234.5" and "1.25" give integer width 4 and 2
    // decimals, so width 7, which holds "1234.50".
    const int width = integerWidth + (decimals > 0 ? decimals + 1 : 0);
    if (logical) f = {nullptr, 'L', 1, 0};
    else if (date) f = {nullptr, 'D', 8, 0};
    else if (number && width <= maxNumericWidth) f = {nullptr, 'N', width, decimals};
    else if (longest <= maxTextWidth) f = {nullptr, 'C', static_cast<int32_t>(longest), 0};
    else f = {nullptr, 'M', 10, 0};
    return f;
  }
};

// A field name from a CSV header: upper case, letters, digits and "_",
// at most 10 characters, beginning with a letter.
// Other characters become "_"; a name beginning with a digit gets an "F"
// before it, one with neither letters nor digits is "FIELD".
std::string fieldName(std::string_view header) {
  std::string name;
  for (char c : header) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    const bool letter = c >= 'A' && c <= 'Z';
    if (name.empty() && !letter) {
      // Signs ahead of the first letter or digit are dropped and not turned into "_", since a name
      // has to begin with a letter.
      if (!isDigit(c)) continue;
      name += 'F';
    }
    name += letter || isDigit(c) ? c : '_';
  }
  if (name.empty()) return "FIELD";
  return name.substr(0, 10);
}

// Text for the closing summary, such as "PRICE N(8,2)", "NAME C(20)" or "BORN D": width is shown
// for C, N and F, decimals for N and F.
std::string describe(const field4info& f) {
  std::string text = std::string(f.name) + " " + f.type;
  if (f.type == 'C' || f.type == 'N' || f.type == 'F') {
    text += "(" + std::to_string(f.length);
    if (f.type != 'C') text += "," + std::to_string(f.decimals);
    text += ")";
  }
  return text;
}

// Stores value into field; false with the reason in why.
bool assignValue(column4* field, std::string_view v, std::string& why) {
  if (v.empty()) return true;  // the blank the record starts as
  const char type = field->type;
  int rc = 0;
  switch (type) {
    case 'C':
      rc = column4assignBytes(field, v.data(), v.size());
      break;
    case 'N':
    case 'F': {
      int width = 0, decimals = 0;
      if (!numberShape(v, width, decimals)) return why = "\"" + std::string(v) + "\" is not a number", false;
      int64_t whole = 0;
      const auto [end, error] = std::from_chars(v.data(), v.data() + v.size(), whole);
      // Whole numbers in the 32-bit range for a field without decimals take the integer route.
      // from_chars stops at a point, so "5." or "12.5" fails the end test and goes through double,
      // as do larger values.
      if (error == std::errc() && end == v.data() + v.size() && field->decimals == 0 && whole >= INT32_MIN &&
          whole <= INT32_MAX) {
        // The width is tested on the normalised number, so "007" needs one character, while
        // "12345" in a field of width 4 gives -440, the code turned into the width message below.
        rc = static_cast<int>(std::to_string(whole).size()) > field->length ? -440
                                                                            : column4assignLong(field, static_cast<int32_t>(whole));
      } else {
        double number = 0;
        std::from_chars(v.data(), v.data() + v.size(), number);
        rc = column4assignDouble(field, number);
      }
      if (rc == -440) return why = "\"" + std::string(v) + "\" does not fit the field's width", false;
      break;
    }
    case 'D': {
      char stored[8];
      if (!storedDate(v, stored)) return why = "\"" + std::string(v) + "\" is not a date", false;
      rc = column4assignBytes(field, stored, 8);
      break;
    }
    case 'L': {
      const int truth = logicalOf(v);
      if (truth == 0) return why = "\"" + std::string(v) + "\" is not a logical value", false;
      rc = column4assignChar(field, truth > 0 ? 'T' : 'F');
      break;
    }
    // The remaining types, M, B and G, keep their value as a memo, with the bytes unchanged.
    default:
      rc = column4memoAssignBytes(field, v.data(), static_cast<uint32_t>(v.size()));
      break;
  }
  if (rc != 0) return why = data4reason(rc), false;
  return true;
}

// Removes the table made by a failed import, memo file and production
// index included.
void removeTable(table4* table) {
  // The names are copied while the table is open, because closing it ends the life of the strings
  // they come from. The files are removed only after the close, when the engine no longer holds
  // them.
  const std::string name = table4fileName(table);
  const std::string memo = table->dataFile->hasMemo && table->dataFile->memo.file.name != nullptr
                               ? table->dataFile->memo.file.name : "";
  char index[path4size];
  const bool indexNamed = path4companion(index, sizeof index, name.c_str(), "cdx") == 0;
  table4close(table);
  sys4remove(name.c_str());
  if (!memo.empty()) sys4remove(memo.c_str());
  // The index may never have been created, since an import can fail before its tags are built.
  if (indexNamed && sys4exists(index)) sys4remove(index);
}

// The --tag options as tag descriptions (ending with a null name), their
// texts kept in texts; false with the option not understood in bad.
bool tagOptions(const data4args& parsed, std::vector<std::string>& texts, std::vector<tag4info>& tags, std::string& bad) {
  for (const auto& option : parsed.options) {
    if (option.first != "tag") continue;
    // The split is at the first "=", so the expression may contain more of them: "A=B=C" is tag A
    // with the key B=C. An empty name or an empty expression is refused.
    const size_t equals = option.second.find('=');
    if (equals == 0 || equals == std::string::npos || equals + 1 == option.second.size()) {
      bad = option.second;
      return false;
    }
    texts.push_back(option.second.substr(0, equals));
    texts.push_back(option.second.substr(equals + 1));
  }
  // Pointers are taken in a second pass, once texts has stopped growing; a reallocation would move
  // the strings and leave earlier pointers dangling.
  for (size_t i = 0; i < texts.size(); i += 2) tags.push_back({texts[i].c_str(), texts[i + 1].c_str(), nullptr, 0, 0});
  // Without --tag the list stays empty, with no end entry, and that is how the caller knows not to
  // build an index.
  if (!tags.empty()) tags.push_back({nullptr, nullptr, nullptr, 0, 0});
  return true;
}

}  // namespace

// Without --fields the CSV is read twice: first to infer the types, then, after reopening, to
// store the values. With --fields the first pass is skipped. Once the table exists, any trouble in
// filling or indexing it is collected in problem, and a single place removes the files, so
// failures there must not return early.
int data4import(const std::vector<std::string>& args, std::FILE* out) {
  data4args parsed;
  const int status = data4readArgs("norvalis import", usage, args, {"fields", "tag"}, {}, 2, 2, parsed, out);
  if (status >= 0) return status;
  std::vector<std::string> tagTexts;
  std::vector<tag4info> tags;
  std::string badTag;
  if (!tagOptions(parsed, tagTexts, tags, badTag)) {
    std::fprintf(stderr, "norvalis import: --tag \"%s\" is not NAME=EXPR\n", badTag.c_str());
    std::fputs(usage, stderr);
    return data4exitFailed;
  }
  const std::string& csvPath = parsed.positional[0];
  std::string tablePath = parsed.positional[1];
  // "people" becomes "people.dbf", while a name with an extension of its own, such as
  // "people.dat", is kept.
  if (!std::filesystem::path(tablePath).has_extension()) tablePath += ".dbf";
  data4session session;
  if (!data4start(session, "norvalis import")) return data4exitFailed;
  // For failures before the table exists. Once the CSV is open, csvFail below has to be used
  // instead, as it also closes the reader.
  auto fail = [&](const std::string& message) {
    data4say(session, message);
    data4stop(session);
    return data4exitFailed;
  };
  if (sys4exists(tablePath.c_str())) return fail(tablePath + ": exists already");
  csv4reader csv;
  if (!csv4open(csv, csvPath)) return fail(csvPath + ": cannot be read");
  std::error_code sizeError;
  // The overload with an error code does not throw. If the size cannot be had it yields the
  // largest unsigned value, which becomes -1 here; the size serves the progress display alone.
  const auto csvSize = static_cast<int64_t>(std::filesystem::file_size(csvPath, sizeError));
  auto csvFail = [&](const std::string& message) {
    csv4close(csv);
    return fail(message);
  };
  if (csv4read(csv) != 1) return csvFail(csvPath + ": no header line");
  const size_t columns = csv.ends.size();

  // The fields: given, or inferred from a first reading of every value.
  fieldList given;
  // The entries of fields hold bare pointers to names owned by given or by this vector, so both
  // are declared at function level and outlive the summary printed at the end.
  std::vector<std::string> names;
  std::vector<field4info> fields;
  if (const std::string* spec = data4option(parsed, "fields")) {
    if (fieldListParse(*spec, static_cast<int64_t>(columns), given) != 0)
      return csvFail("--fields does not describe the " + std::to_string(columns) + " columns of " + csvPath);
    // The parsed list ends with a terminating entry, which is dropped so that fields has one entry
    // per column; withEnd puts one back for table4create.
    fields.assign(given.fields.begin(), given.fields.end() - 1);
  } else {
    for (size_t i = 0; i < columns; ++i) {
      names.push_back(fieldName(csv4field(csv, i)));
      // Compares the names after fieldName has changed them, so headers differing only in case or
      // beyond the tenth character are caught too.
      for (size_t j = 0; j < i; ++j)
        if (names[j] == names[i]) return csvFail(csvPath + ": two columns are both named " + names[i]);
    }
    std::vector<columnGuess> guesses(columns);
    progress4 progress;
    progress4start(progress, "import " + csvPath + " (reading)", "bytes", csvSize);
    int got;
    while ((got = csv4read(csv)) == 1) {
      progress4update(progress, csv.consumed);
      // Leaving here keeps got at 1, which lets the checks after the loop tell a line of the wrong
      // length from the end of the file and from an open quote (-1).
      if (csv.ends.size() != columns) break;
      for (size_t i = 0; i < columns; ++i) guesses[i].add(csv4field(csv, i));
    }
    progress4finish(progress);
    if (got == -1) return csvFail(csvPath + ":" + std::to_string(csv.line) + ": a quoted field is never closed");
    if (got == 1)
      return csvFail(csvPath + ":" + std::to_string(csv.line) + ": " + std::to_string(csv.ends.size()) +
                     " fields where the header has " + std::to_string(columns));
    for (size_t i = 0; i < columns; ++i) {
      field4info f = guesses[i].describe();
      // Taken only when names is complete, since adding to it could move the strings.
      f.name = names[i].c_str();
      fields.push_back(f);
    }
    csv4close(csv);
    // The reader is now past the last record, so the file is opened afresh and its header line
    // read and dropped, leaving it where a run with --fields already stands.
    if (!csv4open(csv, csvPath) || csv4read(csv) != 1) return csvFail(csvPath + ": cannot be read again");
  }
  std::vector<field4info> withEnd = fields;
  withEnd.push_back({nullptr, 0, 0, 0});

  engine4& engine = session.engine;
  engine.shareMode = 1;
  engine.keepExistingOnCreate = 1;
  table4* table = table4create(&engine, tablePath.c_str(), withEnd.data(), nullptr);
  if (table == nullptr) {
    data4report(session, tablePath, engine.lastError);
    csv4close(csv);
    data4stop(session);
    return data4exitFailed;
  }
  std::vector<column4*> targets;
  // Field numbers start at 1 and follow the CSV's column order, so targets[i] receives column i.
  for (size_t i = 0; i < columns; ++i) targets.push_back(table4fieldByNumber(table, static_cast<int>(i + 1)));

  progress4 progress;
  progress4start(progress, "import " + csvPath, "bytes", csvSize);
  std::string problem;
  int got = 0;
  int64_t records = 0;
  while (problem.empty() && (got = csv4read(csv)) == 1) {
    progress4update(progress, csv.consumed);
    const std::string at = csvPath + ":" + std::to_string(csv.line) + ": ";
    // Repeated in this pass because with --fields no earlier reading has checked the lines.
    if (csv.ends.size() != columns) {
      problem = at + std::to_string(csv.ends.size()) + " fields where the header has " + std::to_string(columns);
      break;
    }
    int rc = table4appendStart(table, false);
    // Blanking must come before the values: assignValue leaves a field alone when its value is
    // empty and relies on the blank already being there.
    if (rc == 0) rc = table4blank(table);
    for (size_t i = 0; rc == 0 && i < columns && problem.empty(); ++i) {
      std::string why;
      if (!assignValue(targets[i], csv4field(csv, i), why)) problem = at + "field " + column4name(targets[i]) + ": " + why;
    }
    // The record is appended only when all its values were accepted, so a line with a bad value
    // adds nothing.
    if (rc == 0 && problem.empty()) rc = table4append(table);
    // The engine's own error says more than a return code, so it is used when there is one.
    if (rc != 0 && problem.empty()) problem = at + data4reason(engine.lastError < 0 ? engine.lastError : rc);
    ++records;
  }
  progress4finish(progress);
  if (problem.empty() && got == -1) problem = csvPath + ":" + std::to_string(csv.line) + ": a quoted field is never closed";
  csv4close(csv);
  int rc = problem.empty() ? table4flush(table) : 0;
  if (problem.empty() && rc != 0) problem = tablePath + ": " + data4reason(engine.lastError < 0 ? engine.lastError : rc);
  if (problem.empty() && !tags.empty()) {
    // The tags built bottom-up from the records: far quicker than keeping
    // them current while the records go in.
    progress4ticker* ticker = progress4tickStart("index " + tablePath, "records", records);
    index4* index = index4create(table, nullptr, tags.data());
    progress4tickStop(ticker);
    if (index == nullptr) {
      int code = 0;
      std::string file, tag;
      // Fallback for when the engine no longer holds an error: the code last reported is used for
      // the message.
      data4lastReported(code, file, tag);
      problem = tablePath + ": the tags cannot be made: " + data4reason(engine.lastError < 0 ? engine.lastError : code);
    }
  }
  if (!problem.empty()) {
    // The message is already composed, so the error can be cleared; the close inside removeTable
    // then starts without one held.
    engine4errorSet(engine, 0);
    removeTable(table);
    return fail(problem);
  }
  std::string summary;
  for (const field4info& f : fields) summary += (summary.empty() ? "" : ", ") + describe(f);
  std::fprintf(out, "%s: %lld records from %s (%s)", tablePath.c_str(), static_cast<long long>(records), csvPath.c_str(),
              summary.c_str());
  // The list carries its end entry, so its size less one is the number of tags, and a size of 2
  // means a single tag.
  if (!tags.empty()) std::fprintf(out, "; %zu tag%s in the production index", tags.size() - 1, tags.size() == 2 ? "" : "s");
  std::fprintf(out, "\n");
  // Closing can still fail, so its result decides the exit status even though the summary has been
  // printed.
  rc = table4close(table);
  data4stop(session);
  if (rc != 0) return std::fprintf(stderr, "norvalis import: %s: %s\n", tablePath.c_str(), data4reason(rc).c_str()), data4exitFailed;
  return data4exitDone;
}

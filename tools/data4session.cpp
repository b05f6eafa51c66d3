// The data tools' engine run, table opening, messages and argument reading.
#include <cstdio>
#include <filesystem>

#include "data4.h"
#include "engine/error4.h"
#include "index/index4.h"
#include "support/service4.h"

namespace {

// The engine's last report, for the message that names its cause.
struct lastReport {
  int code = 0;
  std::string text;  // the first detail text (a file or tag name), or ""
  std::string text2; // the second (a tag name beside its file), or ""
};
// One report for the whole process: the engine's hook fills it, data4report uses it up and
// data4lastReported copies it.
lastReport lastSeen;

// The texts are copied into strings, so they can be read after the engine's call has returned; a
// null text becomes an empty one.
void keepReport(engine4*, int code, int, const char* text1, const char* text2, const char*) {
  lastSeen.code = code;
  lastSeen.text = text1 != nullptr ? text1 : "";
  lastSeen.text2 = text2 != nullptr ? text2 : "";
}

// Compares file names without regard to case, so PEOPLE.DBF and people.dbf count as the same file.
bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (char4lower(a[i]) != char4lower(b[i])) return false;
  return true;
}

}  // namespace

std::string data4reason(int code) {
  switch (code) {
    case e4openNotFound: return "no such file";
    case e4openAccess: return "permission denied";
    case e4open: return "cannot be opened (another program may have it open alone)";
    case e4openShare: return "another program has it open in a way that excludes this one";
    case e4openTwice: return "already open";
    case e4openTooMany: return "too many open files";
    case e4data: return "not a valid table or memo file (damaged, or of an unknown structure)";
    case e4read: return "cannot be read (damaged or shorter than its header says)";
    case e4write: return "cannot be written";
    case e4create: return "cannot be created";
    case r4noCreate: return "exists already";
    case e4memory: return "not enough memory";
    case e4lock: case r4locked: return "locked by another program";
    case e4index: return "an index file that is damaged or does not match its table";
    case e4recordLength: return "records too long";
    case e4fieldName: return "no such field";
    default:
      // Codes from -499 to -400 share one text, with the number added to tell them apart; any
      // other code not listed above gets the general text.
      if (code <= -400 && code > -500) return "not a valid dBASE expression (engine error " + std::to_string(code) + ")";
      return "failed (engine error " + std::to_string(code) + ")";
  }
}

bool data4start(data4session& session, const std::string& tool) {
  session.tool = tool;
  if (engine4start(&session.engine, engine4version) != 0) {
    data4say(session, "the engine cannot start");
    return false;
  }
  session.started = true;
  index4install();
  // From here on the engine's reports land in lastSeen, which data4report needs to name the file
  // concerned.
  engine4setErrorHook(keepReport);
  return true;
}

// Also closes tables the caller left open, so error paths can call it directly. The started flag
// makes a second call do nothing.
void data4stop(data4session& session) {
  if (!session.started) return;
  engine4errorSet(session.engine, 0);
  engine4closeAll(&session.engine);
  engine4stop(&session.engine, true);
  engine4setErrorHook(nullptr);
  session.started = false;
}

void data4say(const data4session& session, const std::string& message) {
  std::fprintf(stderr, "%s: %s\n", session.tool.c_str(), message.c_str());
}

// Prints one message for a failure and then clears both the engine's error and lastSeen, so that a
// later failure is not explained by this one.
void data4report(data4session& session, const std::string& what, int code) {
  const int held = session.engine.lastError;
  // An error the engine still holds takes the place of the code passed in.
  if (held < 0) code = held;
  std::string message = what + ": " + data4reason(code);
  // A production index that is there but cannot be opened: the engine
  // reports it as a missing file.
  std::error_code ignored;
  if (code == e4openNotFound && lastSeen.code == code && !lastSeen.text.empty() &&
      std::filesystem::exists(lastSeen.text, ignored))
    message = what + ": its production index " + std::filesystem::path(lastSeen.text).filename().string() +
              " cannot be opened, so the table is left as it is";
  // Name the file the engine names when it is another one (a memo or
  // index file beside the table).
  if (held < 0 && lastSeen.code == held && !lastSeen.text.empty()) {
    const std::string named = std::filesystem::path(lastSeen.text).filename().string();
    const std::string given = std::filesystem::path(what).filename().string();
    // The name is added only when it tells something new: for a table given as "people",
    // people.dbf is left out, while a report on people.fpt ends in "(people.fpt)".
    if (!sameName(named, given) && !sameName(named, given + ".dbf")) message += " (" + named + ")";
  }
  data4say(session, message);
  engine4errorSet(session.engine, 0);
  lastSeen = lastReport{};
}

// Has to be called before data4report, which empties lastSeen.
void data4lastReported(int& code, std::string& text1, std::string& text2) {
  code = lastSeen.code;
  text1 = lastSeen.text;
  text2 = lastSeen.text2;
}

// The common frame of the commands that change a table: arguments, session, exclusive open, the
// work, close. The work prints its own messages and returns an exit code; this function adds a
// message only when the final close fails.
int data4changeAlone(const char* tool, const char* usage, const std::vector<std::string>& args, std::FILE* out,
                     data4work work) {
  data4args parsed;
  const int status = data4readArgs(tool, usage, args, {}, {}, 1, 1, parsed, out);
  if (status >= 0) return status;
  const std::string& path = parsed.positional[0];
  data4session session;
  if (!data4start(session, tool)) return data4exitFailed;
  table4* table = data4open(session, path, data4access::exclusive);
  if (table == nullptr) {
    data4stop(session);
    // data4open has already told the user why, so nothing is printed here.
    return data4exitFailed;
  }
  const int done = work(session, table, path, out);
  if (done != data4exitDone) {
    // After failed work the table is left to data4stop to close, and the exit code of the work is
    // passed on.
    data4stop(session);
    return done;
  }
  // Closed by itself rather than through data4stop, because its result decides whether the command
  // succeeded.
  const int rc = table4close(table);
  data4stop(session);
  if (rc != 0) {
    std::fprintf(stderr, "%s: %s: %s\n", tool, path.c_str(), data4reason(rc).c_str());
    return data4exitFailed;
  }
  return data4exitDone;
}

// Counts over all index files open on the table, not just the production index.
int data4tagCount(table4* table) {
  int count = 0;
  for (chain4node* n = chain4first(table->indexes); n != nullptr; n = chain4next(table->indexes, n)) {
    // The cast holds only as long as the chain node sits at the very start of index4.
    index4file* file = reinterpret_cast<index4*>(n)->file;
    for (chain4node* t = chain4first(file->tags); t != nullptr; t = chain4next(file->tags, t)) ++count;
  }
  return count;
}

// Returns null after printing a message, so callers must not report again. The code goes to
// *failure when that is given, since the engine's own error is cleared by then.
table4* data4open(data4session& session, const std::string& path, data4access access, int* failure) {
  engine4& engine = session.engine;
  engine.openReadOnly = access == data4access::read ? 1 : 0;
  // Reading needs no index; changing a table whose production index cannot
  // be kept current is refused by the open itself.
  engine.openProductionIndex = access == data4access::read ? 0 : 1;
  // Reading starts with mode 2 and changing with mode 1; only reading may fall back to mode 0
  // below.
  engine.shareMode = access == data4access::read ? 2 : 1;
  engine.lockRetryCount = 1;
  table4* table = table4open(&engine, path.c_str());
  if (table == nullptr && access == data4access::read &&
      (engine.lastError == e4open || engine.lastError == e4openShare)) {
    // Another program writes the table: read it shared instead.
    engine4errorSet(engine, 0);
    engine.shareMode = 0;
    table = table4open(&engine, path.c_str());
  }
  if (table == nullptr) {
    // Saved first, because both branches below clear the engine's error.
    const int code = engine.lastError;
    if (failure != nullptr) *failure = code;
    // Being unable to have the table alone gets its own wording; other failures go through the
    // general report.
    if (access == data4access::exclusive && (code == e4open || code == e4openShare)) {
      data4say(session, path + ": another program has the table open; it must be had alone for this");
      engine4errorSet(engine, 0);
    } else {
      data4report(session, path, code);
    }
  }
  return table;
}

// Sorts arguments into positional ones and options, and stops at the first it cannot place, with
// the reason in out.error. What was gathered up to then stays in out.
bool data4parseArgs(const std::vector<std::string>& args, const std::vector<std::string>& valued,
                    const std::vector<std::string>& flags, data4args& out) {
  bool optionsDone = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // An empty argument and a lone "-" are positional, and so is everything after "--"; "-x"
    // before it is refused as an unknown option.
    if (optionsDone || a.size() < 2 || a.compare(0, 2, "--") != 0) {
      if (!optionsDone && a.size() > 1 && a[0] == '-') {
        out.error = "unknown option " + a;
        return false;
      }
      out.positional.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsDone = true;
      continue;
    }
    std::string name = a.substr(2), value;
    const size_t equals = name.find('=');
    const bool inlineValue = equals != std::string::npos;
    if (inlineValue) {
      // Split at the first equals sign only: "--key=a=b" gives the name key and the value a=b.
      value = name.substr(equals + 1);
      name.resize(equals);
    }
    bool isValued = false, isFlag = false;
    for (const std::string& v : valued) isValued = isValued || v == name;
    for (const std::string& f : flags) isFlag = isFlag || f == name;
    // A flag takes no value, so "--help=1" does not match here and ends as an unknown option.
    if (isFlag && !inlineValue) {
      out.options.emplace_back(name, "");
    } else if (isValued) {
      if (!inlineValue) {
        if (i + 1 >= args.size()) {
          out.error = "--" + name + " needs a value";
          return false;
        }
        // The next argument is taken as the value whatever it looks like, even when it begins with
        // "--", and the loop then skips it.
        value = args[++i];
      }
      out.options.emplace_back(name, value);
    } else {
      out.error = "unknown option " + a;
      return false;
    }
  }
  return true;
}

// Returns -1 when the command should go on, otherwise the exit code to end with. Help goes to
// helpOut, complaints and the usage after them to standard error.
int data4readArgs(const char* tool, const char* usage, const std::vector<std::string>& args,
                  const std::vector<std::string>& valued, const std::vector<std::string>& flags, size_t minCount,
                  size_t maxCount, data4args& out, std::FILE* helpOut) {
  std::vector<std::string> allFlags = flags;
  allFlags.push_back("help");
  const bool understood = data4parseArgs(args, valued, allFlags, out);
  // Asked before the arguments are counted, so that "--help" works without a table name.
  if (understood && data4option(out, "help") != nullptr) {
    std::fputs(usage, helpOut);
    return data4exitDone;
  }
  if (understood && out.positional.size() >= minCount && out.positional.size() <= maxCount) return -1;
  if (!understood) std::fprintf(stderr, "%s: %s\n", tool, out.error.c_str());
  std::fputs(usage, stderr);
  return data4exitFailed;
}

// When an option is given more than once the last one wins. Null means it was not given, while a
// flag that was given yields an empty string. The pointer refers into args and lasts only as long
// as its options stay unchanged.
const std::string* data4option(const data4args& args, const std::string& name) {
  const std::string* found = nullptr;
  for (const auto& option : args.options)
    if (option.first == name) found = &option.second;
  return found;
}

data4tool data4find(const std::string& name) {
  static const struct {
    const char* name;
    data4tool tool;
  } tools[] = {{"info", data4info}, {"dump", data4dump}, {"check", data4check}, {"pack", data4pack},
               {"reindex", data4reindex}, {"import", data4import}};
  for (const auto& t : tools)
    if (name == t.name) return t.tool;
  // Null tells the caller that no tool has this name; names must match exactly, case included.
  return nullptr;
}

// The norvalis program: a host of its own for the Norvalis extension. It
// runs movie scripts written in a Lingo subset, reads statements in a
// shell, or makes one call; its data tools look at, export, check, pack and
// import tables through the engine directly.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

#include "data4.h"
#include "platform/os4module.h"
#include "platform/sys4.h"
#include "player4session.h"

#ifdef NORVALIS_READLINE
#include <readline/history.h>
#include <readline/readline.h>
#endif

namespace {

// NORVALIS_XTRA_FILE has to be a string literal, as it is joined to its neighbours at compile
// time.
const char usageMain[] =
    "usage: norvalis [--xtra PATH] [--raw] COMMAND ...\n"
    "\n"
    "  norvalis run SCRIPT...     run movie scripts\n"
    "  norvalis shell             read statements interactively\n"
    "  norvalis call CODE [ARG]   make one Norvalis call and print its answer\n"
    "\n"
    "  norvalis info TABLE                  describe a table\n"
    "  norvalis dump TABLE [--csv|--json]   write its records\n"
    "  norvalis check TABLE                 check table and memo file\n"
    "  norvalis pack TABLE                  remove deleted records, compact memos\n"
    "  norvalis import CSV TABLE            make a table from a CSV file\n"
    "\n"
    "options:\n"
    "  --xtra PATH   load the extension from PATH (also NORVALIS_XTRA);\n"
    "                by default " NORVALIS_XTRA_FILE " beside the program\n"
    "  --raw         write texts byte for byte (carriage returns stay)\n"
    "  --help        this text; 'norvalis COMMAND --help' for a command\n";

const char usageRun[] =
    "usage: norvalis run [--raw] [--max-steps N] SCRIPT [SCRIPT...]\n"
    "\n"
    "Runs the scripts as the movie scripts of one movie (\"-\" reads standard\n"
    "input): the top-level statements of each in turn, then the handlers\n"
    "prepareMovie, startMovie and stopMovie where one of them defines them.\n"
    "Handlers defined in any script can be called from all. Errors are\n"
    "reported as FILE:LINE: message with exit status 2. --max-steps stops a\n"
    "movie after N statements and loop rounds.\n";

const char usageShell[] =
    "usage: norvalis shell [--raw]\n"
    "\n"
    "Reads statements and runs each at once; an if or repeat block runs when\n"
    "it is closed. Globals stay between statements. End with Ctrl-D or 'quit'.\n";

const char usageCall[] =
    "usage: norvalis call [--raw] CODE [ARG...]\n"
    "\n"
    "Sends Norvalis(CODE, ARG...) with every argument as a string and prints\n"
    "the answer. Example: norvalis call 49 hello\n";

// Also handed to the session as its output function. The length is passed along, so zero bytes are
// written too, and the flush makes each text appear before anything that follows on stderr.
void writeOut(const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void report(const std::string& where, int line, const std::string& message) {
  std::fprintf(stderr, "%s:%d: %s\n", where.c_str(), line, message.c_str());
}

// Reads a script ("-": standard input) into text; false when it cannot.
bool readScript(const std::string& path, std::string& text) {
  std::istream* source = &std::cin;
  std::ifstream in;
  if (path != "-") {
    // A directory opens as a stream on this system and reads as empty text;
    // it is not a script.
    std::error_code code;
    // With an error code the test does not throw. A missing path is no directory, so it goes on to
    // open, which fails and gives false.
    if (!std::filesystem::is_directory(path, code)) in.open(path, std::ios::binary);
    if (!in.is_open()) return false;
    source = &in;
  }
  std::ostringstream all;
  // An empty file inserts nothing and sets the fail state of all, but its text is still empty, so
  // an empty script counts as read.
  all << source->rdbuf();
  text = all.str();
  return true;
}

// Loads the scripts like the scripts of one movie and runs it: every
// script is read and parsed and the movie linked before anything runs.
int commandRun(player4session& session, const std::vector<std::string>& paths) {
  std::vector<std::unique_ptr<lingoProgram>> scripts;
  std::vector<std::string> texts;
  for (const std::string& path : paths) {
    std::string text;
    if (!readScript(path, text)) {
      std::fprintf(stderr, "norvalis: cannot read %s\n", path.c_str());
      return 1;
    }
    texts.push_back(std::move(text));
  }
  // The names are gathered from all texts before the first parse, because a script may call a
  // handler that only a later one defines. The parser gets the full set for each script.
  std::set<std::string> handlers;
  for (const std::string& text : texts) lingo4handlerNames(text, handlers);
  for (size_t i = 0; i < paths.size(); ++i) {
    auto program = std::make_unique<lingoProgram>();
    lingoParseError parseError;
    const std::string name = paths[i] == "-" ? "<stdin>" : paths[i];
    if (!lingo4parse(texts[i], *program, parseError, &handlers)) {
      report(name, parseError.line, parseError.message);
      return 2;
    }
    // The name goes into the program and each of its handlers before the move below, which leaves
    // program null.
    program->file = name;
    for (auto& handler : program->handlers) handler->file = name;
    scripts.push_back(std::move(program));
  }
  lingoMovie movie;
  lingoParseError linkError;
  // The movie takes over the programs here. A failure to link, like one to parse or run, gives
  // status 2; status 1 is kept for a script that cannot be read.
  if (!lingo4link(movie, std::move(scripts), linkError)) {
    report(linkError.file, linkError.line, linkError.message);
    return 2;
  }
  lingoRunError runError;
  if (!lingo4runMovie(movie, session.runtime, runError)) {
    report(runError.file, runError.line, runError.message);
    return 2;
  }
  return 0;
}

// One line of input with a prompt on a terminal; false at the end.
bool readLine(bool interactive, const char* prompt, std::string& line) {
#ifdef NORVALIS_READLINE
  if (interactive) {
    char* got = readline(prompt);
    if (got == nullptr) return false;
    // readline returns a buffer that the caller has to free, so the text is copied out first. Null
    // means the end of input, whereas an empty line is an empty buffer and stays out of the
    // history.
    line = got;
    if (*got != '\0') add_history(got);
    std::free(got);
    return true;
  }
#else
  if (interactive) {
    std::fputs(prompt, stdout);
    std::fflush(stdout);
  }
#endif
  // Input that is not interactive comes this way in both builds, without prompt or history.
  return static_cast<bool>(std::getline(std::cin, line));
}

int commandShell(player4session& session) {
  bool interactive = os4isTerminal(0);
  lingoMovie movie;  // handlers defined so far stay callable
  std::string pending;
  int firstLine = 1, lineNumber = 0;
  int status = 0;
  std::string line;
  while (readLine(interactive, pending.empty() ? "norvalis> " : "   ...> ", line)) {
    ++lineNumber;
    if (pending.empty()) {
      firstLine = lineNumber;
      // Trailing blanks and a carriage return are cut from a copy, just for this comparison.
      // Within an open block "quit" is not looked for and joins the block as text.
      std::string word = line;
      while (!word.empty() && (word.back() == ' ' || word.back() == '\t' || word.back() == '\r')) word.pop_back();
      if (word == "quit" || word == "exit") break;
    }
    pending += line;
    pending += '\n';
    // The whole of pending is parsed afresh after each line, into a new program, until the block
    // is closed.
    lingoProgram program;
    lingoParseError parseError;
    std::set<std::string> handlers;
    // The parser has to know the handlers of earlier statements as well as those that pending
    // itself defines, which may call each other.
    for (const auto& known : movie.handlers) handlers.insert(known.first);
    lingo4handlerNames(pending, handlers);
    if (!lingo4parse(pending, program, parseError, &handlers)) {
      // An unfinished block keeps pending and reads on. Any other parse error drops the text, so
      // that the next line starts anew.
      if (parseError.incomplete) continue;  // a block still open: read on
      report("<shell>", firstLine + parseError.line - 1, parseError.message);
      status = 2;
      pending.clear();
      continue;
    }
    pending.clear();
    program.file = "<shell>";
    for (auto& handler : program.handlers) handler->file = program.file;
    std::vector<std::unique_ptr<lingoProgram>> chunk;
    chunk.push_back(std::make_unique<lingoProgram>(std::move(program)));
    lingoParseError linkError;
    if (!lingo4link(movie, std::move(chunk), linkError)) {
      report("<shell>", firstLine + linkError.line - 1, linkError.message);
      status = 2;
      continue;
    }
    lingoRunError runError;
    // Runs the chunk just linked, taken as the last script of the movie, so earlier statements are
    // not repeated. After an error the loop goes on with the next statement.
    if (!lingo4run(*movie.scripts.back(), session.runtime, runError)) {
      report("<shell>", firstLine + runError.line - 1, runError.message);
      status = 2;
    }
  }
  if (!pending.empty()) {
    report("<shell>", firstLine, "the input ended inside a block");
    status = 2;
  }
  // After Ctrl-D the cursor still stands behind the prompt, so this ends that line.
  if (interactive) writeOut("\n");
  // A person at the terminal has already seen the errors, so the status is 0. Piped input ends
  // with 2 if one of its statements failed, even when later ones succeeded.
  return interactive ? 0 : status;
}

int commandCall(player4session& session, const std::vector<std::string>& args) {
  std::vector<lingoValue> values;
  // CODE is the first of args and goes as a string as well: "call 49 hello" sends "49" and
  // "hello".
  for (const std::string& a : args) values.push_back(lingo4string(a));
  lingoValue answer;
  std::string error;
  if (!player4sessionCall(session, values, answer, error)) {
    std::fprintf(stderr, "norvalis: %s\n", error.c_str());
    return 1;
  }
  std::string text = lingo4text(answer);
  // Without --raw a carriage return ends a line on the terminal: "a\rb" is printed as two lines.
  // The newline added after the answer is written in both modes.
  if (!session.runtime.raw)
    for (char& c : text)
      if (c == '\r') c = '\n';
  writeOut(text + "\n");
  return 0;
}

// A step count: decimal digits only, read whatever the locale.
bool parseCount(const char* text, int64_t& out) {
  const char* end = text + std::strlen(text);
  int64_t n = 0;
  const auto [stop, error] = std::from_chars(text, end, n);
  // "12x" stops before the end, an empty text is an error, and "-5" is read as a number but
  // refused by its sign. On failure out keeps its value.
  if (error != std::errc() || stop != end || n < 0) return false;
  out = n;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  os4binaryStandardStreams();
  player4session session;
  // Comes before the options are read, since they write raw, maxSteps and xtraPath into the
  // session.
  player4sessionInit(session, writeOut);
  const char* fromEnv = sys4getenv("NORVALIS_XTRA");
  // An empty variable counts as unset. A later --xtra replaces either choice.
  session.xtraPath = fromEnv != nullptr && *fromEnv != '\0' ? fromEnv : player4xtraBesideProgram();

  std::string command;
  std::vector<std::string> positional;
  bool help = false, optionsDone = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // After CODE everything is an argument; a negative code ("-1", "-0") is
    // CODE, not an option.
    bool callArgs = command == "call" &&
                    (!positional.empty() || (a != "--" && a.find_first_not_of("0123456789.-") == std::string::npos));
    // A lone "-" is no option, as run takes it for standard input. In "call --raw 49 --help" the
    // first is still an option, but --help follows CODE and is passed on as an argument.
    if (optionsDone || callArgs || a.empty() || a[0] != '-' || a == "-") {
      if (!command.empty()) {
        positional.push_back(a);
        continue;
      }
      // The data tools take their own arguments and need no extension.
      if (data4tool tool = data4find(a)) return tool(std::vector<std::string>(argv + i + 1, argv + argc), stdout);
      // Reached when no data tool has this name. Whether the command exists is decided after the
      // loop, so an unknown option is reported before an unknown command.
      command = a;
    } else if (a == "--") {
      optionsDone = true;
    } else if (a == "--help" || a == "-h") {
      // Only noted here, so "--help run" and "run --help" both print the usage of run.
      help = true;
    } else if (a == "--raw") {
      session.runtime.raw = true;
    } else if (a == "--xtra" && i + 1 < argc) {
      session.xtraPath = argv[++i];
    } else if (a.rfind("--xtra=", 0) == 0) {
      session.xtraPath = a.substr(7);
    } else if (a == "--max-steps" && i + 1 < argc && parseCount(argv[i + 1], session.runtime.maxSteps)) {
      // Steps over N, which parseCount has already stored. A missing or malformed count does not
      // enter this branch and ends as an unknown option.
      ++i;
    } else {
      std::fprintf(stderr, "norvalis: unknown option %s\n%s", a.c_str(), usageMain);
      return 1;
    }
  }
  if (command.empty()) {
    // Help that was asked for goes to stdout with status 0; a missing command sends the same text
    // to stderr with status 1.
    std::fputs(usageMain, help ? stdout : stderr);
    return help ? 0 : 1;
  }
  if (command == "run") {
    // The comma operator prints the usage and then yields the status to return.
    if (help) return std::fputs(usageRun, stdout), 0;
    if (positional.empty()) return std::fputs(usageRun, stderr), 1;
    return commandRun(session, positional);
  }
  if (command == "shell") {
    if (help) return std::fputs(usageShell, stdout), 0;
    if (!positional.empty()) return std::fputs(usageShell, stderr), 1;
    return commandShell(session);
  }
  if (command == "call") {
    if (help) return std::fputs(usageCall, stdout), 0;
    if (positional.empty()) return std::fputs(usageCall, stderr), 1;
    return commandCall(session, positional);
  }
  if (help) return std::fputs(usageMain, stdout), 0;
  std::fprintf(stderr, "norvalis: unknown command %s\n%s", command.c_str(), usageMain);
  return 1;
}

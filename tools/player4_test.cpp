// The norvalis program end to end (golden scripts, errors with their line
// numbers, the shell, one call, --raw and --help) and its interpreter under
// random and mutated scripts.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "player4session.h"
#include "kit/testkit.h"
#include "program4testing.h"

namespace {

// Checks the norvalis program from outside and its interpreter from inside. The PlayerProgram
// tests start the built program in a temporary directory and compare its exit status, output and
// error text: 0 stands for success, 1 for a usage error and 2 for a script that failed. The
// PlayerInterpreter tests call the parser, linker and runner directly, mostly through a sandbox
// that holds one session for all its runs and blocks commands that touch files. The golden scripts
// in the data directory serve both as exact-output checks and as seeds for mutation.
std::string dataDir() {
  const char* fromEnv = std::getenv("NORVALIS_TEST_DATA");
  return std::string(fromEnv != nullptr ? fromEnv : NORVALIS_TEST_DATA) + "/host";
}

TEST(PlayerProgram, GoldenScriptsGiveTheirExactOutput) {
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dataDir())) {
    if (entry.path().extension() != ".ls") continue;
    std::filesystem::path expected = entry.path();
    expected.replace_extension(".out");
    // Adding a script to the data directory means adding its .out file too: the first script
    // without one ends the whole test here.
    ASSERT_TRUE(std::filesystem::exists(expected)) << expected;
    testkit::TempDir dir;
    std::string name = entry.path().filename().string();
    // The copy lets the script be named relative to the temporary directory, so files it makes by
    // relative name stay out of the test data.
    testkit::copyTestData("host/" + name, dir.path());
    programRun run = runProgram(dir, "run " + name);
    EXPECT_EQ(run.status, 0) << name << ": " << run.err;
    EXPECT_EQ(run.err, "") << name;
    EXPECT_EQ(run.out, testkit::readFile(expected.string())) << name;
    ++checked;
  }
  // A directory without scripts would pass through the loop unchecked, so a minimum count is
  // required.
  EXPECT_GE(checked, 4);
}

// The examples have no expected output beside them here, so the test asks only for status 0, an
// empty error stream and some output.
TEST(PlayerProgram, ExamplesRunCleanly) {
  std::string examples = std::string(NORVALIS_TEST_DATA) + "/../../examples";
  int checked = 0;
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    if (entry.path().extension() != ".ls") continue;
    testkit::TempDir dir;
    // The path is passed inside single quotes because the command goes through a shell and the
    // source directory may contain spaces.
    programRun run = runProgram(dir, "run '" + entry.path().string() + "'");
    EXPECT_EQ(run.status, 0) << entry.path() << ": " << run.err;
    EXPECT_EQ(run.err, "") << entry.path();
    EXPECT_FALSE(run.out.empty()) << entry.path();
    ++checked;
  }
  EXPECT_GE(checked, 1);
}

TEST(PlayerProgram, HandlerLibraryAndItsMovieRun) {
  const std::string library = std::string(NORVALIS_TEST_DATA) + "/../../examples/library/";
  testkit::TempDir dir;
  // Both scripts are given to one run and so form one movie, which lets contacts.ls call handlers
  // that norvalis.ls defines. The expected file covers the output of the two together.
  programRun run = runProgram(dir, "run '" + library + "norvalis.ls' '" + library + "contacts.ls'");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, testkit::readFile(library + "contacts.out"));
}

TEST(PlayerProgram, ErrorsNameFileAndLine) {
  struct {
    const char* script;
    const char* err;
    const char* out;  // what ran before the error
  } cases[] = {
      {"put 1\nput (2 +\nput 3\n", "bad.ls:2: an expression is missing\n", ""},
      {"-- comment\n\nx = \"open\n", "bad.ls:3: unterminated string\n", ""},
      {"put 1\nif x then\n  put 2\n", "bad.ls:2: 'if' without 'end if'\n", ""},
      {"repeat with i = 1 to 2\n  put i\nend if\n", "bad.ls:3: 'end if' without a matching block\n", ""},
      {"put 1\n  exit repeat\n", "bad.ls:2: 'exit repeat' outside a repeat block\n", ""},
      {"put nosuch(1)\n", "bad.ls:1: unknown function 'nosuch'\n", ""},
      {"put 1\nput 2\nfrobnicate 3\n", "bad.ls:3: unknown statement 'frobnicate'\n", ""},
      {"put 1\nelse\n", "bad.ls:2: 'else' without 'if'\n", ""},
      {"put 1 @ 2\n", "bad.ls:1: unexpected character '@'\n", ""},
      {"put \"a\"\nput 1 / 0\nput \"b\"\n", "bad.ls:2: division by zero\n", "a\n"},
      {"repeat with i = 1 to 5\n  put i\n  if i = 2 then put getAt([1], 9)\nend repeat\n",
       "bad.ls:3: getAt: index out of range\n", "1\n2\n"},
      {"x = \"word\"\nput x + 1\n", "bad.ls:2: expected a number but found \"word\"\n", ""},
      {"put float(\".5\") + 1\nput \"inf\" + 1\n", "bad.ls:2: expected a number but found \"inf\"\n", "1.5000\n"},
      {"put \"nan\" * 2\n", "bad.ls:1: expected a number but found \"nan\"\n", ""},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    // The file name matters, since each expected message starts with "bad.ls:" and the line
    // number.
    testkit::writeFile(dir.file("bad.ls"), c.script);
    programRun run = runProgram(dir, "run bad.ls");
    // Parse errors and run-time errors share status 2; only the message and the output tell them
    // apart.
    EXPECT_EQ(run.status, 2) << c.script;
    EXPECT_EQ(run.err, c.err) << c.script;
    EXPECT_EQ(run.out, c.out) << c.script;
  }
}

TEST(PlayerProgram, ScriptsRunAsOneMovie) {
  testkit::TempDir dir;
  // Top-level statements of each script in order (calling handlers of any
  // script), then prepareMovie, startMovie and stopMovie.
  testkit::writeFile(dir.file("a.ls"),
                     "global gLog\n"
                     "gLog = \"\"\n"
                     "note(\"a top\")\n"
                     "on startMovie\n"
                     "  note(\"start\")\n"
                     "  put gLog\n"
                     "end startMovie\n");
  testkit::writeFile(dir.file("b.ls"),
                     "global gLog\n"
                     "note \"b top\"\n"
                     "on note what\n"
                     "  if gLog <> \"\" then put \", \" after gLog\n"
                     "  put what after gLog\n"
                     "end\n"
                     "on prepareMovie\n"
                     "  note(\"prepare\")\n"
                     "end\n"
                     "on stopMovie\n"
                     "  put \"stop\"\n"
                     "end\n");
  // The top of a.ls calls note before the top of b.ls has run, which works because handlers of all
  // scripts are linked first. The global lines at the top of each script also cover its handlers.
  // gLog grows from "a top" through ", b top" and ", prepare" to ", start", and startMovie prints
  // it; stopMovie then adds its own line.
  programRun run = runProgram(dir, "run a.ls b.ls");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(run.out, "a top, b top, prepare, start\nstop\n");
}

// Each row is a movie of two scripts, the second of which may be empty. The message names the
// script that holds the faulty line, not the one that called it: half(0) is called in a.ls but
// fails at b.ls:2. For a handler defined twice the later definition is reported, and when the
// other one is in a different script its place is added.
TEST(PlayerProgram, HandlerErrorsNameTheirFileAndLine) {
  struct {
    const char* a;
    const char* b;
    const char* err;
    const char* out;  // what ran before the error
  } cases[] = {
      // Run-time errors inside handlers, in the script that defines them.
      {"put 1\nput half(0)\n", "on half n\n  return 10 / n\nend\n", "b.ls:2: division by zero\n", "1\n"},
      {"put depth(1)\n", "on depth n\n  return depth(n + 1)\nend depth\n",
       "b.ls:2: handlers nested too deeply (100 calls)\n", ""},
      {"on startMovie\n  put \"go\"\n  helper\nend\n", "on helper\n  x = getAt([], 1)\nend\n",
       "b.ls:2: getAt: index out of range\n", "go\n"},
      // Errors found before anything runs.
      {"put 1\nput nosuch(2)\n", "on other\nend\n", "a.ls:2: unknown function 'nosuch'\n", ""},
      {"put 1\n", "on twice\nend\non twice\nend\n", "b.ls:3: handler 'twice' is defined twice\n", ""},
      {"on same\nend\n", "on same\nend\n", "b.ls:1: handler 'same' is defined twice (also in a.ls:1)\n", ""},
      {"put 1\n", "on open\n  put 1\n", "b.ls:1: 'on open' without 'end'\n", ""},
      {"if 1 then\n  on inner\n  end\nend if\n", "", "a.ls:2: a handler can only be defined at the top of a script\n", ""},
      {"return 1\n", "", "a.ls:1: 'return' outside a handler\n", ""},
      {"on h a, a\nend\n", "", "a.ls:1: parameter 'a' is named twice\n", ""},
      {"on h\nend other\n", "", "a.ls:2: 'end other' without a matching block\n", ""},
      {"case 1 of\n  put 2\nend case\n", "", "a.ls:2: expected a case label\n", ""},
      {"case 1 of\n  1: put 2\n", "", "a.ls:1: 'case' without 'end case'\n", ""},
      {"x = [#a: 1, 2]\n", "", "a.ls:1: expected ':' after a property\n", ""},
      {"x = [1, #a: 2]\n", "", "a.ls:1: a property in a linear list\n", ""},
      {"x = [#a: 1]\nput getProp(x, #b)\n", "", "a.ls:2: getProp: no property #b\n", ""},
      {"x = [1]\nadd x, x\n", "", "a.ls:2: a list cannot hold itself\n", ""},
      {"x = [1]\nrepeat with v in 3\nend repeat\n", "", "a.ls:2: repeat with ... in needs a list\n", ""},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("a.ls"), c.a);
    testkit::writeFile(dir.file("b.ls"), c.b);
    programRun run = runProgram(dir, "run a.ls b.ls");
    EXPECT_EQ(run.status, 2) << c.a << c.b;
    EXPECT_EQ(run.err, c.err) << c.a << c.b;
    EXPECT_EQ(run.out, c.out) << c.a << c.b;
  }
}

TEST(PlayerProgram, RecursionThroughDeepExpressionsEndsInAnError) {
  // Each call nests 60 additions: 100 calls would pass any stack's bound.
  std::string sum;
  for (int i = 0; i < 60; ++i) sum += "1 + (";
  // The text becomes sixty times "1 + (", then the call, then sixty closing brackets, so f(n) is
  // 60 + f(n - 1) and f(0) is 0.
  sum += "f(n - 1)" + std::string(60, ')');
  testkit::TempDir dir;
  testkit::writeFile(dir.file("deep.ls"), "put f(99)\non f n\n  if n <= 0 then return 0\n  return " + sum + "\nend\n");
  programRun run = runProgram(dir, "run deep.ls");
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.err, "deep.ls:4: statements and expressions nested too deeply\n");
  // Ten calls of it are fine.
  testkit::writeFile(dir.file("ten.ls"), "put f(10)\non f n\n  if n <= 0 then return 0\n  return " + sum + "\nend\n");
  run = runProgram(dir, "run ten.ls");
  EXPECT_EQ(run.status, 0) << run.err;
  // Ten levels add 60 each, and f(0) adds nothing.
  EXPECT_EQ(run.out, "600\n");
}

TEST(PlayerProgram, ShellKeepsHandlersBetweenStatements) {
  testkit::TempDir dir;
  // The last argument is what the shell reads as input. The handler takes three lines, so the
  // shell has to gather them up to "end" before it can define it, and the definition must outlive
  // that statement for both calls: 21 * 2 is 42, and 1 doubled twice is 4.
  programRun run = runProgram(dir, "shell", "on twice n\n  return n * 2\nend\nput twice(21)\nput twice(twice(1))\n");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "42\n4\n");
}

TEST(PlayerProgram, RawWritesCarriageReturns) {
  testkit::TempDir dir;
  testkit::writeFile(dir.file("lines.ls"), "put \"a\" & RETURN & \"b\"\n");
  EXPECT_EQ(runProgram(dir, "run lines.ls").out, "a\nb\n");
  // The RETURN inside the text stays a carriage return with --raw and becomes a newline without
  // it. The line end that put adds is a newline in both modes.
  EXPECT_EQ(runProgram(dir, "--raw run lines.ls").out, "a\rb\n");
}

TEST(PlayerProgram, OneCallAndHelp) {
  testkit::TempDir dir;
  programRun call = runProgram(dir, "call 49 'hello there'");
  EXPECT_EQ(call.status, 0) << call.err;
  EXPECT_EQ(call.out, "HELLO THERE\n");
  // Command 100 repeats its text with a carriage return between the copies, so "x" and 2 give two
  // lines here and "x\rx" with --raw.
  EXPECT_EQ(runProgram(dir, "call 100 x 2").out, "x\nx\n");
  EXPECT_EQ(runProgram(dir, "--raw call 100 x 2").out, "x\rx\n");
  // A negative code is the code, not an option; after it, texts that look
  // like options are arguments.
  EXPECT_EQ(runProgram(dir, "call -0").out, runProgram(dir, "call 0").out);
  EXPECT_EQ(runProgram(dir, "call -1").out, "Norvalis database Xtra for Director\n");
  EXPECT_EQ(runProgram(dir, "call 100 --raw 2").out, "--raw\n--raw\n");
  // The option is accepted before and after a command name, and help counts as success with the
  // usage text on standard output.
  for (const char* help : {"--help", "run --help", "shell --help", "call --help"}) {
    programRun run = runProgram(dir, help);
    EXPECT_EQ(run.status, 0) << help;
    EXPECT_NE(run.out.find("usage: norvalis"), std::string::npos) << help;
  }
  // An unknown command or a missing script name gives 1, kept apart from the 2 of a script that
  // ran or parsed badly.
  EXPECT_EQ(runProgram(dir, "frobnicate").status, 1);
  EXPECT_EQ(runProgram(dir, "run").status, 1);
  // A script that cannot be read, a directory included, is a usage error.
  for (const char* script : {"run nosuch.ls", "run ."}) {
    programRun run = runProgram(dir, script);
    EXPECT_EQ(run.status, 1) << script;
    EXPECT_NE(run.err.find("cannot read"), std::string::npos) << script;
  }
  // A library that cannot be loaded is a usage error as well, even though the call itself is well
  // formed.
  EXPECT_EQ(runProgram(dir, "--xtra /nonexistent/lib.so call 0").status, 1);
}

TEST(PlayerProgram, ShellRunsStatementsAndBlocks) {
  testkit::TempDir dir;
  programRun run = runProgram(dir, "shell",
                              "x = 2\nrepeat with i = 1 to x\n  put i * 10\nend repeat\nput oops(\nput Norvalis(49, \"ok\")\n");
  EXPECT_EQ(run.out, "10\n20\nOK\n");
  EXPECT_EQ(run.err, "<shell>:5: unknown function 'oops'\n");
  EXPECT_EQ(run.status, 2);
}

// Reads lines from a running program until one contains want (true) or
// its output ends (false); everything read is kept in seen.
bool readUntil(FILE* from, const std::string& want, std::string& seen) {
  char buffer[512];
  // fgets blocks until a line or the end of output arrives, so a program that prints nothing keeps
  // the test here until its alarm fires. Only the piece just read is searched, so want has to lie
  // within one line.
  while (std::fgets(buffer, sizeof buffer, from) != nullptr) {
    seen += buffer;
    if (std::string(buffer).find(want) != std::string::npos) return true;
  }
  return false;
}

// Two programs compete for one table. The order is fixed by reading their output: the holder must
// report its lock before the waiter starts, and the release table may appear only after the waiter
// has announced its wait.
TEST(PlayerProgram, LockWaitIsAnnouncedOnceOnATerminal) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
  testkit::TempDir dir;
  // The table has to exist before either script opens it, and its file is later copied to make the
  // release table.
  ASSERT_EQ(runProgram(dir, "call 33 people 1 NAME,C,10 F").out, "1\n");
  // The holder locks the table and keeps it until a second table appears.
  testkit::writeFile(dir.file("holder.ls"),
                     "put \"open\" && Norvalis(3, \"people\")\nput \"lock\" && Norvalis(72)\n"
                     "repeat while Norvalis(43, \"release\") <> \"0\"\nend repeat\nput \"done\"\n");
  testkit::writeFile(dir.file("waiter.ls"), "put \"open\" && Norvalis(3, \"people\")\nput \"lock\" && Norvalis(72)\n");
  std::string program = NORVALIS_PROGRAM;
  // However the test ends, the holder is let go, and a wait that never
  // shows its notice fails the test instead of hanging it.
  struct releaseAtExit {
    const testkit::TempDir& dir;
    // Declared after dir, this object is destroyed before it, so the release file is written while
    // the directory still exists. Without that file the holder would go on looping after a failed
    // assertion.
    ~releaseAtExit() {
      // Cancels the pending alarm, which would otherwise end the process in the middle of a later
      // test.
      alarm(0);
      // The copy throws when its target exists, and an exception leaving a destructor ends the
      // process, so the normal path, which has already made the file, must skip it.
      if (!testkit::fileExists(dir.file("release.dbf")))
        std::filesystem::copy_file(dir.file("people.dbf"), dir.file("release.dbf"));
    }
  } release{dir};
  alarm(300);
  FILE* holder = popen(("cd '" + dir.path() + "' && '" + program + "' run holder.ls").c_str(), "r");
  ASSERT_NE(holder, nullptr);
  std::string held;
  // popen returns as soon as the shell has started, not when the table is locked. Starting the
  // waiter earlier could let it take the lock first and never wait.
  ASSERT_TRUE(readUntil(holder, "lock 0", held)) << held;
  // The waiter runs on a terminal of its own, so it announces the wait.
  FILE* waiter = popen(("cd '" + dir.path() + "' && script -qec \"'" + program + "' run waiter.ls\" /dev/null").c_str(), "r");
  ASSERT_NE(waiter, nullptr);
  std::string waited;
  ASSERT_TRUE(readUntil(waiter, "waiting for a lock", waited)) << waited;
  std::filesystem::copy_file(dir.file("people.dbf"), dir.file("release.dbf"));
  // This text does not occur in the output, so the call reads to the end. Draining the pipe before
  // pclose keeps the program from writing to a closed pipe.
  readUntil(waiter, "never printed", waited);
  EXPECT_EQ(pclose(waiter), 0);
  readUntil(holder, "never printed", held);
  EXPECT_EQ(pclose(holder), 0);
  EXPECT_NE(waited.find("lock 0"), std::string::npos) << waited;
  size_t first = waited.find("waiting for a lock");
  // The first position is known to exist from the assertion above. Searching from one character
  // past it finds a repeated notice, if there is one.
  EXPECT_EQ(waited.find("waiting for a lock", first + 1), std::string::npos) << waited;
  // Shows that the holder left its loop through the release table and ran to its last line.
  EXPECT_NE(held.find("done"), std::string::npos) << held;
}

// ---- The interpreter in process -----------------------------------------

// Codes of commands that touch no files: version, text utilities, globals.
bool harmless(const std::vector<lingoValue>& args) {
  // The code must be an integer value: the text "49" is turned away even though 49 is on the list.
  if (args.empty() || args[0].type != lingoType::integer) return false;
  int32_t code = args[0].integer;
  // An allow list, so a command added later stays blocked until its code is entered here.
  return code == 0 || code == 42 || (code >= 38 && code <= 41) || (code >= 48 && code <= 50) ||
         (code >= 98 && code <= 100) || code == 201 || code == 202;
}

// Both callbacks capture this, so a sandbox has to stay where it was built: a copy's session would
// go on writing to the first object's out.
struct sandbox {
  player4session session;
  std::string out;
  int ran = 0;  // scripts that parsed and ran
  explicit sandbox(int64_t maxSteps) {
    player4sessionInit(session, [this](const std::string& text) {
      // Keeps a script that prints in a loop from filling memory. The size is tested before the
      // text is added, so out can end up past the limit by one piece.
      if (out.size() < 100000) out += text;
    });
    session.xtraPath = NORVALIS_XTRA_PATH;
    // Random scripts contain loops such as "repeat while 1", which end only because the steps run
    // out.
    session.runtime.maxSteps = maxSteps;
    session.runtime.callXtra = [this](const std::vector<lingoValue>& args, lingoValue& result, std::string& error) {
      if (!harmless(args)) {
        // A blocked call counts as a successful one with the text "-7" as its result, so the
        // script carries on instead of stopping with a run-time error.
        result = lingo4string("-7");
        return true;
      }
      return player4sessionCall(session, args, result, error);
    };
  }
  // Parses and runs text; the line of any error must lie inside the text.
  void run(const std::string& text) {
    int lines = 1;
    // Both line-end characters count, so "\r\n" adds two and the upper bound can be higher than
    // the true number of lines, but not lower.
    for (char c : text) lines += c == '\n' || c == '\r';
    auto program = std::make_unique<lingoProgram>();
    lingoParseError parseError;
    if (!lingo4parse(text, *program, parseError)) {
      EXPECT_GE(parseError.line, 1) << text;
      EXPECT_LE(parseError.line, lines) << text;
      EXPECT_FALSE(parseError.message.empty());
      return;
    }
    // Linked as a movie of one script, so that its handlers run too.
    lingoMovie movie;
    std::vector<std::unique_ptr<lingoProgram>> scripts;
    scripts.push_back(std::move(program));
    if (!lingo4link(movie, std::move(scripts), parseError)) {
      EXPECT_GE(parseError.line, 1) << text;
      EXPECT_LE(parseError.line, lines) << text;
      return;
    }
    lingoRunError runError;
    // Counted before the run, so scripts that end in a run-time error are included.
    ++ran;
    if (!lingo4runMovie(movie, session.runtime, runError)) {
      EXPECT_GE(runError.line, 1) << text;
      EXPECT_LE(runError.line, lines) << text;
    }
  }
};

TEST(PlayerInterpreter, DeepNestingIsAnErrorNotACrash) {
  sandbox box(100000);
  // Fifty thousand open brackets would take the parser just as deep if it had no bound of its own.
  std::string deep = "put " + std::string(50000, '(') + "1" + std::string(50000, ')') + "\n";
  lingoProgram program;
  lingoParseError error;
  EXPECT_FALSE(lingo4parse(deep, program, error));
  EXPECT_EQ(error.message, "expression nested too deeply");
  std::string blocks;
  for (int i = 0; i < 5000; ++i) blocks += "if 1 then\n";
  // Only the refusal is checked, since these 5000 blocks are also left open and that alone is an
  // error.
  EXPECT_FALSE(lingo4parse(blocks, program, error));
  ASSERT_TRUE(lingo4parse("x = 1\nrepeat with i = 1 to 100000\n  x = [x]\nend repeat\n", program, error));
  lingoRunError listError;
  EXPECT_FALSE(lingo4run(program, box.session.runtime, listError));
  EXPECT_EQ(listError.message, "lists nested too deeply");
  EXPECT_EQ(listError.line, 3);
  // The text in x evaluates x again, so value() calls itself without end unless its depth is
  // bounded.
  ASSERT_TRUE(lingo4parse("x = \"value(x)\"\nput value(x)\n", program, error));
  lingoRunError runError;
  EXPECT_FALSE(lingo4run(program, box.session.runtime, runError));
  EXPECT_EQ(runError.message, "value() nested too deeply");
  EXPECT_EQ(runError.line, 2);
}

TEST(PlayerInterpreter, ListsChainedByAddingAreWrittenAndReleasedSafely) {
  // A chain of 200000 lists built by adding each to the one before: its
  // text stops at the nesting bound, closing it into a ring is refused, and
  // releasing it takes no deep recursion (the sanitizers watch the stack
  // and the leaks).
  sandbox box(10000000);
  lingoProgram program;
  lingoParseError error;
  // add puts the list itself into cur, not a copy, so moving cur to nxt extends the chain that
  // hangs from top: [[1]], then [[1, [2]]], and so on.
  ASSERT_TRUE(lingo4parse("top = []\ncur = top\nrepeat with i = 1 to 200000\n  nxt = [i]\n  add cur, nxt\n"
                          "  cur = nxt\nend repeat\nput length(string(top))\nadd cur, top\n",
                          program, error));
  lingoRunError runError;
  EXPECT_FALSE(lingo4run(program, box.session.runtime, runError));
  // A list added directly to itself gives "a list cannot hold itself"; through a chain this long
  // the nesting message is expected instead.
  EXPECT_EQ(runError.message, "lists nested too deeply");
  EXPECT_EQ(runError.line, 9);
  // Written in full, the chain would take over a million characters, so this length shows that the
  // text was cut short.
  EXPECT_EQ(box.out, "592\n");
  // Empties the globals inside the test, so a chain they still hold is released here.
  box.session.host.globals.clear();
}

// A random expression of the language, nested up to depth.
std::string randomExpr(std::mt19937& random, int depth) {
  static const char* leaves[] = {"1", "0", "-3", "2.5", "\"abc\"", "\"12\"", "EMPTY", "VOID", "RETURN", "x", "y",
                                 "i", "[1, \"a\"]", "#sym", "the milliseconds", "2147483647"};
  static const char* ops[] = {" + ", " - ", " * ", " / ", " mod ", " & ", " && ", " = ", " < ", " <> ",
                              " and ", " or ", " contains "};
  // Each entry leaves exactly one bracket open, which the single ")" added in case 1 closes.
  static const char* unaries[] = {"string(", "integer(", "float(", "value(", "length(", "count(", "charToNum(",
                                  "numToChar(", "not (", "-(", "(", "Norvalis(49, ", "Norvalis(201, "};
  // Ends the recursion: the calls below pass depth - 1 or 0.
  if (depth <= 0) return leaves[random() % (sizeof leaves / sizeof leaves[0])];
  switch (random() % 5) {
    case 0: return randomExpr(random, depth - 1) + ops[random() % (sizeof ops / sizeof ops[0])] + randomExpr(random, depth - 1);
    case 1: return std::string(unaries[random() % (sizeof unaries / sizeof unaries[0])]) + randomExpr(random, depth - 1) + ")";
    case 2: {
      static const char* chunks[] = {"char ", "word ", "item ", "line "};
      return std::string(chunks[random() % 4]) + randomExpr(random, 0) + " of " + randomExpr(random, depth - 1);
    }
    case 3: return "chars(" + randomExpr(random, depth - 1) + ", " + randomExpr(random, 0) + ", " + randomExpr(random, 0) + ")";
    default: return "getAt([" + randomExpr(random, depth - 1) + "], " + randomExpr(random, 0) + ")";
  }
}

// A random script of statements and blocks built from random expressions.
std::string randomScript(std::mt19937& random) {
  std::string text;
  int count = 1 + static_cast<int>(random() % 12);
  for (int i = 0; i < count; ++i) {
    // The depth is 0 to 3, so some statements get a bare leaf and others a nested expression.
    std::string e = randomExpr(random, static_cast<int>(random() % 4));
    switch (random() % 6) {
      case 0: text += "put " + e + "\n"; break;
      case 1: text += "x = " + e + "\n"; break;
      case 2: text += "if " + e + " then put " + randomExpr(random, 1) + " else y = " + e + "\n"; break;
      // The start is a leaf, so -3 gives seven passes, while a text or a list may end the script
      // with an error; that too is an accepted outcome.
      case 3: text += "repeat with i = " + randomExpr(random, 0) + " to 3\n  put " + e + " after y\nend repeat\n"; break;
      // Nothing here sets i first, so its value comes from what ran before. If it never passes 5,
      // the condition or the step budget ends the loop.
      case 4: text += "repeat while " + e + "\n  if i > 5 then exit repeat\n  i = i + 1\nend repeat\n"; break;
      default: text += "put " + e + " into y\n"; break;
    }
  }
  return text;
}

// The rounds take turns between three sources: scripts from the grammar, which tend to run; loose
// pieces in random order, which tend to test the parser; and golden scripts with one to three
// small edits.
TEST(PlayerInterpreter, RandomAndMutatedScriptsNeverCrash) {
  // Openers and closers are separate entries, so unbalanced blocks are common. The newline is
  // listed three times to break the pieces into more lines.
  static const char* pieces[] = {
      "put ", "x", " = ", "1", "2.5", "\"s\"", " & ", " && ", " + ", " - ", " * ", " / ", " mod ", "(", ")",
      "[", "]", ", ", "if ", " then ", "else", "end if", "repeat with i = ", " to ", " down to ", "repeat while ",
      "end repeat", "exit repeat", "next repeat", "\n", "\n", "\n", "Norvalis(", "49", "38", "100", "201",
      "char ", "word ", "item ", "line ", " of ", "the number of words in ", "the milliseconds", "value(",
      "string(", "integer(", "float(", "length(", "chars(", "count(", "getAt(", "not ", " and ", " or ",
      " = ", " <> ", " < ", " >= ", "RETURN", "EMPTY", "VOID", "TRUE", "-", "--", "set ", "global ", "#s",
      " into ", " after ", "numToChar(", "charToNum(", "0", "-2147483648", "2147483647", "on f x\n",
      "on startMovie\n", "end\n", "return ", "f(", "f ", "case ", " of\n", ": ", "otherwise\n", "end case\n",
      "[#a: 1]", "[:]", "add(x, ", "getProp(", "setaProp(x, #b, ", "repeat with v in ", "the itemDelimiter",
      "offset(", "voidP(", "exit\n"};
  std::vector<std::string> seeds;
  for (const auto& entry : std::filesystem::directory_iterator(dataDir()))
    if (entry.path().extension() == ".ls") seeds.push_back(testkit::readFile(entry.path().string()));
  ASSERT_FALSE(seeds.empty());
  // The fixed seed gives the same sequence of random numbers on every run.
  std::mt19937 random(20261222);
  sandbox box(20000);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    if (round % 3 == 0) {
      text = randomScript(random);
    } else if (round % 3 == 1) {
      int count = 1 + static_cast<int>(random() % 60);
      for (int i = 0; i < count; ++i) text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    } else {
      text = seeds[random() % seeds.size()];
      int edits = 1 + static_cast<int>(random() % 3);
      // The text is checked before each edit because an erase can empty it, and the position is
      // taken modulo its size.
      for (int i = 0; i < edits && !text.empty(); ++i) {
        size_t at = random() % text.size();
        switch (random() % 4) {
          // The new character can be any byte, zero and line ends included.
          case 0: text[at] = static_cast<char>(random() % 256); break;
          // Removes 1 to 12 characters; erase stops at the end of the text when fewer are left.
          case 1: text.erase(at, 1 + random() % 12); break;
          case 2: text.insert(at, pieces[random() % (sizeof pieces / sizeof pieces[0])]); break;
          default: text.insert(at, text.substr(random() % text.size(), random() % 40)); break;
        }
      }
    }
    box.run(text);
  }
  EXPECT_GT(box.ran, 1000);  // the mutations still reach the interpreter
  // The count rises when a value or interface is released more often than it was held, so zero
  // means no script drove the library into such a release.
  EXPECT_EQ(box.session.host.badReleases, 0);
}

}  // namespace

// The data tools of the norvalis program as real processes: info, dump,
// check, pack and import on small tables of our own, of the other xBase
// program (fixtures and tables it makes while the test runs) and damaged
// ones; the CSV and JSON read back by Python's own csv and json modules.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>

#include "kit/testkit.h"
#include "program4testing.h"

namespace {

// Runs the Python program script in dir (Debian's own Python 3 and its
// standard library): its output, and whether it ended with status 0.
bool runPython(const testkit::TempDir& dir, const std::string& script, std::string& output) {
  // Both file names are fixed, so a second call in the same directory replaces the script and the
  // output of the first. A test that runs two scripts has to look at the first result before it
  // starts the second.
  testkit::writeFile(dir.file("check.py"), script);
  // The script runs inside dir so that it can open the dumps by their bare names. Its standard
  // error goes into the same file as its output, so a traceback or the text of a SystemExit ends
  // up in output and is shown when the expectation fails.
  std::string command = "cd '" + dir.path() + "' && " + testkit::peerPython + " check.py >python.txt 2>&1";
  const int raw = std::system(command.c_str());
  output = testkit::readFile(dir.file("python.txt"));
  // std::system answers a wait status, not an exit code, so it has to be taken apart. WEXITSTATUS
  // means something only after WIFEXITED; a shell ended by a signal counts as a failure here.
  return WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
}

// Runs the program with arguments and keeps its standard output in the
// file name of dir; its exit status (standard error must stay empty).
int runInto(const testkit::TempDir& dir, const std::string& arguments, const std::string& name) {
  // The output is stored before standard error is judged, so the file is there for a following
  // Python script even when the expectation fails. EXPECT is used because googletest's ASSERT
  // macros return without a value and cannot stand in a function that answers an int.
  programRun run = runProgram(dir, arguments);
  testkit::writeFile(dir.file(name), run.out);
  EXPECT_EQ(run.err, "") << arguments;
  return run.status;
}

// A table of our own made through the extension: five fields of the common
// types, a comma, quotes, line breaks and code-page-1252 letters in the
// texts, a blank date, logical and number, and record 2 marked deleted.
void makePeople(const testkit::TempDir& dir) {
  // Each put line of the script prints the answer of one call, so the script doubles as its own
  // check. Records are written in the order 1, 2, 3 and each memo right after its record, which
  // puts the three memos at blocks 1, 2 and 3; the check test's byte offsets depend on that order.
  // Record 3 gets just a name and a memo, so its number, date and logical stay blank.
  testkit::writeFile(dir.file("make.ls"),
                     "put Norvalis(33, \"people\", 5, \"NAME,C,20,QTY,N,8,2,SEEN,D,OK,L,NOTES,M\", \"F\")\n"
                     "put Norvalis(5, 1)\n"
                     "put Norvalis(30, \"T\", 1, \"NAME,Ada, \" & QUOTE & \"the\" & QUOTE & \" first\" & RETURN & "
                     "\"QTY,12.5\" & RETURN & \"SEEN,19151210\" & RETURN & \"OK,T\")\n"
                     "put Norvalis(25, \"NOTES\", \"line one\" & RETURN & numToChar(10) & \"line two, \" & numToChar(233))\n"
                     "put Norvalis(30, \"T\", 2, \"NAME,Bob\" & RETURN & \"QTY,-3\" & RETURN & \"OK,F\")\n"
                     "put Norvalis(25, \"NOTES\", \"gone\")\n"
                     "put Norvalis(30, \"T\", 3, \"NAME,\" & numToChar(201) & \"mile\")\n"
                     "put Norvalis(25, \"NOTES\", \"x\")\n"
                     "put Norvalis(15, 2, 2)\n"
                     "put Norvalis(2)\n");
  programRun run = runProgram(dir, "run make.ls");
  ASSERT_EQ(run.status, 0) << run.err;
  // Ten put lines give ten answers: 1 from the first call, then 0 from each of the other nine. A
  // call added to the script needs its line here too.
  ASSERT_EQ(run.out, "1\n0\n0\n0\n0\n0\n0\n0\n0\n0\n");
}

// The records of people as Python values (the deleted one last, with its
// mark, for --deleted).
const char pythonPeople[] =
    "people = [\n"
    "  {'NAME': 'Ada, \"the\" first', 'QTY': 12.5, 'SEEN': '1915-12-10', 'OK': True,\n"
    "   'NOTES': 'line one\\r\\nline two, \\u00e9'},\n"
    "  {'NAME': '\\u00c9mile', 'QTY': None, 'SEEN': None, 'OK': None, 'NOTES': 'x'},\n"
    "]\n"
    "deleted = {'NAME': 'Bob', 'QTY': -3.0, 'SEEN': None, 'OK': False, 'NOTES': 'gone'}\n"
    "def same(got, want):\n"
    "    if got != want:\n"
    "        raise SystemExit('got %r, want %r' % (got, want))\n";

// The default dump is CSV without deleted records, so a header and two rows are expected from
// three records. The file is read as cp1252 because the CSV carries the table's own letter bytes,
// unlike the JSON dump, which is UTF-8. Opening it with newline='' keeps the line break inside the
// quoted NOTES text as it was written.
TEST(DataTools, DumpCsvReadsBackInPythonsCsvModule) {
  testkit::TempDir dir;
  makePeople(dir);
  // No progress bar when standard error is no terminal: runInto expects
  // standard error empty.
  ASSERT_EQ(runInto(dir, "dump people", "out.csv"), 0);
  // CSV has no types, so the script converts each text by the type of the value wanted: an empty
  // text becomes None, true and false become logicals, and numbers go through float. A text that
  // does not convert to a logical is handed on unchanged, so it shows up in the comparison's
  // message.
  std::string output;
  EXPECT_TRUE(runPython(dir, std::string(pythonPeople) + R"(
import csv
with open('out.csv', newline='', encoding='cp1252') as f:
    rows = list(csv.reader(f))
same(rows[0], ['NAME', 'QTY', 'SEEN', 'OK', 'NOTES'])
same(len(rows), 3)
def value(text, want):
    if want is None: return None if text == '' else text
    if isinstance(want, bool): return {'true': True, 'false': False}.get(text, text)
    if isinstance(want, float): return float(text)
    return text
for row, want in zip(rows[1:], people):
    got = {name: value(text, want[name]) for name, text in zip(rows[0], row)}
    same(got, want)
)",
                        output))
      << output;
  // With the deleted record and the mark, chosen fields in their order.
  ASSERT_EQ(runInto(dir, "dump people --csv --deleted --fields OK,name", "deleted.csv"), 0);
  // The whole output is compared byte by byte: the mark comes first, then the fields in the order
  // asked for, with the lower-case name found as NAME. Lines end in CR LF, quotes within a text
  // are doubled, Bob stands bare because nothing in it needs quoting, and the blank logical of
  // record 3 is an empty field between two commas.
  EXPECT_EQ(testkit::readFile(dir.file("deleted.csv")),
            "_DELETED,OK,NAME\r\nfalse,true,\"Ada, \"\"the\"\" first\"\r\ntrue,false,Bob\r\nfalse,,\xC9mile\r\n");
}

// The dump holds one JSON object per line and ends with a newline, so splitting at newlines must
// leave an empty last piece. Records come in record order, the deleted Bob between the two live
// ones. Python compares dicts without regard to key order, which is why the order of the keys is
// checked separately.
TEST(DataTools, DumpJsonReadsBackInPythonsJsonModule) {
  testkit::TempDir dir;
  makePeople(dir);
  ASSERT_EQ(runInto(dir, "dump people --json --deleted", "out.json"), 0);
  std::string output;
  EXPECT_TRUE(runPython(dir, std::string(pythonPeople) + R"(
import json
with open('out.json', encoding='utf-8') as f:
    lines = f.read().split('\n')
same(lines[-1], '')
got = [json.loads(line) for line in lines[:-1]]
want = [dict(people[0], _DELETED=False), dict(deleted, _DELETED=True), dict(people[1], _DELETED=False)]
same(got, want)
same(list(got[0].keys()), ['_DELETED', 'NAME', 'QTY', 'SEEN', 'OK', 'NOTES'])
)",
                        output))
      << output;
  // A filter over the fields; a number keeps its decimals.
  programRun run = runProgram(dir, "dump people --json --where 'QTY > 10 .AND. OK' --fields NAME,QTY");
  // Of the live records just the first passes the filter, with QTY 12.5 above 10 and OK true; the
  // blank values of record 3 do not.
  EXPECT_EQ(run.status, 0) << run.err;
  // The text is compared directly because Python would read 12.50 and 12.5 as the same float; the
  // two decimals come from the field's N(8,2).
  EXPECT_EQ(run.out, "{\"NAME\":\"Ada, \\\"the\\\" first\",\"QTY\":12.50}\n");
}

// Copies the fixture tables of the other program into dir.
void copyPeerTags(const testkit::TempDir& dir) {
  // The three files land side by side in dir without their tools/ prefix, so the program finds the
  // index and the memo file next to the table. Tests may damage these copies freely, as each test
  // copies them anew.
  for (const char* name : {"tools/peertags.dbf", "tools/peertags.cdx", "tools/peertags.fpt"})
    testkit::copyTestData(name, dir.path());
}

// The other program's table of 5000 records whose tags are three levels deep.
void copyPeerDeep(const testkit::TempDir& dir) {
  // There is no memo file to copy: the table has a character and a number field, no memo field.
  for (const char* name : {"index/peerdeep.dbf", "index/peerdeep.cdx"}) testkit::copyTestData(name, dir.path());
}

// Following a tag changes both the order and the choice of records. With --deleted all 300 records
// must come out, and since the mark is the first column the date is r[1]. ISO dates sort as text
// in the order of time, so comparing with sorted() is enough. The tag's name is accepted in lower
// case.
TEST(DataTools, DumpFollowsATagOfTheProductionIndex) {
  testkit::TempDir dir;
  copyPeerTags(dir);
  ASSERT_EQ(runInto(dir, "dump peertags --tag seen --fields SEEN --deleted", "seen.csv"), 0);
  std::string output;
  EXPECT_TRUE(runPython(dir, R"(
import csv
rows = list(csv.reader(open('seen.csv', newline='')))[1:]
assert len(rows) == 300, len(rows)
dates = [r[1] for r in rows]
assert dates == sorted(dates), dates[:5]
)",
                        output))
      << output;
  // BIG is filtered by QTY > 40. By the fixture's formula 119 of the 300 records pass, but record
  // 7 (QTY 72.75) is marked deleted and this dump has no --deleted, which leaves 118. Without the
  // mark column QTY is r[0].
  ASSERT_EQ(runInto(dir, "dump peertags --tag BIG --fields QTY", "big.csv"), 0);
  EXPECT_TRUE(runPython(dir, R"(
import csv
rows = list(csv.reader(open('big.csv', newline='')))[1:]
assert len(rows) == 118 and all(float(r[0]) > 40 for r in rows), len(rows)
)",
                        output))
      << output;
  // An unknown tag must end the run with status 1, not fall back to record order.
  EXPECT_EQ(runProgram(dir, "dump peertags --tag NOSUCH").status, 1);
}

// Two directions are covered: a table kept as a fixture, computed record by record from a formula,
// and a table the other program writes during the test with field types the fixture lacks.
TEST(DataTools, DumpOfTheOtherProgramsTablesAgreesWithItsOwnReading) {
  testkit::TempDir dir;
  copyPeerTags(dir);
  ASSERT_EQ(runInto(dir, "dump peertags --json --deleted", "ours.json"), 0);
  // What the fixture's description says record i holds.
  std::string output;
  // The script recomputes each record from its number. For record 25: 25 * 53 = 1325, modulo 400
  // is 125, a quarter of that is 31.25, less 20 gives QTY 11.25; the name is names[3] with 0
  // added, Ortiz0; ACTIVE is true as 25 % 4 is 1; the memo is the remark followed by 25 stars.
  // Records without a memo give an empty text, not null.
  EXPECT_TRUE(runPython(dir, R"(
import json, datetime
names = ['Keller', 'keller', 'Novak', 'Ortiz', 'Quinn', 'Adler', 'Hayes', 'Novak', 'Imai', 'Vance', 'Lund']
rows = [json.loads(line) for line in open('ours.json', encoding='utf-8')]
assert len(rows) == 300, len(rows)
for i, row in enumerate(rows, 1):
    want = {'_DELETED': i == 7, 'NAME': names[i % 11] + str(i % 5), 'QTY': ((i * 53) % 400) / 4 - 20,
            'SEEN': (datetime.date(1995, 3, 1) + datetime.timedelta(days=i * 41)).isoformat(),
            'ACTIVE': i % 4 == 1, 'NOTES': 'remark %3d' % i + '*' * i if i % 25 == 0 else ''}
    if row != want:
        raise SystemExit('record %d: got %r, want %r' % (i, row, want))
)",
                        output))
      << output;
  // The skip stands after the fixture part on purpose of order: GTEST_SKIP returns from the test
  // body, so everything above it still runs where the other program cannot.
  if (testkit::hbpeerPath().empty()) GTEST_SKIP() << "the other program cannot run here";
  // A table the other program makes now, of format 30: integer, double,
  // date-time and a nullable number, one record left null.
  std::string out, err;
  ASSERT_EQ(testkit::runHbpeer({"create", dir.file("v"), "ID,I,4,0;PRICE,B,8,2;WHEN,T,8,0;QTY,N:N,6,1;NAME,C,8,0", "vfp"},
                               out, &err), 0) << err;
  // The other program puts the running number in place of {i}, so the two records get ID 1 and 2
  // and the names x1 and x2. The digits of WHEN are year to millisecond without separators and
  // must come back as 2026-12-23T10:11:12.345.
  ASSERT_EQ(testkit::runHbpeer({"append", dir.file("v"), "2", "ID={i}", "PRICE=-2.25", "WHEN=20261223101112345",
                                "QTY=1.5", "NAME=x{i}"}, out, &err), 0) << err;
  // The third record sets just ID and NAME. The fields left out then differ by type: PRICE reads
  // as 0, while the date-time and the nullable QTY read as null in JSON and as an empty field in
  // CSV. The name has a quote and a comma to exercise the quoting in both forms.
  ASSERT_EQ(testkit::runHbpeer({"append", dir.file("v"), "1", "ID=9", "NAME=\"q\",r"}, out, &err), 0) << err;
  ASSERT_EQ(runInto(dir, "dump v --json", "v.json"), 0);
  ASSERT_EQ(runInto(dir, "dump v --csv", "v.csv"), 0);
  EXPECT_TRUE(runPython(dir, R"(
import csv, json
rows = [json.loads(line) for line in open('v.json', encoding='utf-8')]
want = [{'ID': 1, 'PRICE': -2.25, 'WHEN': '2026-12-23T10:11:12.345', 'QTY': 1.5, 'NAME': 'x1'},
        {'ID': 2, 'PRICE': -2.25, 'WHEN': '2026-12-23T10:11:12.345', 'QTY': 1.5, 'NAME': 'x2'},
        {'ID': 9, 'PRICE': 0, 'WHEN': None, 'QTY': None, 'NAME': '"q",r'}]
assert rows == want, rows
table = list(csv.reader(open('v.csv', newline='')))
assert table == [['ID', 'PRICE', 'WHEN', 'QTY', 'NAME'], ['1', '-2.25', '2026-12-23T10:11:12.345', '1.5', 'x1'],
                 ['2', '-2.25', '2026-12-23T10:11:12.345', '1.5', 'x2'], ['9', '0', '', '', '"q",r']], table
)",
                        output))
      << output;
}

TEST(DataTools, InfoDescribesHeaderFieldsAndMemoFile) {
  testkit::TempDir dir;
  makePeople(dir);
  programRun run = runProgram(dir, "info people.dbf");
  ASSERT_EQ(run.status, 0) << run.err;
  // The lengths follow from the fields: a record is 1 byte of deletion mark plus 20 + 8 + 8 + 1 +
  // 10, which is 48; the header is 32 bytes, five descriptors of 32 and an end mark, which is 193.
  // Blocks 1 to 3 hold the memos, so 4 is the next free one. Lines are searched for one by one, so
  // further lines in the output do no harm.
  for (const char* line : {"format: classic (version byte 0xF5)\n", "records: 3\n", "record length: 48\n",
                           "header length: 193\n", "code page: 0\n",
                           "flags: 0x00 (production index: no, memo file: yes)\n", "fields: 5\n",
                           "  NAME        C         20         0  no        no\n",
                           "  QTY         N          8         2  no        no\n",
                           "  NOTES       M         10         0  no        no\n", "  block size: 512\n",
                           "  next free block: 4\n"})
    EXPECT_NE(run.out.find(line), std::string::npos) << line << run.out;
  copyPeerTags(dir);
  run = runProgram(dir, "info peertags");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("records: 300\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("production index: yes"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  ACTIVE      L          1         0  no        no\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("tags: 8\n"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("  BIG         key: NAME  for: QTY > 40  unique: no  descending: no\n"), std::string::npos)
      << run.out;
  // A tag without a filter still prints its for: label with nothing after it, hence the run of
  // spaces. The key is expected with the blanks inside the brackets, as info prints it for this
  // fixture.
  EXPECT_NE(run.out.find("  UNAME       key: UPPER( NAME )  for:   unique: no  descending: yes\n"), std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("  UNIQ        key: NAME  for:   unique: unique  descending: no\n"), std::string::npos)
      << run.out;
}

// ---- check ------------------------------------------------------------------

// Overwrites bytes of a file at offset.
void patch(const std::string& path, long offset, const std::string& bytes) {
  // The mode r+b changes bytes in place: a mode starting with w would empty the file first, and
  // without b some systems translate line ends. A file that does not exist is refused, which shows
  // a mistyped name at once.
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fseek(f, offset, SEEK_SET), 0);
  // The length comes from the string, so bytes that contain zeros have to be passed as
  // std::string(literal, length); built from the literal alone, the string would end at the first
  // zero.
  ASSERT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
  std::fclose(f);
}

TEST(DataTools, CheckReportsDamagedTablesAndMemoFiles) {
  // people: header 193, records of 48 bytes; NOTES at offset 38 of a record
  // (10 digits); its memos at blocks 1, 2 and 3 of 512 bytes.
  const long record1 = 193, notes = 38;
  // Offsets are sums of the layout above: NOTES of record 1 is at 193 + 38 = 231, that of record 3
  // at 193 + 2 * 48 + 38 = 327. Numbers in the table's header have their low byte first, so 05 00
  // 00 00 is 5; those in the memo file have their high byte first, so 00 00 10 00 is 4096. A
  // change to makePeople's fields or memo order moves these places.
  struct {
    const char* name;
    // Receives the directory of a table that has just passed the check, and changes or removes one
    // of its files.
    std::function<void(const testkit::TempDir&)> damage;
    const char* line;  // a problem line must contain it
  } cases[] = {
      {"count beyond the file", [](const testkit::TempDir& d) { patch(d.file("people.dbf"), 4, std::string("\x05\0\0\0", 4)); },
       "people.dbf: the header counts 5 records but the file holds only 3 complete records"},
      {"records beyond the count", [](const testkit::TempDir& d) { patch(d.file("people.dbf"), 4, std::string("\x01\0\0\0", 4)); },
       "people.dbf: the file holds 2 more complete records than the 1 the header counts"},
      {"record length", [](const testkit::TempDir& d) { patch(d.file("people.dbf"), 10, std::string("\x31\0", 2)); },
       "the fields add up to 48 bytes a record but the header says 49"},
      {"no descriptor end mark", [](const testkit::TempDir& d) { patch(d.file("people.dbf"), 192, "X"); },
       "the field descriptors have no end mark"},
      {"reference beyond the memo file",
       [&](const testkit::TempDir& d) { patch(d.file("people.dbf"), record1 + notes, "     99999"); },
       "people.dbf: record 1, field NOTES: memo block 99999 lies beyond the end of people.fpt"},
      {"value running past the end",
       [](const testkit::TempDir& d) { patch(d.file("people.fpt"), 3 * 512 + 4, std::string("\0\0\x10\0", 4)); },
       "record 3, field NOTES: the value at memo block 3 (4096 bytes) runs past the end of people.fpt"},
      {"two records, one block",
       [&](const testkit::TempDir& d) { patch(d.file("people.dbf"), record1 + 48 + notes, "         1"); },
       "record 2, field NOTES and record 1, field NOTES refer to the same memo block 1"},
      {"not a block number",
       [&](const testkit::TempDir& d) { patch(d.file("people.dbf"), record1 + 2 * 48 + notes, "   3x     "); },
       "record 3, field NOTES: the memo reference \"   3x     \" is not a block number"},
      {"memo file missing", [](const testkit::TempDir& d) { std::filesystem::remove(d.file("people.fpt")); },
       "people.dbf: the memo file the table announces is missing"},
      {"next free block too low", [](const testkit::TempDir& d) { patch(d.file("people.fpt"), 0, std::string("\0\0\0\2", 4)); },
       "people.fpt: the next free block 2 lies before the end of the file (block 4)"},
  };
  // Each case starts from a new table in a new directory, so damages do not add up. The check is
  // run once before the damage as well: it has to pass, which ties the later problem line to the
  // damage alone.
  for (const auto& c : cases) {
    testkit::TempDir dir;
    makePeople(dir);
    programRun good = runProgram(dir, "check people");
    ASSERT_EQ(good.status, 0) << good.out << good.err;
    // The counts take in the deleted record 2 and its memo, since a deleted record still occupies
    // its place and its block until the table is packed.
    EXPECT_EQ(good.out, "people.dbf: no problems found (3 records, 3 memo values)\n");
    c.damage(dir);
    programRun run = runProgram(dir, "check people");
    // Status 3 tells a problem found from a run that could not be done, which is 1. The wanted
    // line is searched for within the output, as one damage may lead to more than one problem
    // line.
    EXPECT_EQ(run.status, 3) << c.name << ": " << run.out << run.err;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << c.name << ": " << run.out << run.err;
  }
}

TEST(DataTools, CheckPassesTheOtherProgramsTables) {
  testkit::TempDir dir;
  copyPeerTags(dir);
  programRun run = runProgram(dir, "check peertags");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // The 12 memo values are the records whose number divides by 25, from 25 up to 300. Tag filters
  // and the deleted record 7 must not be taken for damage.
  EXPECT_EQ(run.out, "peertags.dbf: no problems found (300 records, 12 memo values, 8 tags)\n");
  copyPeerDeep(dir);
  run = runProgram(dir, "check peerdeep");
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, "peerdeep.dbf: no problems found (5000 records, 0 memo values, 2 tags)\n");
}

// The tags of a table as the other program reads them: its info line of
// each tag, and its walk of each.
struct peerTags {
  // The two vectors run in parallel: walks[i] is the walk of the tag described by lines[i].
  std::vector<std::string> lines;
  std::vector<std::string> walks;
};
peerTags readTags(const std::string& table) {
  peerTags tags;
  std::string out, err;
  EXPECT_EQ(testkit::runHbpeer({"info", table}, out, &err), 0) << err;
  size_t at = 0;
  // Each round handles one line of the info output. For a line starting "tag=AGE key=" the name
  // begins 4 characters in and ends at the first blank, giving AGE, which is then used to ask for
  // the walk. The search goes on from the line's end, so nothing further along the same line is
  // taken for another tag.
  while ((at = out.find("tag=", at)) != std::string::npos) {
    const size_t end = out.find('\n', at);
    tags.lines.push_back(out.substr(at, end - at));
    const std::string name = out.substr(at + 4, out.find(' ', at) - at - 4);
    std::string walk;
    EXPECT_EQ(testkit::runHbpeer({"order", table, name}, walk, &err), 0) << err;
    tags.walks.push_back(walk);
    at = end;
  }
  return tags;
}

// Every tag the other program reads ordered, with keys keys.
void expectOrdered(const peerTags& tags, int keys) {
  // The blanks around the key count matter: without the last one, keys=500 would also be found in
  // keys=5000. An empty list passes without a single check, so callers make sure separately that
  // the expected tags are there.
  for (const std::string& line : tags.lines) {
    EXPECT_NE(line.find(" ordered=1"), std::string::npos) << line;
    EXPECT_NE(line.find(" keys=" + std::to_string(keys) + " "), std::string::npos) << line;
  }
}

// Both cases go through the same round: read the tags through the other program, damage the copy,
// see check report it, rebuild, then see check pass and the other program read sound tags again.
// The expected line of the first case stops after the word tag, because the case does not say
// which tag the changed byte belongs to.
TEST(DataTools, CheckFindsADamagedTagAndReindexMendsIt) {
  if (testkit::hbpeerPath().empty()) GTEST_SKIP() << "the other program cannot run here";
  // peerdeep: 5000 records of CODE C(40) and N N(10) behind tags CODE and
  // N (descending), header 98, records of 51 bytes.
  struct {
    const char* name;
    std::function<void(const testkit::TempDir&)> damage;
    const char* line;
  } cases[] = {
      {"a leaf block's bytes",
       [](const testkit::TempDir& d) {
         const std::string path = d.file("peerdeep.cdx");
         const auto size = static_cast<long>(std::filesystem::file_size(path));
         std::string block = testkit::readFile(path).substr(static_cast<size_t>(size - 3 * 512 + 100), 1);
         // XOR with 0xFF turns every bit over, so the byte is sure to differ from what it was.
         // Just that one byte is written back, in the third block of 512 from the end, and the
         // file keeps its size.
         block[0] = static_cast<char>(block[0] ^ 0xFF);
         patch(path, size - 3 * 512 + 100, block);
       },
       "peerdeep.dbf: peerdeep.cdx, tag "},
      {"a record changed behind the index",
       [](const testkit::TempDir& d) { patch(d.file("peerdeep.dbf"), 98 + 1, "zzzz"); },
       "peerdeep.dbf: peerdeep.cdx, tag CODE: the index is damaged or does not match the records"},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    copyPeerDeep(dir);
    // Read before the damage, as this is the state the rebuilt index is measured against.
    const peerTags before = readTags(dir.file("peerdeep"));
    c.damage(dir);
    programRun run = runProgram(dir, "check peerdeep");
    EXPECT_EQ(run.status, 3) << c.name << ": " << run.out << run.err;
    EXPECT_NE(run.out.find(c.line), std::string::npos) << c.name << ": " << run.out << run.err;
    run = runProgram(dir, "reindex peerdeep");
    ASSERT_EQ(run.status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_NE(run.out.find("peerdeep.dbf: 2 tags rebuilt from 5000 records"), std::string::npos) << run.out;
    run = runProgram(dir, "check peerdeep");
    EXPECT_EQ(run.status, 0) << c.name << ": " << run.out << run.err;
    const peerTags after = readTags(dir.file("peerdeep"));
    // The description of each tag, its name, key and flags included, must survive the rebuild in
    // the same order, in both cases.
    EXPECT_EQ(after.lines, before.lines) << c.name;
    expectOrdered(after, 5000);
    // The records are as they are now: the changed one moves in CODE's walk.
    if (std::string(c.name).find("record") == std::string::npos) {
      // This branch is chosen by the case's name not containing the word record, so renaming a
      // case can change what is checked. The records were not touched here, so the rebuilt tags
      // must walk exactly as before.
      EXPECT_EQ(after.walks, before.walks) << c.name;
    } else {
      ASSERT_EQ(after.walks.size(), 2u);
      EXPECT_NE(after.walks[0], before.walks[0]);
      // Takes the last line of the walk: the search starts at size - 2 to step over the closing
      // newline, finds the newline before the last line, and the text after it is that line. For a
      // walk ending "42\n1\n" this gives "1\n". Record 1 now begins with zzzz and must come last
      // in CODE.
      EXPECT_EQ(after.walks[0].substr(after.walks[0].rfind('\n', after.walks[0].size() - 2) + 1), "1\n");
      // The patch reached only the start of CODE in record 1, so the order by N stays as it was.
      EXPECT_EQ(after.walks[1], before.walks[1]);
    }
  }
}

TEST(DataTools, ReindexAndPackAreRefusedWhileAnotherProgramHasTheTableAlone) {
  if (testkit::hbpeerPath().empty()) GTEST_SKIP() << "the other program cannot run here";
  testkit::TempDir dir;
  copyPeerDeep(dir);
  const std::string before = testkit::readFile(dir.file("peerdeep.cdx"));
  FILE* holder = popen(("'" + testkit::hbpeerPath() + "' exclusive '" + dir.file("peerdeep") + "' 3").c_str(), "r");
  ASSERT_NE(holder, nullptr);
  char line[128] = {};
  // The read blocks until the other program has printed its line, so the tools below do not start
  // before the table is held. Without this wait they could win the race and succeed.
  ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
  EXPECT_STREQ(line, "opened=1\n");
  for (const char* tool : {"reindex", "pack"}) {
    programRun run = runProgram(dir, std::string(tool) + " peerdeep");
    EXPECT_EQ(run.status, 1) << tool;
    EXPECT_EQ(run.err, std::string("norvalis ") + tool +
                           ": peerdeep: another program has the table open; it must be had alone for this\n");
    EXPECT_EQ(run.out, "");
  }
  // pclose waits for the other program to end. The index is compared afterwards with the bytes
  // read at the start, to show that the refused tools left it untouched.
  pclose(holder);
  EXPECT_EQ(testkit::readFile(dir.file("peerdeep.cdx")), before);
}

// ---- pack ---------------------------------------------------------------------

TEST(DataTools, PackRemovesDeletedRecordsAndCompactsMemos) {
  testkit::TempDir dir;
  makePeople(dir);
  // This dump leaves out the deleted record, so it is the list of what packing must keep.
  const std::string before = runProgram(dir, "dump people --json").out;
  const auto memoBefore = std::filesystem::file_size(dir.file("people.fpt"));
  programRun run = runProgram(dir, "pack people");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find("2 records kept, 1 removed"), std::string::npos) << run.out;
  // Builds the output expected of a dump with --deleted by putting the mark in front of each line:
  // {"NAME":"x"} becomes {"_DELETED":false,"NAME":"x"}. Bob, had he merely stayed marked, would
  // add a line with true, so equality shows that he is gone from the file.
  std::string expected, line;
  for (char ch : before) {
    line += ch;
    if (ch != '\n') continue;
    expected += "{\"_DELETED\":false," + line.substr(1);
    line.clear();
  }
  EXPECT_EQ(runProgram(dir, "dump people --json --deleted").out, expected);
  // The memo of the removed record must go with it; the file gets smaller because its block is no
  // longer kept.
  EXPECT_LT(std::filesystem::file_size(dir.file("people.fpt")), memoBefore);
  EXPECT_EQ(runProgram(dir, "check people").status, 0);
  if (testkit::hbpeerPath().empty()) GTEST_SKIP() << "the other program cannot run here";
  std::string out, err;
  EXPECT_EQ(testkit::runHbpeer({"dump", dir.file("people")}, out, &err), 0) << err;
  // The former record 3 has moved up to number 2 and is not marked deleted, as the other program
  // reads it.
  EXPECT_NE(out.find("2\t \t\xC9mile"), std::string::npos) << out;
}

TEST(DataTools, PackIsRefusedWhileAnotherProgramHasTheTable) {
  if (testkit::hbpeerPath().empty()) GTEST_SKIP() << "the other program cannot run here";
  testkit::TempDir dir;
  makePeople(dir);
  // The other program opens the table shared and holds a record lock.
  FILE* holder = popen(("'" + testkit::hbpeerPath() + "' lock '" + dir.file("people") + "' 1 3").c_str(), "r");
  ASSERT_NE(holder, nullptr);
  char line[128] = {};
  // As with the exclusive holder, this waits until the lock is in place. An open in shared mode by
  // another program is already enough to refuse pack, which needs the table alone.
  ASSERT_NE(std::fgets(line, sizeof line, holder), nullptr);
  EXPECT_STREQ(line, "locked=1\n");
  programRun run = runProgram(dir, "pack people");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "norvalis pack: people: another program has the table open; it must be had alone for this\n");
  // Reading goes on beside the other program.
  programRun dump = runProgram(dir, "dump people --deleted --fields NAME");
  EXPECT_EQ(dump.status, 0) << dump.err;
  // The dump is taken while the holder is still running, and it must show all three records with
  // Bob still marked, so the refused pack changed nothing.
  EXPECT_EQ(dump.out, "_DELETED,NAME\r\nfalse,\"Ada, \"\"the\"\" first\"\r\ntrue,Bob\r\nfalse,\xC9mile\r\n");
  EXPECT_EQ(run.out, "");
  pclose(holder);
  // The table is whole and still holds its deleted record.
  EXPECT_NE(runProgram(dir, "dump people --deleted").out.find("true,Bob"), std::string::npos);
}

TEST(DataTools, PackOfAnIndexedTableLeavesTagsOfTheLiveRecords) {
  if (testkit::hbpeerPath().empty()) GTEST_SKIP() << "the other program cannot run here";
  // The same deletions in two copies of the other program's table; ours
  // packed by us, theirs by the other program.
  testkit::TempDir ours, theirs;
  // Record 7 is already deleted in the fixture, so its deletion here changes nothing; the others
  // take in the first record, the last two, and 150 and 300, which have memos. That leaves 295
  // live records in each copy.
  copyPeerTags(ours);
  copyPeerTags(theirs);
  std::string out, err;
  for (const testkit::TempDir* dir : {&ours, &theirs})
    for (const char* record : {"1", "7", "150", "299", "300"})
      ASSERT_EQ(testkit::runHbpeer({"replace", dir->file("peertags"), record, "*=T"}, out, &err), 0) << err;
  ASSERT_EQ(testkit::runHbpeer({"pack", theirs.file("peertags")}, out, &err), 0) << err;
  programRun run = runProgram(ours, "pack peertags");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(" records kept, "), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("; 8 tags rebuilt"), std::string::npos) << run.out;
  // Tag by tag (our rebuild writes the tags in name order, the other
  // program keeps the order they were made in).
  const peerTags got = readTags(ours.file("peertags")), want = readTags(theirs.file("peertags"));
  // The loop below reads indexes 0 to 7 of both lists, so the sizes have to be settled by ASSERT
  // first.
  ASSERT_EQ(got.lines.size(), 8u);
  ASSERT_EQ(want.lines.size(), 8u);
  // The key is the whole info line, so equal maps mean equal names, expressions and counts as well
  // as equal walks. A map sorts by key, which takes the order of the tags in the file out of the
  // comparison.
  std::map<std::string, std::string> gotTags, wantTags;
  for (size_t i = 0; i < 8; ++i) {
    gotTags[got.lines[i]] = got.walks[i];
    wantTags[want.lines[i]] = want.walks[i];
    EXPECT_NE(got.lines[i].find(" ordered=1"), std::string::npos) << got.lines[i];
  }
  EXPECT_EQ(gotTags, wantTags);
  EXPECT_EQ(runProgram(ours, "check peertags").status, 0);
}

TEST(DataTools, PackLeavesATableAloneWhoseIndexItCannotKeep) {
  testkit::TempDir dir;
  copyPeerTags(dir);
  // Overwrites the start of the index file, so that it cannot be opened at all, unlike the single
  // changed byte in the reindex test.
  patch(dir.file("peertags.cdx"), 0, "junkjunkjunk");
  const std::string before = testkit::readFile(dir.file("peertags.dbf"));
  programRun run = runProgram(dir, "pack peertags");
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.err, "norvalis pack: peertags: an index file that is damaged or does not match its table (peertags.cdx)\n");
  EXPECT_EQ(testkit::readFile(dir.file("peertags.dbf")), before);
  // check names the index; reindex cannot learn its tags either.
  run = runProgram(dir, "check peertags");
  // check reads the table without its index and can report the index as a problem, hence status 3.
  // pack and reindex need the index's tags to do their work and end with 1.
  EXPECT_EQ(run.status, 3);
  EXPECT_NE(run.out.find("peertags.dbf: peertags.cdx cannot be opened: "), std::string::npos) << run.out;
  EXPECT_EQ(runProgram(dir, "reindex peertags").status, 1);
}

// ---- import ---------------------------------------------------------------------

TEST(DataTools, ImportInfersFieldsAndRoundTripsADump) {
  testkit::TempDir dir;
  makePeople(dir);
  // The CSV holds just the two live records, so the copy has two where people has three.
  testkit::writeFile(dir.file("people.csv"), runProgram(dir, "dump people").out);
  programRun run = runProgram(dir, "import people.csv copy");
  ASSERT_EQ(run.status, 0) << run.err;
  // The inferred widths are those of the longest value: the name with its quotes has 16
  // characters, 12.50 has 5, and the longer note has 8 + 2 for the line break + 10 + 1, which is
  // 21. NOTES therefore becomes a character field, not a memo.
  EXPECT_EQ(run.out, "copy.dbf: 2 records from people.csv (NAME C(16), QTY N(5,2), SEEN D, OK L, NOTES C(21))\n");
  // Dumping the copy must give back the CSV byte for byte, which covers letters, quotes, line
  // breaks and blank values at once.
  EXPECT_EQ(runProgram(dir, "dump copy").out, testkit::readFile(dir.file("people.csv")));
  // Given fields: widths and a memo as asked; the same values.
  run = runProgram(dir, "import people.csv given --fields NAME,C,30,QTY,N,10,3,SEEN,D,OK,L,NOTES,M");
  ASSERT_EQ(run.status, 0) << run.err;
  // QTY now shows three decimals because the field was asked for as N,10,3. The letters appear as
  // two UTF-8 bytes each in JSON.
  EXPECT_EQ(runProgram(dir, "dump given --json").out,
            "{\"NAME\":\"Ada, \\\"the\\\" first\",\"QTY\":12.500,\"SEEN\":\"1915-12-10\",\"OK\":true,"
            "\"NOTES\":\"line one\\r\\nline two, \xC3\xA9\"}\n"
            "{\"NAME\":\"\xC3\x89mile\",\"QTY\":null,\"SEEN\":null,\"OK\":null,\"NOTES\":\"x\"}\n");
  EXPECT_NE(runProgram(dir, "info given").out.find("  NOTES       M         10"), std::string::npos);
  // Inference over other values: headers made into field names, long texts
  // as memos, integers, all-empty columns.
  testkit::writeFile(dir.file("odd.csv"), "first name,2nd,amount,empty,long\n" "a,1,-7,," + std::string(300, 'z') +
                                              "\nbb,22,3.25,,y\n");
  run = runProgram(dir, "import odd.csv odd");
  ASSERT_EQ(run.status, 0) << run.err;
  // The blank in a header becomes an underscore and a name starting with a digit gets an F in
  // front. AMOUNT needs two decimals for 3.25, so -7 is stored as -7.00, and that makes the width
  // 5 although no value in the file is that long. The column without values becomes C(1), and the
  // text of 300 letters makes LONG a memo.
  EXPECT_EQ(run.out, "odd.dbf: 2 records from odd.csv (FIRST_NAME C(2), F2ND N(2,0), AMOUNT N(5,2), EMPTY C(1), LONG M)\n");
  EXPECT_EQ(runProgram(dir, "dump odd --fields amount,long --json").out,
            "{\"AMOUNT\":-7.00,\"LONG\":\"" + std::string(300, 'z') + "\"}\n{\"AMOUNT\":3.25,\"LONG\":\"y\"}\n");
}

TEST(DataTools, ImportWithTagsCreatesTheProductionIndex) {
  testkit::TempDir dir;
  std::string csv = "NAME,AGE\n";
  const char* names[] = {"bob", "Ada", "cyd", "al", "Eve"};
  // The data is full of repeated keys: 35 different names and 90 different ages spread over 500
  // rows. Names mix upper and lower case, so the order by UPPER(NAME) differs from the plain byte
  // order.
  for (int i = 0; i < 500; ++i) csv += std::string(names[i % 5]) + std::to_string(i % 7) + "," + std::to_string((i * 37) % 90) + "\n";
  testkit::writeFile(dir.file("p.csv"), csv);
  // Both ways of giving an option's value are used. In --tag=AGE=AGE the first equals sign ends
  // the option's name and the next one parts the tag's name from its expression.
  programRun run = runProgram(dir, "import p.csv p --tag 'NAME=UPPER(NAME)' --tag=AGE=AGE");
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "p.dbf: 500 records from p.csv (NAME C(4), AGE N(2,0)); 2 tags in the production index\n");
  run = runProgram(dir, "check p");
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, "p.dbf: no problems found (500 records, 0 memo values, 2 tags)\n");
  std::string output;
  ASSERT_EQ(runInto(dir, "dump p --tag AGE --fields AGE", "age.csv"), 0);
  EXPECT_TRUE(runPython(dir, R"(
import csv
ages = [int(r[0]) for r in list(csv.reader(open('age.csv', newline='')))[1:]]
assert len(ages) == 500 and ages == sorted(ages), ages[:10]
)",
                        output))
      << output;
  if (testkit::hbpeerPath().empty()) GTEST_SKIP() << "the other program cannot run here";
  const peerTags tags = readTags(dir.file("p"));
  ASSERT_EQ(tags.lines.size(), 2u);
  // The number is the length of the text compared, 12 here and 29 below, and has to change with
  // it. AGE comes first although NAME was asked for first, as the tags are written in name order.
  EXPECT_EQ(tags.lines[0].compare(0, 12, "tag=AGE key="), 0) << tags.lines[0];
  EXPECT_EQ(tags.lines[1].compare(0, 29, "tag=NAME key=UPPER(NAME) for="), 0) << tags.lines[1];
  expectOrdered(tags, 500);
}

TEST(DataTools, ImportRefusesWhatDoesNotFitAndLeavesNoTable) {
  struct {
    const char* csv;
    const char* args;
    const char* err;
  } cases[] = {
      {"A,B\n1,2\n3\n", "", "norvalis import: in.csv:3: 1 fields where the header has 2\n"},
      {"A,B\n1,2\nx,\"open\n", "", "norvalis import: in.csv:3: a quoted field is never closed\n"},
      {"A,B\n1,2\nx,3\n", " --fields A,N,3,0,B,N,3,0", "norvalis import: in.csv:3: field A: \"x\" is not a number\n"},
      {"A\n12345\n", " --fields A,N,3,0", "norvalis import: in.csv:2: field A: \"12345\" does not fit the field's width\n"},
      {"A\n2026-13-01\n", " --fields A,D", "norvalis import: in.csv:2: field A: \"2026-13-01\" is not a date\n"},
      {"A\nmaybe\n", " --fields A,L", "norvalis import: in.csv:2: field A: \"maybe\" is not a logical value\n"},
      {"A,B\n1,2\n", " --fields A,C,3", "norvalis import: --fields does not describe the 2 columns of in.csv\n"},
      {"A,a\n1,2\n", "", "norvalis import: in.csv: two columns are both named A\n"},
      {"", "", "norvalis import: in.csv: no header line\n"},
      {"A\n1\n", " --tag X=NOPE+1", "norvalis import: out.dbf: the tags cannot be made: no such field\n"},
  };
  for (const auto& c : cases) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("in.csv"), c.csv);
    programRun run = runProgram(dir, std::string("import in.csv out") + c.args);
    EXPECT_EQ(run.status, 1) << c.csv;
    EXPECT_EQ(run.err, c.err) << c.csv;
    EXPECT_FALSE(testkit::fileExists(dir.file("out.dbf"))) << c.csv;
    EXPECT_FALSE(testkit::fileExists(dir.file("out.cdx"))) << c.csv;
  }
  testkit::TempDir dir;
  testkit::writeFile(dir.file("in.csv"), "A\n1\n");
  ASSERT_EQ(runProgram(dir, "import in.csv out").status, 0);
  // The second import must refuse the table that is there, and the dump after it shows the first
  // import's record intact.
  programRun again = runProgram(dir, "import in.csv out");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.err, "norvalis import: out.dbf: exists already\n");
  EXPECT_EQ(runProgram(dir, "dump out").out, "A\r\n1\r\n");
}

TEST(DataTools, LongWorkShowsAProgressBarOnATerminal) {
  // script(1) runs a command on a pseudo-terminal. It is needed because the program draws no bar
  // when standard error is not a terminal, as the empty standard error expected by runInto shows.
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no script(1) for a terminal";
  testkit::TempDir dir;
  // The bar is asked to appear at once, so the work's speed does not matter.
  std::string csv = "N\n";
  for (int i = 0; i < 20000; ++i) csv += std::to_string(i) + "\n";
  testkit::writeFile(dir.file("big.csv"), csv);
  const std::string command = "cd '" + dir.path() + "' && NORVALIS_PROGRESS_AFTER_MS=0 script -qec \"'" + NORVALIS_PROGRAM +
                              "' import big.csv big\" /dev/null >terminal.txt 2>&1";
  // The -e option makes script end with the command's own status, so a failed import fails here
  // and not later in the text searches.
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string seen = testkit::readFile(dir.file("terminal.txt"));
  EXPECT_NE(seen.find("\rimport big.csv ["), std::string::npos) << seen;
  EXPECT_NE(seen.find(" bytes, about "), std::string::npos) << seen;
  EXPECT_NE(seen.find("s left"), std::string::npos) << seen;
  // The bar is cleared before the summary.
  const size_t summary = seen.find("big.dbf: 20000 records from big.csv (N N(5,0))");
  ASSERT_NE(summary, std::string::npos) << seen;
  // Both searches run backwards from the summary. They agree when the last carriage return before
  // it has a blank in front, meaning the bar was overwritten with blanks and the cursor sent back
  // to the line's start. With no carriage return at all the first search gives npos and the right
  // side does not, so a missing bar fails too.
  EXPECT_EQ(seen.rfind('\r', summary), seen.rfind(" \r", summary) + 1) << seen;
  // Work done in one engine call: the line counts the seconds passed.
  const std::string indexed = "cd '" + dir.path() + "' && NORVALIS_PROGRESS_AFTER_MS=0 script -qec \"'" +
                              NORVALIS_PROGRAM + "' import big.csv tagged --tag N=N && '" + NORVALIS_PROGRAM +
                              "' reindex tagged\" /dev/null >terminal.txt 2>&1";
  // Import and reindex run in one terminal session joined by &&, so a failure of either ends in a
  // status other than 0, and both outputs are in the same file.
  ASSERT_EQ(std::system(indexed.c_str()), 0);
  const std::string ticked = testkit::readFile(dir.file("terminal.txt"));
  EXPECT_NE(ticked.find("\rindex tagged.dbf (20000 records) 0 seconds "), std::string::npos) << ticked;
  EXPECT_NE(ticked.find("\rreindex tagged (20000 records) 0 seconds "), std::string::npos) << ticked;
  const size_t rebuilt = ticked.find("tagged.dbf: 1 tag rebuilt from 20000 records");
  ASSERT_NE(rebuilt, std::string::npos) << ticked;
  EXPECT_EQ(ticked.rfind('\r', rebuilt), ticked.rfind(" \r", rebuilt) + 1) << ticked;
  EXPECT_NE(ticked.find("tagged.dbf: 20000 records from big.csv (N N(5,0)); 1 tag in the production index"),
            std::string::npos) << ticked;
}

// ---- arguments and files --------------------------------------------------------

TEST(DataTools, BadArgumentsAnswerUsageAndStatusOne) {
  testkit::TempDir dir;
  makePeople(dir);
  struct {
    const char* args;
    // Some entries stop in the middle of a line where the rest, such as the parser's own reason,
    // is left open.
    const char* err;  // the start of standard error
  } cases[] = {
      {"info", "usage: norvalis info TABLE\n"},
      {"info a b", "usage: norvalis info TABLE\n"},
      {"dump", "usage: norvalis dump TABLE"},
      {"dump people --xml", "norvalis dump: unknown option --xml\nusage: norvalis dump TABLE"},
      {"dump people --where", "norvalis dump: --where needs a value\nusage: norvalis dump TABLE"},
      {"dump people --csv --json", "norvalis dump: --csv and --json exclude each other\nusage: norvalis dump"},
      {"dump people --fields NAME,NOPE", "norvalis dump: people: no field named \"NOPE\"\n"},
      {"dump people --where 'QTY +'", "norvalis dump: --where \"QTY +\": "},
      {"dump people --where 'QTY + 1'", "norvalis dump: --where \"QTY + 1\": not a logical expression\n"},
      {"check", "usage: norvalis check TABLE\n"},
      {"pack -x people", "norvalis pack: unknown option -x\nusage: norvalis pack TABLE\n"},
      {"import only.csv", "usage: norvalis import CSV TABLE"},
      {"import nosuch.csv t", "norvalis import: nosuch.csv: cannot be read\n"},
      {"info nosuch", "norvalis info: nosuch: no such file\n"},
      {"dump nosuch.dbf", "norvalis dump: nosuch.dbf: no such file\n"},
      {"check nosuch", "norvalis check: nosuch.dbf: no such file\n"},
      {"pack nosuch", "norvalis pack: nosuch: no such file\n"},
      {"reindex", "usage: norvalis reindex TABLE\n"},
      {"reindex people", "norvalis reindex: people: has no production index to rebuild\n"},
      {"import only.csv t --tag NAME", "norvalis import: --tag \"NAME\" is not NAME=EXPR\nusage: norvalis import"},
  };
  // The order of the checks shows in the cases: only.csv does not exist, yet a malformed --tag is
  // what gets reported, so arguments are judged before any file is read. Table names appear as
  // typed, except that check adds the dbf ending.
  for (const auto& c : cases) {
    programRun run = runProgram(dir, c.args);
    EXPECT_EQ(run.status, 1) << c.args;
    EXPECT_EQ(run.err.compare(0, std::string(c.err).size(), c.err), 0) << c.args << ": " << run.err;
    EXPECT_EQ(run.out, "") << c.args;
  }
  for (const char* tool : {"info", "dump", "check", "pack", "reindex", "import"}) {
    programRun run = runProgram(dir, std::string(tool) + " --help");
    EXPECT_EQ(run.status, 0) << tool;
    // The 16 is the length of "usage: norvalis " with its closing blank. Help that was asked for
    // goes to standard output with status 0, whereas usage after a mistake goes to standard error
    // with status 1.
    EXPECT_EQ(run.out.compare(0, 16 + std::string(tool).size(), std::string("usage: norvalis ") + tool), 0) << run.out;
  }
  // A table that is not one is named with the reason.
  testkit::writeFile(dir.file("junk.dbf"), std::string(100, 'j'));
  programRun junk = runProgram(dir, "dump junk");
  EXPECT_EQ(junk.status, 1);
  EXPECT_EQ(junk.err, "norvalis dump: junk: not a valid table or memo file (damaged, or of an unknown structure)\n");
  // For check a file that is no table is a finding, so the status is 3, whereas a missing file
  // gives 1 in the cases above.
  EXPECT_EQ(runProgram(dir, "check junk").status, 3);
}

}  // namespace

/*
 * Tests creating, opening and closing tables on real files. A typical test creates a table through
 * the fixture, closes it, and then checks the bytes on disk or opens it again under changed engine
 * settings. Refusals are judged by the null handle together with the engine's lastError, and often
 * by what must not remain: a file on disk or an entry in the engine's lists. Since settings and
 * the error live in the shared engine, tests reset them between steps.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "engine/error4testing.h"
#include "support/mem4.h"
#include "table/table4_testkit.h"

using table4test::TableTest;

namespace {

// Lengths given as 0 are filled in for the date field, which takes 8 bytes. The record is
// therefore 1 deletion flag + 10 + 8 + 8 = 27 bytes.
TEST_F(TableTest, NewTableLayout) {
  table4* t = create("people", {{"name", 'C', 10, 0}, {"amount", 'N', 8, 2}, {"born", 'D', 0, 0}});
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(table4alias(t), "people");
  EXPECT_EQ(table4fieldCount(t), 3);
  EXPECT_EQ(table4recordLength(t), 27u);
  ASSERT_EQ(table4close(t), 0);
  // Read after the close, so the bytes are what the table leaves on disk.
  const std::string bytes = testkit::readFile(path("people.dbf"));
  // A 32-byte header, three 32-byte field descriptors, the 0x0D that ends them and the 0x1A end
  // mark: 32 + 96 + 1 + 1 = 130. The header length at offset 8 stops short of the end mark, hence
  // 129.
  ASSERT_EQ(bytes.size(), 130u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x03);
  EXPECT_EQ(byte4le32(bytes.data() + 4), 0u);
  EXPECT_EQ(byte4le16(bytes.data() + 8), 129u);
  EXPECT_EQ(byte4le16(bytes.data() + 10), 27u);
  EXPECT_EQ(bytes[128], '\x0D');
  EXPECT_EQ(bytes[129], '\x1A');
  // The first descriptor starts at 32 and the second at 64. Its displacement counts the deletion
  // flag and the 10 bytes of the first field, so it is 11.
  EXPECT_EQ(byte4le32(bytes.data() + 32 + 32 + 12), 11u);  // displacement of the second field
  EXPECT_EQ(bytes[64 + 16], 8);
  EXPECT_EQ(bytes[64 + 17], 2);
}

// Names are stored in upper case, without trailing blanks and cut to 10 characters; lookup by name
// works on the stored form.
TEST_F(TableTest, LongTextFieldsAndNames) {
  table4* t = create("Names", {{"long", 'C', 300, 0}, {"lower  ", 'N', 5, 0}, {"twelve_chars", 'L', 0, 0},
                               {"memo", 'M', 0, 0}});
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(column4len(table4field(t, "LONG")), 300);
  EXPECT_STREQ(column4name(table4fieldByNumber(t, 2)), "LOWER");
  EXPECT_STREQ(column4name(table4fieldByNumber(t, 3)), "TWELVE_CHA");
  EXPECT_EQ(column4len(table4fieldByNumber(t, 4)), 10);
  ASSERT_EQ(table4close(t), 0);
  const std::string bytes = testkit::readFile(path("Names.dbf"));
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0xF5);
  // A character field longer than 255 spreads its length over the length and decimals bytes, low
  // byte first: 44 + 1 * 256 = 300.
  EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 16]), 44);
  EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 17]), 1);
  EXPECT_TRUE(testkit::fileExists(path("Names.fpt")));
}

// A numeric field of length 5 with 5 decimals is refused because no place is left for the point. A
// lower-case type letter is refused as well. The 65535-byte field fails on the record instead:
// with the deletion flag it makes 65536, one more than the header's 16-bit record length can hold.
TEST_F(TableTest, RefusedCreations) {
  struct Case {
    field4info field;
    int code;
  } cases[] = {
      {{"a", 'I', 4, 0}, e4data},   {{"a", 'B', 8, 0}, e4data},  {{"a", 'T', 8, 0}, e4data},
      {{"a", 'Y', 8, 0}, e4data},   {{"a", 'X', 8, 0}, e4data},  {{"a", 'Z', 8, 0}, e4data},
      {{"a", 'c', 8, 0}, e4data},   {{"a", 'C', 0, 0}, e4data},  {{"a", 'N', 300, 0}, e4data},
      {{"a", 'N', 5, 5}, e4data},   {{"a", 'C', 65535, 0}, e4recordLength},
  };
  for (const Case& c : cases) {
    // Clearing the error first ensures that the code checked below comes from this case and not
    // from the one before.
    engine4errorSet(engine, 0);
    field4info fields[2] = {c.field, {nullptr, 0, 0, 0}};
    EXPECT_EQ(table4create(&engine, path("refused").c_str(), fields, nullptr), nullptr);
    EXPECT_EQ(engine.lastError, c.code) << c.field.type << c.field.length;
    EXPECT_FALSE(testkit::fileExists(path("refused.dbf")));
  }
  // No fields at all.
  engine4errorSet(engine, 0);
  field4info none[1] = {{nullptr, 0, 0, 0}};
  EXPECT_EQ(table4create(&engine, path("refused").c_str(), none, nullptr), nullptr);
  EXPECT_EQ(engine.lastError, e4data);
  // Two fields together too long for a record.
  engine4errorSet(engine, 0);
  // Each length is below the 16-bit limit, but 1 + 40000 + 30000 = 70001 is not, so the sum has to
  // be checked and not just the single fields.
  field4info wide[3] = {{"a", 'C', 40000, 0}, {"b", 'C', 30000, 0}, {nullptr, 0, 0, 0}};
  EXPECT_EQ(table4create(&engine, path("refused").c_str(), wide, nullptr), nullptr);
  EXPECT_EQ(engine.lastError, e4recordLength);
}

TEST_F(TableTest, OpenTwiceAndCreateOverOpen) {
  table4* t = create("once", {{"a", 'C', 3, 0}});
  ASSERT_NE(t, nullptr);
  // Kept for the comparison after the refused creates, which must leave the open table's file byte
  // for byte as it was.
  const std::string before = testkit::readFile(path("once.dbf"));
  EXPECT_EQ(table4open(&engine, path("once").c_str()), nullptr);
  expectRefused(engine, engine.lastError, e4openTwice);
  // The same file spelled with a different path must still be recognised as open.
  EXPECT_EQ(table4open(&engine, (dir.path() + "/./once.dbf").c_str()), nullptr);
  expectRefused(engine, engine.lastError, e4openTwice);
  field4info fields[2] = {{"b", 'C', 9, 0}, {nullptr, 0, 0, 0}};
  // Existing files may now be replaced, so what refuses the create is that the table is open.
  engine.keepExistingOnCreate = 0;
  EXPECT_EQ(table4create(&engine, path("once").c_str(), fields, nullptr), nullptr);
  expectRefused(engine, engine.lastError, e4create);
  // The same refusal now arrives as r4noCreate instead of e4create.
  engine.createFailureIsError = 0;
  EXPECT_EQ(table4create(&engine, path("once").c_str(), fields, nullptr), nullptr);
  EXPECT_EQ(engine.lastError, r4noCreate);
  EXPECT_EQ(testkit::readFile(path("once.dbf")), before);
  engine4errorSet(engine, 0);
  // Another name for the same file is the same table.
  ASSERT_EQ(symlink(path("once.dbf").c_str(), path("alias.dbf").c_str()), 0);
  EXPECT_EQ(table4open(&engine, path("alias").c_str()), nullptr);
  expectRefused(engine, engine.lastError, e4openTwice);
  EXPECT_EQ(table4close(t), 0);
}

TEST_F(TableTest, SharedHandlesAndShareModes) {
  // Closing the result directly also checks the create, because table4close answers a null handle
  // with e4parmNull.
  ASSERT_EQ(table4close(create("shared", {{"a", 'C', 3, 0}})), 0);
  engine.refuseSecondOpen = 0;
  table4* first = table4open(&engine, path("shared").c_str());
  ASSERT_NE(first, nullptr);
  table4* second = table4open(&engine, path("shared").c_str());
  ASSERT_NE(second, nullptr);
  // Two opens give two handles with their own ids over one shared dataFile, which counts its
  // handles. Only closing the last handle removes the dataFile from the engine's list, as the end
  // of this test checks.
  EXPECT_EQ(first->dataFile, second->dataFile);
  EXPECT_EQ(first->dataFile->handles, 2);
  EXPECT_NE(first->handleId, second->handleId);
  // A further open has to ask for the share mode the file is already open with; another value is
  // refused even though second opens are allowed here.
  engine.shareMode = 1;
  EXPECT_EQ(table4open(&engine, path("shared").c_str()), nullptr);
  expectRefused(engine, engine.lastError, e4openShare);
  engine.shareMode = 7;
  EXPECT_EQ(table4open(&engine, path("shared").c_str()), nullptr);
  expectRefused(engine, engine.lastError, e4openShare);
  engine.shareMode = 0;
  EXPECT_EQ(table4close(first), 0);
  EXPECT_EQ(second->dataFile->handles, 1);
  EXPECT_EQ(table4close(second), 0);
  EXPECT_EQ(engine.dataFiles.count, 0u);
  EXPECT_EQ(engine.tables.count, 0u);
}

TEST_F(TableTest, NamesAliasesAndEngineOperations) {
  ASSERT_EQ(table4close(create("Mixed", {{"a", 'C', 3, 0}})), 0);
  EXPECT_TRUE(testkit::fileExists(path("Mixed.dbf")));  // case kept, extension added lower case
  table4* t = table4open(&engine, path("Mixed").c_str());
  ASSERT_NE(t, nullptr);
  // The alias is compared without regard to case, although the file name keeps its case.
  EXPECT_EQ(engine4tableByAlias(&engine, "mixed"), t);
  EXPECT_EQ(engine4tableByAlias(&engine, "other"), nullptr);
  // This closes t as well, so the handle must not be used or closed again afterwards.
  EXPECT_EQ(engine4closeAll(&engine), 0);
  EXPECT_EQ(engine.tables.count, 0u);
  EXPECT_EQ(table4open(&engine, path("missing").c_str()), nullptr);
  expectRefused(engine, engine.lastError, e4openNotFound);
  engine.openFailureIsError = 0;
  EXPECT_EQ(table4open(&engine, path("missing").c_str()), nullptr);
  EXPECT_EQ(engine.lastError, r4noOpen);
}

TEST_F(TableTest, ReadOnlyAndTemporaryTables) {
  ASSERT_EQ(table4close(create("ro", {{"a", 'C', 3, 0}})), 0);
  // A file without write permission still opens, but the handle is marked read-only.
  ASSERT_EQ(chmod(path("ro.dbf").c_str(), 0444), 0);
  table4* t = table4open(&engine, path("ro").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->readOnly);
  EXPECT_EQ(table4close(t), 0);
  engine.openReadOnly = 1;
  // Write permission is restored so that the read-only mark below can come only from the engine's
  // setting.
  ASSERT_EQ(chmod(path("ro.dbf").c_str(), 0644), 0);
  t = table4open(&engine, path("ro").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(t->readOnly);
  EXPECT_EQ(table4close(t), 0);
  engine.openReadOnly = 0;

  // With this setting a created table disappears at close together with its memo file. It stays on
  // for the create without a name below, which makes a temporary table under a name of its own.
  engine.deleteCreatedOnClose = 1;
  t = create("temp", {{"a", 'C', 3, 0}, {"m", 'M', 0, 0}});
  ASSERT_NE(t, nullptr);
  EXPECT_TRUE(testkit::fileExists(path("temp.dbf")));
  EXPECT_TRUE(testkit::fileExists(path("temp.fpt")));
  EXPECT_EQ(table4close(t), 0);
  EXPECT_FALSE(testkit::fileExists(path("temp.dbf")));
  EXPECT_FALSE(testkit::fileExists(path("temp.fpt")));
  field4info fields[2] = {{"a", 'C', 3, 0}, {nullptr, 0, 0, 0}};
  t = table4create(&engine, nullptr, fields, nullptr);
  ASSERT_NE(t, nullptr);
  // Copied into a string because the handle, and with it the returned pointer, is no longer valid
  // after the close.
  const std::string name = table4fileName(t);
  EXPECT_TRUE(testkit::fileExists(name));
  EXPECT_EQ(table4close(t), 0);
  EXPECT_FALSE(testkit::fileExists(name));
}

TEST_F(TableTest, ProductionIndexFlagWithoutIndexLayer) {
  ASSERT_EQ(table4close(create("indexed", {{"a", 'C', 3, 0}})), 0);
  std::string bytes = testkit::readFile(path("indexed.dbf"));
  // Byte 28 of the header announces a production index. It is set by hand because the table was
  // created without tags.
  bytes[28] = 0x01;
  testkit::writeFile(path("indexed.dbf"), bytes);
  EXPECT_EQ(table4open(&engine, path("indexed").c_str()), nullptr);
  EXPECT_EQ(engine.lastError, e4openNotFound);
  // A failed open must take back its entries in both lists, or later opens would meet a
  // half-opened table.
  EXPECT_EQ(engine.tables.count, 0u);
  EXPECT_EQ(engine.dataFiles.count, 0u);
  engine4errorSet(engine, 0);
  // With the setting off the flag in the header is ignored and the table opens without its index.
  engine.openProductionIndex = 0;
  table4* t = table4open(&engine, path("indexed").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(table4close(t), 0);
}

// Makes the first allocation of the open fail, then the second, and so on until an open gets
// through. Each failure has to report a negative code and leave both lists empty.
TEST_F(TableTest, OutOfMemoryAtEveryStepOfOpen) {
  ASSERT_EQ(table4close(create("oom", {{"a", 'C', 3, 0}, {"m", 'M', 0, 0}})), 0);
  for (long n = 1; n < 40; n++) {
    engine4errorSet(engine, 0);
    mem4failNth(n);
    table4* t = table4open(&engine, path("oom").c_str());
    // Switched off before anything else runs, so the close and the checks are not hit by the
    // planned failure.
    mem4failNth(0);
    if (t != nullptr) {
      EXPECT_EQ(table4close(t), 0);
      break;
    }
    EXPECT_LT(engine.lastError, 0) << n;
    EXPECT_EQ(engine.tables.count, 0u);
    EXPECT_EQ(engine.dataFiles.count, 0u);
  }
  engine4errorSet(engine, 0);
  // A last open without planned failures shows that the failed attempts left nothing behind that
  // blocks the table.
  table4* t = table4open(&engine, path("oom").c_str());
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(table4close(t), 0);
}

}  // namespace

namespace {

// The same stepping as for the open, with one more demand: whichever step fails, neither the data
// file nor the memo file may stay on disk.
TEST_F(TableTest, FailedCreationLeavesNoFile) {
  field4info fields[3] = {{"a", 'C', 3, 0}, {"m", 'M', 0, 0}, {nullptr, 0, 0, 0}};
  for (long n = 1; n < 40; n++) {
    engine4errorSet(engine, 0);
    mem4failNth(n);
    table4* t = table4create(&engine, path("made").c_str(), fields, nullptr);
    mem4failNth(0);
    if (t != nullptr) {
      EXPECT_EQ(table4close(t), 0);
      break;
    }
    EXPECT_LT(engine.lastError, 0) << n;
    EXPECT_FALSE(testkit::fileExists(path("made.dbf"))) << n;
    EXPECT_FALSE(testkit::fileExists(path("made.fpt"))) << n;
  }
  // The file exists only if an attempt succeeded, so this also proves that the loop reached the
  // end of the create's allocations within 39 steps.
  EXPECT_TRUE(testkit::fileExists(path("made.dbf")));
}

}  // namespace

namespace {

// An upper-case DBF extension gives the memo file an upper-case FPT.
TEST_F(TableTest, MemoFileFollowsTheCaseOfTheDataFile) {
  table4* t = create("UPPER.DBF", {{"a", 'C', 3, 0}, {"m", 'M', 0, 0}});
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(table4close(t), 0);
  EXPECT_TRUE(testkit::fileExists(path("UPPER.FPT")));
  // A memo file in the other case is found when the expected one is absent.
  ASSERT_EQ(std::rename(path("UPPER.FPT").c_str(), path("UPPER.fpt").c_str()), 0);
  t = table4open(&engine, path("UPPER.DBF").c_str());
  ASSERT_NE(t, nullptr) << engine.lastError;
  EXPECT_TRUE(t->dataFile->hasMemo);
  EXPECT_EQ(table4close(t), 0);
  // With no memo file left in either case the open has to fail, since the table's header still
  // announces one.
  ASSERT_EQ(std::remove(path("UPPER.fpt").c_str()), 0);
  EXPECT_EQ(table4open(&engine, path("UPPER.DBF").c_str()), nullptr);  // the announced memo file is missing
  EXPECT_LT(engine.lastError, 0);
}

// Every read-side operation given a missing table or field answers with a
// code (or an empty result) and never touches memory.
TEST_F(TableTest, MissingTablesAndFieldsGetCodesNotCrashes) {
  // Without an engine there is nowhere to store an error, so the null result is the whole answer;
  // the next call has an engine and is checked for its code.
  EXPECT_EQ(table4open(nullptr, "x"), nullptr);
  EXPECT_EQ(table4open(&engine, nullptr), nullptr);
  expectRefused(engine, engine.lastError, e4parmNull);
  EXPECT_EQ(table4create(&engine, "x", nullptr, nullptr), nullptr);
  expectRefused(engine, engine.lastError, e4parmNull);
  EXPECT_EQ(table4close(nullptr), e4parmNull);
  // These moves share one signature, so a single loop can call them all with a null table.
  for (int (*move)(table4*) : {table4top, table4bottom, table4goEnd, table4blank})
    EXPECT_EQ(move(nullptr), e4parmNull);
  EXPECT_EQ(table4go(nullptr, 1), e4parmNull);
  EXPECT_EQ(table4skip(nullptr, 1), e4parmNull);
  EXPECT_EQ(table4recCount(nullptr), e4parmNull);
  EXPECT_EQ(table4exists(nullptr, 1), e4parmNull);
  EXPECT_EQ(table4readSaved(nullptr, 1), e4parmNull);
  EXPECT_EQ(table4eof(nullptr), e4parmNull);
  EXPECT_EQ(table4bof(nullptr), e4parmNull);
  EXPECT_EQ(table4fieldCount(nullptr), e4parmNull);
  EXPECT_EQ(table4fieldNumber(nullptr, "A"), e4parmNull);
  EXPECT_EQ(table4field(nullptr, "A"), nullptr);
  EXPECT_EQ(table4fieldByNumber(nullptr, 1), nullptr);
  EXPECT_EQ(table4alias(nullptr), nullptr);
  EXPECT_EQ(table4recordBuffer(nullptr), nullptr);

  EXPECT_EQ(column4ptr(nullptr), nullptr);
  EXPECT_EQ(column4str(nullptr), nullptr);
  EXPECT_EQ(column4name(nullptr), nullptr);
  EXPECT_EQ(column4type(nullptr), '\0');
  EXPECT_EQ(column4long(nullptr), e4parmNull);
  // The code comes back converted to double, so a caller cannot tell it from a field holding that
  // number.
  EXPECT_EQ(column4double(nullptr), e4parmNull);
  EXPECT_EQ(column4currency(nullptr, 2), nullptr);
  EXPECT_EQ(column4memoPtr(nullptr), nullptr);
  EXPECT_EQ(column4memoLen(nullptr), 0u);
  char out[4] = "abc";
  EXPECT_EQ(column4copyOut(nullptr, out, sizeof out), 0);
  EXPECT_EQ(column4memoCopyOut(nullptr, out, sizeof out), 0);
  EXPECT_EQ(column4assign(nullptr, "x"), e4parmNull);
  EXPECT_EQ(column4assignBytes(nullptr, "x", 1), e4parmNull);
  EXPECT_EQ(column4assignChar(nullptr, 'x'), e4parmNull);
  EXPECT_EQ(column4assignLong(nullptr, 1), e4parmNull);
  EXPECT_EQ(column4assignDouble(nullptr, 1), e4parmNull);
  EXPECT_EQ(column4assignCurrency(nullptr, "1"), e4parmNull);
  EXPECT_EQ(column4assignDatetime(nullptr, {1, 0}), e4parmNull);
  EXPECT_EQ(column4blank(nullptr), e4parmNull);
  EXPECT_EQ(column4memoAssign(nullptr, "x"), e4parmNull);

  // From here the table and field are real and only the text or name argument is null.
  table4* t = create("nulls", {{"c", 'C', 3, 0}});
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(column4assign(table4field(t, "C"), nullptr), e4parmNull);
  EXPECT_EQ(table4fieldNumber(t, nullptr), e4parmNull);
  EXPECT_EQ(table4close(t), 0);
}

}  // namespace

// Names without a base of their own are refused with the create's error
// and create nothing: "" (the current folder's own name with ".dbf"),
// "sub/." ("sub.dbf" beside the folder), "sub/", ".dbf".
TEST_F(TableTest, CreateRefusesNamesWithoutABase) {
  // Inside this folder "", "." and "./" refer to the folder itself, so a file created by mistake
  // would land where the checks at the end look for it.
  const std::string sub = path("sub");
  ASSERT_EQ(mkdir(sub.c_str(), 0700), 0);
  // The working directory belongs to the whole process, so it is saved here and put back before
  // the test ends. The checks in the loop are EXPECTs, which do not leave the test early and so
  // cannot skip that step.
  char here[4096];
  ASSERT_NE(getcwd(here, sizeof here), nullptr);
  ASSERT_EQ(chdir(sub.c_str()), 0);
  field4info fields[2] = {{"a", 'C', 4, 0}, {nullptr, 0, 0, 0}};
  for (const int failureIsError : {1, 0}) {
    engine.createFailureIsError = failureIsError;
    for (const std::string& name : {std::string(""), sub + "/.", sub + "/", sub + "/.dbf",
                                    std::string("."), std::string("./")}) {
      engine4errorSet(engine, 0);
      EXPECT_EQ(table4create(&engine, name.c_str(), fields, nullptr), nullptr) << name;
      EXPECT_EQ(engine.lastError, failureIsError ? e4create : r4noCreate) << name;
    }
  }
  ASSERT_EQ(chdir(here), 0);
  // The first path is what "sub/." would become if the dot were dropped before adding the
  // extension; the second is what an empty base would give.
  EXPECT_FALSE(testkit::fileExists(sub + ".dbf"));
  EXPECT_FALSE(testkit::fileExists(sub + "/.dbf"));
}

/*
 * Exercises opening, creating and closing file objects against real files and checks each outcome
 * by return code, the engine's last error, the last report and what is left on disk. The settings
 * are written into the fixture's engine, and the calls without explicit options read them from
 * there at the moment of the call. The engine also carries a failure forward: a held error makes
 * the next open return e4errorHeld, so tests reset it between steps. Cases that would spoil the
 * process they run in are moved to a child.
 */
#include <sys/resource.h>

#include <filesystem>
#include <string>

#include "engine/error4testing.h"
#include "file/file4fixture.h"
#include "support/mem4.h"

namespace fs = std::filesystem;

using FileOpen = FileTest;

TEST_F(FileOpen, MissingFileIsNotFoundOrTheQuietCondition) {
  const std::string name = path("NONE.DBF");
  file4 file;
  EXPECT_EQ(file4openPath(&file, &engine, name.c_str(), false), e4openNotFound);
  EXPECT_EQ(file4lastReport().text1, name);
  EXPECT_EQ(file.handle, -1);
  expectRefused(engine, engine.lastError, e4openNotFound);

  engine.openFailureIsError = 0;
  // The first open left a report behind; emptying it lets the count of 0 below prove that the
  // quiet path sets lastError without reporting anything.
  file4lastReport() = {};
  EXPECT_EQ(file4openPath(&file, &engine, name.c_str(), false), r4noOpen);
  EXPECT_EQ(engine.lastError, r4noOpen);
  EXPECT_EQ(file4lastReport().count, 0);
  // 70 is not an error: the engine keeps working.
  file4 other;
  EXPECT_EQ(file4openPath(&other, &engine, makeFile("A.DBF", "x").c_str(), false), 0);
  EXPECT_EQ(file4release(&other), 0);
}

TEST_F(FileOpen, FailureCausesSelectTheCode) {
  const std::string directory = path("SUB");
  fs::create_directory(directory);
  const std::string name = makeFile("A.DBF", "a");
  // Each row leads to one branch of openCode, and the object must come back with handle -1
  // whichever branch it was.
  struct Case {
    const char* what;
    std::string name;
    bool noDescriptorsLeft;
    int expected;
  } cases[] = {
      {"missing", path("MISSING.DBF"), false, e4openNotFound},
      {"missing directory", path("NODIR/A.DBF"), false, e4openNotFound},
      {"a directory", directory, false, e4openAccess},
      {"too many open files", name, true, e4openTooMany},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each try runs in its own process, which may use up its descriptors.
    testkit::Child child([&] {
      // A limit of 0 lets no new descriptor be opened, and lowering the hard limit with it means
      // an ordinary process cannot raise it again. Exit status 100 keeps a failed setup apart from
      // a wrong result, which is 1.
      if (c.noDescriptorsLeft) {
        const struct rlimit none = {0, 0};
        if (::setrlimit(RLIMIT_NOFILE, &none) != 0) return 100;
      }
      file4 file;
      const int result = file4openPath(&file, &engine, c.name.c_str(), false);
      // The report lives in the child's memory, so it is compared here and the whole verdict is
      // folded into the exit status the parent checks.
      return result == c.expected && file4lastReport().text1 == c.name && file.handle == -1 ? 0 : 1;
    });
    EXPECT_EQ(child.wait(), 0);
  }
}

TEST_F(FileOpen, OpenedFileReadsAndWritesAndKeepsItsNameCopy) {
  std::string name = makeFile("DATA.DBF", "hello");
  file4 file;
  ASSERT_EQ(file4openPath(&file, &engine, name.c_str(), true), 0);
  EXPECT_EQ(file4isOpen(&file), 1);
  EXPECT_EQ(file.readOnly, 0);
  EXPECT_EQ(file.nameOwned, 1);
  const std::string original = name;
  name[name.size() - 1] = 'X';  // the copy must not follow the caller's text
  EXPECT_EQ(std::string(file.name), original);
  // Six bytes stored at offset 5, right behind "hello", give the size 5 + 6 = 11 expected next.
  EXPECT_EQ(file4store(&file, 5, " world", 6), 0);
  EXPECT_EQ(file4size(&file), 11);
  EXPECT_EQ(file4commit(&file), 0);
  EXPECT_EQ(file4release(&file), 0);
  EXPECT_EQ(file.handle, -1);
  // The first release reset the object to file4{}, so this one stops at the file4isOpen check and
  // never reaches a descriptor.
  EXPECT_EQ(file4release(&file), 0);  // closing twice is harmless
  EXPECT_EQ(testkit::readFile(original), "hello world");

  const std::string borrowed = makeFile("B.DBF", "b");
  ASSERT_EQ(file4openPath(&file, &engine, borrowed.c_str(), false), 0);
  // Both sides are char pointers, so this compares addresses and not text: without keepCopy the
  // object points at the caller's own buffer, which must outlive it.
  EXPECT_EQ(file.name, borrowed.c_str());
  EXPECT_EQ(file.nameOwned, 0);
  file4release(&file);
}

TEST_F(FileOpen, ReadOnlyFilesAndTheReadOnlySettingRefuseWrites) {
  const std::string locked = makeFile("RO.DBF", "abc");
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string plain = makeFile("RW.DBF", "abc");
  // The two rows reach readOnly = 1 by different routes: the file's own permissions with the
  // setting off, and the setting with a writable file.
  struct Case {
    const std::string& name;
    int openReadOnly;
  } cases[] = {{locked, 0}, {plain, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    file4 file;
    ASSERT_EQ(openWith(file, c.name, 0, c.openReadOnly), 0);
    EXPECT_EQ(file.readOnly, 1);
    char buffer[3];
    EXPECT_EQ(file4readAll(&file, 0, buffer, 3), 0);
    EXPECT_EQ(file4store(&file, 0, "xyz", 3), e4write);
    EXPECT_EQ(file4lastReport().text1, c.name);
    // The refused store left e4write in the engine; it is cleared so that the resize is judged for
    // itself.
    engine4errorSet(engine, 0);
    expectRefused(engine, file4resize(&file, 0), e4parm);
    EXPECT_EQ(file4commit(&file), 0);
    // Read-only files need no locks.
    EXPECT_EQ(file4rangeLock(&file, 0x7FFFFFFE, 1), 0);
    EXPECT_EQ(file4release(&file), 0);
    EXPECT_EQ(testkit::readFile(c.name), "abc");
  }
}

TEST_F(FileOpen, BadArgumentsAndAHeldError) {
  file4 file;
  const std::string name = makeFile("A.DBF", "a");
  EXPECT_EQ(file4openPath(nullptr, &engine, name.c_str(), false), e4parm);
  // Without an engine there are no settings to read, so the short overload passes default options
  // on and the full one refuses the null.
  EXPECT_EQ(file4openPath(&file, nullptr, name.c_str(), false), e4parm);
  EXPECT_EQ(file4openPath(&file, &engine, nullptr, false), e4parm);
  EXPECT_EQ(file4createPath(nullptr, &engine, name.c_str(), false), e4parmNull);
  EXPECT_EQ(file4createPath(&file, nullptr, name.c_str(), false), e4parmNull);
  EXPECT_EQ(file4release(nullptr), e4parmNull);

  // An unknown share mode refuses the open.
  engine4errorSet(engine, 0);
  EXPECT_EQ(openWith(file, name, 7), e4open);
  EXPECT_EQ(file4isOpen(&file), 0);

  // Both calls must stop before touching the disk, hence the check that NEW.DBF was not made. The
  // error is then lifted for one open, since store and release under a held error need an open
  // file.
  engine4errorSet(engine, e4data);
  EXPECT_EQ(file4openPath(&file, &engine, name.c_str(), false), e4errorHeld);
  EXPECT_EQ(file4createPath(&file, &engine, path("NEW.DBF").c_str(), false), e4errorHeld);
  EXPECT_FALSE(testkit::fileExists(path("NEW.DBF")));
  engine4errorSet(engine, 0);
  ASSERT_EQ(file4openPath(&file, &engine, name.c_str(), false), 0);
  engine4errorSet(engine, e4data);
  EXPECT_EQ(file4store(&file, 0, "b", 1), e4errorHeld);
  EXPECT_EQ(file4release(&file), -1);  // closes, but tells of the held error
  EXPECT_EQ(testkit::readFile(name), "a");
}

TEST_F(FileOpen, NameCopyWithoutMemoryFailsCleanly) {
  const std::string name = makeFile("A.DBF", "a");
  file4 file;
  // With keepCopy set, takeName allocates the name before os4fileOpen runs, so the failure strikes
  // while no descriptor exists yet.
  mem4failNth(1);
  EXPECT_EQ(file4openPath(&file, &engine, name.c_str(), true), e4memory);
  mem4failNth(0);
  expectRefused(engine, file.handle, -1);
  // The failed open left nothing behind: an exclusive open is granted.
  ASSERT_EQ(openWith(file, name, 1), 0);
  file4release(&file);

  // A create without memory for its name makes no file.
  const std::string fresh = path("NEW.DBF");
  mem4failNth(1);
  EXPECT_EQ(file4createPath(&file, &engine, fresh.c_str(), true), e4memory);
  mem4failNth(0);
  EXPECT_EQ(file.handle, -1);
  EXPECT_FALSE(testkit::fileExists(fresh));
}

TEST_F(FileOpen, CreateFollowsTheExistingFileSettings) {
  struct Case {
    const char* what;
    int keepExisting, failureIsError;
    bool holderOpen;
    int expected;
  } cases[] = {
      {"kept, error", 1, 1, false, e4create},
      {"kept, quiet", 1, 0, false, r4noCreate},
      {"replaced", 0, 1, false, 0},
      {"replace refused while open elsewhere", 0, 1, true, e4create},
      {"replace refused quietly", 0, 0, true, r4noCreate},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = makeFile("OLD.DBF", "old content");
    file4 holder;
    if (c.holderOpen) {
      ASSERT_EQ(openWith(holder, name, 0), 0);
    }
    engine.keepExistingOnCreate = c.keepExisting;
    engine.createFailureIsError = c.failureIsError;
    file4lastReport() = {};
    file4 file;
    EXPECT_EQ(file4createPath(&file, &engine, name.c_str(), true), c.expected);
    if (c.expected == 0) {
      // Replacing must empty the file: if the old bytes stayed, storing "new" over "old content"
      // would read back as "new content".
      EXPECT_EQ(file4size(&file), 0);
      EXPECT_EQ(file4store(&file, 0, "new", 3), 0);
      file4release(&file);
      EXPECT_EQ(testkit::readFile(name), "new");
    } else {
      EXPECT_EQ(file.handle, -1);
      EXPECT_EQ(engine.lastError, c.expected);
      // Only the negative code goes through a report; r4noCreate just sets lastError.
      if (c.expected < 0) {
        EXPECT_EQ(file4lastReport().text1, name);
      }
      EXPECT_EQ(testkit::readFile(name), "old content");
    }
    // In rounds without a holder this object was never opened, and release simply returns 0 for
    // it.
    file4release(&holder);
    // The next round may open a holder first, and that open would be refused if e4create were
    // still held.
    engine4errorSet(engine, 0);
  }
}

TEST_F(FileOpen, CreatedFilesAreExclusiveOrSharedAndMayDeleteThemselves) {
  const std::string name = path("NEW.DBF");
  engine.shareMode = 1;
  engine.deleteCreatedOnClose = 1;
  file4 file;
  // Release deletes through file->name, which here is the caller's text, so name has to stay alive
  // until the file is closed.
  ASSERT_EQ(file4createPath(&file, &engine, name.c_str(), false), 0);
  EXPECT_EQ(file.shareMode, 1);
  EXPECT_EQ(file.deleteOnClose, 1);
  file4 second;
  expectRefused(engine, openWith(second, name, 0), e4open);
  EXPECT_TRUE(testkit::fileExists(name));
  EXPECT_EQ(file4release(&file), 0);
  EXPECT_FALSE(testkit::fileExists(name));
}

TEST_F(FileOpen, IdentityIsTheSameForTwoSpellingsOfOneFile) {
  const std::string name = makeFile("ONE.DBF", "1");
  fs::create_symlink(name, path("ALIAS.DBF"));
  const std::string other = makeFile("TWO.DBF", "2");
  file4 a, b, c;
  ASSERT_EQ(file4openPath(&a, &engine, name.c_str(), false), 0);
  // This spelling differs twice, by the "/./" and by the symlink, yet the open follows both to the
  // same device and inode.
  const std::string dotted = dir.path() + "/./ALIAS.DBF";
  ASSERT_EQ(file4openPath(&b, &engine, dotted.c_str(), false), 0);
  ASSERT_EQ(file4openPath(&c, &engine, other.c_str(), false), 0);
  file4id ia, ib, ic;
  ASSERT_EQ(file4identity(&a, &ia), 0);
  ASSERT_EQ(file4identity(&b, &ib), 0);
  ASSERT_EQ(file4identity(&c, &ic), 0);
  EXPECT_EQ(ia, ib);
  EXPECT_FALSE(ia == ic);
  file4release(&a);
  file4release(&b);
  file4release(&c);
  EXPECT_EQ(file4identity(&a, &ia), e4parm);
  EXPECT_EQ(file4identity(nullptr, &ia), e4parmNull);
}

// A link at the name is never followed by a create, whether it leads to a
// file or nowhere, and whether the create keeps or replaces: the create is
// refused and neither the link nor its target changes.
TEST_F(FileOpen, CreateNeverFollowsALinkAtTheName) {
  const std::string target = makeFile("TARGET.DAT", "outside");
  for (const bool dangling : {false, true}) {
    for (const int keepExisting : {1, 0}) {
      for (const int failureIsError : {1, 0}) {
        SCOPED_TRACE(std::string(dangling ? "dangling" : "to a file") + " keep " + std::to_string(keepExisting) +
                     " error " + std::to_string(failureIsError));
        const std::string link = path("LINK.DBF");
        const std::string linkTarget = dangling ? path("MISSING.DAT") : target;
        // Removing a symlink takes away the link and not its target, so TARGET.DAT survives all
        // eight rounds; in the first round there is nothing to remove, which is no error.
        fs::remove(link);
        fs::create_symlink(linkTarget, link);
        engine.keepExistingOnCreate = keepExisting;
        engine.createFailureIsError = failureIsError;
        file4 file;
        EXPECT_EQ(file4createPath(&file, &engine, link.c_str(), true), failureIsError ? e4create : r4noCreate);
        EXPECT_EQ(file.handle, -1);
        EXPECT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(testkit::readFile(target), "outside");
        EXPECT_FALSE(testkit::fileExists(path("MISSING.DAT")));
        engine4errorSet(engine, 0);
      }
    }
  }
}

TEST_F(FileOpen, CreateRefusesANameWithoutABase) {
  for (const char* name : {".dbf", "/.dbf", ".FPT", "sub/.", "sub/..", "sub/", ""}) {
    SCOPED_TRACE(name);
    // With keeping off, an existing entry such as the directory itself is not refused merely for
    // existing.
    engine.keepExistingOnCreate = 0;
    file4 file;
    const std::string full = name[0] == '/' ? path(name + 1) : path(name);
    EXPECT_EQ(file4createPath(&file, &engine, full.c_str(), true), e4create);
    EXPECT_EQ(file.handle, -1);
    engine4errorSet(engine, 0);
  }
  // An empty directory shows that no refused name left a file behind, under any spelling.
  EXPECT_TRUE(fs::is_empty(path("")));
  file4 file;
  // A leading dot alone does not make the base empty: ".hidden" remains in front of the extension,
  // so this create is allowed.
  EXPECT_EQ(file4createPath(&file, &engine, path(".hidden.dbf").c_str(), true), 0);
  file4release(&file);
}

/*
 * Runs the module and terminal calls against the live system: the C library, the test program's
 * own path and a fresh pipe. Failures are provoked with a text file posing as a library and with
 * buffers one byte too small.
 */
#include "platform/os4module.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "kit/testkit.h"
#include "platform/sys4.h"

namespace {

TEST(Module, LoadsALibraryAndFindsItsSymbolsOrSaysWhyNot) {
  char reason[1024] = "unchanged";
  void* libc = os4moduleLoad("libc.so.6", reason, sizeof reason);
  ASSERT_NE(libc, nullptr);
  EXPECT_NE(os4moduleSymbol(libc, "strlen"), nullptr);
  EXPECT_EQ(os4moduleSymbol(libc, "norvalisNoSuchSymbol"), nullptr);

  testkit::TempDir dir;
  const std::string notLibrary = dir.file("plain.so");
  testkit::writeFile(notLibrary, "not a library");
  EXPECT_EQ(os4moduleLoad(notLibrary.c_str(), reason, sizeof reason), nullptr);
  EXPECT_NE(std::strstr(reason, "plain.so"), nullptr) << reason;
  char tiny[8];
  EXPECT_EQ(os4moduleLoad(notLibrary.c_str(), tiny, sizeof tiny), nullptr);
  // The reason contains the file's path and so exceeds 7 characters; it must arrive cut, filling
  // the buffer up to its NUL.
  EXPECT_EQ(std::strlen(tiny), sizeof tiny - 1);
}

TEST(Module, ProgramDirectoryEndsInASlashAndRefusesTooSmallBuffers) {
  char buffer[4096];
  ASSERT_TRUE(os4programDirectory(buffer, sizeof buffer));
  const size_t length = std::strlen(buffer);
  EXPECT_EQ(buffer[0], '/');
  EXPECT_EQ(buffer[length - 1], '/');
  EXPECT_TRUE(sys4exists(buffer));
  char small[4096];
  // The size counts the NUL: length + 1 just fits, while length alone fails and must also clear
  // the earlier result.
  EXPECT_TRUE(os4programDirectory(small, length + 1));
  EXPECT_FALSE(os4programDirectory(small, length));
  EXPECT_STREQ(small, "");
}

TEST(Module, TerminalTestSeesAPipeIsNone) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  EXPECT_FALSE(os4isTerminal(ends[0]));
  EXPECT_FALSE(os4isTerminal(ends[1]));
  EXPECT_FALSE(os4isTerminal(-1));
  close(ends[0]);
  close(ends[1]);
}

}  // namespace

/*
 * Checks single byte mappings and the conversion of a text in place.
 */
#include "support/codepage4.h"

#include <gtest/gtest.h>

namespace {

TEST(CodePage, DosToWindows) {
  struct Case {
    unsigned char dos;
    unsigned char windows;
  } cases[] = {
      {'A', 'A'},   {0x7F, 0x7F}, {0x80, 0xC7}, {0x82, 0xE9}, {0x9A, 0xDC},
      {0xA5, 0xD1}, {0xE1, 0xDF}, {0x9B, 0x01}, {0xB0, 0x01}, {0xFF, 0x01},
  };
  for (const Case& c : cases) EXPECT_EQ(codepage4dosToWindows(c.dos), c.windows) << int(c.dos);
  char text[] = "caf\x82 \x9B";
  // The 5 ends at the blank, so the 0x9B after it stays unconverted.
  codepage4dosToWindowsText(text, 5);
  EXPECT_STREQ(text, "caf\xE9 \x9B");
}

}  // namespace

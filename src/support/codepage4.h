// Character maps between code pages: the DOS code page 437 to the Windows
// code page 1252, used for formatted dates and by text collation.
#pragma once

#include <cstddef>

// The code page 1252 byte for a code page 437 byte. Bytes below 0x80 map to
// themselves; a byte from 0x80 up that has no counterpart maps to 0x01.
unsigned char codepage4dosToWindows(unsigned char c);

// Converts length bytes of text in place with codepage4dosToWindows.
void codepage4dosToWindowsText(char* text, size_t length);

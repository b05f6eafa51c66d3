// The keyed text scrambler: every character is shifted by the key character
// at the same position (the key repeats), within the byte values 1 to 255,
// so a scrambled text holds no NUL and unscrambling with the same key
// restores it exactly.
#pragma once

#include <cstddef>
#include <string_view>

constexpr int scrambleForward = 1;  // scramble
constexpr int scrambleBack = 2;     // unscramble
constexpr size_t scrambleTextMax = 65535;  // characters one call takes

// Changes text[0..length) in place. 0; -960 for an empty key (tested first);
// -961 for an empty text; -620 for a text over scrambleTextMax characters;
// -7 for a mode other than 1 or 2. On an error the text is unchanged.
int textScramble(char* text, size_t length, std::string_view key, int mode);

/*
 * Shifts each byte by a repeating key within a ring of 255 values, after all arguments have been
 * checked.
 */
#include "commands/textScramble.h"

#include "commands/commandAnswer.h"

int textScramble(char* text, size_t length, std::string_view key, int mode) {
  if (key.empty()) return codeKeyEmpty;
  if (text == nullptr || length == 0) return codeTextEmpty;
  if (length > scrambleTextMax) return codeTooLong;
  if (mode != scrambleForward && mode != scrambleBack) return codeParameter;
  size_t k = 0;
  for (size_t i = 0; i < length; i++) {
    const int p = static_cast<unsigned char>(text[i]);
    const int shift = static_cast<unsigned char>(key[k]);
    int result;
    if (mode == scrambleForward) {
      // Forward, 200 shifted by 100 is 300 and wraps to 45; back, 45 - 100 is -55 and wraps to
      // 200.
      result = p + shift;
      if (result > 255) result -= 255;
    } else {
      result = p - shift;
      if (result <= 0) result += 255;
    }
    text[i] = static_cast<char>(static_cast<unsigned char>(result));
    if (++k == key.size()) k = 0;
  }
  return 0;
}

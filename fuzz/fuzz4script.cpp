// Fuzz entry of the norvalis program's script parser.
#include <string>

#include "fuzz4.h"
#include "lingo4.h"

int fuzz4script(const uint8_t* data, size_t size) {
  // The explicit size keeps NUL bytes inside the text.
  const std::string text(reinterpret_cast<const char*>(data), size);
  lingoProgram program;
  lingoParseError error;
  (void)lingo4parse(text, program, error);
  // With no newline, find gives npos and substr takes the whole text.
  lingoExprPtr expression;
  std::string message;
  (void)lingo4parseExpression(text.substr(0, text.find('\n')), expression, message);
  return 0;
}

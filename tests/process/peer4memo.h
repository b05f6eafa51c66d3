// The memo text nv_peer writes for a writer's seq-th record: its numbers,
// then a run of letters long enough that the memos take one to several
// blocks.
#pragma once

#include <string>

inline std::string peer4memoText(int writer, int seq) {
  std::string text = "writer " + std::to_string(writer) + " record " + std::to_string(seq) + ": ";
  const int length = 40 + (seq * 97 + writer * 31) % 900;
  for (int i = 0; i < length; i++) text += static_cast<char>('a' + (i + writer + seq) % 26);
  return text;
}

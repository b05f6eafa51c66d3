// Writing a compound index file from keys given in order: the directory,
// each tag's header and its tree built bottom-up (leaves filled in key
// order, interior levels above them, siblings linked). Index building
// feeds it from sorted keys; tests and the benchmark feed it directly.
#pragma once

#include <cstdint>

struct engine4;
struct file4;

constexpr int index4tagsMax = 64;          // tags one file takes

// Sets a held error aside (answering it, 0 when none) so that the steps
// that keep a file consistent after a failure can still run, and puts it
// back afterwards.
int index4errorSetAside(engine4* engine);
void index4errorRestore(engine4* engine, int held);

// Where the header of the i-th tag (from 0, in the order given) lies: the
// directory header comes first, then one 1024-byte header per tag.
constexpr int32_t index4tagHeaderOffset(int i) { return 1024 * (i + 1); }

// One tag to write. next gives the tag's keys in ascending order (equal
// keys by record number): 1 with a key (keyLength bytes) and its record, 0
// at the end, or a negative code.
struct index4tagSource {
  const char* name;          // up to 10 characters
  const char* expression;
  const char* filter;        // or null
  uint8_t options;           // unique 1, candidate 4 (the filter bit is added)
  bool descending;
  const char* collation;     // "" plain bytes, or "GENERAL"
  int32_t keyLength;
  unsigned char pad;         // pad byte of the keys
  int32_t recordCount;       // sizes the record bits of the leaves
  // Any other answer (a negative code, or a condition such as 20 for a
  // refused duplicate) stops the keys: the tag and every later one are
  // written empty and that answer is the result.
  int (*next)(void* context, unsigned char* key, uint32_t* record);
  void* context;
};

// Writes the file path (replacing it) with count tags, in the directory in
// name order: 0 or a negative code (-350 an expression of 256 bytes or
// more, -930 bad arguments, the file layer's failures), or the condition
// that stopped a tag's keys.
int index4writeFile(engine4* engine, const char* path, const index4tagSource* tags, int count);
// The same into an open file from offset 0, its length set to what was
// written; version goes into the directory header. *whole (when given)
// tells whether the whole file was written, which it is also when a tag's
// keys stopped it.
int index4writeTo(engine4* engine, file4* file, const index4tagSource* tags, int count, uint32_t version,
                  bool* whole);

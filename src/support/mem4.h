// Raw memory for the engine: zero-filled blocks from the C heap, the
// engine-level allocation helpers, and a switch that makes a chosen
// allocation fail so tests can reach every out-of-memory path; a copy of
// short byte strings for hot loops.
#pragma once

#include <cstddef>
#include <cstring>

struct engine4;

// Zero-filled block of size bytes, or null (no report). Size 0 reports -930.
void* mem4globalAlloc(size_t size);
// Releases a block of mem4globalAlloc; null is ignored.
void mem4globalFree(void* pointer);

// Zero-filled memory from mem4globalAlloc, or null; nothing is reported.
void* mem4alloc(engine4* engine, size_t size);
// As mem4alloc, but a failure reports -920 through the engine.
void* mem4allocReport(engine4* engine, size_t size);
void mem4free(void* pointer);

// Grows *buffer from size to newSize bytes when size < newSize, keeping its
// contents and zero-filling the rest: 0, -920 (unreported) or -930 when
// *buffer is null but size is not 0.
int mem4grow(engine4* engine, char** buffer, size_t size, size_t newSize);

// Test switch: the nth allocation from now fails (1 = the next one);
// 0 switches failures off. mem4allocations() counts every allocation tried.
void mem4failNth(long n);
long mem4allocations();

// Copies n bytes, as memcpy does, without a call for the short lengths of
// keys and sort entries: two overlapping moves of a fixed size cover any
// length up to twice that size.
inline void mem4copySmall(void* to, const void* from, size_t n) {
  auto* d = static_cast<unsigned char*>(to);
  const auto* s = static_cast<const unsigned char*>(from);
  if (n > 32) {
    std::memcpy(d, s, n);
  } else if (n >= 16) {
    std::memcpy(d, s, 16);
    std::memcpy(d + n - 16, s + n - 16, 16);
  } else if (n >= 8) {
    std::memcpy(d, s, 8);
    std::memcpy(d + n - 8, s + n - 8, 8);
  } else if (n >= 4) {
    std::memcpy(d, s, 4);
    std::memcpy(d + n - 4, s + n - 4, 4);
  } else {
    for (size_t i = 0; i < n; i++) d[i] = s[i];
  }
}

/*
 * Funnels engine allocations through one routine that numbers each attempt, refuses the chosen one
 * and otherwise calls calloc. The two atomic counters are shared by all threads.
 */
#include "support/mem4.h"

#include <atomic>
#include <cstdlib>
#include <cstring>

#include "engine/engine4.h"

namespace {
std::atomic<long> gAllocations{0};
std::atomic<long> gFailAt{0};
}  // namespace

// Stores an absolute number: after 7 attempts, n = 2 makes attempt 9 fail, and no later one.
void mem4failNth(long n) { gFailAt = n > 0 ? gAllocations.load() + n : 0; }
long mem4allocations() { return gAllocations.load(); }

void* mem4globalAlloc(size_t size) {
  if (size == 0) {
    engine4report(nullptr, e4parm, 92101);
    return nullptr;
  }
  const long count = ++gAllocations;
  if (gFailAt != 0 && count == gFailAt) return nullptr;
  return std::calloc(1, size);
}

void mem4globalFree(void* pointer) { std::free(pointer); }

void* mem4alloc(engine4*, size_t size) { return mem4globalAlloc(size); }

void* mem4allocReport(engine4* engine, size_t size) {
  void* p = mem4globalAlloc(size);
  if (p == nullptr) engine4report(engine, e4memory, 92102);
  return p;
}

void mem4free(void* pointer) { mem4globalFree(pointer); }

int mem4grow(engine4* engine, char** buffer, size_t size, size_t newSize) {
  if (buffer == nullptr || (*buffer == nullptr && size != 0))
    return engine4report(engine, e4parm, 92103);
  if (size >= newSize) return 0;
  char* grown = static_cast<char*>(mem4globalAlloc(newSize));
  if (grown == nullptr) return e4memory;
  if (size > 0) std::memcpy(grown, *buffer, size);
  // The old block goes only after the copy; when the allocation failed above, the caller still
  // owns *buffer unchanged.
  mem4globalFree(*buffer);
  *buffer = grown;
  return 0;
}

// Raw memory for the engine: zero-filled blocks from the C heap, the
// engine-level allocation helpers, and a switch that makes a chosen
// allocation fail so tests can reach every out-of-memory path.
#pragma once

#include <cstddef>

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

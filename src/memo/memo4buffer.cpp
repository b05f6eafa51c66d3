// Memo buffers: the in-memory text of one memo, grown on demand. An empty
// buffer owns nothing and shows the shared empty text.
#include <cstring>

#include "engine/error4.h"
#include "memo/memo4.h"
#include "support/mem4.h"

namespace {
constexpr int siteReserve = 73120;
const char emptyText[1] = {0};                  // read-only: never written, never freed
}  // namespace

const char* memo4bufferText(const memo4buffer* buffer) {
  return buffer != nullptr && buffer->data != nullptr ? buffer->data : emptyText;
}

int memo4bufferReserve(engine4* engine, memo4buffer* buffer, uint32_t length) {
  if (buffer == nullptr) return e4parmNull;
  if (length < memo4lengthLimit && buffer->capacity > length) return 0;
  memo4bufferFree(buffer);
  if (length >= memo4lengthLimit) return engine4report(engine, e4memory, siteReserve);
  const uint32_t capacity = length + 1;   // the terminator takes a byte of the capacity
  buffer->data = static_cast<char*>(mem4allocReport(engine, capacity));
  if (buffer->data == nullptr) return e4memory;
  buffer->capacity = capacity;
  return 0;
}

int memo4bufferAssign(engine4* engine, memo4buffer* buffer, const void* bytes, uint32_t n) {
  if (buffer == nullptr || (bytes == nullptr && n > 0)) return e4parmNull;
  if (n == 0) {
    memo4bufferEmpty(buffer);
    return 0;
  }
  const int rc = memo4bufferReserve(engine, buffer, n);
  if (rc != 0) return rc;
  std::memmove(buffer->data, bytes, n);
  buffer->data[n] = 0;
  buffer->length = n;
  return 0;
}

void memo4bufferEmpty(memo4buffer* buffer) {
  if (buffer == nullptr) return;
  buffer->length = 0;
  if (buffer->data != nullptr) buffer->data[0] = 0;
}

void memo4bufferFree(memo4buffer* buffer) {
  if (buffer == nullptr) return;
  mem4free(buffer->data);
  *buffer = memo4buffer{};
}

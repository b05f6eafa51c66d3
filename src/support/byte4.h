// Encoding of integers and doubles in stored byte orders: little-endian (the
// table file's integers) and big-endian (memo and index files). The one
// place where bytes are put together; callers never shuffle bytes by hand.
#pragma once

#include <cstdint>
#include <cstring>

// Reads and writes 16, 32 and 64-bit integers and doubles one byte at a time with shifts, so the
// result does not depend on the machine's byte order and p needs no alignment. The le functions
// put the lowest byte first, the be functions the highest: bytes 01 02 read as 0x0201 with
// byte4le16 and as 0x0102 with byte4be16. Doubles travel through the 64-bit little-endian pair. p
// must point to as many bytes as the value is wide.
inline uint16_t byte4le16(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}
inline uint32_t byte4le32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  // Widened before the shift: as an int, b[3] << 24 could reach the sign bit.
  return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) |
         (static_cast<uint32_t>(b[2]) << 16) | (static_cast<uint32_t>(b[3]) << 24);
}
inline uint64_t byte4le64(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  // The cast comes first, as a 32-bit value cannot be shifted by 32.
  return static_cast<uint64_t>(byte4le32(b)) | (static_cast<uint64_t>(byte4le32(b + 4)) << 32);
}
inline void byte4putLe16(void* p, uint16_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
}
inline void byte4putLe32(void* p, uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < 4; i++) b[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline void byte4putLe64(void* p, uint64_t v) {
  auto* b = static_cast<unsigned char*>(p);
  for (int i = 0; i < 8; i++) b[i] = static_cast<unsigned char>(v >> (8 * i));
}
inline uint16_t byte4be16(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}
inline uint32_t byte4be32(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}
inline uint64_t byte4be64(const void* p) {
  const auto* b = static_cast<const unsigned char*>(p);
  return (static_cast<uint64_t>(byte4be32(b)) << 32) | byte4be32(b + 4);
}
inline void byte4putBe16(void* p, uint16_t v) {
  auto* b = static_cast<unsigned char*>(p);
  b[0] = static_cast<unsigned char>(v >> 8);
  b[1] = static_cast<unsigned char>(v);
}
inline void byte4putBe32(void* p, uint32_t v) {
  auto* b = static_cast<unsigned char*>(p);
  // Highest byte first: 0x01020304 is stored as 01 02 03 04.
  for (int i = 0; i < 4; i++) b[i] = static_cast<unsigned char>(v >> (8 * (3 - i)));
}
// An IEEE double stored as its eight little-endian bytes.
inline double byte4leDouble(const void* p) {
  const uint64_t bits = byte4le64(p);
  double v;
  // Copies the bit pattern; a cast would convert the integer's value instead.
  std::memcpy(&v, &bits, sizeof v);
  return v;
}
inline void byte4putLeDouble(void* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  byte4putLe64(p, bits);
}

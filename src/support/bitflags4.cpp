/*
 * Stores one bit per number, lowest bit first in each byte, with a flag that can invert the
 * meaning of the whole area at once. The single-bit calls go through bitCheck and work on raw
 * bits; membership, distances and combining read through memberByte or memberWord, which apply the
 * flag. Padding bits beyond count - 1 may hold ones after a fill or a combine, so readers bound
 * themselves by count.
 */
#include "support/bitflags4.h"

#include <bit>
#include <cstring>

#include "engine/engine4.h"
#include "support/mem4.h"

namespace {

// At least one byte more than the bits fill, as a union in combine also covers byte count / 8 + 1:
// count 11 gives 3 bytes.
size_t areaBytes(int32_t count) { return static_cast<size_t>(count / 8) + 2; }

// 0 when bit n of set may be used, else the reported or held code.
int bitCheck(const bitflags4* set, int32_t n, int site) {
  if (set == nullptr) return engine4report(nullptr, e4parmNull, site);
  if (engine4errorHeld(set->engine)) return e4errorHeld;
  if (set->bits == nullptr || n < 0 || n >= set->count) return engine4report(set->engine, e4parm, site + 1);
  return 0;
}

unsigned char mask(int32_t n) { return static_cast<unsigned char>(1u << (n % 8)); }

// The bytes of set, each as members (complement applied) when asked.
unsigned char memberByte(const bitflags4* set, int32_t i) {
  return set->complemented != 0 ? static_cast<unsigned char>(~set->bits[i]) : set->bits[i];
}

// Eight bytes of set from byte i as members (complement applied); only
// whether it is zero is used, so the byte order does not matter.
uint64_t memberWord(const bitflags4* set, int32_t i) {
  uint64_t word = 0;
  // A copy, because bits + i need not be aligned for a uint64_t; callers keep i + 7 inside the
  // area.
  std::memcpy(&word, set->bits + i, sizeof word);
  return set->complemented != 0 ? ~word : word;
}

// Combines other into set, bytes 0 to top, eight at a time where it can;
// the result is never complemented.
int combine(bitflags4* set, const bitflags4* other, bool intersection, int site) {
  if (set == nullptr || other == nullptr) return engine4report(set != nullptr ? set->engine : nullptr, e4parmNull, site);
  if (engine4errorHeld(set->engine)) return e4errorHeld;
  if (set->count != other->count || (set->bits == nullptr) != (other->bits == nullptr))
    return engine4report(set->engine, e4parm, site + 1);
  if (set->bits != nullptr) {
    // top is inclusive: for count 16 it is 2 for an intersection and 3 for a union, within the 4
    // bytes allocated.
    const int32_t top = intersection ? (set->count + 7) / 8 : set->count / 8 + 1;
    int32_t i = 0;
    for (; i + 8 <= top + 1; i += 8) {
      const uint64_t a = memberWord(set, i), b = memberWord(other, i);
      const uint64_t result = intersection ? a & b : a | b;
      // Stored as memberWord loaded it, so the byte order cancels out.
      std::memcpy(set->bits + i, &result, sizeof result);
    }
    for (; i <= top; i++) {
      const unsigned char a = memberByte(set, i);
      const unsigned char b = memberByte(other, i);
      set->bits[i] = static_cast<unsigned char>(intersection ? a & b : a | b);
    }
  }
  // Cleared after the loops, since they still read set through the flag.
  set->complemented = 0;
  return 0;
}

// With count 20 and member 17, r = 3 finds nothing in bytes 0 and 1, then bit 1 of byte 2: 17 - 3
// = 14.
int32_t forwardDistance(const bitflags4* set, int32_t r) {
  const int32_t last = set->count - 1;
  for (int32_t i = r; i <= last; i = (i | 7) + 1) {
    if (i % 8 == 0) {
      // Whole runs of eight bytes without a member are passed at once.
      int32_t byte = i / 8;
      while (byte + 8 <= last / 8 + 1 && memberWord(set, byte) == 0) byte += 8;
      // The skip can pass the end: with last 63 and no member, byte becomes 8 and i 64.
      i = byte * 8;
      if (i > last) break;
    }
    // Members at or above i within its byte.
    const unsigned byte = memberByte(set, i / 8) & (0xFFu << (i % 8)) & 0xFFu;
    if (byte == 0) continue;
    const int32_t member = (i & ~7) + std::countr_zero(byte);
    // Under the flag, zero padding bits beyond last read as members, so they are ruled out here.
    if (member <= last) return member - r;
    break;
  }
  return set->count - r + 1;
}

int32_t backwardDistance(const bitflags4* set, int32_t r) {
  // r may equal count, which has no bit, so the walk starts at count - 1 at most; the distance is
  // still taken from r.
  for (int32_t i = r < set->count ? r : set->count - 1; i >= 1; i = (i & ~7) - 1) {
    // Members at or below i within its byte; record 0 is none.
    unsigned byte = memberByte(set, i / 8) & (0xFFu >> (7 - i % 8));
    if (i < 8) byte &= 0xFEu;
    if (byte != 0) return r - ((i & ~7) + (std::bit_width(byte) - 1));
  }
  return r;
}

}  // namespace

int bitflags4init(bitflags4* set, engine4* engine, int32_t count) {
  if (set == nullptr || engine == nullptr) return engine4report(engine, e4parmNull, 92701);
  *set = bitflags4{};
  set->engine = engine;
  if (engine4errorHeld(engine)) return e4errorHeld;
  if (count < 0) return engine4report(engine, e4parm, 92702);
  if (count == 0) return 0;
  set->bits = static_cast<unsigned char*>(mem4allocReport(engine, areaBytes(count)));
  if (set->bits == nullptr) return e4memory;
  // Set after the allocation, so a failed init leaves count 0 with no area.
  set->count = count;
  return 0;
}

void bitflags4free(bitflags4* set) {
  if (set == nullptr) return;
  mem4free(set->bits);
  // Kept over the reset so that a freed set still has an engine to consult.
  engine4* engine = set->engine;
  *set = bitflags4{};
  set->engine = engine;
}

int bitflags4set(bitflags4* set, int32_t n) {
  const int rc = bitCheck(set, n, 92703);
  if (rc != 0) return rc;
  set->bits[n / 8] |= mask(n);
  return 0;
}

int bitflags4reset(bitflags4* set, int32_t n) {
  const int rc = bitCheck(set, n, 92705);
  if (rc != 0) return rc;
  set->bits[n / 8] &= static_cast<unsigned char>(~mask(n));
  return 0;
}

int bitflags4test(const bitflags4* set, int32_t n) {
  const int rc = bitCheck(set, n, 92707);
  if (rc != 0) return rc;
  return (set->bits[n / 8] & mask(n)) != 0 ? 1 : 0;
}

int bitflags4allSet(const bitflags4* set, int32_t first, int32_t last) {
  // An empty range is answered before set is looked at, even a null one.
  if (first > last) return 1;
  int rc = bitCheck(set, first, 92709);
  // With both ends in range, the bits between them are in range too.
  if (rc == 0) rc = bitCheck(set, last, 92709);
  if (rc != 0) return rc;
  for (int32_t i = first; i <= last; i++)
    if ((set->bits[i / 8] & mask(i)) == 0) return 0;
  return 1;
}

int bitflags4fill(bitflags4* set) {
  if (set == nullptr) return engine4report(nullptr, e4parmNull, 92711);
  if (engine4errorHeld(set->engine)) return e4errorHeld;
  // Writes raw ones, so a complemented set becomes empty. Count 9 fills 2 bytes, padding included.
  if (set->bits != nullptr) std::memset(set->bits, 0xFF, static_cast<size_t>((set->count + 7) / 8));
  return 0;
}

int bitflags4and(bitflags4* set, const bitflags4* other) { return combine(set, other, true, 92712); }

int bitflags4or(bitflags4* set, const bitflags4* other) { return combine(set, other, false, 92714); }

int bitflags4flip(bitflags4* set) {
  if (set == nullptr) return engine4report(nullptr, e4parmNull, 92716);
  set->complemented = set->complemented != 0 ? 0 : 1;
  return 0;
}

int bitflags4contains(const bitflags4* set, int32_t r) {
  if (set == nullptr || set->bits == nullptr) return 1;
  if (r < 0 || r >= set->count) return 0;
  return (memberByte(set, r / 8) & mask(r)) != 0 ? 1 : 0;
}

int32_t bitflags4distance(const bitflags4* set, int32_t r, int direction) {
  if (set == nullptr || set->bits == nullptr || r < 0 || r > set->count || direction == 0) return 0;
  return direction > 0 ? forwardDistance(set, r) : backwardDistance(set, r);
}

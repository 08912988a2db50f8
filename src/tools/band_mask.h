// Sets of scalefactor bands as bit masks (bit b for band b of one group;
// kMaxSwb = 51 bands fit), read from a group's row of codebooks or flags
// without a branch per band, so that the tools visit only the bands they
// change.
#pragma once

#include <cstdint>

#include "core/limits.h"

// SSE2 is the x86 baseline: four bands compared a step. The plain loop
// gives the same mask (aarch64, and the tail of the row).
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexa {

static_assert(kMaxSwb < 64, "a group's bands must fit a 64-bit mask");

// Bands 0..n-1 (0 <= n <= kMaxSwb).
inline uint64_t bandsBelow(int32_t n) { return (uint64_t(1) << n) - 1; }

// Bands b < n with (row[b] | set_bits) == value; reads row[0..n-1] only.
// (cb | 1) == 15 picks both intensity codebooks (14 and 15), (flag | 0)
// == 0 the bands whose flag is clear.
inline uint64_t bandsMatching(const int32_t* row, int32_t n, int32_t set_bits, int32_t value) {
  uint64_t mask = 0;
  int32_t b = 0;
#if defined(__SSE2__)
  const __m128i bits = _mm_set1_epi32(set_bits);
  const __m128i wanted = _mm_set1_epi32(value);
  for (; b + 4 <= n; b += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + b));
    const __m128i hit = _mm_cmpeq_epi32(_mm_or_si128(v, bits), wanted);
    mask |= uint64_t(uint32_t(_mm_movemask_ps(_mm_castsi128_ps(hit)))) << b;
  }
#endif
  for (; b < n; ++b) mask |= uint64_t((row[b] | set_bits) == value) << b;
  return mask;
}

// The lowest band of a non-empty mask.
inline int32_t firstBand(uint64_t mask) { return __builtin_ctzll(mask); }

// The end (one past the last band) of the run of adjacent bands that
// starts at the lowest band of a non-empty mask; bit 63 is never set, so
// the run always ends.
inline int32_t runEnd(uint64_t mask) {
  const uint64_t filled = mask | (mask - 1);  // the run and every band below it
  return __builtin_ctzll(~filled);
}

}  // namespace vexa

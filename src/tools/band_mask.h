// Sets of scalefactor bands as bit masks (bit b for band b of one group;
// kMaxSwb = 51 bands fit), read from a group's row of codebooks or flags
// without a branch per band, so that the tools visit only the bands they
// change.
#pragma once

#include <cstdint>

#include "core/limits.h"

// SSE2 is the x86 baseline: four bands compared a step. The plain loop
// gives the same mask (aarch64).
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexa {

static_assert(kMaxSwb < 64, "a group's bands must fit a 64-bit mask");

// Bands 0..n-1 (0 <= n <= kMaxSwb).
inline uint64_t bandsBelow(int32_t n) { return (uint64_t(1) << n) - 1; }

#if defined(__SSE2__)
// Lanes of row[0..3] with (row[b] | bits) == wanted (all ones), and the
// bits of row[0..15], the four lanes' results packed to one byte mask.
inline __m128i fourMatching(const int32_t* row, __m128i bits, __m128i wanted) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
  return _mm_cmpeq_epi32(_mm_or_si128(v, bits), wanted);
}

inline uint32_t sixteenMatching(const int32_t* row, __m128i bits, __m128i wanted) {
  const __m128i low = _mm_packs_epi32(fourMatching(row, bits, wanted),  // bands 0..7
                                      fourMatching(row + 4, bits, wanted));
  const __m128i high = _mm_packs_epi32(fourMatching(row + 8, bits, wanted),  // bands 8..15
                                       fourMatching(row + 12, bits, wanted));
  return uint32_t(_mm_movemask_epi8(_mm_packs_epi16(low, high)));
}
#endif

// Bands b < n with (row[b] | set_bits) == value, for a row of at least
// kMaxSwb entries. (cb | 1) == 15 picks both intensity codebooks (14 and
// 15), (flag | 0) == 0 the bands whose flag is clear. With SSE2 the whole
// row of a long or short window is compared in fixed steps (no branch on
// n) and the bands from n on are masked off.
inline uint64_t bandsMatching(const int32_t* row, int32_t n, int32_t set_bits, int32_t value) {
#if defined(__SSE2__)
  static_assert(kMaxSwb == 51, "three steps of sixteen bands and three single ones");
  const __m128i bits = _mm_set1_epi32(set_bits);
  const __m128i wanted = _mm_set1_epi32(value);
  uint64_t mask = sixteenMatching(row, bits, wanted);
  if (n > 16) {
    mask |= uint64_t(sixteenMatching(row + 16, bits, wanted)) << 16;
    mask |= uint64_t(sixteenMatching(row + 32, bits, wanted)) << 32;
    mask |= uint64_t((row[48] | set_bits) == value) << 48;
    mask |= uint64_t((row[49] | set_bits) == value) << 49;
    mask |= uint64_t((row[50] | set_bits) == value) << 50;
  }
  return mask & bandsBelow(n);
#else
  uint64_t mask = 0;
  for (int32_t b = 0; b < n; ++b) mask |= uint64_t((row[b] | set_bits) == value) << b;
  return mask;
#endif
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

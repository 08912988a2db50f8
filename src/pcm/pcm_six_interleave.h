// Interleaving six channels of 16-bit samples into 5.1 frames with whole
// 16-byte stores (SSE2 operations), shared by the SSE2 and AVX2
// conversions. The AVX2 file defines VEXA_SIX_TARGET as its target
// attribute before including this. The functions have
// internal linkage, so that each file keeps its own copy: a shared one
// could be the AVX2 build of them, run on a processor without AVX2.
#pragma once

#include <emmintrin.h>

#include <cstdint>

#ifndef VEXA_SIX_TARGET
#define VEXA_SIX_TARGET
#endif

namespace vexa {
namespace {

// Four instants of the channel pairs (0, 1), (2, 3), (4, 5) as 32-bit
// lanes a, b, c go out as a0 b0 c0 a1 | b1 c1 a2 b2 | c2 a3 b3 c3.
VEXA_SIX_TARGET inline void storeSixOfFour(uint8_t* p, __m128i a, __m128i b, __m128i c) {
  const __m128 ab_lo = _mm_castsi128_ps(_mm_unpacklo_epi32(a, b));  // a0 b0 a1 b1
  const __m128 ca_lo = _mm_castsi128_ps(_mm_unpacklo_epi32(c, a));  // c0 a0 c1 a1
  const __m128 bc_lo = _mm_castsi128_ps(_mm_unpacklo_epi32(b, c));  // b0 c0 b1 c1
  const __m128 ab_hi = _mm_castsi128_ps(_mm_unpackhi_epi32(a, b));  // a2 b2 a3 b3
  const __m128 ca_hi = _mm_castsi128_ps(_mm_unpackhi_epi32(c, a));  // c2 a2 c3 a3
  const __m128 bc_hi = _mm_castsi128_ps(_mm_unpackhi_epi32(b, c));  // b2 c2 b3 c3
  _mm_storeu_ps(reinterpret_cast<float*>(p), _mm_shuffle_ps(ab_lo, ca_lo, _MM_SHUFFLE(3, 0, 1, 0)));
  _mm_storeu_ps(reinterpret_cast<float*>(p + 16),
                _mm_shuffle_ps(bc_lo, ab_hi, _MM_SHUFFLE(1, 0, 3, 2)));
  _mm_storeu_ps(reinterpret_cast<float*>(p + 32),
                _mm_shuffle_ps(ca_hi, bc_hi, _MM_SHUFFLE(3, 2, 3, 0)));
}

// Eight instants of six channels (s[k]: channel k's eight samples), 96
// bytes from p.
VEXA_SIX_TARGET inline void storeSixOfEight(uint8_t* p, const __m128i* s) {
  storeSixOfFour(p, _mm_unpacklo_epi16(s[0], s[1]), _mm_unpacklo_epi16(s[2], s[3]),
                 _mm_unpacklo_epi16(s[4], s[5]));
  storeSixOfFour(p + 48, _mm_unpackhi_epi16(s[0], s[1]), _mm_unpackhi_epi16(s[2], s[3]),
                 _mm_unpackhi_epi16(s[4], s[5]));
}

}  // namespace
}  // namespace vexa

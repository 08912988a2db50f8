// 16-bit PCM with AVX2, sixteen instants a step (see pcm_sse2.cpp for the
// conversion it stands in for: the same operations on the same values).
// The functions carry their own target attribute, so the library is built
// without AVX flags and selectKernels chooses these only where cpuFlags()
// has kCpuAvx2.
#include <immintrin.h>

#include "core/limits.h"
#include "pcm/pcm_output.h"

namespace vexa {

namespace {

#define VEXA_AVX2 __attribute__((target("avx2")))

// Eight sums x + 1.5 * 2^23 as their bit patterns, after NaN to +0 and the
// limits: the low 16 bits of each are the rounded sample (the low 16 bits
// of 1.5 * 2^23 are zero, and the sum stays in [2^23, 2^24)).
VEXA_AVX2 inline __m256i sums8(const float* in) {
  __m256 x = _mm256_loadu_ps(in);
  x = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
  x = _mm256_max_ps(_mm256_min_ps(x, _mm256_set1_ps(32767.0f)), _mm256_set1_ps(-32767.0f));
  return _mm256_castps_si256(_mm256_add_ps(x, _mm256_set1_ps(12582912.0f)));
}

// Eight samples as 32-bit integers: the sums' bit pattern of 1.5 * 2^23
// taken off again, as samples8 does.
VEXA_AVX2 inline __m256i rounded8(const float* in) {
  return _mm256_sub_epi32(sums8(in), _mm256_set1_epi32(0x4B400000));
}

// Eight instants of two channels as 16-bit pairs, one instant per 32-bit
// lane (first in its low half): the low halves of the sums, the second's
// shifted up into the high halves.
VEXA_AVX2 inline __m256i pairs8(const float* first, const float* second) {
  return _mm256_blend_epi16(sums8(first), _mm256_slli_epi32(sums8(second), 16), 0xAA);
}

// Sixteen samples as 16-bit integers in order (the pack works per 128-bit
// half, the permute puts the halves' pieces back in order).
VEXA_AVX2 inline __m256i samples16(const float* in) {
  const __m256i packed = _mm256_packs_epi32(rounded8(in), rounded8(in + 8));
  return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
}

}  // namespace

VEXA_AVX2 void pcm16MonoAvx2(const float* in, uint8_t* out) {
  for (int32_t i = 0; i < kFrameLength; i += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), samples16(in + i));
  _mm256_zeroupper();
}

// storeSixOfFour on both halves at once: each half holds four instants of
// the channel pairs (0, 1), (2, 3), (4, 5) as 32-bit lanes a, b, c; the
// low half's 48 bytes go to p, the high half's to p + 48.
VEXA_AVX2 inline void storeSixOfFourTwice(uint8_t* p, __m256i a, __m256i b, __m256i c) {
  const __m256 ab_lo = _mm256_castsi256_ps(_mm256_unpacklo_epi32(a, b));
  const __m256 ca_lo = _mm256_castsi256_ps(_mm256_unpacklo_epi32(c, a));
  const __m256 bc_lo = _mm256_castsi256_ps(_mm256_unpacklo_epi32(b, c));
  const __m256 ab_hi = _mm256_castsi256_ps(_mm256_unpackhi_epi32(a, b));
  const __m256 ca_hi = _mm256_castsi256_ps(_mm256_unpackhi_epi32(c, a));
  const __m256 bc_hi = _mm256_castsi256_ps(_mm256_unpackhi_epi32(b, c));
  const __m256 r0 = _mm256_shuffle_ps(ab_lo, ca_lo, _MM_SHUFFLE(3, 0, 1, 0));
  const __m256 r1 = _mm256_shuffle_ps(bc_lo, ab_hi, _MM_SHUFFLE(1, 0, 3, 2));
  const __m256 r2 = _mm256_shuffle_ps(ca_hi, bc_hi, _MM_SHUFFLE(3, 2, 3, 0));
  float* const f = reinterpret_cast<float*>(p);
  _mm_storeu_ps(f, _mm256_castps256_ps128(r0));
  _mm_storeu_ps(f + 4, _mm256_castps256_ps128(r1));
  _mm_storeu_ps(f + 8, _mm256_castps256_ps128(r2));
  _mm_storeu_ps(f + 12, _mm256_extractf128_ps(r0, 1));
  _mm_storeu_ps(f + 16, _mm256_extractf128_ps(r1, 1));
  _mm_storeu_ps(f + 20, _mm256_extractf128_ps(r2, 1));
}

// Eight instants of six channels a step: the channel pairs (0, 1), (2, 3),
// (4, 5) as 32-bit lanes (pairs8), each 128-bit half four instants, 96
// bytes from the interleave of both halves.
VEXA_AVX2 void pcm16SixAvx2(const float* const* channels, uint8_t* out) {
  const float* const c0 = channels[0];
  const float* const c1 = channels[1];
  const float* const c2 = channels[2];
  const float* const c3 = channels[3];
  const float* const c4 = channels[4];
  const float* const c5 = channels[5];
  for (int32_t i = 0; i < kFrameLength; i += 8)
    storeSixOfFourTwice(out + size_t(i) * 12, pairs8(c0 + i, c1 + i), pairs8(c2 + i, c3 + i),
                        pairs8(c4 + i, c5 + i));
  _mm256_zeroupper();
}

VEXA_AVX2 void pcm16StereoAvx2(const float* first, const float* second, uint8_t* out) {
  for (int32_t i = 0; i < kFrameLength; i += 8)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i), pairs8(first + i, second + i));
  _mm256_zeroupper();
}

}  // namespace vexa

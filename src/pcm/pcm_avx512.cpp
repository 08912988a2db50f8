// 16-bit PCM with AVX-512, sixteen values a vector: NaN to +0, the limits
// +-32767, then 1.5 * 2^23 added, as in pcm_sse2.cpp and pcmSample16 (the
// same single-precision operations on the same values). The sum's low 16
// bits are then the rounded sample itself (the low 16 bits of 1.5 * 2^23
// are zero), so the kernels take those bits as pcmSample16 does, without
// the subtraction and saturating pack of the narrower kernels; in
// -32767..32767 the two give the same bits. The functions carry their own
// target attribute, so the library is built without AVX-512 flags and
// selectKernels chooses these only where cpuFlags() has kCpuAvx512 (on
// x86-64 builds; src/CMakeLists.txt leaves this file out of the others).
#include <immintrin.h>

#include <cstddef>

#include "core/limits.h"
#include "pcm/pcm_output.h"

namespace vexa {

namespace {

#define VEXA_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))

// Sixteen sums x + 1.5 * 2^23 as their bit patterns: NaN lanes are zeroed
// by the masked limits (the mask of the ordered lanes; masking both keeps
// g++ 12 from warning about the undefined source of the unmasked forms),
// the other lanes get the limits as in rounded8 of pcm_avx2.cpp.
VEXA_AVX512 inline __m512i sums16(const float* in) {
  const __m512 x = _mm512_loadu_ps(in);
  const __mmask16 ordered = _mm512_cmp_ps_mask(x, x, _CMP_ORD_Q);
  const __m512 limited =
      _mm512_maskz_max_ps(ordered, _mm512_maskz_min_ps(ordered, x, _mm512_set1_ps(32767.0f)),
                          _mm512_set1_ps(-32767.0f));
  return _mm512_castps_si512(_mm512_add_ps(limited, _mm512_set1_ps(12582912.0f)));
}

// The 32-bit lanes of two channels' sums as interleaved pairs: the low
// 16 bits of `first` in the low half of each lane, those of `second` in
// the high half (one instant's two samples, little-endian). The two-byte
// shift moves each lane's low half of `second` into its high half; the
// blend takes only those.
VEXA_AVX512 inline __m512i pairs16(__m512i first, __m512i second) {
  return _mm512_mask_blend_epi16(0xAAAAAAAAu, first, _mm512_bslli_epi128(second, 2));
}

}  // namespace

// Thirty-two samples a step: the low halves of the two vectors' lanes, in
// order, as one 64-byte store.
VEXA_AVX512 void pcm16MonoAvx512(const float* in, uint8_t* out) {
  const __m512i low_halves =
      _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26,
                       24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  for (int32_t i = 0; i < kFrameLength; i += 32) {
    const __m512i s = _mm512_permutex2var_epi16(sums16(in + i), low_halves, sums16(in + i + 16));
    _mm512_storeu_si512(out + 2 * i, s);
  }
  _mm256_zeroupper();
}

// Sixteen instants a step, one 64-byte store.
VEXA_AVX512 void pcm16StereoAvx512(const float* left, const float* right, uint8_t* out) {
  for (int32_t i = 0; i < kFrameLength; i += 16)
    _mm512_storeu_si512(out + 4 * i, pairs16(sums16(left + i), sums16(right + i)));
  _mm256_zeroupper();
}

// Sixteen instants of six channels a step: the channel pairs (0, 1),
// (2, 3), (4, 5) as 32-bit lanes a, b, c (pairs16), then the three
// 64-byte stores of a0 b0 c0 a1 b1 c1 ... a15 b15 c15, each from a
// two-source permute of a and b and a masked permute of c into its
// third places.
VEXA_AVX512 void pcm16SixAvx512(const float* const* channels, uint8_t* out) {
  const float* const c0 = channels[0];
  const float* const c1 = channels[1];
  const float* const c2 = channels[2];
  const float* const c3 = channels[3];
  const float* const c4 = channels[4];
  const float* const c5 = channels[5];
  // Output lane j of store v is lane j' = 16 v + j of the frame: instant
  // j' / 3 of pair j' % 3 (a: index n, b: index 16 + n of the two-source
  // permute; the c places take c[n] through the mask).
  const __m512i ab0 = _mm512_set_epi32(5, 0, 20, 4, 0, 19, 3, 0, 18, 2, 0, 17, 1, 0, 16, 0);
  const __m512i ab1 = _mm512_set_epi32(26, 10, 0, 25, 9, 0, 24, 8, 0, 23, 7, 0, 22, 6, 0, 21);
  const __m512i ab2 = _mm512_set_epi32(0, 31, 15, 0, 30, 14, 0, 29, 13, 0, 28, 12, 0, 27, 11, 0);
  const __m512i cc0 = _mm512_set_epi32(0, 4, 0, 0, 3, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0);
  const __m512i cc1 = _mm512_set_epi32(0, 0, 9, 0, 0, 8, 0, 0, 7, 0, 0, 6, 0, 0, 5, 0);
  const __m512i cc2 = _mm512_set_epi32(15, 0, 0, 14, 0, 0, 13, 0, 0, 12, 0, 0, 11, 0, 0, 10);
  const __mmask16 m0 = 0x4924;  // lanes 2, 5, 8, 11, 14
  const __mmask16 m1 = 0x2492;  // lanes 1, 4, 7, 10, 13
  const __mmask16 m2 = 0x9249;  // lanes 0, 3, 6, 9, 12, 15
  for (int32_t i = 0; i < kFrameLength; i += 16) {
    const __m512i a = pairs16(sums16(c0 + i), sums16(c1 + i));
    const __m512i b = pairs16(sums16(c2 + i), sums16(c3 + i));
    const __m512i c = pairs16(sums16(c4 + i), sums16(c5 + i));
    uint8_t* const p = out + size_t(i) * 12;
    _mm512_storeu_si512(
        p, _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(a, ab0, b), m0, cc0, c));
    _mm512_storeu_si512(
        p + 64, _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(a, ab1, b), m1, cc1, c));
    _mm512_storeu_si512(
        p + 128, _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(a, ab2, b), m2, cc2, c));
  }
  _mm256_zeroupper();
}

}  // namespace vexa

// 16-bit PCM with AVX2, sixteen instants a step (see pcm_sse2.cpp for the
// conversion it stands in for: the same operations on the same values).
// The functions carry their own target attribute, so the library is built
// without AVX flags and selectKernels chooses these only where cpuFlags()
// has kCpuAvx2.
#include <immintrin.h>

#include "pcm/pcm_output.h"

#define VEXA_SIX_TARGET __attribute__((target("avx2")))
#include "pcm/pcm_six_interleave.h"

namespace vexa {

namespace {

#define VEXA_AVX2 __attribute__((target("avx2")))

// Eight samples as 32-bit integers: NaN to +0, the limits, 1.5 * 2^23
// added and its bit pattern taken off again, as samples8 does.
VEXA_AVX2 inline __m256i rounded8(const float* in) {
  __m256 x = _mm256_loadu_ps(in);
  x = _mm256_and_ps(x, _mm256_cmp_ps(x, x, _CMP_ORD_Q));
  x = _mm256_max_ps(_mm256_min_ps(x, _mm256_set1_ps(32767.0f)), _mm256_set1_ps(-32767.0f));
  const __m256 sum = _mm256_add_ps(x, _mm256_set1_ps(12582912.0f));
  return _mm256_sub_epi32(_mm256_castps_si256(sum), _mm256_set1_epi32(0x4B400000));
}

// Sixteen samples as 16-bit integers in order (the pack works per 128-bit
// half, the permute puts the halves' pieces back in order).
VEXA_AVX2 inline __m256i samples16(const float* in) {
  const __m256i packed = _mm256_packs_epi32(rounded8(in), rounded8(in + 8));
  return _mm256_permute4x64_epi64(packed, _MM_SHUFFLE(3, 1, 2, 0));
}

}  // namespace

VEXA_AVX2 void pcm16MonoAvx2(const float* in, uint8_t* out) {
  for (int32_t i = 0; i < 1024; i += 16)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), samples16(in + i));
  _mm256_zeroupper();
}

VEXA_AVX2 void pcm16SixAvx2(const float* const* channels, uint8_t* out) {
  for (int32_t i = 0; i < 1024; i += 16) {
    __m128i first[6], second[6];  // instants i .. i + 7 and i + 8 .. i + 15
    for (int32_t k = 0; k < 6; ++k) {
      const __m256i s = samples16(channels[k] + i);
      first[k] = _mm256_castsi256_si128(s);
      second[k] = _mm256_extracti128_si256(s, 1);
    }
    storeSixOfEight(out + size_t(i) * 12, first);
    storeSixOfEight(out + size_t(i) * 12 + 96, second);
  }
  _mm256_zeroupper();
}

VEXA_AVX2 void pcm16StereoAvx2(const float* first, const float* second, uint8_t* out) {
  for (int32_t i = 0; i < 1024; i += 16) {
    const __m256i a = samples16(first + i);
    const __m256i b = samples16(second + i);
    const __m256i lo = _mm256_unpacklo_epi16(a, b);  // instants 0-3 | 8-11
    const __m256i hi = _mm256_unpackhi_epi16(a, b);  // instants 4-7 | 12-15
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i),
                        _mm256_permute2x128_si256(lo, hi, 0x20));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 4 * i + 32),
                        _mm256_permute2x128_si256(lo, hi, 0x31));
  }
  _mm256_zeroupper();
}

}  // namespace vexa

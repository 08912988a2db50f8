// Mid/side and the intensity copy, AVX: eight lines a step, then four,
// then one, the same sums, differences and products as the scalar kernels
// (tools/stereo.cpp), so the same bits. Every function here carries the
// AVX target attribute, so the library is built without AVX flags and
// selectKernels chooses these only where cpuFlags() has kCpuAvx.
#include <immintrin.h>

#include "tools/spectral_kernels.h"

#define VEXA_AVX_TARGET __attribute__((target("avx")))

namespace vexa {

VEXA_AVX_TARGET void midSideAvx(float* l, float* r, int32_t n) {
  int32_t i = 0;
  for (; i + 8 <= n; i += 8) {
    const __m256 m = _mm256_loadu_ps(l + i);
    const __m256 s = _mm256_loadu_ps(r + i);
    _mm256_storeu_ps(l + i, _mm256_add_ps(m, s));
    _mm256_storeu_ps(r + i, _mm256_sub_ps(m, s));
  }
  if (i + 4 <= n) {
    const __m128 m = _mm_loadu_ps(l + i);
    const __m128 s = _mm_loadu_ps(r + i);
    _mm_storeu_ps(l + i, _mm_add_ps(m, s));
    _mm_storeu_ps(r + i, _mm_sub_ps(m, s));
    i += 4;
  }
  for (; i < n; ++i) {
    const float m = l[i];
    const float s = r[i];
    l[i] = m + s;
    r[i] = m - s;
  }
  _mm256_zeroupper();
}

VEXA_AVX_TARGET void scaledCopyAvx(float* r, const float* l, int32_t n, float scale) {
  int32_t i = 0;
  const __m256 factor = _mm256_set1_ps(scale);
  for (; i + 8 <= n; i += 8) _mm256_storeu_ps(r + i, _mm256_mul_ps(factor, _mm256_loadu_ps(l + i)));
  if (i + 4 <= n) {
    _mm_storeu_ps(r + i, _mm_mul_ps(_mm256_castps256_ps128(factor), _mm_loadu_ps(l + i)));
    i += 4;
  }
  for (; i < n; ++i) r[i] = scale * l[i];
  _mm256_zeroupper();
}

}  // namespace vexa

// Noise substitution, AVX2: eight lines a step, the eight lanes' generator
// states advanced eight steps at a time (32-bit lane products), the values
// times scale as double-precision products rounded to single precision;
// then four lines, and the last few by the scalar kernel. The same states,
// products and roundings as noiseFillScalar (tools/noise_substitution.cpp),
// so the same bits. Every function here carries the AVX2 target
// attribute, so the library is built without AVX2 flags and selectKernels
// chooses these only where cpuFlags() has kCpuAvx2.
#include <immintrin.h>

#include <cfloat>
#include <cmath>

#include "tools/spectral_kernels.h"

#define VEXA_AVX2_TARGET __attribute__((target("avx2")))

namespace vexa {

namespace {

// Lane j starts with the state of line j, j + 1 generator steps after the
// given one (A^(j+1) s + C_(j+1)); all lanes then step eight at a time.
struct LaneConstants {
  uint32_t v[8];
};
constexpr LaneConstants kLaneMultipliers = {{noiseStepsMultiplier(1), noiseStepsMultiplier(2),
                                             noiseStepsMultiplier(3), noiseStepsMultiplier(4),
                                             noiseStepsMultiplier(5), noiseStepsMultiplier(6),
                                             noiseStepsMultiplier(7), noiseStepsMultiplier(8)}};
constexpr LaneConstants kLaneIncrements = {{noiseStepsIncrement(1), noiseStepsIncrement(2),
                                            noiseStepsIncrement(3), noiseStepsIncrement(4),
                                            noiseStepsIncrement(5), noiseStepsIncrement(6),
                                            noiseStepsIncrement(7), noiseStepsIncrement(8)}};
constexpr uint32_t kA8 = noiseStepsMultiplier(8);
constexpr uint32_t kC8 = noiseStepsIncrement(8);
constexpr LaneConstants kEightMultiplier = {{kA8, kA8, kA8, kA8, kA8, kA8, kA8, kA8}};
constexpr LaneConstants kEightIncrement = {{kC8, kC8, kC8, kC8, kC8, kC8, kC8, kC8}};

VEXA_AVX2_TARGET __m256i loadLanes(const LaneConstants& c) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.v));
}

// The lanes' values times the factor, rounded to single precision.
VEXA_AVX2_TARGET __m128 scaledValues(__m128i states, __m256d factor) {
  return _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtepi32_pd(states), factor));
}

// The state of the last of four lanes' lines.
VEXA_AVX2_TARGET uint32_t lastLane(__m128i states) {
  return uint32_t(_mm_extract_epi32(states, 3));
}

}  // namespace

VEXA_AVX2_TARGET uint32_t noiseFillAvx2(float* line, int32_t n, float scale, uint32_t state) {
  int32_t i = 0;
  // Where no product can leave the float range (|value| <= 2^31); the
  // scalar kernel rounds the others one by one.
  if (n >= 4 && std::fabs(double(scale)) * 2147483648.0 <= double(FLT_MAX)) {
    const __m256d factor = _mm256_set1_pd(double(scale));
    __m256i states = _mm256_add_epi32(
        _mm256_mullo_epi32(_mm256_set1_epi32(int32_t(state)), loadLanes(kLaneMultipliers)),
        loadLanes(kLaneIncrements));
    const __m256i multiplier8 = loadLanes(kEightMultiplier);
    const __m256i increment8 = loadLanes(kEightIncrement);
    __m256i last = states;
    for (; i + 8 <= n; i += 8) {
      const __m128 low = scaledValues(_mm256_castsi256_si128(states), factor);
      const __m128 high = scaledValues(_mm256_extracti128_si256(states, 1), factor);
      _mm256_storeu_ps(line + i, _mm256_insertf128_ps(_mm256_castps128_ps256(low), high, 1));
      last = states;
      states = _mm256_add_epi32(_mm256_mullo_epi32(states, multiplier8), increment8);
    }
    if (i > 0) state = lastLane(_mm256_extracti128_si256(last, 1));
    if (i + 4 <= n) {
      // The low lanes hold the next four lines' states.
      const __m128i next = _mm256_castsi256_si128(states);
      _mm_storeu_ps(line + i, scaledValues(next, factor));
      state = lastLane(next);
      i += 4;
    }
    _mm256_zeroupper();
  }
  if (i < n) state = noiseFillScalar(line + i, n - i, scale, state);
  return state;
}

}  // namespace vexa

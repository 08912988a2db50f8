// The kernels of the spectral tools, entries of KernelTable
// (core/kernel_table.h) that selectKernels chooses from: the scalar ones
// in tools/stereo.cpp and tools/noise_substitution.cpp (every target; on
// x86 they use the SSE2 baseline), the wider ones in
// tools/spectral_avx.cpp and tools/spectral_avx2.cpp (x86 only, where
// cpuFlags() has kCpuAvx / kCpuAvx2). All of them do the same float
// operations on every value, so they give the same bits.
#pragma once

#include <cstdint>

namespace vexa {

// The noise generator of noise substitution: s <- A s + C modulo 2^32, and
// k steps at once, s <- A^k s + C_k (C_1 = C, C_k+1 = A C_k + C).
constexpr uint32_t kNoiseMultiplier = 1664525u;
constexpr uint32_t kNoiseIncrement = 1013904223u;
constexpr uint32_t noiseStepsMultiplier(int32_t k) {
  uint32_t a = 1;
  for (int32_t i = 0; i < k; ++i) a *= kNoiseMultiplier;
  return a;
}
constexpr uint32_t noiseStepsIncrement(int32_t k) {
  uint32_t c = 0;
  for (int32_t i = 0; i < k; ++i) c = kNoiseMultiplier * c + kNoiseIncrement;
  return c;
}

void midSideScalar(float* left, float* right, int32_t n);
void scaledCopyScalar(float* out, const float* in, int32_t n, float scale);
uint32_t noiseFillScalar(float* lines, int32_t n, float scale, uint32_t state);

void midSideAvx(float* left, float* right, int32_t n);
void scaledCopyAvx(float* out, const float* in, int32_t n, float scale);

uint32_t noiseFillAvx2(float* lines, int32_t n, float scale, uint32_t state);

}  // namespace vexa

// The butterfly stages of the vector IMDCT eight lanes wide (AVX), chosen at
// initialisation where the processor and the operating system support AVX.
// Every value gets the same single-precision operations in the same order
// as in the four-lane stages, so the results are the same bits.
#pragma once

#include <cstdint>

namespace vexa {

// True when this build has the AVX stages and they can run here.
bool avxKernelsUsable();

// Stages m = q .. 16 of a kernel with q = N/4 (64 or 512) on x[0 .. 2q - 1];
// stage_factors is imdctStageFactors of that size. The caller continues
// with stage 8. Only where avxKernelsUsable().
void butterflyStagesAvx(const float* stage_factors, int32_t q, float* x);

// Stages m = 8, 4 and 2 (lastStages of filterbank_sse.cpp, the double
// precision steps of m = 2 four lanes wide); quad is imdctStageFactorsQuad,
// stage2_factors imdctStage2Factors of that size. Only where
// avxKernelsUsable().
void lastStagesAvx(const float* quad, const float* stage2_factors, int32_t q, float* x);

// The pair stage in output order (pairStage of filterbank_sse.cpp), eight
// places a step, from the tables of that size. Only where
// avxKernelsUsable().
void pairStageAvx(const int16_t* pair_of_output, const float* pair_factors_by_output,
                  const float* post_sin, const float* post_cos, int32_t q, float* y,
                  const float* x);

// The pair stage of the long kernel (q = 512) with the windowing and
// overlap-add of ONLY_LONG_SEQUENCE in the same step: the outputs of
// pairStageAvx go straight into the time buffer t, t[i] = rise[i] y[i] +
// t[1024 + i] and t[1024 + i] = fall[1024 + i] y[1024 + i] as in
// windowOnlyLong of filterbank_sse.cpp (each product rounded before the
// sum). Only where avxKernelsUsable().
void pairStageWindowLongAvx(const int16_t* pair_of_output, const float* pair_factors_by_output,
                            const float* post_sin, const float* post_cos, float* t,
                            const float* x, const float* rise, const float* fall);

// The pair stage of the short kernel (q = 64) with the windowing and
// overlap-add of one short window of EIGHT_SHORT_SEQUENCE in the same step:
// out[i] += rise[i] y[i] and out[128 + i] = fall[128 + i] y[128 + i] for
// i = 0 .. 127, as the loop of windowEightShort of filterbank_sse.cpp. Only
// where avxKernelsUsable().
void pairStageWindowShortAvx(const int16_t* pair_of_output, const float* pair_factors_by_output,
                             const float* post_sin, const float* post_cos, float* out,
                             const float* x, const float* rise, const float* fall);

// dst[i] = src[i], and dst[i] += src[i] then src[i] = 0, for i < n (a
// multiple of eight), eight values a step. Only where avxKernelsUsable().
void copyAvx(float* dst, const float* src, int32_t n);
void addAndClearAvx(float* dst, float* src, int32_t n);

}  // namespace vexa

// The filterbank kernels of each instruction set, the entries of
// KernelTable (core/kernel_table.h) that selectKernels chooses from. Each
// file is named by its instruction set and defines that set's functions:
// filterbank_scalar.cpp (every target), filterbank_sse2.cpp and
// filterbank_avx.cpp (x86 only; AVX only where cpuFlags() has kCpuAvx).
#pragma once

#include <cstdint>

namespace vexa {

void imdctLongScalar(float* out, float* in);
void imdctShortScalar(float* out, float* in);
void filterbankLongScalar(float* time_buffer, float* spectrum, int32_t window_sequence,
                          int32_t previous_shape, int32_t shape);
void filterbankShortScalar(float* time_buffer, float* spectrum, int32_t previous_shape,
                           int32_t shape);

// Four lanes (SSE, SSE2 for the double-precision steps of stage m = 2). The
// butterfly stage m = 2 keeps part of its arithmetic unrounded, so these
// differ from the scalar kernels by rounding; the AVX kernels give exactly
// their bits.
void imdctLongSse2(float* out, float* in);
void imdctShortSse2(float* out, float* in);
void filterbankLongSse2(float* time_buffer, float* spectrum, int32_t window_sequence,
                        int32_t previous_shape, int32_t shape);
void filterbankShortSse2(float* time_buffer, float* spectrum, int32_t previous_shape,
                         int32_t shape);

void imdctLongAvx(float* out, float* in);
void imdctShortAvx(float* out, float* in);
void filterbankLongAvx(float* time_buffer, float* spectrum, int32_t window_sequence,
                       int32_t previous_shape, int32_t shape);
void filterbankShortAvx(float* time_buffer, float* spectrum, int32_t previous_shape,
                        int32_t shape);

}  // namespace vexa

// The filterbank kernels of each instruction set, the entries of
// KernelTable (core/kernel_table.h) that selectKernels chooses from. Each
// file is named by its instruction set and defines that set's functions:
// filterbank_scalar.cpp (every target), filterbank_sse2.cpp and
// filterbank_avx.cpp (x86 only; AVX only where cpuFlags() has kCpuAvx).
#pragma once

#include <cstdint>

#include "core/kernel_table.h"

namespace vexa {

void imdctLongScalar(float* out, float* in);
void imdctShortScalar(float* out, float* in);
void filterbankLongScalar(float* time_buffer, float* spectrum, int32_t window_sequence,
                          int32_t previous_shape, int32_t shape);
void filterbankShortScalar(float* time_buffer, float* spectrum, int32_t previous_shape,
                           int32_t shape);

// All of them run one transform and filterbank (tools/filterbank_lanes.h
// over the eight-lane types of lanes_scalar.h, lanes_sse.h and
// lanes_avx.h): the same float operations on every value, so the same bits.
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
void filterbankShortAvx(float* time_buffer, float* spectrum, int32_t previous_shape, int32_t shape);

// A long window sequence for the two channels of a pair at once
// (filterbank_avx512.cpp, x86-64 only, where cpuFlags() has kCpuAvx512):
// the same bits as filterbank_long on each.
void filterbankLongPairAvx512(float* first_time, float* second_time, float* spectra,
                              WindowChoice first, WindowChoice second);
// EIGHT_SHORT_SEQUENCE with the transforms two windows at a time (the same
// file and conditions).
void filterbankShortAvx512(float* time_buffer, float* spectrum, int32_t previous_shape,
                           int32_t shape);

}  // namespace vexa

// PCM output: time-buffer samples (16-bit scale, full scale +-32768) to
// interleaved little-endian PCM. NaN gives 0; infinities clip. The
// per-instruction-set kernels are the entries of KernelTable
// (core/kernel_table.h); every one gives the bits of the one-value
// conversions below for every input.
#pragma once

#include <cstdint>

#include "core/kernel_table.h"

namespace vexa {

// One value: 16 bits rounded to nearest (ties to even) with the limit
// -32767..32767; 20 and 24 bits truncated toward zero with limits
// +-524287 and +-8388607.
int32_t pcmSample16(float x);
int32_t pcmSample20(float x);
int32_t pcmSample24(float x);

// One frame of `channels` output channels: channel c comes from sources[c]
// and goes to interleave place map[c] (each in 0 .. channels - 1), `bits`
// 16, 20 or 24. Where the map gives every place exactly one channel, the
// 16-bit kernels for whole frames (mono, stereo, 5.1) or neighbouring pairs
// run; otherwise one channel at a time.
void writePcm(const KernelTable& kernels, const float* const* sources, const int32_t* map,
              int32_t channels, int32_t bits, uint8_t* out);

// pcm_scalar.cpp (every target).
void pcm16ChannelScalar(const float* in, uint8_t* out, int32_t stride);
void pcm16PairScalar(const float* first, const float* second, uint8_t* out, int32_t stride);
void pcm16MonoScalar(const float* in, uint8_t* out);
void pcm16StereoScalar(const float* left, const float* right, uint8_t* out);
void pcm16SixScalar(const float* const* channels, uint8_t* out);
void pcm20ChannelScalar(const float* in, uint8_t* out, int32_t stride);
void pcm24ChannelScalar(const float* in, uint8_t* out, int32_t stride);

// pcm_sse2.cpp (x86).
void pcm16ChannelSse2(const float* in, uint8_t* out, int32_t stride);
void pcm16PairSse2(const float* first, const float* second, uint8_t* out, int32_t stride);
void pcm16MonoSse2(const float* in, uint8_t* out);
void pcm16StereoSse2(const float* left, const float* right, uint8_t* out);
void pcm16SixSse2(const float* const* channels, uint8_t* out);

// pcm_avx2.cpp (x86, only where cpuFlags() has kCpuAvx2).
void pcm16MonoAvx2(const float* in, uint8_t* out);
void pcm16StereoAvx2(const float* left, const float* right, uint8_t* out);
void pcm16SixAvx2(const float* const* channels, uint8_t* out);

// pcm_avx512.cpp (x86-64, only where cpuFlags() has kCpuAvx512).
void pcm16ChannelAvx512(const float* in, uint8_t* out, int32_t stride);
void pcm16PairAvx512(const float* first, const float* second, uint8_t* out, int32_t stride);
void pcm16MonoAvx512(const float* in, uint8_t* out);
void pcm16StereoAvx512(const float* left, const float* right, uint8_t* out);
void pcm16SixAvx512(const float* const* channels, uint8_t* out);
// The channel, pair, 20- and 24-bit ones take frames of up to 8 samples
// themselves and hand others to the SSE2 or scalar kernels.
void pcm20ChannelAvx512(const float* in, uint8_t* out, int32_t stride);
void pcm24ChannelAvx512(const float* in, uint8_t* out, int32_t stride);

}  // namespace vexa

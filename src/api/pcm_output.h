// Conversion of time-buffer samples (16-bit scale, full scale +-32768) to
// interleaved little-endian PCM. NaN gives 0; infinities clip.
#pragma once

#include <cstdint>

namespace vexa {

// One value: 16 bits rounded to nearest (ties to even) with the limit
// -32767..32767; 20 and 24 bits truncated toward zero with limits
// +-524287 and +-8388607.
int32_t pcmSample16(float x);
int32_t pcmSample20(float x);
int32_t pcmSample24(float x);

// Converts 1024 samples of one channel and stores them every `stride`
// samples from `out` (bytes_per_sample bytes each).
void convertChannel16(const float* in, uint8_t* out, int32_t stride);
void convertChannel20(const float* in, uint8_t* out, int32_t stride);
void convertChannel24(const float* in, uint8_t* out, int32_t stride);
// Four values at a time with SSE; in must be 16-byte aligned. Equal to
// convertChannel16 for every input.
void convertChannel16Vector(const float* in, uint8_t* out, int32_t stride);
// Two channels at once into adjacent sample places of frames of `stride`
// samples: first at out, second right after it. Equal to
// convertChannel16Vector of each at that stride.
void convertPair16Vector(const float* first, const float* second, uint8_t* out, int32_t stride);

// Six channels (5.1) into frames of six samples, channel k at place k,
// eight instants a step with whole-vector stores. Equal to
// convertChannel16Vector of each at stride 6.
void convertSix16Vector(const float* const* channels, uint8_t* out);

// convertPair16Vector for stereo frames (stride 2) with AVX2, sixteen
// instants a step: the same operations on the same values. Only where
// avx2KernelsUsable(), which is true when this build has it and the
// processor and OS support AVX2.
void convertPair16Avx2(const float* first, const float* second, uint8_t* out);
// convertChannel16Vector of mono frames (stride 1) and convertSix16Vector
// with AVX2, sixteen instants a step; only where avx2KernelsUsable().
void convertMono16Avx2(const float* in, uint8_t* out);
void convertSix16Avx2(const float* const* channels, uint8_t* out);
bool avx2KernelsUsable();

}  // namespace vexa

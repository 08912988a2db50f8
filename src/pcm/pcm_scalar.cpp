// The one-value PCM conversions and the scalar kernels built on them.
#include <cfloat>
#include <cstring>

#include "core/limits.h"
#include "pcm/pcm_output.h"

namespace vexa {

int32_t pcmSample16(float x) {
  if (!(x == x)) x = 0.0f;  // NaN
  if (x > 32767.0f) x = 32767.0f;
  if (x < -32767.0f) x = -32767.0f;
    // Adding 1.5 * 2^23 rounds to an integer (nearest, ties to even) and moves
    // it into the low mantissa bits: no float-to-integer conversion needed.
#if FLT_EVAL_METHOD == 0
  float s = x + 12582912.0f;
#else
  volatile float sum = x + 12582912.0f;  // force the single-precision rounding
  float s = sum;
#endif
  uint32_t bits;
  std::memcpy(&bits, &s, sizeof bits);
  return int32_t(int16_t(uint16_t(bits & 0xFFFF)));
}

static int32_t truncateClamped(float x, float scale, float limit) {
  float y = x * scale;
  if (!(y == y)) return 0;
  if (y > limit) y = limit;
  if (y < -limit) y = -limit;
  return int32_t(y);  // truncation toward zero; in range after the limit
}

int32_t pcmSample20(float x) { return truncateClamped(x, 16.0f, 524287.0f); }
int32_t pcmSample24(float x) { return truncateClamped(x, 256.0f, 8388607.0f); }

void pcm16ChannelScalar(const float* in, uint8_t* out, int32_t stride) {
  for (int i = 0; i < kFrameLength; ++i) {
    uint32_t v = uint32_t(pcmSample16(in[i]));
    uint8_t* p = out + size_t(i) * size_t(stride) * 2;
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
  }
}

static void store24(uint8_t* p, int32_t sample) {
  uint32_t v = uint32_t(sample);
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
  p[2] = uint8_t(v >> 16);
}

void pcm20ChannelScalar(const float* in, uint8_t* out, int32_t stride) {
  for (int i = 0; i < kFrameLength; ++i)
    store24(out + size_t(i) * size_t(stride) * 3, pcmSample20(in[i]));
}

void pcm24ChannelScalar(const float* in, uint8_t* out, int32_t stride) {
  for (int i = 0; i < kFrameLength; ++i)
    store24(out + size_t(i) * size_t(stride) * 3, pcmSample24(in[i]));
}

void pcm16PairScalar(const float* first, const float* second, uint8_t* out, int32_t stride) {
  pcm16ChannelScalar(first, out, stride);
  pcm16ChannelScalar(second, out + 2, stride);
}

void pcm16MonoScalar(const float* in, uint8_t* out) { pcm16ChannelScalar(in, out, 1); }

void pcm16StereoScalar(const float* left, const float* right, uint8_t* out) {
  pcm16PairScalar(left, right, out, 2);
}

void pcm16SixScalar(const float* const* channels, uint8_t* out) {
  for (int32_t k = 0; k < 6; ++k) pcm16ChannelScalar(channels[k], out + 2 * k, 6);
}

}  // namespace vexa

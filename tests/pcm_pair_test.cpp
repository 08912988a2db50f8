// The two-channel conversion of the vector path, both channels in one
// pass, against the one-value conversion of each channel, in stereo frames
// and at neighbouring places of wider ones; and the mono and six-channel
// ones.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "api/pcm_output.h"

namespace {

struct alignas(16) Channel {
  float v[1024];
};

float fromBits(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// The pair at places pos and pos + 1 of frames of stride samples.
void expectPairEqualsScalar(const Channel& a, const Channel& b, int32_t stride, int32_t pos) {
  const size_t bytes = size_t(2 * stride * 1024);
  std::vector<uint8_t> scalar(bytes, 0xA5), paired(bytes, 0xA5);
  vexa::convertChannel16(a.v, scalar.data() + 2 * pos, stride);
  vexa::convertChannel16(b.v, scalar.data() + 2 * pos + 2, stride);
  vexa::convertPair16Vector(a.v, b.v, paired.data() + 2 * pos, stride);
  for (size_t i = 0; i < bytes; ++i)
    ASSERT_EQ(paired[i], scalar[i]) << "byte " << i << ", stride " << stride;
}

TEST(PcmPair, EdgeAndRandomValues) {
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> edges = {
      0.0f,     -0.0f,     0.5f,      -0.5f,   1.5f,    -1.5f,    2.5f,     -2.5f,
      32766.5f, -32766.5f, 32767.5f,  -32767.5f, 32768.0f, -32768.0f, 40000.0f, -40000.0f,
      FLT_MAX,  -FLT_MAX,  inf,       -inf,    FLT_MIN, fromBits(0x80000001u),
      fromBits(0x7FC00000u), fromBits(0xFFC0ABCDu), fromBits(0x7F800001u), 12582912.0f};
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> wide(-40000.0f, 40000.0f);
  Channel a, b;
  for (size_t shift = 0; shift < 8; ++shift) {  // every edge value in every lane
    for (size_t i = 0; i < 1024; ++i) {
      a.v[i] = edges[(i + shift) % edges.size()];
      b.v[i] = i % 3 == 0 ? edges[(i * 7 + shift) % edges.size()] : wide(rng);
    }
    expectPairEqualsScalar(a, b, 2, 0);
    if (vexa::avx2KernelsUsable()) {
      std::vector<uint8_t> mono(2048, 0xA5), mono_avx2(2048, 0x5A);
      vexa::convertChannel16(a.v, mono.data(), 1);
      vexa::convertMono16Avx2(a.v, mono_avx2.data());
      ASSERT_EQ(mono_avx2, mono) << "mono, AVX2, shift " << shift;
      std::vector<uint8_t> scalar(4096, 0xA5), avx2(4096, 0x5A);
      vexa::convertChannel16(a.v, scalar.data(), 2);
      vexa::convertChannel16(b.v, scalar.data() + 2, 2);
      vexa::convertPair16Avx2(a.v, b.v, avx2.data());
      ASSERT_EQ(avx2, scalar) << "AVX2, shift " << shift;
    }
    expectPairEqualsScalar(a, b, 6, 2);
    expectPairEqualsScalar(a, b, 5, 3);

    // Six channels: the two above and four more, each its own mix.
    Channel more[4];
    for (size_t k = 0; k < 4; ++k)
      for (size_t i = 0; i < 1024; ++i)
        more[k].v[i] = (i + k) % 4 == 0 ? edges[(i * 3 + k + shift) % edges.size()] : wide(rng);
    const float* six[6] = {a.v, more[0].v, b.v, more[1].v, more[2].v, more[3].v};
    std::vector<uint8_t> scalar(6 * 2048, 0xA5), vector(6 * 2048, 0x5A);
    for (int32_t k = 0; k < 6; ++k) vexa::convertChannel16(six[k], scalar.data() + 2 * k, 6);
    vexa::convertSix16Vector(six, vector.data());
    ASSERT_EQ(vector, scalar) << "six channels, shift " << shift;
    if (vexa::avx2KernelsUsable()) {
      std::vector<uint8_t> avx2(6 * 2048, 0x5A);
      vexa::convertSix16Avx2(six, avx2.data());
      ASSERT_EQ(avx2, scalar) << "six channels, AVX2, shift " << shift;
    }
  }
}

}  // namespace

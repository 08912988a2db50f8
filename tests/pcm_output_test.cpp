// Conversion of time samples to 16-, 20- and 24-bit PCM.
#include "pcm/pcm_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace vexa;

namespace {

const float kNan = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

TEST(PcmOutput, SixteenBitRoundsToNearestEven) {
  struct Case {
    float x;
    int32_t sample;
  } cases[] = {{0.5f, 0},           {1.5f, 2},           {2.5f, 2},         {-0.5f, 0},
               {-1.5f, -2},         {0.49999997f, 0},    {-2.5f, -2},       {3.5f, 4},
               {32766.5f, 32766},   {32767.4f, 32767},   {40000.0f, 32767}, {-40000.0f, -32767},
               {-32767.6f, -32767}, {-32768.0f, -32767}, {1e30f, 32767},    {-0.0f, 0},
               {kInf, 32767},       {-kInf, -32767},     {kNan, 0}};
  for (const Case& c : cases) EXPECT_EQ(pcmSample16(c.x), c.sample) << c.x;
}

TEST(PcmOutput, SixteenBitEqualsNearbyintOnRandomValues) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(-33000.0f, 33000.0f);
  for (int i = 0; i < 100000; ++i) {
    float x = dist(rng);
    float clipped = std::fmin(std::fmax(x, -32767.0f), 32767.0f);
    ASSERT_EQ(pcmSample16(x), int32_t(std::nearbyint(clipped))) << x;
  }
}

TEST(PcmOutput, WideSamplesTruncate) {
  struct Case {
    float x;
    int32_t s20, s24;
  } cases[] = {{1.99f, 31, 509},
               {-1.99f, -31, -509},
               {1.0f, 16, 256},
               {40000.0f, 524287, 8388607},
               {-40000.0f, -524287, -8388607},
               {0.06f, 0, 15},
               {kNan, 0, 0},
               {kInf, 524287, 8388607},
               {-kInf, -524287, -8388607}};
  for (const Case& c : cases) {
    EXPECT_EQ(pcmSample20(c.x), c.s20) << c.x;
    EXPECT_EQ(pcmSample24(c.x), c.s24) << c.x;
  }
}

TEST(PcmOutput, LittleEndianInterleavedBytes) {
  std::vector<float> in(1024, 0.0f);
  in[0] = 40000.0f;
  in[1] = -40000.0f;
  in[2] = -1.99f;
  std::vector<uint8_t> out(1024 * 2 * 2, 0x55);
  pcm16ChannelScalar(in.data(), out.data() + 2, 2);  // second of two channels
  EXPECT_EQ(out[0], 0x55);                           // first channel untouched
  EXPECT_EQ(out[2], 0xFF);
  EXPECT_EQ(out[3], 0x7F);
  EXPECT_EQ(out[6], 0x01);
  EXPECT_EQ(out[7], 0x80);

  std::vector<uint8_t> out3(1024 * 3, 0);
  pcm20ChannelScalar(in.data(), out3.data(), 1);
  EXPECT_EQ(out3[0], 0xFF);
  EXPECT_EQ(out3[1], 0xFF);
  EXPECT_EQ(out3[2], 0x07);
  EXPECT_EQ(out3[6], 0xE1);
  EXPECT_EQ(out3[7], 0xFF);
  EXPECT_EQ(out3[8], 0xFF);
  in[0] = 1.0f;
  pcm24ChannelScalar(in.data(), out3.data(), 1);
  EXPECT_EQ(out3[0], 0x00);
  EXPECT_EQ(out3[1], 0x01);
  EXPECT_EQ(out3[2], 0x00);
  EXPECT_EQ(out3[3], 0x01);  // -40000 -> -8388607 = 0x800001
  EXPECT_EQ(out3[4], 0x00);
  EXPECT_EQ(out3[5], 0x80);
}

}  // namespace

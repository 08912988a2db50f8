// The eight-lane butterfly stages of the vector filterbank give the same
// bits as the four-lane ones: every window sequence and shape, from the
// same spectrum and overlap, with the AVX stages on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "api/core_state.h"
#include "tools/filterbank_avx.h"
#include "tools/tools.h"
#include "vexa/vexa.h"

namespace {

class AvxStages : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(vexaCreateInstance(&inst_), 0);
    int32_t channels = 1, bits = 16, rate = 48000, adif = 0, adts = 0;
    ASSERT_EQ(vexaInit(inst_, &channels, &bits, &rate, &adif, &adts, nullptr, 0, 0, 1, 0, 0,
                       nullptr),
              0);
    core_ = inst_->core;
    if (core_->simd_level < 3 || !vexa::avxKernelsUsable()) GTEST_SKIP() << "no AVX here";
  }
  void TearDown() override { vexaReleaseInstance(&inst_); }

  // The time buffer after one filterbankVector call from the given state.
  std::vector<float> run(int32_t avx, const std::vector<float>& spectrum,
                         const std::vector<float>& overlap, int32_t sequence, int32_t shape,
                         int32_t previous) {
    core_->avx_level = avx;
    vexa::ChannelStream& cs = core_->channel_streams[0];
    cs.window_sequence = sequence;
    cs.window_shape = shape;
    cs.previous_window_shape = previous;
    std::memcpy(core_->spectrum[0], spectrum.data(), sizeof core_->spectrum[0]);
    std::memcpy(core_->time_buffer[0], overlap.data(), sizeof core_->time_buffer[0]);
    vexa::filterbankVector(core_, core_->time_buffer[0], core_->spectrum[0], 0);
    return std::vector<float>(core_->time_buffer[0], core_->time_buffer[0] + 2048);
  }

  DecoderInstance* inst_ = nullptr;
  vexa::DecoderCore* core_ = nullptr;
};

TEST_F(AvxStages, SameBitsAsFourLanes) {
  std::mt19937 rng(5);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_real_distribution<float> exponent(-20.0f, 20.0f);
  for (int trial = 0; trial < 6; ++trial) {
    std::vector<float> spectrum(2048), overlap(2048);
    // Values over a wide range of magnitudes, so that rounding differences
    // of any reordered operation would show.
    for (float& v : spectrum) v = normal(rng) * std::exp2(exponent(rng));
    for (float& v : overlap) v = normal(rng) * 1000.0f;
    for (int32_t sequence = 0; sequence < 4; ++sequence) {
      const int32_t shape = trial & 1, previous = (trial >> 1) & 1;
      const std::vector<float> eight = run(1, spectrum, overlap, sequence, shape, previous);
      const std::vector<float> four = run(0, spectrum, overlap, sequence, shape, previous);
      ASSERT_EQ(std::memcmp(eight.data(), four.data(), sizeof(float) * 2048), 0)
          << "trial " << trial << " sequence " << sequence;
    }
  }
}

}  // namespace

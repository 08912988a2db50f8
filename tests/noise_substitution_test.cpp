// Noise substitution: the generator, the band scale and the order in which
// lines, bands, windows and channels draw from the one generator.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/tools_core.h"
#include "tools/tools.h"

using namespace vexa;

namespace {

constexpr int32_t kLongOffsets[] = {0, 4, 12, 12, 28, 60};  // band 2 has no lines
constexpr int32_t kShortOffsets[] = {0, 4, 8, 16, 128};

// The generator as the standard's definition of a 32-bit LCG, independent
// of the library: state' = 1664525 state + 1013904223 mod 2^32.
uint32_t nextState(uint32_t s) { return uint32_t(uint64_t(s) * 1664525u + 1013904223u); }
int32_t asSigned(uint32_t s) {
  return s < 0x80000000u ? int32_t(s) : int32_t(int64_t(s) - 4294967296LL);
}
float bandScale(int32_t nrg, int32_t width) {
  return float(std::pow(2.0, 0.25 * nrg) / std::sqrt(double(width) * 1.537228e18));
}

class NoiseTest : public ToolCoreTest {
 protected:
  void setLongNoise(int32_t slot, int32_t max_sfb) {
    ChannelStream& cs = stream(slot);
    setLongGeometry(cs, kLongOffsets, 5, max_sfb);
    std::memset(cs.sfb_cb, 0, sizeof cs.sfb_cb);
    std::memset(cs.sf, 0, sizeof cs.sf);
  }
  void fillSpectrum(int32_t slot, float v) {
    for (int32_t i = 0; i < 1024; ++i) spectrum(slot)[i] = v;
  }
};

TEST_F(NoiseTest, FirstBandAfterInitialisation) {
  // First four generator states from state 1, and a 4-line band with nrg 0.
  const uint32_t states[4] = {0x3C88596Cu, 0x5E8885DBu, 0x8116017Eu, 0xB4733AC5u};
  uint32_t s = 1;
  for (uint32_t expected : states) {
    s = nextState(s);
    EXPECT_EQ(s, expected);
  }
  EXPECT_EQ(asSigned(states[2]), -2129264258);
  EXPECT_FLOAT_EQ(bandScale(0, 4), 4.0327458e-10f);

  EXPECT_EQ(core_->noise_state, 1u);
  setLongNoise(0, 1);
  stream(0).sfb_cb[0][0] = NOISE_HCB;
  fillSpectrum(0, 7.0f);
  applyNoiseSubstitution(core_, 0);
  const float expected[4] = {0.40955305f, 0.63959569f, -0.85867816f, -0.51115727f};
  for (int32_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(spectrum(0)[i], expected[i]) << i;
  EXPECT_EQ(core_->noise_state, states[3]);
  for (int32_t i = 4; i < 1024; ++i) ASSERT_EQ(spectrum(0)[i], 7.0f) << i;
}

TEST_F(NoiseTest, FourMoreEnergyStepsDoubleTheValues) {
  std::vector<float> base;
  for (int32_t nrg : {-37, -33, 81, 85}) {
    SetUp();
    setLongNoise(0, 2);
    stream(0).sfb_cb[0][1] = NOISE_HCB;
    stream(0).sf[0][1] = nrg;
    applyNoiseSubstitution(core_, 0);
    std::vector<float> band(spectrum(0) + 4, spectrum(0) + 12);
    if (nrg == -37 || nrg == 81) {
      base = band;
    } else {
      for (size_t i = 0; i < band.size(); ++i) EXPECT_EQ(band[i], 2.0f * base[i]) << nrg;
    }
  }
}

TEST_F(NoiseTest, OnlyNoiseBandsBelowMaxSfbDrawValues) {
  // Bands 0, 2 (empty), 3 and 4 coded with noise; max_sfb 4 leaves band 4
  // out; band 1 has another codebook.
  setLongNoise(0, 4);
  for (int32_t b : {0, 2, 3, 4}) stream(0).sfb_cb[0][b] = NOISE_HCB;
  stream(0).sfb_cb[0][1] = 5;
  stream(0).sf[0][0] = 10;
  stream(0).sf[0][3] = -6;
  fillSpectrum(0, 3.0f);
  applyNoiseSubstitution(core_, 0);

  uint32_t s = 1;
  std::vector<float> expected(1024, 3.0f);
  for (int32_t i = 0; i < 4; ++i) {
    s = nextState(s);
    expected[i] = float(double(asSigned(s)) * double(bandScale(10, 4)));
  }
  for (int32_t i = 12; i < 28; ++i) {
    s = nextState(s);
    expected[i] = float(double(asSigned(s)) * double(bandScale(-6, 16)));
  }
  for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(spectrum(0)[i], expected[i]) << i;
  EXPECT_EQ(core_->noise_state, s);  // the empty band drew nothing
}

TEST_F(NoiseTest, ShortWindowsDrawByGroupWindowBandLine) {
  // Groups of 2 and 6 windows; noise in group 0 band 1 and group 1 bands 0
  // and 2, each window of a group with its own values.
  const int32_t groups[] = {2, 6};
  ChannelStream& cs = stream(0);
  setShortGeometry(cs, kShortOffsets, 4, 3, groups, 2);
  std::memset(cs.sfb_cb, 0, sizeof cs.sfb_cb);
  cs.sfb_cb[0][1] = NOISE_HCB;
  cs.sf[0][1] = 20;
  cs.sfb_cb[1][0] = NOISE_HCB;
  cs.sf[1][0] = 0;
  cs.sfb_cb[1][2] = NOISE_HCB;
  cs.sf[1][2] = 8;
  cs.sfb_cb[1][3] = NOISE_HCB;  // above max_sfb
  fillSpectrum(0, -1.0f);
  applyNoiseSubstitution(core_, 0);

  std::vector<float> expected(1024, -1.0f);
  uint32_t s = 1;
  auto draw = [&](int32_t w, int32_t band, int32_t nrg) {
    const int32_t start = kShortOffsets[band], width = kShortOffsets[band + 1] - start;
    for (int32_t i = 0; i < width; ++i) {
      s = nextState(s);
      expected[size_t(128 * w + start + i)] =
          float(double(asSigned(s)) * double(bandScale(nrg, width)));
    }
  };
  for (int32_t w = 0; w < 2; ++w) draw(w, 1, 20);
  for (int32_t w = 2; w < 8; ++w) {
    draw(w, 0, 0);
    draw(w, 2, 8);
  }
  for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(spectrum(0)[i], expected[i]) << i;
}

TEST_F(NoiseTest, ChannelsDifferAndRunsRepeat) {
  std::vector<float> first[2];
  for (int32_t run = 0; run < 2; ++run) {
    // vexaReset puts the generator back to its initial state.
    if (run == 1) {
      ASSERT_EQ(vexaReset(instance_), 0);
    }
    EXPECT_EQ(core_->noise_state, 1u);
    for (int32_t slot = 0; slot < 2; ++slot) {
      setLongNoise(slot, 5);
      stream(slot).sfb_cb[0][4] = NOISE_HCB;
      applyNoiseSubstitution(core_, slot);
    }
    std::vector<float> a(spectrum(0) + 28, spectrum(0) + 60);
    std::vector<float> b(spectrum(1) + 28, spectrum(1) + 60);
    EXPECT_NE(a, b);
    if (run == 0) {
      first[0] = a;
      first[1] = b;
    } else {
      EXPECT_EQ(a, first[0]);
      EXPECT_EQ(b, first[1]);
    }
  }
}

}  // namespace

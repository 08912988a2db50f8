// inverseQuantize: pulses, |q|^(4/3) with sign, band gains 2^(0.25 (sf -
// 100)) and the short-window reordering. Expected values come from the
// definition evaluated in double precision (|q| * cbrt(|q|) and exp2),
// rounded to single precision, not from the decoder's tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/core_state.h"
#include "support/bit_writer.h"
#include "support/huffman_writer.h"
#include "support/spectrum_fixture.h"
#include "syntax/syntax.h"
#include "tables/tables.h"

using namespace vexa;

namespace {

// sign(q) |q|^(4/3) 2^(0.25 (sf - 100)), exact in double up to rounding.
double dequantised(int32_t q, int32_t sf) {
  const double m = std::fabs(double(q));
  const double v = m * std::cbrt(m) * std::exp2(0.25 * (double(sf) - 100.0));
  return q < 0 ? -v : v;
}

// The library rounds the power, the gain and the product to single
// precision: allow two units in the last place of the rounded exact value.
void expectDequantised(float actual, int32_t q, int32_t sf, int32_t line) {
  const double exact = dequantised(q, sf);
  SCOPED_TRACE(::testing::Message() << "line " << line << ", q " << q << ", sf " << sf);
  if (exact == 0.0) {
    EXPECT_EQ(actual, 0.0f);
    return;
  }
  if (std::fabs(exact) > double(std::numeric_limits<float>::max())) {
    EXPECT_EQ(actual, exact > 0 ? std::numeric_limits<float>::infinity()
                                : -std::numeric_limits<float>::infinity());
    return;
  }
  const float rounded = float(exact);
  const float ulp = std::nextafter(std::fabs(rounded), std::numeric_limits<float>::infinity()) -
                    std::fabs(rounded);
  EXPECT_NEAR(actual, rounded, 2.0f * ulp);
}

class InverseQuantizeTest : public vexa_test::SpectrumFixture {
 protected:
  void SetUp() override {
    SpectrumFixture::SetUp();
    for (auto& q : core_->x_quant) q = 0;
    // Stale values in this slot and the next: this slot's values must be
    // overwritten, the next slot's left alone.
    for (float& v : core_->spectrum[0]) v = 123.0f;
    for (float& v : core_->spectrum[1]) v = 123.0f;
  }
  float* out() { return core_->spectrum[0]; }
  void setBandGains(int32_t sf) {
    for (auto& group : cs_->sf)
      for (int32_t& s : group) s = sf;
  }
  void expectSecondHalfUntouched() {
    for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(core_->spectrum[1][i], 123.0f) << i;
  }
  // The written bits decoded both ways, spectral_data then inverseQuantize
  // and the one-pass decodeSpectrum: each consumes written_bits, and the
  // lines are the same bits (the one-pass lines are left in out()).
  void expectOnePassMatchesTwoSteps(const vexa_test::BitWriter& w, int32_t written_bits) {
    loadBits(w);
    ASSERT_EQ(spectral_data(core_), 0);
    ASSERT_EQ(bitPosition(), written_bits);
    ASSERT_EQ(inverseQuantize(core_), 0);
    const std::vector<float> two_steps(out(), out() + 1024);

    for (float& v : core_->spectrum[0]) v = 123.0f;
    loadBits(w);
    ASSERT_EQ(decodeSpectrum(core_), 0);
    EXPECT_EQ(bitPosition(), written_bits);
    for (int32_t i = 0; i < 1024; ++i) {
      uint32_t a, b;
      std::memcpy(&a, &out()[i], sizeof a);
      std::memcpy(&b, &two_steps[size_t(i)], sizeof b);
      ASSERT_EQ(a, b) << "line " << i;
    }
  }
};

// ---- Power and gain ------------------------------------------------------

struct ValueCase {
  int32_t q;
  int32_t sf;
};

class InverseQuantizeValue : public InverseQuantizeTest,
                             public ::testing::WithParamInterface<ValueCase> {};

TEST_P(InverseQuantizeValue, MatchesTheDefinition) {
  const ValueCase& c = GetParam();
  setLongWindow(1);  // band 0: lines 0..3
  cs_->sf[0][0] = c.sf;
  core_->x_quant[2] = int16_t(c.q);
  EXPECT_EQ(inverseQuantize(core_), 0);
  expectDequantised(out()[2], c.q, c.sf, 2);
  for (int32_t i = 0; i < 1024; ++i) {
    if (i != 2) {
      ASSERT_EQ(out()[i], 0.0f) << i;
    }
  }
  expectSecondHalfUntouched();
}

const ValueCase kValueCases[] = {
    // The end of the power table and the first directly computed power.
    {2047, 100},
    {2048, 100},
    {-2047, 100},
    {-2048, 100},
    {2049, 100},
    {32767, 100},
    {-32768, 100},
    {1, 100},
    {2, 100},
    {3, 100},
    {8, 100},
    // Gains: 1, 2, 1/2, the computed power 2^-26 below the table, the
    // table's first entry 2^-25 and its last.
    {5, 104},
    {5, 96},
    {5, -4},
    {-5, -4},
    {7, 0},
    {1, 2047},
    {1, 611},
    // Gains beyond the float range: the product is infinite; tiny gains
    // underflow to 0.
    {2, 611},
    {1, 612},
    {-3, 5000},
    {1, 2048},
    {9, -1000},
    {1, std::numeric_limits<int32_t>::min()},
    {1, std::numeric_limits<int32_t>::max()},
};

// The same values through the one-pass decoder production uses: band 0
// (lines 0..3) as one book-11 section, the value at line 2, escapes for
// magnitudes from 16 up. Its line must be what the definition gives and
// bit for bit what spectral_data and inverseQuantize give.
TEST_P(InverseQuantizeValue, OnePassDecoderMatches) {
  const ValueCase& c = GetParam();
  vexa_test::BitWriter w;
  const int pairs[2][2] = {{0, 0}, {c.q, 0}};
  for (const auto& pair : pairs) vexa_test::writeSpectralTuple(w, ESC_HCB, pair);
  const int32_t written_bits = int32_t(w.bitCount());
  setLongWindow(1);
  addSection(0, ESC_HCB, 0, 1);
  cs_->sf[0][0] = c.sf;

  ASSERT_NO_FATAL_FAILURE(expectOnePassMatchesTwoSteps(w, written_bits));
  expectDequantised(out()[2], c.q, c.sf, 2);
  expectSecondHalfUntouched();
}

INSTANTIATE_TEST_SUITE_P(Cases, InverseQuantizeValue, ::testing::ValuesIn(kValueCases));

// Short windows through the one-pass decoder, which puts each tuple straight
// at its place in the group's windows: random groupings, sections of every
// book (and of book 0), random values and scalefactors, at every sampling
// rate's short bands. The lines and the bits consumed must be those of
// spectral_data followed by inverseQuantize, which reorder in a step of
// their own. A band with an infinite gain in one case takes the decoder's
// band-by-band path for its section.
TEST_F(InverseQuantizeTest, ShortWindowGroupsMatchTheTwoSteps) {
  const std::vector<std::vector<int32_t>> groupings = {
      {8}, {1, 1, 1, 1, 1, 1, 1, 1}, {3, 1, 4}, {2, 2, 2, 2}, {5, 3}, {1, 7}, {4, 1, 1, 2}};
  std::mt19937 rng(29);
  std::uniform_int_distribution<int> book(0, 11), coin(0, 1), gain(60, 160);
  for (int32_t rate = 0; rate < 12; ++rate) {
    for (size_t k = 0; k < groupings.size(); ++k) {
      const std::vector<int32_t>& groups = groupings[k];
      SCOPED_TRACE(::testing::Message() << "rate index " << rate << ", grouping " << k);
      const int32_t max_sfb = numSwbShort[rate] - int32_t(k % 3);
      setShortWindows(groups, max_sfb, rate);
      vexa_test::BitWriter w;
      for (int32_t g = 0; g < int32_t(groups.size()); ++g) {
        for (int32_t band = 0; band < max_sfb;) {
          const int32_t end = std::min(max_sfb, band + 1 + int32_t(rng() % 5));
          const bool infinite = k == 2 && g == 1 && band == 0;
          const int cb = infinite ? ESC_HCB : book(rng);
          addSection(g, cb, band, end);
          for (int32_t b = band; b < end; ++b) cs_->sf[g][b] = gain(rng);
          if (cb != 0) {
            const int dim = cb <= 4 ? 4 : 2;
            const int max = vexa_test::spectralBookMaxValue(cb);
            std::uniform_int_distribution<int> value(-max, max);
            const int32_t lines = cs_->sect_sfb_offset[g][end] - cs_->sect_sfb_offset[g][band];
            for (int32_t t = 0; t < lines / dim; ++t) {
              int tuple[4] = {};
              for (int j = 0; j < dim; ++j) tuple[j] = value(rng);
              if (cb == 11 && coin(rng)) tuple[0] = tuple[0] < 0 ? -300 : 300;  // an escape
              vexa_test::writeSpectralTuple(w, cb, tuple);
            }
          }
          band = end;
        }
      }
      if (k == 2) cs_->sf[1][0] = 700;  // an infinite gain in band 0 of group 1
      const int32_t written_bits = int32_t(w.bitCount());
      w.put(0x5A, 8);  // bits that stay unread
      ASSERT_NO_FATAL_FAILURE(expectOnePassMatchesTwoSteps(w, written_bits));
      expectSecondHalfUntouched();
    }
  }
}

TEST_F(InverseQuantizeTest, ZeroStaysZeroUnderAnInfiniteGain) {
  // 0 * inf would be NaN; a zero line stays +0.
  setLongWindow(1);
  cs_->sf[0][0] = 700;
  core_->x_quant[1] = 1;
  EXPECT_EQ(inverseQuantize(core_), 0);
  EXPECT_EQ(out()[0], 0.0f);
  EXPECT_FALSE(std::signbit(out()[0]));
  EXPECT_EQ(out()[1], std::numeric_limits<float>::infinity());
}

TEST_F(InverseQuantizeTest, LongWindowRandomSpectrum) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> small(-20, 20);
  std::uniform_int_distribution<int> large(-32768, 32767);
  std::uniform_int_distribution<int> gain(40, 200);
  setLongWindow(49);
  for (int32_t b = 0; b < 49; ++b) cs_->sf[0][b] = gain(rng);
  for (int32_t i = 0; i < 1024; ++i)
    core_->x_quant[i] = int16_t(i % 7 == 0 ? large(rng) : small(rng));
  const std::vector<int16_t> q(core_->x_quant, core_->x_quant + 1024);
  EXPECT_EQ(inverseQuantize(core_), 0);
  for (int32_t b = 0; b < 49; ++b)
    for (int32_t i = cs_->swb_offset[b]; i < cs_->swb_offset[b + 1]; ++i)
      expectDequantised(out()[i], q[size_t(i)], cs_->sf[0][b], i);
}

TEST_F(InverseQuantizeTest, BandsFromMaxSfbUpAreNotScaled) {
  setLongWindow(10);  // bands 0..9: lines 0..39
  setBandGains(108);  // gain 4 below max_sfb
  core_->x_quant[39] = 3;
  core_->x_quant[40] = 3;
  core_->x_quant[1000] = -2;
  EXPECT_EQ(inverseQuantize(core_), 0);
  expectDequantised(out()[39], 3, 108, 39);
  expectDequantised(out()[40], 3, 100, 40);
  expectDequantised(out()[1000], -2, 100, 1000);
}

TEST_F(InverseQuantizeTest, MaxSfbZeroGivesZeros) {
  for (bool short_windows : {false, true}) {
    SCOPED_TRACE(short_windows ? "short" : "long");
    for (float& v : core_->spectrum[0]) v = 123.0f;
    if (short_windows)
      setShortWindows({3, 1, 4}, 0);
    else
      setLongWindow(0);
    EXPECT_EQ(inverseQuantize(core_), 0);
    for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(out()[i], 0.0f) << i;
    expectSecondHalfUntouched();
  }
}

TEST_F(InverseQuantizeTest, WritesTheSlotBeingParsed) {
  core_->frame_channels = 5;
  core_->current_stream = cs_ = &core_->channel_streams[5];
  setLongWindow(1);
  cs_->sf[0][0] = 100;
  cs_->pulse_data_present = 0;
  core_->x_quant[0] = 8;
  EXPECT_EQ(inverseQuantize(core_), 0);
  EXPECT_EQ(core_->spectrum[5][0], 16.0f);
  EXPECT_EQ(out()[0], 123.0f);  // slot 0 untouched
}

// ---- Pulses ----------------------------------------------------------------

struct PulseCase {
  const char* name;
  int32_t start_sfb;
  std::vector<int32_t> offsets, amps;               // 1..4 pulses
  std::vector<std::pair<int32_t, int32_t>> before;  // (line, q) set beforehand
  std::vector<std::pair<int32_t, int32_t>> after;   // (line, q) expected afterwards
};

class InverseQuantizePulse : public InverseQuantizeTest,
                             public ::testing::WithParamInterface<PulseCase> {};

TEST_P(InverseQuantizePulse, AddsPulsesToTheQuantisedValues) {
  const PulseCase& c = GetParam();
  setLongWindow(49);
  setBandGains(104);
  cs_->pulse_data_present = 1;
  cs_->number_pulse = int32_t(c.offsets.size()) - 1;
  cs_->pulse_start_sfb = c.start_sfb;
  for (size_t j = 0; j < c.offsets.size(); ++j) {
    cs_->pulse_offset[j] = c.offsets[j];
    cs_->pulse_amp[j] = c.amps[j];
  }
  for (const auto& [line, q] : c.before) core_->x_quant[line] = int16_t(q);
  std::vector<int32_t> expected(core_->x_quant, core_->x_quant + 1024);
  for (const auto& [line, q] : c.after) expected[size_t(line)] = q;

  EXPECT_EQ(inverseQuantize(core_), 0);
  for (int32_t i = 0; i < 1024; ++i) {
    ASSERT_EQ(core_->x_quant[i], expected[size_t(i)]) << i;
    expectDequantised(out()[i], expected[size_t(i)], 104, i);
  }
}

const PulseCase kPulseCases[] = {
    // swb_offset[10] = 40 at 44.1 kHz.
    {"ZeroBecomesNegative", 10, {0}, {3}, {}, {{40, -3}}},
    {"NegativeGrowsNegative", 10, {2}, {2}, {{42, -2}}, {{42, -4}}},
    {"PositiveGrows", 0, {5}, {3}, {{5, 5}}, {{5, 8}}},
    // Offsets accumulate: 40, 45, 76, 77.
    {"FourPulses",
     10,
     {0, 5, 31, 1},
     {1, 15, 2, 7},
     {{45, 1}, {77, -1}},
     {{40, -1}, {45, 16}, {76, -2}, {77, -8}}},
    // Two pulses on one line: the second sees the value of the first.
    {"SameLineTwice", 3, {0, 0}, {4, 6}, {}, {{12, -10}}},
    // 16-bit wrap-around, without overflow in the arithmetic.
    {"WrapsPositive", 20, {0}, {15}, {{132, 32767}}, {{132, -32754}}},
    {"WrapsNegative", 20, {0}, {15}, {{132, -32768}}, {{132, 32753}}},
    // The last line of the spectrum: band 48 starts at 928.
    {"LastLine",
     48,
     {31, 31, 31, 2},
     {1, 1, 1, 1},
     {},
     {{959, -1}, {990, -1}, {1021, -1}, {1023, -1}}},
};

INSTANTIATE_TEST_SUITE_P(Cases, InverseQuantizePulse, ::testing::ValuesIn(kPulseCases),
                         [](const ::testing::TestParamInfo<PulseCase>& p) {
                           return std::string(p.param.name);
                         });

TEST_F(InverseQuantizeTest, NoPulsesWithoutPulseData) {
  setLongWindow(49);
  setBandGains(100);
  cs_->pulse_data_present = 0;
  cs_->number_pulse = 3;
  cs_->pulse_start_sfb = 0;
  for (int32_t j = 0; j < 4; ++j) cs_->pulse_offset[j] = cs_->pulse_amp[j] = 1;
  EXPECT_EQ(inverseQuantize(core_), 0);
  for (int32_t i = 0; i < 1024; ++i) ASSERT_EQ(core_->x_quant[i], 0) << i;
}

// ---- Short windows -------------------------------------------------------------

// For each window grouping, every line gets a distinct value 1 + 128 j + l
// (window j, line l), placed at its grouped position; each group has its own
// gain. After inverseQuantize line l of window j must be at 128 j + l.
TEST_F(InverseQuantizeTest, ShortWindowsReturnToWindowOrder) {
  const std::vector<std::vector<int32_t>> groupings = {
      {3, 1, 4}, {2, 3, 3}, {1, 1, 1, 1, 1, 1, 1, 1}, {8}};
  for (const auto& lengths : groupings) {
    SCOPED_TRACE(::testing::Message() << "groups " << lengths.size());
    setShortWindows(lengths, 14);
    std::vector<int32_t> group_of_window;
    for (size_t g = 0; g < lengths.size(); ++g) {
      for (int32_t b = 0; b < 14; ++b) cs_->sf[g][b] = 100 + 4 * int32_t(g) - b;
      for (int32_t k = 0; k < lengths[g]; ++k) group_of_window.push_back(int32_t(g));
    }
    // Grouped order: per group, per band, per window of the group, the lines.
    int32_t position = 0, first_window = 0;
    for (size_t g = 0; g < lengths.size(); ++g) {
      for (int32_t b = 0; b < 14; ++b)
        for (int32_t j = first_window; j < first_window + lengths[g]; ++j)
          for (int32_t l = cs_->swb_offset[b]; l < cs_->swb_offset[b + 1]; ++l)
            core_->x_quant[position++] = int16_t(1 + 128 * j + l);
      first_window += lengths[g];
    }
    ASSERT_EQ(position, 1024);

    EXPECT_EQ(inverseQuantize(core_), 0);
    for (int32_t j = 0; j < 8; ++j)
      for (int32_t b = 0; b < 14; ++b)
        for (int32_t l = cs_->swb_offset[b]; l < cs_->swb_offset[b + 1]; ++l)
          expectDequantised(out()[128 * j + l], 1 + 128 * j + l,
                            cs_->sf[group_of_window[size_t(j)]][b], 128 * j + l);
    expectSecondHalfUntouched();
  }
}

TEST_F(InverseQuantizeTest, ShortWindowExamplePosition) {
  // Groups 3, 1, 4: band sfb of window 1 of the first group, of width w,
  // is at input position swb_offset[sfb] * 3 + w and lands at 128 +
  // swb_offset[sfb].
  setShortWindows({3, 1, 4}, 14);
  setBandGains(100);
  const int32_t sfb = 9;  // lines 56..67 of the window
  const int32_t width = cs_->swb_offset[sfb + 1] - cs_->swb_offset[sfb];
  core_->x_quant[cs_->swb_offset[sfb] * 3 + width] = 8;
  EXPECT_EQ(inverseQuantize(core_), 0);
  for (int32_t i = 0; i < 1024; ++i)
    ASSERT_EQ(out()[i], i == 128 + cs_->swb_offset[sfb] ? 16.0f : 0.0f) << i;
}

}  // namespace

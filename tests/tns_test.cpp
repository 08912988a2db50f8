// Temporal noise shaping: coefficient decoding against the definitions,
// the all-pole filter, and the ranges applyTns filters at 48 kHz.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "support/tools_core.h"
#include "tables/tables.h"
#include "tools/tools.h"

using namespace vexa;

namespace {

// Reference reflection coefficient of one code, from the definition: sign
// extension of a width-bit code, sin(q / iqfac) with the single-precision
// divisors (2^(res-1) -/+ 0.5) * 2/pi.
float referenceReflection(int32_t coef_res_bits, int32_t coef_compress, int32_t code) {
  const int32_t width = coef_res_bits - coef_compress;
  const int32_t q = code >= (1 << (width - 1)) ? code - (1 << width) : code;
  const float iqfac = coef_res_bits == 4 ? 4.7746483f : 2.2281692f;
  const float iqfac_m = coef_res_bits == 4 ? 5.411268f : 2.864789f;
  return float(std::sin(double(q) / double(q >= 0 ? iqfac : iqfac_m)));
}

// Direct form from reflection coefficients (step-up recursion) in double.
std::vector<double> referenceLpc(const std::vector<float>& k) {
  std::vector<double> a(k.size() + 1, 0.0);
  a[0] = 1.0;
  for (size_t m = 1; m <= k.size(); ++m) {
    std::vector<double> b = a;
    for (size_t i = 1; i < m; ++i) b[i] = a[i] + double(k[m - 1]) * a[m - i];
    b[m] = k[m - 1];
    a = b;
  }
  return a;
}

// y[n] = x[n] - sum_j lpc[j] y[n - j] over lines first, first + inc, ...
void referenceFilter(float* x, int32_t size, int32_t inc, const std::vector<double>& lpc) {
  std::vector<double> y(static_cast<size_t>(size));
  for (int32_t n = 0; n < size; ++n) {
    double v = x[n * inc];
    for (size_t j = 1; j < lpc.size() && int32_t(j) <= n; ++j) v -= lpc[j] * y[size_t(n) - j];
    y[size_t(n)] = v;
    x[n * inc] = float(v);
  }
}

TEST(TnsCoefficients, SingleCodesMatchTheDefinition) {
  EXPECT_FLOAT_EQ(referenceReflection(4, 0, 1), 0.20791170f);
  EXPECT_FLOAT_EQ(referenceReflection(4, 0, 8), -0.99573416f);
  // Every code of every width: res 4 and 3, with and without compression.
  for (int32_t res : {3, 4}) {
    for (int32_t compress : {0, 1}) {
      for (int32_t code = 0; code < (1 << (res - compress)); ++code) {
        float lpc[2] = {0, 0};
        decodeTnsCoefficients(1, res, compress, &code, lpc);
        EXPECT_EQ(lpc[0], 1.0f);
        EXPECT_EQ(lpc[1], referenceReflection(res, compress, code))
            << "res " << res << " compress " << compress << " code " << code;
      }
    }
  }
  // Sign extension of the narrow codes.
  const int32_t minus_two = 2, minus_one = 3;
  float lpc[2];
  decodeTnsCoefficients(1, 3, 1, &minus_two, lpc);
  EXPECT_FLOAT_EQ(lpc[1], float(std::sin(-2.0 / double(2.864789f))));
  decodeTnsCoefficients(1, 3, 1, &minus_one, lpc);
  EXPECT_FLOAT_EQ(lpc[1], float(std::sin(-1.0 / double(2.864789f))));
}

TEST(TnsCoefficients, StepUpRecursionGivesDirectForm) {
  const int32_t codes[] = {1, 15, 3, 9, 6, 2, 12, 0, 7, 5, 14, 1, 3, 8, 10, 4, 2, 13, 11, 6};
  for (int32_t order : {1, 2, 3, 8, 20}) {
    std::vector<float> k;
    for (int32_t i = 0; i < order; ++i) k.push_back(referenceReflection(4, 0, codes[i]));
    const std::vector<double> expected = referenceLpc(k);
    float lpc[21];
    decodeTnsCoefficients(order, 4, 0, codes, lpc);
    for (int32_t i = 0; i <= order; ++i)
      EXPECT_NEAR(lpc[i], expected[size_t(i)],
                  1e-6 * std::fmax(1.0, std::fabs(expected[size_t(i)])))
          << "order " << order << " i " << i;
  }
  // Order 2 spelled out: [1, k1 + k2 k1, k2].
  float lpc[3];
  decodeTnsCoefficients(2, 4, 0, codes, lpc);
  const float k1 = referenceReflection(4, 0, 1), k2 = referenceReflection(4, 0, 15);
  EXPECT_EQ(lpc[1], float(double(k1) + double(k2) * double(k1)));
  EXPECT_EQ(lpc[2], k2);
}

// Every order (the low ones take unrolled paths) gives the bits of the
// step-up recursion as written, each coefficient rounded to single
// precision as it is formed.
TEST(TnsCoefficients, EveryOrderGivesTheBitsOfTheRecursion) {
  std::mt19937 rng(5);
  for (int32_t order = 1; order <= 20; ++order) {
    for (int32_t res : {3, 4}) {
      for (int32_t compress : {0, 1}) {
        for (int32_t trial = 0; trial < 50; ++trial) {
          int32_t codes[20];
          for (int32_t& c : codes) c = int32_t(rng() % (1u << (res - compress)));
          std::vector<float> a(size_t(order) + 1, 0.0f);
          a[0] = 1.0f;
          for (int32_t m = 1; m <= order; ++m) {
            const float k = referenceReflection(res, compress, codes[m - 1]);
            std::vector<float> b = a;
            for (int32_t i = 1; i < m; ++i)
              b[size_t(i)] = float(double(a[size_t(i)]) + double(k) * double(a[size_t(m - i)]));
            b[size_t(m)] = k;
            a = b;
          }
          float lpc[21];
          decodeTnsCoefficients(order, res, compress, codes, lpc);
          EXPECT_EQ(0, std::memcmp(lpc, a.data(), sizeof(float) * a.size()))
              << "order " << order << " res " << res << " compress " << compress;
        }
      }
    }
  }
}

TEST(TnsFilter, ImpulseResponseIsPowersOfMinusK) {
  const int32_t code = 1;
  float lpc[2];
  decodeTnsCoefficients(1, 4, 0, &code, lpc);
  float x[12] = {1.0f};
  tnsFilter(x, 12, 1, lpc, 1);
  EXPECT_NEAR(x[1], -0.2079117, 1e-7);
  EXPECT_NEAR(x[2], 0.0432273, 1e-7);
  for (int32_t n = 0; n < 12; ++n) EXPECT_NEAR(x[n], std::pow(-0.20791170, n), 1e-7) << n;
}

TEST(TnsFilter, DownwardRunStartsAtTheTopAndHasNoHistory) {
  const int32_t codes[] = {3, 14};
  float lpc[3];
  decodeTnsCoefficients(2, 4, 0, codes, lpc);
  std::vector<float> up(16, 0.0f), down(16, 0.0f);
  up[0] = 1.0f;
  down[15] = 1.0f;
  tnsFilter(up.data(), 16, 1, lpc, 2);
  tnsFilter(down.data() + 15, 16, -1, lpc, 2);
  for (int32_t n = 0; n < 16; ++n) EXPECT_EQ(down[size_t(15 - n)], up[size_t(n)]) << n;
  // A second call starts from zero state again.
  std::vector<float> again(16, 0.0f);
  again[0] = 1.0f;
  tnsFilter(again.data(), 16, 1, lpc, 2);
  EXPECT_EQ(again, up);
}

// One filter of window w as the stream gives it.
struct Filter {
  int32_t length, order, direction;
  int32_t codes[25];
};
// A range applyTns is expected to filter, in bands.
struct Range {
  int32_t window, lo, hi, filter;
};

class TnsApplyTest : public ToolCoreTest {
 protected:
  void SetUp() override {
    ToolCoreTest::SetUp();
    ASSERT_EQ(core_->pce->sampling_frequency_index, 3);  // 48 kHz: limits 40 and 14
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    for (int32_t i = 0; i < 1024; ++i) spectrum(0)[i] = d(rng);
    before_.assign(spectrum(0), spectrum(0) + 1024);
  }

  void setLong(int32_t max_sfb) {
    ChannelStream& cs = stream(0);
    int32_t offsets[52];
    for (int32_t i = 0; i < 52; ++i) offsets[i] = swbOffsetLong[3][i];
    setLongGeometry(cs, offsets, numSwbLong[3], max_sfb);
    cs.tns_data_present = 1;
    std::memset(cs.n_filt, 0, sizeof cs.n_filt);
  }

  void setFilters(int32_t w, const Filter* filters, int32_t count, int32_t coef_res,
                  int32_t slot = 0) {
    ChannelStream& cs = stream(slot);
    cs.n_filt[w] = count;
    cs.coef_res[w] = coef_res;
    for (int32_t f = 0; f < count; ++f) {
      cs.length[w][f] = filters[f].length;
      cs.order[w][f] = filters[f].order;
      cs.direction[w][f] = filters[f].direction;
      cs.coef_compress[w][f] = 0;
      for (int32_t i = 0; i < 25; ++i) cs.coef[w][f][i] = filters[f].codes[i];
    }
  }

  // Expected spectrum: the reference filter over each range, in order.
  static std::vector<float> expected(std::vector<float> x, const Range* ranges, int32_t count,
                                     const Filter* filters, const int32_t* offsets) {
    for (int32_t r = 0; r < count; ++r) {
      const Filter& f = filters[ranges[r].filter];
      const int32_t order = f.order < 20 ? f.order : 20;
      std::vector<float> k;
      for (int32_t i = 0; i < order; ++i) k.push_back(referenceReflection(4, 0, f.codes[i]));
      const int32_t start = 128 * ranges[r].window + offsets[ranges[r].lo];
      const int32_t end = 128 * ranges[r].window + offsets[ranges[r].hi];
      if (f.direction)
        referenceFilter(&x[size_t(end - 1)], end - start, -1, referenceLpc(k));
      else
        referenceFilter(&x[size_t(start)], end - start, 1, referenceLpc(k));
    }
    return x;
  }

  void expectSpectrum(const std::vector<float>& want) {
    for (int32_t i = 0; i < 1024; ++i) {
      if (want[size_t(i)] == before_[size_t(i)])
        ASSERT_EQ(spectrum(0)[i], before_[size_t(i)]) << "line " << i << " must not change";
      else
        ASSERT_NEAR(spectrum(0)[i], want[size_t(i)],
                    1e-5 * std::fmax(1.0f, std::fabs(want[size_t(i)])))
            << "line " << i;
    }
  }

  std::vector<float> before_;
};

const Filter kUp1 = {49, 1, 0, {1}};
const Filter kLong60 = {60, 2, 0, {2, 15}};
const Filter kSkip20 = {20, 0, 0, {}};
const Filter kBelow10 = {10, 2, 0, {3, 14}};
const Filter kDown30 = {30, 1, 1, {2}};
const Filter kTop10 = {10, 1, 0, {1}};
const Filter kTop5 = {5, 3, 0, {1, 2, 3}};

struct ApplyCase {
  const char* name;
  int32_t max_sfb;
  Filter filters[3];
  int32_t filter_count;
  Range ranges[3];
  int32_t range_count;
};

// num_swb is 49 at 48 kHz; the long band limit is 40.
const ApplyCase kApplyCases[] = {
    {"whole spectrum clamped to the band limit", 49, {kUp1}, 1, {{0, 0, 40, 0}}, 1},
    {"length above top gives bottom 0", 49, {kLong60}, 1, {{0, 0, 40, 0}}, 1},
    {"order 0 skips but lowers top", 49, {kSkip20, kBelow10}, 2, {{0, 19, 29, 1}}, 1},
    {"downward filter", 49, {kDown30}, 1, {{0, 19, 40, 0}}, 1},
    {"clamped to max_sfb", 25, {kDown30}, 1, {{0, 19, 25, 0}}, 1},
    {"range above max_sfb", 30, {kTop10}, 1, {}, 0},
    {"range above the band limit", 49, {kTop5}, 1, {}, 0},
    {"two filters in turn", 49, {kTop10, kDown30}, 2, {{0, 39, 40, 0}, {0, 9, 39, 1}}, 2},
    {"no filters", 49, {}, 0, {}, 0},
};

TEST_F(TnsApplyTest, LongWindowRanges) {
  for (const ApplyCase& c : kApplyCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    setLong(c.max_sfb);
    setFilters(0, c.filters, c.filter_count, 1);
    applyTns(core_, 0);
    int32_t offsets[52];
    for (int32_t i = 0; i < 52; ++i) offsets[i] = swbOffsetLong[3][i];
    expectSpectrum(expected(before_, c.ranges, c.range_count, c.filters, offsets));
  }
}

TEST_F(TnsApplyTest, NotPresentChangesNothing) {
  setLong(49);
  setFilters(0, &kUp1, 1, 1);
  stream(0).tns_data_present = 0;
  applyTns(core_, 0);
  EXPECT_EQ(0, std::memcmp(spectrum(0), before_.data(), 1024 * sizeof(float)));
}

TEST_F(TnsApplyTest, OrderAbove20UsesTheFirst20Codes) {
  Filter f25 = {49, 25, 0, {}};
  // Small codes keep the filter gentle; the five beyond 20 would matter.
  for (int32_t i = 0; i < 25; ++i) f25.codes[i] = i >= 20 ? 7 : (i % 3 == 0 ? 1 : 15);
  Filter f20 = f25;
  f20.order = 20;
  for (int32_t i = 20; i < 25; ++i) f20.codes[i] = 0;

  setLong(49);
  setFilters(0, &f20, 1, 1);
  applyTns(core_, 0);
  const std::vector<float> with20(spectrum(0), spectrum(0) + 1024);

  SetUp();
  setLong(49);
  setFilters(0, &f25, 1, 1);
  applyTns(core_, 0);
  EXPECT_EQ(0, std::memcmp(spectrum(0), with20.data(), 1024 * sizeof(float)));
  const Range whole = {0, 0, 40, 0};
  int32_t offsets[52];
  for (int32_t i = 0; i < 52; ++i) offsets[i] = swbOffsetLong[3][i];
  expectSpectrum(expected(before_, &whole, 1, &f20, offsets));
}

TEST_F(TnsApplyTest, ShortWindowsFilterTheirOwnLines) {
  // num_swb 14 at 48 kHz, short band limit 14; filters in windows 2 and 5.
  ChannelStream& cs = stream(0);
  int32_t offsets[16];
  for (int32_t i = 0; i < 16; ++i) offsets[i] = swbOffsetShort[3][i];
  const int32_t groups[] = {8};
  setShortGeometry(cs, offsets, numSwbShort[3], 12, groups, 1);
  cs.tns_data_present = 1;
  std::memset(cs.n_filt, 0, sizeof cs.n_filt);
  const Filter w2 = {8, 2, 0, {1, 14}};  // bands 6..14, clamped to max_sfb 12
  const Filter w5 = {14, 1, 1, {2}};     // bands 0..12, downwards
  setFilters(2, &w2, 1, 1);
  setFilters(5, &w5, 1, 1);
  applyTns(core_, 0);
  const Range ranges[] = {{2, 6, 12, 0}, {5, 0, 12, 0}};
  std::vector<float> want = expected(before_, &ranges[0], 1, &w2, offsets);
  want = expected(want, &ranges[1], 1, &w5, offsets);
  expectSpectrum(want);
}

// The filters of a pair's channel streams run several at a time (runs of
// equal orders side by side, across both channels); each must give
// exactly the bits it gives alone. All filters of both channels at once
// against each filter on its own (the others of its window of order 0,
// which keeps the ranges), one after the other. The second channel has
// four filters in every window, more than a stream can signal, so that
// the pair holds more runs than one channel can.
TEST_F(TnsApplyTest, FiltersRunTogetherGiveTheBitsOfEachAlone) {
  struct WindowFilters {
    int32_t count;
    Filter filters[4];
  };
  WindowFilters windows[2][8] = {{
      {2, {{6, 7, 0, {1, 14, 2, 15, 1, 3, 13}}, {8, 7, 1, {2, 1, 15, 14, 2, 1, 1}}}},
      {1, {{14, 7, 0, {3, 2, 1, 15, 14, 1, 2}}}},
      {2, {{4, 3, 1, {1, 2, 3}}, {10, 3, 0, {15, 14, 1}}}},
      {1, {{14, 7, 1, {2, 2, 14, 1, 15, 2, 1}}}},
      {2, {{9, 7, 0, {1, 1, 1, 1, 1, 1, 1}}, {5, 5, 0, {14, 2, 15, 1, 3}}}},
      {1, {{14, 5, 1, {1, 15, 2, 14, 1}}}},
      {2, {{3, 7, 0, {13, 3, 1, 2, 15, 1, 14}}, {11, 7, 0, {2, 14, 1, 1, 15, 2, 3}}}},
      {1, {{14, 3, 0, {1, 14, 1}}}},
  }};
  for (int32_t w = 0; w < 8; ++w) {
    windows[1][w].count = 4;
    for (int32_t f = 0; f < 4; ++f)
      windows[1][w].filters[f] = {3 + (w + f) % 2, 2, (w + f) % 2, {1 + f, 15 - w}};
  }

  int32_t offsets[16];
  for (int32_t i = 0; i < 16; ++i) offsets[i] = swbOffsetShort[3][i];
  const int32_t groups[] = {8};
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  for (int32_t i = 0; i < 1024; ++i) spectrum(1)[i] = d(rng);
  std::vector<float> before[2] = {before_, std::vector<float>(spectrum(1), spectrum(1) + 1024)};
  for (int32_t c = 0; c < 2; ++c) {
    setShortGeometry(stream(c), offsets, numSwbShort[3], 14, groups, 1);
    stream(c).tns_data_present = 1;
    for (int32_t w = 0; w < 8; ++w) setFilters(w, windows[c][w].filters, windows[c][w].count, 1, c);
  }
  applyTns(core_, 0, 2);
  std::vector<float> together[2];
  for (int32_t c = 0; c < 2; ++c) {
    together[c].assign(spectrum(c), spectrum(c) + 1024);
    ASSERT_NE(together[c], before[c]) << "channel " << c;
    std::copy(before[c].begin(), before[c].end(), spectrum(c));
  }

  for (int32_t c = 0; c < 2; ++c) {
    for (int32_t w = 0; w < 8; ++w) {
      for (int32_t f = 0; f < windows[c][w].count; ++f) {
        std::memset(stream(c).n_filt, 0, sizeof stream(c).n_filt);
        WindowFilters alone = windows[c][w];
        for (int32_t other = 0; other < alone.count; ++other)
          if (other != f) alone.filters[other].order = 0;
        setFilters(w, alone.filters, alone.count, 1, c);
        applyTns(core_, c);
      }
    }
    EXPECT_EQ(0, std::memcmp(spectrum(c), together[c].data(), 1024 * sizeof(float)))
        << "channel " << c;
  }
}

// The batched runs (an unrolled form for orders up to 8, a ring for the
// others) against tnsFilter, one line after the other, bit for bit: every
// order, both directions, over the whole long window.
TEST_F(TnsApplyTest, BatchedRunsGiveTheBitsOfTheFilterAlone) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int32_t> code(0, 15);
  for (int32_t order = 1; order <= 20; ++order) {
    for (int32_t direction = 0; direction < 2; ++direction) {
      SCOPED_TRACE(testing::Message() << "order " << order << " direction " << direction);
      SetUp();
      setLong(49);
      Filter f = {49, order, direction, {}};
      // Mostly small reflection codes (1, 2, 14, 15) keep the filter stable.
      for (int32_t i = 0; i < order; ++i) {
        const int32_t c = code(rng);
        f.codes[i] = c < 8 ? 1 + c % 2 : 14 + c % 2;
      }
      setFilters(0, &f, 1, 1);
      applyTns(core_, 0);

      std::vector<float> alone = before_;
      float lpc[21];
      decodeTnsCoefficients(order, 4, 0, f.codes, lpc);
      const int32_t end = swbOffsetLong[3][40];  // the long band limit at 48 kHz
      if (direction)
        tnsFilter(&alone[size_t(end - 1)], end, -1, lpc, order);
      else
        tnsFilter(alone.data(), end, 1, lpc, order);
      EXPECT_EQ(0, std::memcmp(spectrum(0), alone.data(), 1024 * sizeof(float)));
    }
  }
}

}  // namespace

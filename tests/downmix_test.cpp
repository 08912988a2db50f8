// Matrix mixdown: the slots chosen for each layout and the mixdown
// equations, computed here in double from ISO/IEC 14496-3's definitions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "support/tools_core.h"
#include "tools/tools.h"

using namespace vexa;

namespace {

constexpr double kInvSqrt2 = 0.7071067811865476;
const double kA[4] = {1.0 / std::sqrt(2.0), 0.5, 1.0 / (2.0 * std::sqrt(2.0)), 0.0};

struct Layout {
  const char* name;
  int32_t ids[8];
  int32_t count;
  int32_t c, l, r, ls, rs;  // slots the equations use
};

const Layout kLayouts[] = {
    // SCE, CPE, CPE, LFE: the common 5.1 order.
    {"centre, two pairs, lfe",
     {ID_SCE, ID_CPE, ID_CPE_SECOND, ID_CPE, ID_CPE_SECOND, ID_LFE},
     6,
     0,
     1,
     2,
     3,
     4},
    {"lfe first", {ID_LFE, ID_SCE, ID_CPE, ID_CPE_SECOND, ID_CPE, ID_CPE_SECOND}, 6, 1, 2, 3, 4, 5},
    // One pair serves as front and surround.
    {"single pair and centre", {ID_SCE, ID_CPE, ID_CPE_SECOND}, 3, 0, 1, 2, 1, 2},
    // No single channel element: slot 0, which is also L, is the centre.
    {"pairs only", {ID_CPE, ID_CPE_SECOND, ID_CPE, ID_CPE_SECOND}, 4, 0, 0, 1, 2, 3},
    // The middle pair of three is ignored; the first SCE is the centre.
    {"three pairs",
     {ID_CPE, ID_CPE_SECOND, ID_SCE, ID_CPE, ID_CPE_SECOND, ID_SCE, ID_CPE, ID_CPE_SECOND},
     8,
     2,
     0,
     1,
     6,
     7},
    // No pair at all: every role falls to slot 0.
    {"single channels only", {ID_SCE, ID_SCE, ID_LFE}, 3, 0, 0, 0, 0, 0},
};

class DownmixTest : public ToolCoreTest {
 protected:
  void fillSlots(int32_t count) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> d(-20000.0f, 20000.0f);
    for (int32_t s = 0; s < count; ++s)
      for (int32_t i = 0; i < 2048; ++i) core_->time_buffer[s][i] = d(rng);
  }
  void setLayout(const Layout& layout) {
    core_->frame_channels = layout.count;
    for (int32_t s = 0; s < layout.count; ++s) core_->element_id[s] = layout.ids[s];
  }
  std::vector<float> slot(int32_t s) {
    return std::vector<float>(core_->time_buffer[s], core_->time_buffer[s] + 2048);
  }
};

TEST_F(DownmixTest, LayoutsModesAndCoefficients) {
  for (const Layout& layout : kLayouts) {
    for (int32_t mode : {1, 2}) {
      for (int32_t pseudo : {0, 1}) {
        for (int32_t idx = 0; idx < 4; ++idx) {
          if (mode == 1 && pseudo == 1) continue;  // mono has no pseudo surround
          SCOPED_TRACE(::testing::Message() << layout.name << " mode " << mode << " pseudo "
                                            << pseudo << " idx " << idx);
          SetUp();
          setLayout(layout);
          fillSlots(layout.count);
          core_->downmix_mode = mode;
          core_->pce->matrix_mixdown_idx = idx;
          core_->pce->pseudo_surround_enable = pseudo;
          std::vector<std::vector<float>> before;
          for (int32_t s = 0; s < layout.count; ++s) before.push_back(slot(s));

          // Expected, sample by sample; L is stored before R is computed.
          std::vector<std::vector<double>> t;
          for (const auto& v : before) t.emplace_back(v.begin(), v.end());
          const double a = double(float(kA[idx]));
          for (size_t i = 0; i < 1024; ++i) {
            auto at = [&](int32_t s) { return t[size_t(s)][i]; };
            if (mode == 1) {
              t[size_t(layout.l)][i] = float((at(layout.c) + at(layout.l) + at(layout.r) +
                                              a * (at(layout.ls) + at(layout.rs))) /
                                             (3.0 + 2.0 * a));
            } else if (pseudo == 0) {
              const double g = 1.0 / (1.0 + kInvSqrt2 + a);
              t[size_t(layout.l)][i] =
                  float(g * (at(layout.l) + kInvSqrt2 * at(layout.c) + a * at(layout.ls)));
              t[size_t(layout.r)][i] =
                  float(g * (at(layout.r) + kInvSqrt2 * at(layout.c) + a * at(layout.rs)));
            } else {
              const double g = 1.0 / (1.0 + kInvSqrt2 + 2.0 * a);
              t[size_t(layout.l)][i] = float(g * (at(layout.l) + kInvSqrt2 * at(layout.c) -
                                                  a * (at(layout.ls) + at(layout.rs))));
              t[size_t(layout.r)][i] = float(g * (at(layout.r) + kInvSqrt2 * at(layout.c) +
                                                  a * (at(layout.ls) + at(layout.rs))));
            }
          }

          matrixMixdown(core_, core_->time_buffer[0]);
          EXPECT_EQ(core_->mixdown_source[0], layout.l);
          EXPECT_EQ(core_->mixdown_source[1], layout.r);
          for (int32_t s = 0; s < layout.count; ++s) {
            const std::vector<float> got = slot(s);
            for (size_t i = 0; i < 2048; ++i) {
              const double want = i < 1024 ? t[size_t(s)][i] : double(before[size_t(s)][i]);
              // One rounding of a double expression: at most one ulp apart.
              ASSERT_NEAR(got[i], want, std::fabs(want) * 1.2e-7) << "slot " << s << " i " << i;
            }
          }
        }
      }
    }
  }
}

TEST_F(DownmixTest, GainsOfTheDefaultCoefficient) {
  // Five distinct slots; only front left carries a unit signal, so the
  // mixed left sample is the gain g itself.
  const Layout& layout = kLayouts[0];
  const struct {
    int32_t mode, pseudo;
    float gain;
  } cases[] = {{2, 0, 0.41421356f}, {2, 1, 0.32037724f}, {1, 0, 0.22654092f}};
  for (const auto& c : cases) {
    SetUp();
    setLayout(layout);
    for (int32_t s = 0; s < layout.count; ++s)
      for (int32_t i = 0; i < 1024; ++i) core_->time_buffer[s][i] = s == 1 ? 1.0f : 0.0f;
    core_->downmix_mode = c.mode;
    core_->pce->matrix_mixdown_idx = 0;
    core_->pce->pseudo_surround_enable = c.pseudo;
    matrixMixdown(core_, core_->time_buffer[0]);
    EXPECT_FLOAT_EQ(core_->time_buffer[1][0], c.gain) << c.mode << " " << c.pseudo;
  }
}

TEST_F(DownmixTest, ZeroCoefficientDropsTheSurrounds) {
  setLayout(kLayouts[0]);
  fillSlots(6);
  const std::vector<float> c = slot(0), l = slot(1);
  core_->downmix_mode = 2;
  core_->pce->matrix_mixdown_idx = 3;
  core_->pce->pseudo_surround_enable = 1;
  matrixMixdown(core_, core_->time_buffer[0]);
  for (size_t i = 0; i < 1024; ++i) {
    const double want = (double(l[i]) + kInvSqrt2 * double(c[i])) / 1.7071067811865475;
    ASSERT_NEAR(core_->time_buffer[1][i], want, std::fabs(want) * 1.2e-7) << i;
  }
}

}  // namespace

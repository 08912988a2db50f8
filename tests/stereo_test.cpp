// Mid/side and intensity stereo on hand-made channel pairs in slots 0 and 1.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "support/tools_core.h"
#include "tools/tools.h"

using namespace vexa;

namespace {

// Four long-window bands of different widths; lines from 32 on lie above
// the last band.
constexpr int32_t kLongOffsets[] = {0, 4, 8, 16, 32};
// Four short-window bands covering the whole 128-line window.
constexpr int32_t kShortOffsets[] = {0, 16, 32, 64, 128};

class StereoTest : public ToolCoreTest {
 protected:
  void SetUp() override {
    ToolCoreTest::SetUp();
    core_->element_id[0] = ID_CPE;
    core_->element_id[1] = ID_CPE_SECOND;
    for (int32_t i = 0; i < 1024; ++i) {
      // Exactly representable, so sums and differences are exact.
      spectrum(0)[i] = 1.0f + 0.25f * float(i);
      spectrum(1)[i] = 0.5f - 0.125f * float(i);
    }
    left_.assign(spectrum(0), spectrum(0) + 1024);
    right_.assign(spectrum(1), spectrum(1) + 1024);
  }

  void setLongPair(int32_t max_sfb) {
    for (int32_t s = 0; s < 2; ++s) {
      setLongGeometry(stream(s), kLongOffsets, 4, max_sfb);
      std::memset(stream(s).sfb_cb, 0, sizeof stream(s).sfb_cb);
      std::memset(stream(s).sf, 0, sizeof stream(s).sf);
      std::memset(stream(s).ms_used, 0, sizeof stream(s).ms_used);
      stream(s).sfb_cb[0][0] = stream(s).sfb_cb[0][1] = stream(s).sfb_cb[0][2] = 1;
      stream(s).sfb_cb[0][3] = 1;
    }
  }

  void setShortPair(const int32_t* groups, int32_t group_count) {
    for (int32_t s = 0; s < 2; ++s) {
      setShortGeometry(stream(s), kShortOffsets, 4, 4, groups, group_count);
      std::memset(stream(s).sfb_cb, 0, sizeof stream(s).sfb_cb);
      std::memset(stream(s).sf, 0, sizeof stream(s).sf);
      std::memset(stream(s).ms_used, 0, sizeof stream(s).ms_used);
    }
  }

  std::vector<float> left_, right_;  // spectra before the tool
};

// Bands are given as bit masks over the four long bands.
struct MsCase {
  const char* name;
  int32_t ms_mask_present;
  int32_t ms_used_bands;
  int32_t left_noise_bands;       // left codebook 13
  int32_t right_intensity_bands;  // right codebook 14 or 15
  int32_t max_sfb;
  int32_t expected_bands;  // bands that get L+R, L-R
};

const MsCase kMsCases[] = {
    {"mask 0 changes nothing", 0, 0xF, 0, 0, 4, 0x0},
    {"mask 1 follows ms_used", 1, 0x5, 0, 0, 4, 0x5},
    {"mask 2 takes every band", 2, 0x0, 0, 0, 4, 0xF},
    {"mask 2 stops at max_sfb", 2, 0x0, 0, 0, 2, 0x3},
    {"left noise band skipped", 2, 0x0, 0x2, 0, 4, 0xD},
    {"right intensity band skipped", 1, 0xF, 0, 0x8, 4, 0x7},
    {"mask 3 (reserved) changes nothing", 3, 0x2, 0, 0, 4, 0x0},
};

TEST_F(StereoTest, MidSideBandSelection) {
  for (const MsCase& c : kMsCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    setLongPair(c.max_sfb);
    stream(0).ms_mask_present = c.ms_mask_present;
    for (int32_t b = 0; b < 4; ++b) {
      stream(0).ms_used[0][b] = (c.ms_used_bands >> b) & 1;
      if ((c.left_noise_bands >> b) & 1) stream(0).sfb_cb[0][b] = NOISE_HCB;
      // Codebook 14 and 15 are excluded alike.
      if ((c.right_intensity_bands >> b) & 1) stream(1).sfb_cb[0][b] = b % 2 ? 14 : 15;
    }
    applyMsStereo(core_, 0);
    for (int32_t i = 0; i < 1024; ++i) {
      int32_t band = -1;
      for (int32_t b = 0; b < 4; ++b)
        if (i >= kLongOffsets[b] && i < kLongOffsets[b + 1]) band = b;
      const bool changed = band >= 0 && ((c.expected_bands >> band) & 1);
      // No factor 1/2: L = M + S, R = M - S.
      const float l = changed ? left_[i] + right_[i] : left_[i];
      const float r = changed ? left_[i] - right_[i] : right_[i];
      ASSERT_EQ(spectrum(0)[i], l) << "line " << i;
      ASSERT_EQ(spectrum(1)[i], r) << "line " << i;
    }
  }
}

struct IsCase {
  const char* name;
  int32_t codebook;
  int32_t is_position;
  int32_t ms_mask_present;
  int32_t ms_used;
  float scale;
};

const IsCase kIsCases[] = {
    {"cb 15 position 0 copies", 15, 0, 0, 0, 1.0f},
    {"cb 14 position 0 negates", 14, 0, 0, 0, -1.0f},
    {"position 4 halves", 15, 4, 0, 0, 0.5f},
    {"position -4 doubles", 15, -4, 0, 0, 2.0f},
    {"position 1", 15, 1, 0, 0, 0.84089642f},
    {"position -3 on cb 14", 14, -3, 0, 0, -1.68179283f},
    {"mask 1 with ms_used inverts", 15, 0, 1, 1, -1.0f},
    {"mask 1 with ms_used inverts cb 14", 14, 4, 1, 1, 0.5f},
    {"mask 1 without ms_used keeps", 15, 0, 1, 0, 1.0f},
    {"mask 2 does not invert", 15, 0, 2, 1, 1.0f},
    {"mask 0 ignores ms_used", 14, 0, 0, 1, -1.0f},
    {"far position gives zero", 15, 1000, 0, 0, 0.0f},
    {"far negative position gives infinity", 15, -600, 0, 0,
     std::numeric_limits<float>::infinity()},
};

TEST_F(StereoTest, IntensityScaleAndSign) {
  for (const IsCase& c : kIsCases) {
    SCOPED_TRACE(c.name);
    SetUp();
    setLongPair(4);
    // Band 2 (lines 8..15) is the intensity band; the left record's own
    // codebooks play no part.
    stream(1).sfb_cb[0][2] = c.codebook;
    stream(1).sf[0][2] = c.is_position;
    stream(0).ms_mask_present = c.ms_mask_present;
    stream(0).ms_used[0][2] = c.ms_used;
    applyIntensityStereo(core_, 0);
    for (int32_t i = 0; i < 1024; ++i) {
      const bool in_band = i >= 8 && i < 16;
      const float expected = in_band ? c.scale * left_[i] : right_[i];
      ASSERT_FLOAT_EQ(spectrum(1)[i], expected) << "line " << i;
      ASSERT_EQ(spectrum(0)[i], left_[i]);
    }
  }
}

TEST_F(StereoTest, IntensityScaleIsPowerOfHalfRoundedOnce) {
  for (int32_t pos = -40; pos <= 40; ++pos) {
    SetUp();
    setLongPair(4);
    stream(1).sfb_cb[0][0] = 15;
    stream(1).sf[0][0] = pos;
    spectrum(0)[0] = 1.0f;
    applyIntensityStereo(core_, 0);
    EXPECT_EQ(spectrum(1)[0], static_cast<float>(std::pow(0.5, 0.25 * pos))) << pos;
  }
}

TEST_F(StereoTest, ShortWindowGroupsAddressTheirWindows) {
  // Groups of 3, 3 and 2 windows: group 1 is windows 3 to 5, so its second
  // window (window 4) covers entries 512 to 639.
  const int32_t groups[] = {3, 3, 2};
  setShortPair(groups, 3);
  for (int32_t b = 0; b < 4; ++b) stream(1).sfb_cb[1][b] = 15;  // all of group 1
  stream(0).ms_mask_present = 1;
  stream(0).ms_used[2][3] = 1;  // group 2 (windows 6, 7), band 3 (lines 64..127)

  applyMsStereo(core_, 0);
  applyIntensityStereo(core_, 0);

  for (int32_t i = 0; i < 1024; ++i) {
    const int32_t w = i / 128, line = i % 128;
    const bool ms = w >= 6 && line >= 64;
    const bool intensity = w >= 3 && w <= 5;
    const float l = ms ? left_[i] + right_[i] : left_[i];
    const float r = intensity ? left_[i] : (ms ? left_[i] - right_[i] : right_[i]);
    ASSERT_EQ(spectrum(0)[i], l) << "entry " << i;
    ASSERT_EQ(spectrum(1)[i], r) << "entry " << i;
  }
  EXPECT_EQ(spectrum(1)[512], spectrum(0)[512]);
  EXPECT_EQ(spectrum(1)[639], spectrum(0)[639]);
}

}  // namespace

// Mid/side and intensity stereo of a channel pair (ISO/IEC 14496-3,
// 4.6.8.1 and 4.6.8.2). The left channel is slot ch, the right slot ch + 1;
// both tools run once per pair, from the turn of its first slot.
#include <cmath>

#include "core/invariant.h"
#include "core/limits.h"
#include "tables/tables.h"
#include "tools/band_mask.h"
#include "tools/float_round.h"
#include "tools/spectral_kernels.h"
#include "tools/tools.h"

namespace vexa {

namespace {

// Window geometry shared by the band loops (the parser's ranges), windows
// counted consecutively across groups.
struct BandLoop {
  int32_t groups;
  int32_t bands;
};

// Both intensity codebooks are the one value with its lowest bit set.
static_assert((INTENSITY_HCB2 | 1) == INTENSITY_HCB && (INTENSITY_HCB | 1) == INTENSITY_HCB,
              "the intensity codebooks differ only in bit 0");

BandLoop bandLoopOf(const ChannelStream& cs) {
  VEXA_INVARIANT(cs.num_window_groups >= 1 && cs.num_window_groups <= kMaxGroups);
  VEXA_INVARIANT(cs.max_sfb >= 0 && cs.max_sfb <= cs.num_swb && cs.num_swb <= kMaxSwb);
  return BandLoop{cs.num_window_groups, cs.max_sfb};
}

// 0.5^(e / 4): the table of band gains (correctly rounded doubles, the
// same values the double power gives) where it reaches, else the power.
double halfToQuarterPower(int32_t e) {
  const int32_t index = 100 - e;
  if (index >= 0 && index < 2048) return scaleGainTable[index];
  return std::pow(0.5, 0.25 * double(e));
}

}  // namespace

// Left and right from mid and side over n lines (the encoder's factor 1/2
// is folded into its quantisation). Written four lines a step so that the
// compiler can use four-lane operations: the same sums and differences.
void midSideScalar(float* __restrict l, float* __restrict r, int32_t n) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const float m0 = l[i], m1 = l[i + 1], m2 = l[i + 2], m3 = l[i + 3];
    const float s0 = r[i], s1 = r[i + 1], s2 = r[i + 2], s3 = r[i + 3];
    l[i] = m0 + s0;
    l[i + 1] = m1 + s1;
    l[i + 2] = m2 + s2;
    l[i + 3] = m3 + s3;
    r[i] = m0 - s0;
    r[i + 1] = m1 - s1;
    r[i + 2] = m2 - s2;
    r[i + 3] = m3 - s3;
  }
  for (; i < n; ++i) {
    const float m = l[i];
    const float s = r[i];
    l[i] = m + s;
    r[i] = m - s;
  }
}

// The right channel as a scaled copy of the left over n lines.
void scaledCopyScalar(float* __restrict r, const float* __restrict l, int32_t n, float scale) {
  int32_t i = 0;
  for (; i + 4 <= n; i += 4) {
    const float l0 = l[i], l1 = l[i + 1], l2 = l[i + 2], l3 = l[i + 3];
    r[i] = scale * l0;
    r[i + 1] = scale * l1;
    r[i + 2] = scale * l2;
    r[i + 3] = scale * l3;
  }
  for (; i < n; ++i) r[i] = scale * l[i];
}

void applyMsStereo(DecoderCore* core, int32_t ch) {
  VEXA_INVARIANT(ch >= 0 && ch + 1 < kMaxChannels);
  const ChannelStream& left = core->channel_streams[ch];
  const ChannelStream& right = core->channel_streams[ch + 1];
  // The flags count only under mask 1, the frame that read them; mask 2
  // means all bands (3 never reaches the tools).
  const int32_t mask_present = left.ms_mask_present;
  if (mask_present != 1 && mask_present != 2) return;

  float* l_spec = core->spectrum[ch];
  float* r_spec = core->spectrum[ch + 1];
  void (*const mid_side)(float*, float*, int32_t) = core->kernels.mid_side;
  const BandLoop loop = bandLoopOf(left);
  const uint64_t all = bandsBelow(loop.bands);
  int32_t w = 0;
  for (int32_t g = 0; g < loop.groups; ++g) {
    // The group's mid/side bands: flagged (or all), and neither intensity
    // on the right nor noise on the left.
    uint64_t ms = all;
    if (mask_present == 1) ms &= ~bandsMatching(left.ms_used[g], loop.bands, 0, 0);
    ms &= ~bandsMatching(right.sfb_cb[g], loop.bands, 1, INTENSITY_HCB);
    ms &= ~bandsMatching(left.sfb_cb[g], loop.bands, 0, NOISE_HCB);
    // As runs of adjacent bands (each line is converted on its own, so a
    // run is the same as its bands one by one), found once for all of the
    // group's windows.
    int32_t run_start[kMaxSwb];
    int32_t run_end[kMaxSwb];
    int32_t runs = 0;
    while (ms != 0) {
      const int32_t first = firstBand(ms);
      const int32_t end = runEnd(ms);
      run_start[runs] = left.swb_offset[first];
      run_end[runs] = left.swb_offset[end];
      ++runs;
      ms &= ~bandsBelow(end);
    }
    for (int32_t k = 0; k < left.window_group_length[g] && w < kMaxGroups; ++k, ++w) {
      for (int32_t n = 0; n < runs; ++n) {
        const int32_t start = 128 * w + run_start[n];
        mid_side(l_spec + start, r_spec + start, run_end[n] - run_start[n]);
      }
    }
  }
}

void applyIntensityStereo(DecoderCore* core, int32_t ch) {
  VEXA_INVARIANT(ch >= 0 && ch + 1 < kMaxChannels);
  const ChannelStream& left = core->channel_streams[ch];
  const ChannelStream& right = core->channel_streams[ch + 1];

  const float* l_spec = core->spectrum[ch];
  float* r_spec = core->spectrum[ch + 1];
  void (*const scaled_copy)(float*, const float*, int32_t, float) = core->kernels.scaled_copy;
  const BandLoop loop = bandLoopOf(right);
  int32_t w = 0;
  for (int32_t g = 0; g < loop.groups; ++g) {
    // The group's intensity bands and their scales, found once for all of
    // its windows.
    int32_t is_band[kMaxSwb];
    float is_scale[kMaxSwb];
    int32_t is_bands = 0;
    uint64_t bands = bandsMatching(right.sfb_cb[g], loop.bands, 1, INTENSITY_HCB);
    while (bands != 0) {
      const int32_t sfb = firstBand(bands);
      bands &= bands - 1;
      const int32_t cb = right.sfb_cb[g][sfb];
      int32_t sign = cb == INTENSITY_HCB ? 1 : -1;
      if (left.ms_mask_present == 1) sign *= 1 - 2 * (left.ms_used[g][sfb] & 1);
      is_band[is_bands] = sfb;
      is_scale[is_bands] = roundToFloat(halfToQuarterPower(right.sf[g][sfb]) * double(sign));
      ++is_bands;
    }
    for (int32_t k = 0; k < right.window_group_length[g] && w < kMaxGroups; ++k, ++w) {
      for (int32_t n = 0; n < is_bands; ++n) {
        const int32_t sfb = is_band[n];
        const int32_t start = 128 * w + right.swb_offset[sfb];
        scaled_copy(r_spec + start, l_spec + start, 128 * w + right.swb_offset[sfb + 1] - start,
                    is_scale[n]);
      }
    }
  }
}

}  // namespace vexa

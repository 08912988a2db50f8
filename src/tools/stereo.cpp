// Mid/side and intensity stereo of a channel pair (ISO/IEC 14496-3,
// 4.6.8.1 and 4.6.8.2). The left channel is slot ch, the right slot ch + 1;
// both tools run once per pair, from the turn of its first slot.
#include <cmath>

#include "tools/float_round.h"
#include "tools/tools.h"

namespace vexa {

namespace {

// Window geometry shared by the band loops: groups and bands clamped to the
// record's arrays, windows counted consecutively across groups.
struct BandLoop {
  int32_t groups;
  int32_t bands;
};

BandLoop bandLoopOf(const ChannelStream& cs) {
  BandLoop loop;
  loop.groups = cs.num_window_groups < 8 ? cs.num_window_groups : 8;
  loop.bands = cs.max_sfb < cs.num_swb ? cs.max_sfb : cs.num_swb;
  if (loop.bands > 51) loop.bands = 51;
  return loop;
}

bool isIntensity(int32_t cb) { return cb == INTENSITY_HCB || cb == INTENSITY_HCB2; }

bool pairInRange(int32_t ch) { return ch >= 0 && ch + 1 < kMaxChannels; }

}  // namespace

int32_t applyMsStereo(DecoderCore* core, int32_t ch) {
  if (!pairInRange(ch)) return 0;
  ChannelStream& left = core->channel_streams[ch];
  const ChannelStream& right = core->channel_streams[ch + 1];
  core->current_stream = &left;
  if (left.ms_mask_present < 1 || left.num_window_groups < 1) return 0;

  float* l_spec = core->spectrum[ch];
  float* r_spec = core->spectrum[ch + 1];
  const BandLoop loop = bandLoopOf(left);
  int32_t w = 0;
  for (int32_t g = 0; g < loop.groups; ++g) {
    for (int32_t k = 0; k < left.window_group_length[g] && w < 8; ++k, ++w) {
      for (int32_t sfb = 0; sfb < loop.bands; ++sfb) {
        const bool used = left.ms_used[g][sfb] != 0 || left.ms_mask_present == 2;
        if (!used || isIntensity(right.sfb_cb[g][sfb]) || left.sfb_cb[g][sfb] == NOISE_HCB)
          continue;
        const int32_t end = 128 * w + left.swb_offset[sfb + 1];
        for (int32_t i = 128 * w + left.swb_offset[sfb]; i < end; ++i) {
          const float m = l_spec[i];
          const float s = r_spec[i];
          // The encoder's factor 1/2 is folded into its quantisation.
          l_spec[i] = m + s;
          r_spec[i] = m - s;
        }
      }
    }
  }
  return 0;
}

int32_t applyIntensityStereo(DecoderCore* core, int32_t ch) {
  if (!pairInRange(ch)) return 0;
  const ChannelStream& left = core->channel_streams[ch];
  ChannelStream& right = core->channel_streams[ch + 1];
  core->current_stream = &right;
  if (right.num_window_groups < 1) return 0;

  const float* l_spec = core->spectrum[ch];
  float* r_spec = core->spectrum[ch + 1];
  const BandLoop loop = bandLoopOf(right);
  int32_t w = 0;
  for (int32_t g = 0; g < loop.groups; ++g) {
    for (int32_t k = 0; k < right.window_group_length[g] && w < 8; ++k, ++w) {
      for (int32_t sfb = 0; sfb < loop.bands; ++sfb) {
        const int32_t cb = right.sfb_cb[g][sfb];
        if (!isIntensity(cb)) continue;
        int32_t sign = cb == INTENSITY_HCB ? 1 : -1;
        if (left.ms_mask_present == 1) sign *= 1 - 2 * (left.ms_used[g][sfb] & 1);
        const float scale =
            roundToFloat(std::pow(0.5, 0.25 * double(right.sf[g][sfb])) * double(sign));
        const int32_t end = 128 * w + right.swb_offset[sfb + 1];
        for (int32_t i = 128 * w + right.swb_offset[sfb]; i < end; ++i) r_spec[i] = scale * l_spec[i];
      }
    }
  }
  return 0;
}

}  // namespace vexa

// Perceptual noise substitution (ISO/IEC 14496-3, 4.6.13): bands coded with
// NOISE_HCB are filled with values of the decoder's one linear congruential
// generator, scaled so that the band's expected energy is 2^(nrg / 2).
#include <cmath>
#include <cstring>

#include "tools/float_round.h"
#include "tools/tools.h"

namespace vexa {

namespace {

constexpr uint32_t kNoiseMultiplier = 1664525u;
constexpr uint32_t kNoiseIncrement = 1013904223u;
// Expected square of a uniformly distributed signed 32-bit value, 2^64 / 12.
constexpr double kNoiseEnergy = 1.537228e18;

// The state read as a two's complement 32-bit value (without a branch on
// its random top bit).
double signedValue(uint32_t state) {
  int32_t value;
  std::memcpy(&value, &state, sizeof value);
  return double(value);
}

}  // namespace

int32_t applyNoiseSubstitution(DecoderCore* core, int32_t ch) {
  if (ch < 0 || ch >= kMaxChannels) return 0;
  const ChannelStream& cs = core->channel_streams[ch];
  core->current_stream = &core->channel_streams[ch];
  if (cs.num_window_groups < 1) return 0;

  float* spec = core->spectrum[ch];
  const int32_t groups = cs.num_window_groups < 8 ? cs.num_window_groups : 8;
  int32_t bands = cs.max_sfb < cs.num_swb ? cs.max_sfb : cs.num_swb;
  if (bands > 51) bands = 51;
  uint32_t state = core->noise_state;
  int32_t w = 0;
  for (int32_t g = 0; g < groups; ++g) {
    for (int32_t k = 0; k < cs.window_group_length[g] && w < 8; ++k, ++w) {
      for (int32_t sfb = 0; sfb < bands; ++sfb) {
        if (cs.sfb_cb[g][sfb] != NOISE_HCB) continue;
        const int32_t start = cs.swb_offset[sfb];
        const int32_t width = cs.swb_offset[sfb + 1] - start;
        if (width <= 0) continue;
        const float scale = roundToFloat(std::pow(2.0, 0.25 * double(cs.sf[g][sfb])) /
                                         std::sqrt(double(width) * kNoiseEnergy));
        float* line = spec + 128 * w + start;
        for (int32_t i = 0; i < width; ++i) {
          state = state * kNoiseMultiplier + kNoiseIncrement;
          line[i] = roundToFloat(signedValue(state) * double(scale));
        }
      }
    }
  }
  core->noise_state = state;
  return 0;
}

}  // namespace vexa

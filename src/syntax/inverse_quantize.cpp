// inverseQuantize: x_quant -> the first 1024 values of the slot's spectrum.
// Pulses are added to the quantised values, every value is raised to the
// power 4/3 with its sign, each band is scaled by 2^(0.25 (sf - 100))
// (SF_OFFSET 100, ISO/IEC 14496-3 4.6.2), and eight short windows are put
// from grouped, interleaved order into window order.
#include <cmath>
#include <cstring>

#include "syntax/band_dequantize.h"
#include "syntax/syntax.h"
#include "syntax/wrap16.h"
#include "tables/tables.h"

namespace vexa {

namespace {

constexpr int32_t kSpectrumLength = 1024;

// Adds the pulses to x_quant. Positions are checked by pulse_data; a pulse
// that would still land outside the spectrum ends the pulse run (positions
// only grow). The 16-bit arithmetic wraps as the stored type does.
void applyPulses(const ChannelStream* cs, int16_t* x_quant) {
  if (cs->pulse_data_present == 0) return;
  if (cs->pulse_start_sfb < 0 || cs->pulse_start_sfb > 51) return;
  const int32_t pulses = cs->number_pulse < 3 ? cs->number_pulse + 1 : 4;
  int32_t k = cs->swb_offset[cs->pulse_start_sfb];
  for (int32_t j = 0; j < pulses; ++j) {
    k += cs->pulse_offset[j];
    if (k < 0 || k >= kSpectrumLength) return;
    const int32_t q = x_quant[k];
    const int32_t amp = cs->pulse_amp[j];
    x_quant[k] = wrapToInt16(uint32_t(q > 0 ? q + amp : q - amp));
  }
}

// Multiplies n values by the gain. With an infinite gain (scalefactors from
// 612 up) a zero line stays 0 instead of becoming 0 * inf = NaN.
void scaleLines(float* x, int32_t n, float gain) {
  if (std::isinf(gain)) {
    for (int32_t i = 0; i < n; ++i)
      if (x[i] != 0.0f) x[i] *= gain;
    return;
  }
  for (int32_t i = 0; i < n; ++i) x[i] *= gain;
}

// Scales every band below max_sfb, in the grouped order of x_quant: within a
// group, band sfb of each of the group's windows, one after the other.
void scaleBands(const ChannelStream* cs, float* out) {
  const int32_t groups = cs->num_window_groups < 8 ? cs->num_window_groups : 8;
  int32_t index = 0;
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t group_start = index;
    const int32_t group_windows = cs->window_group_length[g];
    for (int32_t sfb = 0; sfb < cs->max_sfb; ++sfb) {
      const int32_t width = cs->swb_offset[sfb + 1] - cs->swb_offset[sfb];
      const float gain = bandGain(cs->sf[g][sfb]);
      for (int32_t win = 0; win < group_windows; ++win) {
        int32_t n = kSpectrumLength - index;
        if (n > width) n = width;
        if (n > 0 && index >= 0) scaleLines(out + index, n, gain);
        index += width;
      }
    }
    index = group_start + 128 * group_windows;
  }
}

// Grouped, interleaved order -> window j at 128 j .. 128 j + 127.
void reorderShortWindows(const ChannelStream* cs, float* out) {
  float reordered[kSpectrumLength];
  std::memset(reordered, 0, sizeof reordered);
  const int32_t num_swb = cs->num_swb;
  const int32_t window_length = cs->swb_offset[num_swb];
  const int32_t groups = cs->num_window_groups < 8 ? cs->num_window_groups : 8;
  int32_t source = 0;
  int32_t window_base = 0;
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t group_source_start = source;
    int32_t in_window = 0;
    for (int32_t sfb = 0; sfb < num_swb; ++sfb) {
      const int32_t width = cs->swb_offset[sfb + 1] - cs->swb_offset[sfb];
      for (int32_t j = 0; j < cs->window_group_length[g]; ++j) {
        const int32_t target = window_base + j * window_length + in_window;
        if (width > 0 && source >= 0 && target >= 0 && source + width <= kSpectrumLength &&
            target + width <= kSpectrumLength)
          std::memcpy(reordered + target, out + source, sizeof(float) * size_t(width));
        source += width;
      }
      in_window += width;
    }
    window_base += source - group_source_start;
  }
  std::memcpy(out, reordered, sizeof reordered);
}

// Power, gain and reordering in one pass: band sfb of window win of a group
// goes straight from its grouped position to its place in window order.
// Bands from max_sfb up keep gain 1 (a product with 1 is exact), as when
// they are left unscaled.
void dequantizeBands(const ChannelStream* cs, const int16_t* x_quant, float* out) {
  const int32_t window_length = cs->window_sequence == EIGHT_SHORT_SEQUENCE ? 128 : 0;
  int32_t group_start = 0;
  for (int32_t g = 0; g < cs->num_window_groups; ++g) {
    const int32_t group_windows = cs->window_group_length[g];
    int32_t index = group_start;
    for (int32_t sfb = 0; sfb < cs->num_swb; ++sfb) {
      const int32_t start = cs->swb_offset[sfb];
      const int32_t width = cs->swb_offset[sfb + 1] - start;
      const float gain = sfb < cs->max_sfb ? bandGain(cs->sf[g][sfb]) : 1.0f;
      for (int32_t win = 0; win < group_windows; ++win, index += width)
        dequantizeLines(x_quant + index, out + group_start + win * window_length + start, width,
                        gain);
    }
    group_start += 128 * group_windows;
  }
}

}  // namespace

int32_t inverseQuantize(DecoderCore* core) {
  const int32_t slot = core->frame_channels;
  if (slot < 0 || slot >= kMaxChannels) return 0;
  const ChannelStream* cs = core->current_stream;
  int16_t* const x_quant = core->x_quant;
  float* const out = core->spectrum[slot];

  if (cs->pulse_data_present == 0 && bandsCoverWindows(cs)) {
    dequantizeBands(cs, x_quant, out);
    return 0;
  }

  // With pulses: the steps one after the other over all 1024 values (a
  // pulse may land anywhere, also on lines that no band scales).
  applyPulses(cs, x_quant);

  for (int32_t i = 0; i < kSpectrumLength; ++i) {
    const int32_t q = x_quant[i];
    const float v = power43(q < 0 ? -q : q);
    out[i] = q < 0 ? -v : v;
  }

  scaleBands(cs, out);
  if (cs->window_sequence == EIGHT_SHORT_SEQUENCE) reorderShortWindows(cs, out);
  return 0;
}

}  // namespace vexa

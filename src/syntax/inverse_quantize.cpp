// inverseQuantize: x_quant -> the first 1024 values of the slot's spectrum,
// for channel streams with pulse data (the others take decodeSpectrum).
// Pulses are added to the quantised values, then every value is raised to
// the power 4/3 with its sign and scaled by its band's gain 2^(0.25 (sf -
// 100)) (SF_OFFSET 100, ISO/IEC 14496-3 4.6.2), and eight short windows go
// from grouped, interleaved order into window order, in one pass with the
// products decodeSpectrum forms.
#include <cstring>

#include "syntax/band_dequantize.h"
#include "syntax/syntax.h"
#include "syntax/wrap16.h"

namespace vexa {

namespace {

constexpr int32_t kSpectrumLength = 1024;

// Adds the pulses to x_quant. pulse_data has checked that every position
// lies in 0..1023; the test here only keeps the writes inside x_quant for
// a record set up by hand. The 16-bit arithmetic wraps as the stored type
// does.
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

// Power, gain and reordering in one pass: band sfb of window win of a group
// goes straight from its grouped position to its place in window order.
// Bands from max_sfb up keep gain 1 (a product with 1 is exact), as when
// they are left unscaled; a pulse may land there. Relies on the band layout
// the parser guarantees (8 windows in at most 8 groups, max_sfb <= num_swb,
// band widths in multiples of four up to the end of the window).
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
  applyPulses(cs, core->x_quant);
  dequantizeBands(cs, core->x_quant, core->spectrum[slot]);
  return 0;
}

}  // namespace vexa

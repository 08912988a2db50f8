// decodeSpectrum: spectral_data and inverseQuantize in one pass for the
// common channel stream (no pulse data, the usual band layout). Each
// section's tuples are decoded into x_quant as spectral_data does, and its
// bands are dequantised right away, while the values are in the cache, to
// their places in window order with the gains inverseQuantize gives them.
// Lines that no section with spectral data covers are 0 in x_quant and in
// the output, as after the two steps one after the other: the results are
// the same bits.
#include <cstring>

#include "api/result_codes.h"
#include "syntax/band_dequantize.h"
#include "syntax/spectral_tuples.h"
#include "syntax/syntax.h"

namespace vexa {

namespace {

constexpr int32_t kMaxSections = 120;

// Lines from to end of one window to 0.
inline void zeroLines(float* window, int32_t from, int32_t end) {
  if (end > from) std::memset(window + from, 0, sizeof(float) * size_t(end - from));
}

}  // namespace

bool canDecodeSpectrumInOnePass(const ChannelStream& cs) {
  return cs.pulse_data_present == 0 && bandsCoverWindows(&cs);
}

int32_t decodeSpectrum(DecoderCore* core) {
  const int32_t slot = core->frame_channels;
  if (slot < 0 || slot >= kMaxChannels) return ERR_OUT_OF_RANGE;
  const ChannelStream* cs = core->current_stream;
  int16_t* const x_quant = core->x_quant;
  float* const out = core->spectrum[slot];
  std::memset(x_quant, 0, sizeof core->x_quant);

  // bandsCoverWindows holds: at most 8 groups, every band inside its group.
  const int32_t window_length = cs->window_sequence == EIGHT_SHORT_SEQUENCE ? 128 : 0;
  int32_t group_base = 0;
  for (int32_t g = 0; g < cs->num_window_groups; ++g) {
    const int32_t num_sec = cs->num_sec[g];
    if (num_sec >= kMaxSections) return ERR_OUT_OF_RANGE;
    const int32_t group_windows = cs->window_group_length[g];
    const int32_t* band_start = cs->sect_sfb_offset[g];
    for (int32_t k = 0; k < num_sec; ++k) {
      const int32_t cb = cs->sect_cb[g][k];
      const int32_t first = cs->sect_start[g][k];
      const int32_t end = cs->sect_end[g][k];
      if (cb < 1 || cb > 11) {  // no spectral data: zero lines
        for (int32_t win = 0; win < group_windows; ++win)
          zeroLines(out + group_base + win * window_length, cs->swb_offset[first],
                    cs->swb_offset[end]);
        continue;
      }
      const int32_t lines = band_start[end] - band_start[first];
      decodeSpectralTuples(core, cb, x_quant + group_base + band_start[first],
                           lines / (cb <= 4 ? 4 : 2));
      for (int32_t sfb = first; sfb < end; ++sfb) {
        const int32_t p = group_base + band_start[sfb];
        const int32_t width = cs->swb_offset[sfb + 1] - cs->swb_offset[sfb];
        const float gain = bandGain(cs->sf[g][sfb]);
        for (int32_t win = 0; win < group_windows; ++win)
          dequantizeLines(x_quant + p + win * width,
                          out + group_base + win * window_length + cs->swb_offset[sfb], width, gain);
      }
    }
    // The bands from max_sfb up carry nothing.
    const int32_t window_end = window_length == 0 ? 1024 : 128;
    for (int32_t win = 0; win < group_windows; ++win)
      zeroLines(out + group_base + win * window_length, cs->swb_offset[cs->max_sfb], window_end);
    group_base += 128 * group_windows;
  }
  return 0;
}

}  // namespace vexa

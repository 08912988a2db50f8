// decodeSpectrum: spectral_data and inverseQuantize in one pass for the
// common channel stream (no pulse data, the usual band layout). Each tuple
// is dequantised as it is decoded, straight to its lines in window order,
// with the band's gain: the powers 4/3 of a tuple come from the codebook's
// table of them (the values below 2048, as pow43Table gives them) and the
// products are the ones inverseQuantize forms, so the results are the same
// bits as the two steps one after the other. Lines that no section with
// spectral data covers are 0, as after the two steps. x_quant is not kept.
#include <cmath>
#include <cstring>

#include "api/result_codes.h"
#include "syntax/band_dequantize.h"
#include "syntax/syntax.h"
#include "syntax/tuple_stream.h"

namespace vexa {

namespace {

constexpr int32_t kMaxSections = 120;

// Lines from to end of one window to 0.
inline void zeroLines(float* window, int32_t from, int32_t end) {
  if (end > from) std::memset(window + from, 0, sizeof(float) * size_t(end - from));
}

// The bands first .. end - 1 of one section of group g, whose first window
// starts at group_out: for every band, each window's lines in turn, as the
// tuples follow each other in the bitstream.
// Kept out of line: one function per book kind, each with the registers to
// itself for its loop.
template <int32_t kDim, bool kUnsigned, bool kEscape>
#if defined(__GNUC__)
__attribute__((noinline))
#endif
void decodeSectionLines(DecoderCore* core, int32_t cb, int32_t g, int32_t first, int32_t end,
                        float* group_out, int32_t window_length) {
  const ChannelStream* cs = core->current_stream;
  const int32_t group_windows = cs->window_group_length[g];
  TupleStream<kDim, kUnsigned, kEscape> stream(core, cb);
  auto bits = stream.begin();
  for (int32_t sfb = first; sfb < end; ++sfb) {
    const int32_t start = cs->swb_offset[sfb];
    const int32_t width = cs->swb_offset[sfb + 1] - start;
    const float gain = bandGain(cs->sf[g][sfb]);
    if (std::isinf(gain)) {  // 0 x inf: the values first, a zero line stays 0
      for (int32_t w = 0; w < group_windows; ++w) {
        int16_t* const q = core->x_quant;  // scratch here
        std::memset(q, 0, sizeof(int16_t) * size_t(width));
        bits = stream.values(bits, q, width / kDim);
        dequantizeLines(q, group_out + w * window_length + start, width, gain);
      }
      continue;
    }
    for (int32_t w = 0; w < group_windows; ++w)
      bits = stream.lines(bits, group_out + w * window_length + start, width / kDim, gain);
  }
  stream.finish(bits);
}

void decodeSection(DecoderCore* core, int32_t cb, int32_t g, int32_t first, int32_t end,
                   float* group_out, int32_t window_length) {
  withBookKind(cb, [&](auto kind) {
    using K = decltype(kind);
    decodeSectionLines<K::kDim, K::kUnsigned, K::kEscape>(core, cb, g, first, end, group_out,
                                                          window_length);
  });
}

}  // namespace

bool canDecodeSpectrumInOnePass(const ChannelStream& cs) {
  return cs.pulse_data_present == 0 && bandsCoverWindows(&cs);
}

int32_t decodeSpectrum(DecoderCore* core) {
  const int32_t slot = core->frame_channels;
  if (slot < 0 || slot >= kMaxChannels) return ERR_OUT_OF_RANGE;
  const ChannelStream* cs = core->current_stream;
  float* const out = core->spectrum[slot];

  // bandsCoverWindows holds: at most 8 groups, every band inside its group.
  const int32_t window_length = cs->window_sequence == EIGHT_SHORT_SEQUENCE ? 128 : 0;
  int32_t group_base = 0;
  for (int32_t g = 0; g < cs->num_window_groups; ++g) {
    const int32_t num_sec = cs->num_sec[g];
    if (num_sec >= kMaxSections) return ERR_OUT_OF_RANGE;
    const int32_t group_windows = cs->window_group_length[g];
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
      decodeSection(core, cb, g, first, end, out + group_base, window_length);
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

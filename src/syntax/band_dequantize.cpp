#include "syntax/band_dequantize.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexa {

namespace {

constexpr int32_t kSpectrumLength = 1024;

}  // namespace

// The layout the one-pass path needs: groups of eight windows in all, band
// widths that are multiples of four and offsets rising to the end of the
// window (1024 lines, or 128 for a short window), so that the bands of all
// windows cover every output line once. Every stream's band tables are so;
// anything else takes the step by step path.
bool bandsCoverWindows(const ChannelStream* cs) {
  const bool short_windows = cs->window_sequence == EIGHT_SHORT_SEQUENCE;
  if (cs->num_swb < 0 || cs->num_swb > 51 || cs->max_sfb < 0 || cs->max_sfb > cs->num_swb)
    return false;
  if (cs->num_window_groups < 1 || cs->num_window_groups > 8) return false;
  int32_t windows = 0;
  for (int32_t g = 0; g < cs->num_window_groups; ++g) {
    if (cs->window_group_length[g] < 1) return false;
    windows += cs->window_group_length[g];
  }
  if (windows != (short_windows ? 8 : 1) || cs->swb_offset[0] != 0) return false;
  for (int32_t sfb = 0; sfb < cs->num_swb; ++sfb) {
    const int32_t width = cs->swb_offset[sfb + 1] - cs->swb_offset[sfb];
    if (width < 0 || width % 4 != 0) return false;
  }
  return cs->swb_offset[cs->num_swb] == (short_windows ? 128 : kSpectrumLength);
}

}  // namespace vexa

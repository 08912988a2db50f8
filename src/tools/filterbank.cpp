// The filterbank of one channel (ISO/IEC 14496-3, 4.6.11) through the
// instance's kernels: the window sequence picks the long or the short
// kernel, and the shape memory moves on.
#include "tools/tools.h"

namespace vexa {

void filterbank(const KernelTable& kernels, ChannelStream& cs, float* time_buffer,
                float* spectrum) {
  const int32_t prev = cs.previous_window_shape & 1;
  const int32_t cur = cs.window_shape & 1;
  const int32_t sequence = cs.window_sequence & 3;
  if (sequence == EIGHT_SHORT_SEQUENCE)
    kernels.filterbank_short(time_buffer, spectrum, prev, cur);
  else
    kernels.filterbank_long(time_buffer, spectrum, sequence, prev, cur);
  cs.previous_window_shape = cs.window_shape;
}

}  // namespace vexa

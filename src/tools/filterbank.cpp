// The filterbank of one channel (ISO/IEC 14496-3, 4.6.11) through the
// instance's kernels: the window sequence picks the long or the short
// kernel, and the shape memory moves on.
#include "core/limits.h"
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

void filterbankPair(const KernelTable& kernels, ChannelStream& first, ChannelStream& second,
                    float* first_time, float* second_time, float* spectra) {
  const int32_t prev = first.previous_window_shape & 1;
  const int32_t cur = first.window_shape & 1;
  const int32_t sequence = first.window_sequence & 3;
  if (kernels.filterbank_long_pair != nullptr && sequence != EIGHT_SHORT_SEQUENCE &&
      (second.window_sequence & 3) == sequence && (second.previous_window_shape & 1) == prev &&
      (second.window_shape & 1) == cur) {
    kernels.filterbank_long_pair(first_time, second_time, spectra, sequence, prev, cur);
    first.previous_window_shape = first.window_shape;
    second.previous_window_shape = second.window_shape;
    return;
  }
  filterbank(kernels, first, first_time, spectra);
  filterbank(kernels, second, second_time, spectra + kFrameLength);
}

}  // namespace vexa

// The filterbank of one channel (ISO/IEC 14496-3, 4.6.11) through the
// instance's kernels: the window sequence picks the long or the short
// kernel, and the shape memory moves on.
#include <cstring>

#include "core/core_state.h"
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

namespace {

bool isLongSequence(const ChannelStream& cs) {
  return (cs.window_sequence & 3) != EIGHT_SHORT_SEQUENCE;
}

}  // namespace

void filterbankPair(const KernelTable& kernels, ChannelStream& first, ChannelStream& second,
                    float* first_time, float* second_time, float* spectra) {
  const WindowChoice a{first.window_sequence & 3, first.previous_window_shape & 1,
                       first.window_shape & 1};
  const WindowChoice b{second.window_sequence & 3, second.previous_window_shape & 1,
                       second.window_shape & 1};
  if (kernels.filterbank_long_pair != nullptr && isLongSequence(first) && isLongSequence(second)) {
    kernels.filterbank_long_pair(first_time, second_time, spectra, a, b);
    first.previous_window_shape = first.window_shape;
    second.previous_window_shape = second.window_shape;
    return;
  }
  filterbank(kernels, first, first_time, spectra);
  filterbank(kernels, second, second_time, spectra + kFrameLength);
}

void filterbankSingles(const KernelTable& kernels, ChannelStream* streams,
                       float (*time_buffers)[2 * kFrameLength], float (*spectra)[kFrameLength],
                       const int32_t* slots, int32_t count) {
  int32_t waiting = -1;  // a long channel without a partner yet
  for (int32_t i = 0; i < count; ++i) {
    const int32_t s = slots[i];
    if (kernels.filterbank_long_pair == nullptr || !isLongSequence(streams[s])) {
      filterbank(kernels, streams[s], time_buffers[s], spectra[s]);
      continue;
    }
    if (waiting < 0) {
      waiting = s;
      continue;
    }
    // Two channels of other elements: their spectra side by side in a copy
    // (what the transform leaves in a spectrum is never read: the next
    // frame writes it, and after an empty call, which synthesises the
    // slots again, no call gives PCM until the next initialisation clears
    // it).
    alignas(64) float both[2 * kFrameLength];
    std::memcpy(both, spectra[waiting], sizeof(float) * kFrameLength);
    std::memcpy(both + kFrameLength, spectra[s], sizeof(float) * kFrameLength);
    filterbankPair(kernels, streams[waiting], streams[s], time_buffers[waiting], time_buffers[s],
                   both);
    waiting = -1;
  }
  if (waiting >= 0) filterbank(kernels, streams[waiting], time_buffers[waiting], spectra[waiting]);
}

}  // namespace vexa

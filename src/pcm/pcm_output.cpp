// One frame of PCM through the instance's kernels: the layout picks the
// kernel, never the instruction set.
#include "pcm/pcm_output.h"

#include <cstddef>

namespace vexa {

namespace {

constexpr int32_t kMaxPlaces = 64;

// The channel at each interleave place, when the map is a permutation of
// 0 .. channels - 1 (initialisation checked the range, not that).
bool placesOfMap(const int32_t* map, int32_t channels, int32_t* channel_at) {
  for (int32_t p = 0; p < channels; ++p) channel_at[p] = -1;
  for (int32_t c = 0; c < channels; ++c) {
    const int32_t p = map[c];
    if (p < 0 || p >= channels || channel_at[p] >= 0) return false;
    channel_at[p] = c;
  }
  return true;
}

}  // namespace

void writePcm(const KernelTable& kernels, const float* const* sources, const int32_t* map,
              int32_t channels, int32_t bits, uint8_t* out) {
  int32_t channel_at[kMaxPlaces];
  if (bits == 16 && channels <= kMaxPlaces && placesOfMap(map, channels, channel_at)) {
    const auto at = [&](int32_t p) { return sources[channel_at[p]]; };
    if (channels == 1) {
      kernels.pcm16_mono(at(0), out);
    } else if (channels == 2) {
      kernels.pcm16_stereo(at(0), at(1), out);
    } else if (channels == 6) {
      const float* six[6] = {at(0), at(1), at(2), at(3), at(4), at(5)};
      kernels.pcm16_six(six, out);
    } else {
      int32_t p = 0;
      for (; p + 1 < channels; p += 2) kernels.pcm16_pair(at(p), at(p + 1), out + 2 * p, channels);
      if (p < channels) kernels.pcm16_channel(at(p), out + 2 * p, channels);
    }
    return;
  }
  const int32_t bytes = bits == 16 ? 2 : 3;
  const auto convert = bits == 16   ? kernels.pcm16_channel
                       : bits == 20 ? kernels.pcm20_channel
                                    : kernels.pcm24_channel;
  for (int32_t c = 0; c < channels; ++c)
    convert(sources[c], out + size_t(map[c]) * size_t(bytes), channels);
}

}  // namespace vexa

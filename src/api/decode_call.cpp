#include <cstring>

#include "api/pcm_output.h"
#include "api/result_codes.h"
#include "api/setup.h"
#include "bitstream/bit_reader.h"
#include "syntax/syntax.h"

namespace vexa {

namespace {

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

int32_t runDecode(DecoderInstance* instance) {
  DecoderCore* core = instance->core;
  // Only the bytes the frame reads are copied; the caller's bytes are not
  // used after the frame.
  attachInput(core, instance->input_data, instance->input_size);
  core->parse_only = instance->parse_only;

  const int32_t r = decodeFrame(core);
  core->bit_reader.source = nullptr;
  if (r < 0) return r;

  if (core->frame_samples == 0) {
    instance->output_size = 0;
    instance->input_size = core->input_length;
    return r;
  }

  const int32_t channels = instance->channels;
  const int32_t bytes_per_sample = (instance->bits_per_sample + 7) / 8;
  instance->input_size = core->input_length;
  instance->output_size = bytes_per_sample * channels * 1024;

  const int32_t output_channels = core->downmix_mode > 0 ? core->downmix_mode : channels;
  const auto sourceSlot = [core](int32_t c) {
    return core->downmix_mode > 0 ? core->mixdown_source[c] : c;
  };
  // 16 bits on the vector path: the channels of neighbouring places two at
  // a time, when the map gives every place exactly one channel.
  if (instance->bits_per_sample == 16 && core->simd_level >= 3 && output_channels == channels &&
      channels >= 2) {
    int32_t channel_at[kMaxChannels];
    if (placesOfMap(core->channel_map, channels, channel_at)) {
      uint8_t* out = instance->output_data;
      int32_t p = 0;
      if (channels == 2 && core->avx_level >= 2) {
        convertPair16Avx2(core->time_buffer[sourceSlot(channel_at[0])],
                          core->time_buffer[sourceSlot(channel_at[1])], out);
        return r;
      }
      if (channels == 6) {
        const float* six[6];
        for (int32_t k = 0; k < 6; ++k) six[k] = core->time_buffer[sourceSlot(channel_at[k])];
        if (core->avx_level >= 2)
          convertSix16Avx2(six, out);
        else
          convertSix16Vector(six, out);
        return r;
      }
      for (; p + 1 < channels; p += 2)
        convertPair16Vector(core->time_buffer[sourceSlot(channel_at[p])],
                            core->time_buffer[sourceSlot(channel_at[p + 1])], out + 2 * p,
                            channels);
      if (p < channels)
        convertChannel16Vector(core->time_buffer[sourceSlot(channel_at[p])], out + 2 * p,
                               channels);
      return r;
    }
  }
  for (int32_t c = 0; c < output_channels; ++c) {
    const int32_t slot = sourceSlot(c);
    const float* samples = core->time_buffer[slot];
    uint8_t* out = instance->output_data + size_t(core->channel_map[c]) * size_t(bytes_per_sample);
    if (instance->bits_per_sample == 16) {
      if (core->simd_level >= 3 && core->avx_level >= 2 && channels == 1)
        convertMono16Avx2(samples, out);
      else if (core->simd_level >= 3)
        convertChannel16Vector(samples, out, channels);
      else
        convertChannel16(samples, out, channels);
    } else if (instance->bits_per_sample == 20) {
      convertChannel20(samples, out, channels);
    } else {
      convertChannel24(samples, out, channels);
    }
  }
  return r;
}

}  // namespace vexa

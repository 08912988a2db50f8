#include <cstring>

#include "api/pcm_output.h"
#include "api/result_codes.h"
#include "api/setup.h"
#include "syntax/syntax.h"

namespace vexa {

int32_t runDecode(DecoderInstance* instance) {
  DecoderCore* core = instance->core;
  copyInput(core, instance->input_data, instance->input_size);
  core->parse_only = instance->parse_only;

  const int32_t r = decodeFrame(core);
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
  // Stereo on the vector path: both channels in one interleaving pass when
  // the map puts them on different places.
  if (instance->bits_per_sample == 16 && core->simd_level >= 3 && output_channels == 2 &&
      channels == 2 && core->channel_map[0] != core->channel_map[1]) {
    const int32_t first = core->channel_map[0] == 0 ? 0 : 1;  // the channel at place 0
    convertPair16Vector(core->time_buffer[sourceSlot(first)],
                        core->time_buffer[sourceSlot(1 - first)], instance->output_data);
    return r;
  }
  for (int32_t c = 0; c < output_channels; ++c) {
    const int32_t slot = sourceSlot(c);
    const float* samples = core->time_buffer[slot];
    uint8_t* out = instance->output_data + size_t(core->channel_map[c]) * size_t(bytes_per_sample);
    if (instance->bits_per_sample == 16) {
      if (core->simd_level >= 3)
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

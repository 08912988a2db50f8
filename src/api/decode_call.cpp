#include <cstring>

#include "api/result_codes.h"
#include "api/setup.h"
#include "bitstream/bit_reader.h"
#include "pcm/pcm_output.h"
#include "syntax/syntax.h"

namespace vexa {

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

  const float* sources[kMaxChannels];
  for (int32_t c = 0; c < channels; ++c)
    sources[c] = core->time_buffer[core->downmix_mode > 0 ? core->mixdown_source[c] : c];
  writePcm(core->kernels, sources, core->channel_map, channels, instance->bits_per_sample,
           instance->output_data);
  return r;
}

}  // namespace vexa

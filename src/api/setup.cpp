#include "api/setup.h"

#include <cstring>

#include "bitstream/bit_reader.h"
#include "bitstream/pce.h"
#include "bitstream/transport.h"
#include "core/result_codes.h"
#include "decoder.h"
#include "kernels.h"
#include "tables/tables.h"

namespace vexa {

// The core lies at the highest multiple of 4096 not above block + 4448, so
// the block needs 4448 bytes of room besides the core.
static DecoderCore* placeCore(DecoderInstance* instance) {
  uintptr_t address = reinterpret_cast<uintptr_t>(instance) + kCoreSlack;
  address &= ~uintptr_t(kCoreAlignment - 1);
  return reinterpret_cast<DecoderCore*>(address);
}

// Copies the caller's bytes into the input copy and zeroes the bytes behind
// them that a peek's four-byte window can reach, so nothing of an earlier
// call is ever seen.
void copyInput(DecoderCore* core, const uint8_t* data, int32_t size) {
  attachInput(core, data, size);
  detachInput(core);
}

int32_t instanceBlockSize() { return int32_t(kCoreSlack + sizeof(DecoderCore)); }

int32_t setupInstance(DecoderInstance* instance, const uint8_t* header_data, int32_t header_size) {
  DecoderCore* core = placeCore(instance);
  instance->core = core;
  copyInput(core, header_data, header_data != nullptr ? header_size : 0);

  int32_t channels = 0;
  const int32_t r =
      initCore(core, &instance->config, instance->cpu_flags & ~instance->cpu_flags_ignored,
               &channels, &instance->simd_level);
  if (r < 0) return r;
  instance->channels = channels;

  const int32_t bytes_per_sample = (instance->config.bits_per_sample + 7) / 8;
  instance->info_input_buffer_size = channels * 3072;
  instance->info_output_buffer_size = bytes_per_sample * channels * kFrameLength;
  instance->info_input_size = channels * 768;
  instance->info_output_size = bytes_per_sample * channels * kFrameLength;
  return 0;
}

int32_t initCore(DecoderCore* core, Config* config, uint32_t cpu_flags, int32_t* output_channels,
                 int32_t* simd_level) {
  // 1. Computation path and kernels.
  const int32_t requested_level = config->enable_simd == 1 ? 3 : 0;
  const uint32_t flags = requested_level >= 3 ? cpu_flags : 0;
  *simd_level = selectKernels(&core->kernels, requested_level, flags);

  // 2.-4.
  resetBitReader(core);
  core->pce = &core->pce_storage;
  initPceRecord(core->pce);
  core->use_external_pce = config->use_external_pce;
  core->downmix_mode = config->downmix_mode;
  for (int32_t i = 0; i < kMaxChannels; ++i) core->channel_map[i] = i;
  for (int32_t i = 0; i < config->channel_map_count; ++i)
    core->channel_map[i] = config->channel_map[i];

  // 5.
  core->adif_header_seen = 0;
  core->pce->sampling_frequency_index = samplingIndexForRate(config->sample_rate);

  // 6. Stream-form detection from the header bytes.
  if (core->input_length > 0) {
    int32_t r = detectStreamFormat(core, &config->channels, &config->sample_rate,
                                   &config->adif_flag, &config->adts_flag);
    if (r < 0) return r;
  }
  core->adif_flag = config->adif_flag;
  core->adts_flag = config->adts_flag;

  // 7. State clearing.
  core->noise_state = 1;
  core->frame_count = 0;
  core->empty_input_count = 0;
  core->frame_channels = 0;
  core->source_channels = 0;
  core->adts_framing = AdtsFraming{};
  std::memset(core->spectrum, 0, sizeof core->spectrum);
  std::memset(core->time_buffer, 0, sizeof core->time_buffer);
  for (ChannelStream& cs : core->channel_streams) {
    cs.window_shape = 0;
    cs.previous_window_shape = 0;
  }

  // 8. Channel-count probe: parse the first frame once, without synthesis.
  if (config->channels == 0 && core->input_length > 0) {
    core->parse_only = 1;
    int32_t consumed = 0;
    int32_t r = decodeFrame(core, &consumed);
    if (r < 0) return r;
    config->channels = core->frame_channels;
    core->frame_count = 0;
    // The first decode call starts at the stream's first frame again.
    core->adts_framing = AdtsFraming{};
    // The probe may have read an ADIF header; the first decode call must
    // read it again.
    core->adif_header_seen = 0;
  }

  // 9.
  const int32_t channels = config->channels;
  if (channels <= 0 || channels > kMaxChannels) return ERR_INVALID_ARG;

  // 10. Downmix decision.
  core->source_channels = channels;
  int32_t out = channels;
  if ((channels == 5 || channels == 6) && (config->downmix_mode == 1 || config->downmix_mode == 2))
    out = config->downmix_mode;
  else
    core->downmix_mode = 0;

  // The map must give every interleave position of the PCM frame exactly
  // one output channel: a position outside the frame, or one taken twice
  // (which leaves another unwritten), is refused.
  bool taken[kMaxChannels] = {};
  for (int32_t c = 0; c < out; ++c) {
    const int32_t p = core->channel_map[c];
    if (p < 0 || p >= out || taken[p]) return ERR_INVALID_ARG;
    taken[p] = true;
  }
  *output_channels = out;
  return 0;
}

int32_t exitCore(DecoderCore*) { return 0; }

}  // namespace vexa

#include "api/setup.h"

#include <cstring>

#include "api/result_codes.h"
#include "bitstream/bit_reader.h"
#include "bitstream/pce.h"
#include "bitstream/transport.h"
#include "syntax/syntax.h"
#include "tables/tables.h"
#include "core/cpu_flags.h"
#include "kernels.h"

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

int32_t setupInstance(DecoderInstance* instance) {
  if (instance == nullptr) return int32_t(kCoreSlack + sizeof(DecoderCore));

  DecoderCore* core = placeCore(instance);
  instance->core = core;
  copyInput(core, instance->input_data, instance->input_size);

  int32_t r = initCore(core, &instance->channels, &instance->bits_per_sample,
                       &instance->sample_rate, &instance->adif_flag, &instance->adts_flag,
                       instance->use_external_pce, instance->enable_simd,
                       instance->downmix_mode, instance->channel_map_count,
                       instance->channel_map, instance->cpu_flags_ignored,
                       &instance->simd_level);
  if (r < 0) return r;

  const int32_t bytes_per_sample = (instance->bits_per_sample + 7) / 8;
  instance->input_buffer_size = instance->channels * 3072;
  instance->output_buffer_size = bytes_per_sample * instance->channels * 1024;
  instance->input_size = instance->channels * 768;
  instance->output_size = bytes_per_sample * instance->channels * 1024;
  return 0;
}

int32_t initCore(DecoderCore* core, int32_t* channels, int32_t* /*bits_per_sample*/,
                 int32_t* sample_rate, int32_t* adif_flag, int32_t* adts_flag,
                 int32_t use_external_pce, int32_t enable_simd, int32_t downmix_mode,
                 int32_t channel_map_count, const int32_t* channel_map,
                 uint32_t cpu_flags_ignored, int32_t* simd_level) {
  // 1. Computation path and kernels; the processor is only queried when
  // the vector path is allowed.
  const int32_t requested_level = enable_simd == 1 ? 3 : 0;
  const uint32_t flags = requested_level >= 3 ? cpuFlags() & ~cpu_flags_ignored : 0;
  *simd_level = selectKernels(&core->kernels, requested_level, flags);

  // 2.-4.
  resetBitReader(core);
  core->pce = &core->pce_storage;
  initPceRecord(core->pce);
  core->use_external_pce = use_external_pce;
  core->downmix_mode = downmix_mode;
  for (int32_t i = 0; i < kMaxChannels; ++i) core->channel_map[i] = i;
  for (int32_t i = 0; i < channel_map_count; ++i) core->channel_map[i] = channel_map[i];

  // 5.
  core->adif_header_seen = 0;
  core->pce->sampling_frequency_index = samplingIndexForRate(*sample_rate);

  // 6. Stream-form detection from the header bytes.
  if (core->input_length > 0) {
    int32_t r = detectStreamFormat(core, channels, sample_rate, adif_flag, adts_flag);
    if (r < 0) return r;
  }
  core->adif_flag = *adif_flag;
  core->adts_flag = *adts_flag;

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
  if (*channels == 0 && core->input_length > 0) {
    core->parse_only = 1;
    int32_t r = decodeFrame(core);
    if (r < 0) return r;
    *channels = core->frame_channels;
    core->frame_count = 0;
    // The first decode call starts at the stream's first frame again.
    core->adts_framing = AdtsFraming{};
    // The probe may have read an ADIF header; the first decode call must
    // read it again.
    core->adif_header_seen = 0;
  }

  // 9.
  if (*channels <= 0 || *channels > kMaxChannels) return ERR_INVALID_ARG;

  // 10. Downmix decision.
  core->source_channels = *channels;
  if ((*channels == 5 || *channels == 6) && (downmix_mode == 1 || downmix_mode == 2))
    *channels = downmix_mode;
  else
    core->downmix_mode = 0;

  // The map must give every interleave position of the PCM frame exactly
  // one output channel: a position outside the frame, or one taken twice
  // (which leaves another unwritten), is refused.
  bool taken[kMaxChannels] = {};
  for (int32_t c = 0; c < *channels; ++c) {
    const int32_t p = core->channel_map[c];
    if (p < 0 || p >= *channels || taken[p]) return ERR_INVALID_ARG;
    taken[p] = true;
  }
  return 0;
}

int32_t exitCore(DecoderCore*) { return 0; }

}  // namespace vexa

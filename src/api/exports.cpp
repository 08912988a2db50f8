// The exported functions: argument checks in argument order (each pointer
// before the value it points to), then the internal operation.
#include <cstdlib>
#include <cstring>

#include "api/setup.h"
#include "bitstream/pce.h"
#include "core/cpu_flags.h"
#include "core/result_codes.h"
#include "decoder.h"
#include "vexa/vexa.h"

using namespace vexa;

namespace {

bool oneOf(int32_t v, int32_t a, int32_t b, int32_t c) { return v == a || v == b || v == c; }
bool inRange(int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; }

}  // namespace

extern "C" {

VEXA_API int32_t vexaCreateInstance(DecoderInstance** handle_out) {
  if (handle_out == nullptr) return ERR_NULL_POINTER;
  // Cleared, so that nothing is ever read uninitialised.
  void* block = std::calloc(1, size_t(instanceBlockSize()));
  *handle_out = static_cast<DecoderInstance*>(block);
  if (block == nullptr) return ERR_NO_MEMORY;
  (*handle_out)->cpu_flags = cpuFlags();
  return 0;
}

VEXA_API int32_t vexaReleaseInstance(DecoderInstance** handle) {
  if (handle == nullptr || *handle == nullptr) return ERR_NULL_POINTER;
  std::free(*handle);
  *handle = nullptr;
  return 0;
}

VEXA_API int32_t vexaInit(DecoderInstance* instance, int32_t* channels, int32_t* bits_per_sample,
                          int32_t* sample_rate, int32_t* adif_flag, int32_t* adts_flag,
                          const uint8_t* header_data, int32_t header_size, int32_t use_external_pce,
                          int32_t enable_simd, int32_t downmix_mode, int32_t channel_map_count,
                          const int32_t* channel_map) {
  if (instance == nullptr) return ERR_NULL_POINTER;
  if (channels == nullptr) return ERR_NULL_POINTER;
  if (!inRange(*channels, 0, kMaxChannels)) return ERR_INVALID_ARG;
  if (bits_per_sample == nullptr) return ERR_NULL_POINTER;
  if (!oneOf(*bits_per_sample, 16, 20, 24)) return ERR_INVALID_ARG;
  if (sample_rate == nullptr) return ERR_NULL_POINTER;
  if (!inRange(*sample_rate, 8000, 96000)) return ERR_INVALID_ARG;
  if (adif_flag == nullptr) return ERR_NULL_POINTER;
  if (!oneOf(*adif_flag, -1, 0, 1)) return ERR_INVALID_ARG;
  if (adts_flag == nullptr) return ERR_NULL_POINTER;
  if (!oneOf(*adts_flag, -1, 0, 1)) return ERR_INVALID_ARG;
  if (header_data != nullptr && !inRange(header_size, 0, kMaxInputBytes)) return ERR_INVALID_ARG;
  if (!inRange(use_external_pce, 0, 1)) return ERR_INVALID_ARG;
  if (!inRange(enable_simd, 0, 1)) return ERR_INVALID_ARG;
  if (!inRange(downmix_mode, 0, 2)) return ERR_INVALID_ARG;
  if (!inRange(channel_map_count, 0, kMaxChannels)) return ERR_INVALID_ARG;
  if (channel_map_count > 0 && channel_map == nullptr) return ERR_NULL_POINTER;

  instance->initialised = 0;
  instance->configured = 0;
  Config& config = instance->config;
  config.channels = *channels;
  config.bits_per_sample = *bits_per_sample;
  config.sample_rate = *sample_rate;
  config.adif_flag = *adif_flag;
  config.adts_flag = *adts_flag;
  config.use_external_pce = use_external_pce;
  config.enable_simd = enable_simd;
  config.downmix_mode = downmix_mode;
  config.channel_map_count = channel_map_count;
  for (int32_t i = 0; i < channel_map_count; ++i) config.channel_map[i] = channel_map[i];

  int32_t r = setupInstance(instance, header_data, header_size);
  if (r < 0) return r;
  instance->initialised = 1;
  instance->configured = 1;

  *channels = instance->channels;
  *bits_per_sample = config.bits_per_sample;
  *sample_rate = config.sample_rate;
  *adif_flag = config.adif_flag;
  *adts_flag = config.adts_flag;
  return 0;
}

VEXA_API int32_t vexaExit(DecoderInstance* instance) {
  if (instance == nullptr) return ERR_NULL_POINTER;
  if (exitCore(instance->core) < 0) return ERR_RESET_FAILED;
  return 0;
}

VEXA_API int32_t vexaReset(DecoderInstance* instance) {
  if (instance == nullptr) return ERR_NULL_POINTER;
  if (!instance->configured) return ERR_NOT_INITIALISED;
  if (exitCore(instance->core) < 0) return ERR_RESET_FAILED;
  instance->initialised = 0;
  // The configuration as vexaInit completed it: the same stream form, rate,
  // channel count and mixdown decision, without header bytes.
  int32_t r = setupInstance(instance, nullptr, 0);
  if (r < 0) return r;
  instance->initialised = 1;
  return 0;
}

VEXA_API int32_t vexaSetInfo(DecoderInstance* instance, const int32_t* input_buffer_size,
                             const int32_t* output_buffer_size, const int32_t* input_size,
                             const int32_t* output_size) {
  if (!instance || !input_buffer_size || !output_buffer_size || !input_size || !output_size)
    return ERR_NULL_POINTER;
  instance->info_input_buffer_size = *input_buffer_size;
  instance->info_output_buffer_size = *output_buffer_size;
  instance->info_input_size = *input_size;
  instance->info_output_size = *output_size;
  return 0;
}

VEXA_API int32_t vexaGetInfo(DecoderInstance* instance, int32_t* input_buffer_size,
                             int32_t* output_buffer_size, int32_t* input_size,
                             int32_t* output_size) {
  if (!instance || !input_buffer_size || !output_buffer_size || !input_size || !output_size)
    return ERR_NULL_POINTER;
  *input_buffer_size = instance->info_input_buffer_size;
  *output_buffer_size = instance->info_output_buffer_size;
  *input_size = instance->info_input_size;
  *output_size = instance->info_output_size;
  return 0;
}

VEXA_API int32_t vexaMain(DecoderInstance* instance, const uint8_t* input_data, int32_t input_size,
                          int32_t* consumed, uint8_t* output_data, int32_t output_size,
                          int32_t* written, int32_t parse_only) {
  if (instance == nullptr) return ERR_NULL_POINTER;
  if (!instance->initialised) return ERR_NOT_INITIALISED;
  if (input_data == nullptr) return ERR_NULL_POINTER;
  if (!inRange(input_size, 0, kMaxInputBytes)) return ERR_INVALID_ARG;
  if (consumed == nullptr) return ERR_NULL_POINTER;
  if (output_data == nullptr) return ERR_NULL_POINTER;
  if (!inRange(output_size, 0, kMaxOutputBytes)) return ERR_INVALID_ARG;
  // One PCM frame is always written whole: refuse a smaller capacity.
  const PcmFormat format = {instance->channels, instance->config.bits_per_sample};
  const int32_t frame_bytes = (format.bits_per_sample + 7) / 8 * format.channels * kFrameLength;
  if (output_size < frame_bytes) return ERR_INVALID_ARG;
  if (written == nullptr) return ERR_NULL_POINTER;
  if (!inRange(parse_only, 0, 1)) return ERR_INVALID_ARG;

  // A failed call reports the sizes passed in.
  int32_t bytes_consumed = input_size, bytes_written = output_size;
  const int32_t r = runDecode(instance->core, input_data, input_size, parse_only, format,
                              output_data, &bytes_consumed, &bytes_written);
  // What vexaGetInfo reports until the next call.
  instance->info_input_size = bytes_consumed;
  instance->info_output_size = bytes_written;
  *consumed = bytes_consumed;
  *written = bytes_written;
  return r;
}

VEXA_API int32_t vexaSetPCE(DecoderInstance* instance, const PceRecord* pce) {
  if (instance == nullptr) return ERR_NULL_POINTER;
  if (!instance->initialised) return ERR_NOT_INITIALISED;
  if (pce == nullptr) return ERR_NULL_POINTER;
  if (!pceRecordIsValid(*pce)) return ERR_INVALID_ARG;
  std::memcpy(instance->core->pce, pce, sizeof *pce);
  return 0;
}

VEXA_API int32_t vexaGetPCE(DecoderInstance* instance, PceRecord* pce) {
  if (instance == nullptr) return ERR_NULL_POINTER;
  if (!instance->initialised) return ERR_NOT_INITIALISED;
  if (pce == nullptr) return ERR_NULL_POINTER;
  std::memcpy(pce, instance->core->pce, sizeof *pce);
  return 0;
}

VEXA_API int32_t vexaSetPCEBin(DecoderInstance* instance, const uint8_t* data,
                               const int32_t* length) {
  if (instance == nullptr) return ERR_NULL_POINTER;
  if (!instance->initialised) return ERR_NOT_INITIALISED;
  if (data == nullptr) return ERR_NULL_POINTER;
  if (length == nullptr) return ERR_NULL_POINTER;
  if (*length > kPceBinBufferBytes) return ERR_INVALID_ARG;
  return readPceBin(instance->core, data, *length);
}

VEXA_API int32_t vexaGetPCEBin(DecoderInstance* instance, uint8_t* data, int32_t* length) {
  if (instance == nullptr) return ERR_NULL_POINTER;
  if (!instance->initialised) return ERR_NOT_INITIALISED;
  if (data == nullptr) return ERR_NULL_POINTER;
  if (length == nullptr) return ERR_NULL_POINTER;
  return writePceBin(instance->core, data, length);
}

}  // extern "C"

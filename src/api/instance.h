// The API record, at the start of the instance block: the configuration
// vexaInit stored, the values vexaSetInfo and vexaGetInfo exchange, and the
// core. It completes the opaque type of the public header.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/core_state.h"

namespace vexa {

// What vexaInit was given, completed by the initialisation (the channel
// count, rate and stream form the header bytes gave), so that vexaReset
// sets the instance up for the same stream again.
struct Config {
  int32_t channels;  // of the stream, before any mixdown
  int32_t bits_per_sample;
  int32_t sample_rate;
  int32_t adif_flag;
  int32_t adts_flag;
  int32_t use_external_pce;
  int32_t enable_simd;
  int32_t downmix_mode;
  int32_t channel_map_count;
  int32_t channel_map[kMaxChannels];
};

}  // namespace vexa

struct DecoderInstance {
  vexa::DecoderCore* core;
  vexa::Config config;
  // Output channels: config.channels, or 1 or 2 where a mixdown folds them.
  int32_t channels;
  // The four values of vexaSetInfo and vexaGetInfo: after set-up the
  // suggested sizes, then what vexaSetInfo stored; after a decode call the
  // 3rd and 4th are that call's bytes consumed and bytes written.
  int32_t info_input_buffer_size;
  int32_t info_output_buffer_size;
  int32_t info_input_size;
  int32_t info_output_size;
  // The computation path the kernels are for: 0 scalar, 3 vector (set by
  // every initialisation; vector only with enable_simd and a processor the
  // vector kernels run on).
  int32_t simd_level;
  // This processor's flags (core/cpu_flags.h), queried once by
  // vexaCreateInstance (a query can cost microseconds in a virtual machine,
  // too much for every initialisation).
  uint32_t cpu_flags;
  // Processor flags that initialisation treats as absent: 0 in every
  // instance vexaCreateInstance makes; tests set it to run a lower kernel
  // level on this machine.
  uint32_t cpu_flags_ignored;
  // 1 while the core holds a successful initialisation; decoding and the
  // PCE functions are refused otherwise.
  uint8_t initialised;
  // 1 once vexaInit has succeeded: vexaReset has a configuration to use.
  uint8_t configured;
};

namespace vexa {

// The core starts at least kCoreSlack - (kCoreAlignment - 1) bytes into the block.
static_assert(sizeof(DecoderInstance) <= kCoreSlack - (kCoreAlignment - 1),
              "the API record must fit before the aligned core");

}  // namespace vexa

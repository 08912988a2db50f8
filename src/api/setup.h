// Instance set-up: placement of the core, core initialisation, buffer-size
// values.
#pragma once

#include <cstdint>

#include "api/core_state.h"

namespace vexa {

// With a null instance: the block size. Otherwise places the core, copies
// the header bytes in, initialises the core and computes the four
// buffer-size values; 0 or a negative result.
int32_t setupInstance(DecoderInstance* instance);

// Core initialisation; updates the five in/out values in place and sets
// *simd_level to the computation path of the kernels chosen.
int32_t initCore(DecoderCore* core, int32_t* channels, int32_t* bits_per_sample,
                 int32_t* sample_rate, int32_t* adif_flag, int32_t* adts_flag,
                 int32_t use_external_pce, int32_t enable_simd,
                 int32_t downmix_mode, int32_t channel_map_count,
                 const int32_t* channel_map, uint32_t cpu_flags_ignored, int32_t* simd_level);

int32_t exitCore(DecoderCore* core);

// Copies a call's input bytes into the input copy (input_length = size) and
// zeroes the bytes behind them that a peek can reach.
void copyInput(DecoderCore* core, const uint8_t* data, int32_t size);

// The decode step of vexaMain behind its argument checks.
int32_t runDecode(DecoderInstance* instance);

}  // namespace vexa

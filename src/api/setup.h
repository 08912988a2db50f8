// Instance set-up: placement of the core, core initialisation, buffer-size
// values.
#pragma once

#include <cstdint>

#include "api/instance.h"

namespace vexa {

// The size of the instance block vexaCreateInstance allocates.
int32_t instanceBlockSize();

// Places the core, copies the header bytes in, initialises the core from
// instance->config (completing it) and computes the four buffer-size
// values; 0 or a negative result.
int32_t setupInstance(DecoderInstance* instance, const uint8_t* header_data, int32_t header_size);

// Core initialisation from config, with the header bytes in the input copy:
// chooses the kernels for the processor flags cpu_flags (*simd_level: the
// computation path they are for),
// detects the stream form, rate and channel count where the bytes give
// them (completing config), clears the state, and decides the mixdown
// (*output_channels).
int32_t initCore(DecoderCore* core, Config* config, uint32_t cpu_flags, int32_t* output_channels,
                 int32_t* simd_level);

int32_t exitCore(DecoderCore* core);

// Copies a call's input bytes into the input copy (input_length = size) and
// zeroes the bytes behind them that a peek can reach.
void copyInput(DecoderCore* core, const uint8_t* data, int32_t size);

}  // namespace vexa

// One frame, start to end: parse -> tools -> synthesis -> PCM.
#pragma once

#include <cstdint>

#include "core/core_state.h"

namespace vexa {

// Decodes one frame from the input the bit reader is attached to
// (attachInput): transport headers, one raw data block, then unless
// parse_only the tool chain and the filterbank per slot and the optional
// mixdown. Returns DECODE_NEXT_FRAME, DECODE_FIRST_FRAME,
// DECODE_NO_OUTPUT or a negative code; on success sets frame_samples and
// *consumed (the bit position after the frame, in bytes).
int32_t decodeFrame(DecoderCore* core, int32_t* consumed);

// The format of the PCM a decode call writes.
struct PcmFormat {
  int32_t channels;         // output channels (after any mixdown)
  int32_t bits_per_sample;  // 16, 20 or 24
};

// The decode step of vexaMain behind its argument checks: decodes the
// frame in input[0 .. input_size) and writes its PCM to output (room for
// one frame). On success *consumed is the bytes the frame took and
// *written the PCM bytes written (0 when the call produces no PCM); on a
// negative result neither is touched.
int32_t runDecode(DecoderCore* core, const uint8_t* input, int32_t input_size, int32_t parse_only,
                  const PcmFormat& format, uint8_t* output, int32_t* consumed, int32_t* written);

}  // namespace vexa

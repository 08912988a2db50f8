// ADIF and ADTS transport headers (ISO/IEC 13818-7, 14496-3): reading them,
// stream-form detection at initialisation, and per-frame header handling.
#pragma once

#include <cstdint>

#include "core/core_state.h"

namespace vexa {

// Reads the ADIF header at the current position into core->adif, parsing
// its program configuration elements. 0 or a negative result.
int32_t adif_header(DecoderCore* core);

// Reads adts_fixed_header, adts_variable_header and adts_error_check into
// core->adts, then byte-aligns. 0, ERR_HEADER or ERR_BUFFER_OVERRUN.
int32_t adts_header(DecoderCore* core);

// Stream-form detection of initialisation, at bit position 0 of the header
// bytes (only called when header bytes were given). Updates the four values
// in place. 0, ERR_CONFIG (ADIF header unreadable) or ERR_HEADER (ADTS
// header invalid, sampling index 12..15 included).
int32_t detectStreamFormat(DecoderCore* core, int32_t* channels,
                           int32_t* sample_rate, int32_t* adif_flag,
                           int32_t* adts_flag);

// Per-frame header handling at the start of a non-empty input: at most one
// ADIF header per initialisation, an ADTS header when the syncword is
// there. 0, ERR_CONFIG, ERR_HEADER or ERR_BUFFER_OVERRUN.
int32_t readFrameHeaders(DecoderCore* core);

}  // namespace vexa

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
int32_t detectStreamFormat(DecoderCore* core, int32_t* channels, int32_t* sample_rate,
                           int32_t* adif_flag, int32_t* adts_flag);

// ADTS framing of one decode call, before anything is parsed: whether the
// input is (part of) an ADTS frame and which of its blocks it holds. 0;
// ERR_BUFFER_OVERRUN when the frame (or the rest of a frame of several
// blocks) is not all there, with nothing changed; ERR_HEADER for bytes
// without a syncword on a stream whose every frame has a header, or a
// frame length too short for the header.
int32_t planAdtsCall(DecoderCore* core);

// Per-frame header handling at the start of a non-empty input: at most one
// ADIF header per initialisation, the ADTS header at the start of a frame
// that planAdtsCall found. 0, ERR_CONFIG or ERR_HEADER.
int32_t readFrameHeaders(DecoderCore* core);

// End of this call's raw data block, in bytes from the start of its ADTS
// frame: the frame's end, or in a protected frame of several blocks the
// block's CRC word.
int32_t adtsBlockEnd(const DecoderCore* core);

// After this call's block has been parsed: reads its CRC word where there
// is one, notes where the next call's input starts and sets the framing's
// consumed to the bytes this call took.
void finishAdtsBlock(DecoderCore* core);

}  // namespace vexa

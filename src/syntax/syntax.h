// Parsing of raw data blocks down to reconstructed spectra (ISO/IEC
// 14496-3 raw_data_block and its elements).
// Every operation takes the core, works on the current channel slot where
// it is per channel, and returns 0 or a negative result code.
#pragma once

#include <cstdint>

#include "core/core_state.h"

namespace vexa {

// Element layer.
int32_t raw_data_block(DecoderCore* core);
int32_t single_channel_element(DecoderCore* core);
int32_t lfe_channel_element(DecoderCore* core);
int32_t channel_pair_element(DecoderCore* core);
int32_t data_stream_element(DecoderCore* core);
int32_t fill_element(DecoderCore* core);
// Bytes consumed (always count) or a negative result.
int32_t extension_payload(DecoderCore* core, int32_t count);

// Channel stream side information.
int32_t individual_channel_stream(DecoderCore* core, int32_t common_window);
int32_t ics_info(DecoderCore* core);
int32_t setupWindowGrouping(DecoderCore* core);
int32_t section_data(DecoderCore* core);
int32_t scale_factor_data(DecoderCore* core);
// Index 0..120 of the next scalefactor codeword, or a negative result.
int32_t decodeScalefactorCode(DecoderCore* core);
int32_t pulse_data(DecoderCore* core);
int32_t tns_data(DecoderCore* core);

// Huffman decoding of the quantised spectrum into x_quant (grouped order).
int32_t spectral_data(DecoderCore* core);

// x_quant -> spectrum[frame_channels]: pulses, power 4/3, band gains,
// short-window reordering. Always 0.
int32_t inverseQuantize(DecoderCore* core);

// spectral_data and inverseQuantize in one pass, with the same results in
// spectrum[frame_channels] (x_quant is not kept), for a channel stream
// without pulse data.
int32_t decodeSpectrum(DecoderCore* core);

}  // namespace vexa

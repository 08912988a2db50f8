// The Huffman decoding of one run of tuples, shared by spectral_data and
// the one-pass spectrum decoder (decodeSpectrum).
#pragma once

#include <cstdint>

#include "api/core_state.h"

namespace vexa {

// Decodes count tuples of codebook cb (1 to 11: quadruples for 1 to 4,
// pairs above) from the bit reader into out, sign bits and escapes
// included. A tuple the input cannot supply leaves its values as they were.
void decodeSpectralTuples(DecoderCore* core, int32_t cb, int16_t* out, int32_t count);

}  // namespace vexa

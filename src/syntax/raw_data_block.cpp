#include "syntax/syntax.h"

namespace vexa {

int32_t raw_data_block(DecoderCore*) { return 0; }
int32_t single_channel_element(DecoderCore*) { return 0; }
int32_t lfe_channel_element(DecoderCore*) { return 0; }
int32_t channel_pair_element(DecoderCore*) { return 0; }
int32_t data_stream_element(DecoderCore*) { return 0; }
int32_t fill_element(DecoderCore*) { return 0; }
int32_t extension_payload(DecoderCore*, int32_t count) { return count; }

}  // namespace vexa

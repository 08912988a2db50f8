#include "syntax/syntax.h"

namespace vexa {

int32_t individual_channel_stream(DecoderCore*, int32_t) { return 0; }
int32_t ics_info(DecoderCore*) { return 0; }
int32_t setupWindowGrouping(DecoderCore*) { return 0; }
int32_t section_data(DecoderCore*) { return 0; }
int32_t scale_factor_data(DecoderCore*) { return 0; }
int32_t decodeScalefactorCode(DecoderCore*) { return 60; }
int32_t pulse_data(DecoderCore*) { return 0; }
int32_t tns_data(DecoderCore*) { return 0; }

}  // namespace vexa

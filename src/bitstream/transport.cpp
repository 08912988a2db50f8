#include "bitstream/transport.h"

namespace vexa {

int32_t adif_header(DecoderCore*) { return 0; }
int32_t adts_header(DecoderCore*) { return 0; }
int32_t detectStreamFormat(DecoderCore*, int32_t*, int32_t*, int32_t* adif_flag,
                           int32_t* adts_flag) {
  if (*adif_flag == -1 && *adts_flag == -1) *adif_flag = *adts_flag = 0;
  return 0;
}
int32_t readFrameHeaders(DecoderCore*) { return 0; }

}  // namespace vexa

#include "api/result_codes.h"
#include "bitstream/bit_reader.h"
#include "syntax/syntax.h"

namespace vexa {

int32_t decodeFrame(DecoderCore* core) {
  resetBitReader(core);
  core->frame_samples = 0;
  return DECODE_NO_OUTPUT;
}

}  // namespace vexa

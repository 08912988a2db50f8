#include "tools/tools.h"

namespace vexa {

int32_t filterbankVector(DecoderCore* core, float* time_buffer, float* spectrum,
                         int32_t ch) {
  return filterbank(core, time_buffer, spectrum, ch);
}
void imdctLongVector(float* out, float* in) { imdctLong(out, in); }
void imdctShortVector(float* out, float* in) { imdctShort(out, in); }

}  // namespace vexa

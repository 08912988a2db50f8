#include "api/pcm_output.h"

namespace vexa {

void convertChannel16Vector(const float* in, uint8_t* out, int32_t stride) {
  convertChannel16(in, out, stride);
}

}  // namespace vexa

// 16-bit PCM conversion four values at a time (SSE1): NaN to 0, limit to
// -32767..32767, add 1.5 * 2^23 so that the rounded integer (nearest, ties
// to even) lands in the low mantissa bits, then store the low 16 bits of
// each lane at its interleaved place. Equal to convertChannel16 for every
// input: the same single-precision operations on the same values.
#include "api/pcm_output.h"
#include "api/sse_support.h"

#if VEXA_HAVE_SSE

#include <xmmintrin.h>

#include <cassert>
#include <cstddef>
#include <cstring>

namespace vexa {

void convertChannel16Vector(const float* in, uint8_t* out, int32_t stride) {
  assert(isAligned16(in));
  const __m128 upper = _mm_set1_ps(32767.0f);
  const __m128 lower = _mm_set1_ps(-32767.0f);
  const __m128 magic = _mm_set1_ps(12582912.0f);
  const size_t step = size_t(stride) * 2;
  alignas(16) float sums[4];
  for (int32_t i = 0; i < 1024; i += 4) {
    __m128 x = _mm_load_ps(in + i);
    // minps/maxps return their second operand when either is NaN; clearing
    // NaN lanes to +0 first gives 0 like the one-value conversion, whatever
    // the NaN's payload.
    x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
    x = _mm_max_ps(_mm_min_ps(x, upper), lower);
    _mm_store_ps(sums, _mm_add_ps(x, magic));
    uint8_t* p = out + size_t(i) * step;
    for (int32_t k = 0; k < 4; ++k, p += step) {
      uint32_t bits;
      std::memcpy(&bits, &sums[k], sizeof bits);
      p[0] = uint8_t(bits);
      p[1] = uint8_t(bits >> 8);
    }
  }
}

}  // namespace vexa

#else  // no SSE in this build

namespace vexa {

void convertChannel16Vector(const float* in, uint8_t* out, int32_t stride) {
  convertChannel16(in, out, stride);
}

}  // namespace vexa

#endif

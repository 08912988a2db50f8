// storeTupleProducts with SSE2: one four-wide product, the signs as a
// mask of sign bits (see tuple_products.h).
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace vexa {

using TupleGain = __m128;

inline TupleGain tupleGain(float gain) { return _mm_set1_ps(gain); }

template <int32_t kDim, bool kSigns>
inline void storeTupleProducts(const float* powers, TupleGain gain, uint64_t negate, float* out) {
  __m128 v = _mm_mul_ps(_mm_load_ps(powers), gain);
  if (kSigns) {
    const __m128i mask16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&negate));
    const __m128i sign = _mm_slli_epi32(_mm_unpacklo_epi16(mask16, mask16), 31);
    v = _mm_xor_ps(v, _mm_castsi128_ps(sign));
  }
  if (kDim == 4)
    _mm_storeu_ps(out, v);
  else
    _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
}

}  // namespace vexa

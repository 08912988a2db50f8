// storeTupleProducts one line at a time (see tuple_products.h).
#pragma once

#include <cstdint>

namespace vexa {

using TupleGain = float;

inline TupleGain tupleGain(float gain) { return gain; }

template <int32_t kDim, bool kSigns>
inline void storeTupleProducts(const float* powers, TupleGain gain, uint64_t negate, float* out) {
  for (int32_t j = 0; j < kDim; ++j) {
    const float v = powers[j] * gain;
    out[j] = kSigns && ((negate >> (16 * j)) & 1) != 0 ? -v : v;
  }
}

}  // namespace vexa

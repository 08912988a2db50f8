// Rounding of double-precision intermediates to the single-precision values
// the tools store. A value beyond the float range becomes an infinity of its
// sign (what IEEE 754 rounding gives), spelled out so that no out-of-range
// conversion is ever executed.
#pragma once

#include <cfloat>
#include <limits>

namespace vexa {

inline float roundToFloat(double v) {
  if (v > double(FLT_MAX)) {
    // Values just above FLT_MAX still round down to it.
    return v < double(FLT_MAX) + 0x1p103 ? FLT_MAX : std::numeric_limits<float>::infinity();
  }
  if (v < -double(FLT_MAX)) {
    return v > -double(FLT_MAX) - 0x1p103 ? -FLT_MAX : -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(v);  // also passes NaN through
}

}  // namespace vexa

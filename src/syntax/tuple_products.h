// The dequantised lines of one spectral tuple: its powers 4/3 (a row of
// spectralTuplePowers) times the band gain, negated in the lanes whose
// sign bit was 1, stored at out (kDim lines). The rounding of a product is
// symmetric in sign, so these are the products of the signed powers.
//   TupleGain tupleGain(float gain);  // the gain as the variant keeps it
//   template <int32_t kDim, bool kSigns>
//   void storeTupleProducts(const float* powers, TupleGain gain,
//                           uint64_t negate, float* out);
// negate: -1 in the 16-bit lanes to negate (kSigns books only).
#pragma once

#if defined(__SSE2__)
#include "syntax/tuple_products_sse2.h"
#else
#include "syntax/tuple_products_scalar.h"
#endif

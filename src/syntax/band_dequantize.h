// Inverse quantisation of whole bands, shared by inverseQuantize and the
// one-pass spectrum decoder (decodeSpectrum): the power 4/3 of quantised
// values, band gains and the products of both.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/core_state.h"
#include "tables/tables.h"

namespace vexa {

constexpr int32_t kPow43TableSize = 2048;

// m^(4/3) for m >= 0: the table below 2048, else the double power
// (4.0 / 3.0 is the double nearest 4/3) rounded to single precision.
inline float power43(int32_t m) {
  return m < kPow43TableSize ? pow43Table[m] : float(std::pow(double(m), 4.0 / 3.0));
}

// Rounds a non-negative double gain to single precision; values that round
// beyond the float range become +infinity explicitly instead of through an
// out-of-range conversion. 0x1.ffffffp127 is FLT_MAX plus half an ulp, the
// first value that rounds to infinity.
inline float gainToFloat(double gain) {
  return gain >= 0x1.ffffffp127 ? std::numeric_limits<float>::infinity() : float(gain);
}

// 2^(0.25 (s - 100)) in single precision: the double gain rounded once
// (+infinity from s = kFiniteBandGains on).
inline float bandGain(int32_t s) {
  if (s >= 0 && s < kFiniteBandGains) return bandGainTable[s];
  if (s >= 0) return std::numeric_limits<float>::infinity();
  return gainToFloat(std::pow(2.0, 0.25 * (double(s) - 100.0)));
}

#if defined(__SSE2__)
// Four lines whose magnitudes are all below 2048 with SSE2 integer steps
// and one four-wide product (the same single-precision products as one at
// a time); false, with nothing written, when one needs the computed power.
inline bool dequantizeQuadSse2(const int16_t* in, float* out, float gain) {
  const __m128i q16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
  const __m128i q = _mm_srai_epi32(_mm_unpacklo_epi16(q16, q16), 16);
  const __m128i sign = _mm_srai_epi32(q, 31);
  const __m128i m = _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
  if (_mm_movemask_epi8(_mm_cmpgt_epi32(m, _mm_set1_epi32(kPow43TableSize - 1))) != 0) return false;
  const __m128 v =
      _mm_setr_ps(pow43Table[_mm_extract_epi16(m, 0)], pow43Table[_mm_extract_epi16(m, 2)],
                  pow43Table[_mm_extract_epi16(m, 4)], pow43Table[_mm_extract_epi16(m, 6)]);
  const __m128 product = _mm_mul_ps(v, _mm_set1_ps(gain));
  _mm_storeu_ps(out, _mm_xor_ps(product, _mm_castsi128_ps(_mm_slli_epi32(sign, 31))));
  return true;
}
#endif

// One quantised value times a finite band gain: the power times the gain,
// negated for a negative value, which equals the signed power stored first
// and scaled after (the rounding of a product is symmetric in sign).
inline float dequantizeValue(int32_t q, float gain) {
  const int32_t m = q < 0 ? -q : q;
  const float v = m < kPow43TableSize ? pow43Table[m] : power43(m);
  return q < 0 ? v * -gain : v * gain;
}

// One band of one window without the table steps in between: each line as
// dequantizeValue gives it. n is a multiple of four.
inline void dequantizeLines(const int16_t* in, float* out, int32_t n, float gain) {
  if (std::isinf(gain)) {  // as scaleLines: a zero line stays 0
    for (int32_t i = 0; i < n; ++i) {
      const int32_t q = in[i];
      const float v = power43(q < 0 ? -q : q);
      out[i] = q == 0 ? 0.0f : (q < 0 ? -v : v) * gain;
    }
    return;
  }
  for (int32_t i = 0; i < n; i += 4) {
    uint64_t quad;  // four quantised values; all zero is the common case
    std::memcpy(&quad, in + i, sizeof quad);
    if (quad == 0) {
      out[i] = out[i + 1] = out[i + 2] = out[i + 3] = 0.0f;
      continue;
    }
#if defined(__SSE2__)
    if (dequantizeQuadSse2(in + i, out + i, gain)) continue;
#endif
    for (int32_t k = i; k < i + 4; ++k) out[k] = dequantizeValue(in[k], gain);
  }
}

}  // namespace vexa

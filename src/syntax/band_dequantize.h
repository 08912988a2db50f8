// Inverse quantisation of whole bands, shared by inverseQuantize and the
// one-pass spectrum decoder (decodeSpectrum): the power 4/3 of quantised
// values, band gains and the band layout both rely on.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

#include "api/core_state.h"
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

inline float bandGain(int32_t s) {
  if (s >= 0 && s < kPow43TableSize) return gainToFloat(scaleGainTable[s]);
  return gainToFloat(std::pow(2.0, 0.25 * (double(s) - 100.0)));
}

// One band of one window: out[i] = sign(q) |q|^(4/3) gain for the n values
// q = in[i], n a multiple of four (see band_dequantize.cpp).
void dequantizeLines(const int16_t* in, float* out, int32_t n, float gain);

// True when the bands of all windows cover every output line once, the
// layout of every stream's band tables (see band_dequantize.cpp).
bool bandsCoverWindows(const ChannelStream* cs);

}  // namespace vexa

// Vector filterbank: the inverse MDCT, windowing and overlap-add of
// filterbank_scalar.cpp, four consecutive values at a time with SSE and
// SSE2 (the x86 baseline of this library). Every vector access is an aligned 16-byte load
// or store: the core's spectra and time buffers, the window tables, the quad
// factor tables and the scratch array all start on 16-byte boundaries, and
// every index used is a multiple of four.
//
// The results differ from the scalar path only by rounding: the butterfly
// stage m = 2 keeps part of its arithmetic unrounded (see below).
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cassert>

#include "core/core_state.h"
#include "core/alignment.h"
#include "tables/tables.h"
#include "tools/filterbank_kernels.h"
#include "tools/imdct_quad_steps.h"

namespace vexa {

namespace {

struct VectorImdctTables {
  int32_t q;                        // N / 4
  const float* stage_factors;       // scalar stage m = 2
  const float* stage_factors_quad;  // vector stages, each factor four times
  const float* pair_factors;
  const int16_t* output_order;
  const float* post_sin;
  const float* post_cos;
  const float* stage2_factors;            // stage m = 2 factors in block order
  const int16_t* pair_of_output;          // the pair that lands at place r
  const float* pair_factors_by_output;    // its factor
};

const VectorImdctTables kLongTables = {512,
                                       imdctStageFactorsLong,
                                       imdctStageFactorsQuadLong,
                                       imdctPairFactorsLong,
                                       imdctOutputOrderLong,
                                       imdctPostSinLong,
                                       imdctPostCosLong,
                                       imdctStage2FactorsLong,
                                       imdctPairOfOutputLong,
                                       imdctPairFactorsByOutputLong};
const VectorImdctTables kShortTables = {64,
                                        imdctStageFactorsShort,
                                        imdctStageFactorsQuadShort,
                                        imdctPairFactorsShort,
                                        imdctOutputOrderShort,
                                        imdctPostSinShort,
                                        imdctPostCosShort,
                                        imdctStage2FactorsShort,
                                        imdctPairOfOutputShort,
                                        imdctPairFactorsByOutputShort};

inline const float* stageFactor(const VectorImdctTables& t, int32_t m, int32_t b) {
  return t.stage_factors_quad + 4 * (m / 2 + b * m);
}

// Vector stage m: each block of 2m values, vectors i and j = m - 4 - i.
void vectorStage(const VectorImdctTables& t, float* x, int32_t m) {
  for (int32_t b = 0; b < t.q / m; ++b) {
    float* lo = x + 2 * m * b;
    float* hi = lo + m;
    const __m128 c = _mm_load_ps(stageFactor(t, m, b));
    for (int32_t i = 0, j = m - 4; i <= j; i += 4, j -= 4) {
      __m128 lo_i = _mm_load_ps(lo + i), lo_j = _mm_load_ps(lo + j);
      __m128 hi_i = _mm_load_ps(hi + i), hi_j = _mm_load_ps(hi + j);
      butterflyPair(lo_i, lo_j, hi_i, hi_j, c);
      _mm_store_ps(lo + i, lo_i);
      _mm_store_ps(hi + i, hi_i);
      _mm_store_ps(lo + j, lo_j);
      _mm_store_ps(hi + j, hi_j);
    }
  }
}

// Vector stages m and m / 2 (m >= 32) in one pass: the butterflies of stage
// m at i and at i2 = m/2 - 4 - i (with their mirrors) produce exactly the
// eight vectors that the butterflies of stage m/2 at i need in both halves
// of the block, so these run on the values in registers. Every value sees
// the same operations in the same order as stage after stage.
void vectorStagePair(const VectorImdctTables& t, float* x, int32_t m) {
  const int32_t h = m / 2;
  for (int32_t b = 0; b < t.q / m; ++b) {
    float* lo = x + 2 * m * b;
    float* hi = lo + m;
    const __m128 c = _mm_load_ps(stageFactor(t, m, b));
    const __m128 c_lo = _mm_load_ps(stageFactor(t, h, 2 * b));
    const __m128 c_hi = _mm_load_ps(stageFactor(t, h, 2 * b + 1));
    for (int32_t i = 0; i < h / 2; i += 4) {
      const int32_t i2 = h - 4 - i;  // stage m: vectors i, m-4-i and i2, m-4-i2 = h+i
      __m128 a0 = _mm_load_ps(lo + i), a1 = _mm_load_ps(lo + i2);
      __m128 a2 = _mm_load_ps(lo + h + i), a3 = _mm_load_ps(lo + m - 4 - i);
      __m128 b0 = _mm_load_ps(hi + i), b1 = _mm_load_ps(hi + i2);
      __m128 b2 = _mm_load_ps(hi + h + i), b3 = _mm_load_ps(hi + m - 4 - i);
      butterflyPair(a0, a3, b0, b3, c);
      butterflyPair(a1, a2, b1, b2, c);
      // Stage m/2 on the block's first half (a) and second half (b): its
      // halves are [0, h) and [h, m), vectors i and i2 = h - 4 - i.
      butterflyPair(a0, a1, a2, a3, c_lo);
      butterflyPair(b0, b1, b2, b3, c_hi);
      _mm_store_ps(lo + i, a0);
      _mm_store_ps(lo + i2, a1);
      _mm_store_ps(lo + h + i, a2);
      _mm_store_ps(lo + m - 4 - i, a3);
      _mm_store_ps(hi + i, b0);
      _mm_store_ps(hi + i2, b1);
      _mm_store_ps(hi + h + i, b2);
      _mm_store_ps(hi + m - 4 - i, b3);
    }
  }
}

// Butterfly stages m = first .. last, two at a time while both are at
// least 16.
void vectorStages(const VectorImdctTables& t, float* x, int32_t first, int32_t last) {
  int32_t m = first;
  for (; m / 2 >= last && m / 2 >= 16; m /= 4) vectorStagePair(t, x, m);
  for (; m >= last; m /= 2) vectorStage(t, x, m);
}

// Stage m = 2 on four blocks of four held in x0..x3: transposed, lane k
// holds block k. X1, X3 as four-lane single-precision steps (X1 - X2 and
// c X3, each rounded); X0, X2 from the unrounded difference X0 - X3 and
// product c X2, in two-lane double steps with one rounding to single
// precision per result (a double beyond the float range narrows to an
// infinity, IEEE 754 rounding). c holds the four blocks' factors.
inline void stage2x4(__m128& x0, __m128& x1, __m128& x2, __m128& x3, __m128 c) {
  _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
  const __m128 d1 = _mm_sub_ps(x1, x2);
  const __m128 t1 = _mm_mul_ps(c, x3);
  x1 = _mm_add_ps(d1, t1);
  const __m128 n3 = _mm_sub_ps(d1, t1);
  const auto high = [](__m128 a) { return _mm_cvtps_pd(_mm_movehl_ps(a, a)); };
  const __m128d d0_lo = _mm_sub_pd(_mm_cvtps_pd(x0), _mm_cvtps_pd(x3));
  const __m128d d0_hi = _mm_sub_pd(high(x0), high(x3));
  const __m128d t0_lo = _mm_mul_pd(_mm_cvtps_pd(c), _mm_cvtps_pd(x2));
  const __m128d t0_hi = _mm_mul_pd(high(c), high(x2));
  x0 = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(d0_lo, t0_lo)), _mm_cvtpd_ps(_mm_add_pd(d0_hi, t0_hi)));
  x2 = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(d0_lo, t0_lo)), _mm_cvtpd_ps(_mm_sub_pd(d0_hi, t0_hi)));
  x3 = n3;
  _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
}

// Stages m = 8, 4 and 2: the steps of vectorStages and stage2x4 on the
// same values in the same order.
void lastStages(const VectorImdctTables& t, float* x) {
  struct Stage2 {
    void operator()(__m128& x0, __m128& x1, __m128& x2, __m128& x3, __m128 c) const {
      stage2x4(x0, x1, x2, x3, c);
    }
  };
  lastStagesQuad(t.stage_factors_quad, t.stage2_factors, t.q, x, Stage2{});
}

// The pair stage of filterbank_scalar.cpp (last factor, post rotation, and the
// four symmetric places of each result) done in output order, four places
// r .. r + 3 at a time: their pairs are gathered, the same single-precision
// steps run four-wide, and the results are stored as whole vectors, the
// mirrored ones reversed.
void pairStage(const VectorImdctTables& t, float* y, const float* x) {
  const int32_t q = t.q;
  const __m128 sign = _mm_set1_ps(-0.0f);
  const auto pairAt = [x](__m128 v, int32_t j, bool high) {
    const __m64* p = reinterpret_cast<const __m64*>(x + 2 * j);  // x[2j], x[2j + 1]
    return high ? _mm_loadh_pi(v, p) : _mm_loadl_pi(v, p);
  };
  for (int32_t r = 0; r < q; r += 4) {
    const int16_t* j = t.pair_of_output + r;
    const __m128 a = pairAt(pairAt(_mm_setzero_ps(), j[0], false), j[1], true);
    const __m128 b = pairAt(pairAt(_mm_setzero_ps(), j[2], false), j[3], true);
    const __m128 even = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 odd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 d = _mm_sub_ps(even, odd);
    const __m128 e = _mm_mul_ps(_mm_load_ps(t.pair_factors_by_output + r), odd);
    const __m128 p = _mm_mul_ps(_mm_sub_ps(d, e), _mm_loadu_ps(t.post_sin + r));
    const __m128 s = _mm_mul_ps(_mm_add_ps(d, e), _mm_loadu_ps(t.post_cos + r));
    _mm_store_ps(y + q + r, p);
    _mm_store_ps(y + q - 4 - r, reversed(_mm_xor_ps(p, sign)));  // y[q - 1 - r] = -p
    _mm_store_ps(y + 3 * q + r, s);
    _mm_store_ps(y + 3 * q - 4 - r, reversed(s));
  }
}

void imdctKernelVector(const VectorImdctTables& t, float* y, float* x) {
  assert(isAligned16(x) && isAligned16(y) && isAligned16(t.stage_factors_quad));
  vectorStages(t, x, t.q, 16);
  lastStages(t, x);
  pairStage(t, y, x);
}

// ---- Windowing and overlap-add, four values per step ---------------------
// Products of window and transform values are rounded (one SSE multiply)
// before the overlap is added.

inline __m128 ld(const float* p) { return _mm_load_ps(p); }
inline void st(float* p, __m128 v) { _mm_store_ps(p, v); }

void copy4(float* dst, const float* src, int32_t n) {
  for (int32_t i = 0; i < n; i += 4) st(dst + i, ld(src + i));
}

void zero4(float* dst, int32_t n) {
  const __m128 z = _mm_setzero_ps();
  for (int32_t i = 0; i < n; i += 4) st(dst + i, z);
}

void windowOnlyLong(float* t, const float* y, const float* rise, const float* fall) {
  for (int32_t i = 0; i < 1024; i += 4) {
    st(t + i, _mm_add_ps(_mm_mul_ps(ld(rise + i), ld(y + i)), ld(t + 1024 + i)));
    st(t + 1024 + i, _mm_mul_ps(ld(fall + 1024 + i), ld(y + 1024 + i)));
  }
}

// Long rise, 448 ones, short fall, 448 zeros.
void windowLongStart(float* t, const float* y, const float* rise, const float* short_fall) {
  for (int32_t i = 0; i < 1024; i += 4)
    st(t + i, _mm_add_ps(_mm_mul_ps(ld(rise + i), ld(y + i)), ld(t + 1024 + i)));
  copy4(t + 1024, y + 1024, 448);
  zero4(t + 1600, 448);
  for (int32_t i = 0; i < 128; i += 4)
    st(t + 1472 + i, _mm_mul_ps(ld(short_fall + 128 + i), ld(y + 1472 + i)));
}

// 448 zeros, short rise, 448 ones, long fall.
void windowLongStop(float* t, const float* y, const float* short_rise, const float* fall) {
  for (int32_t i = 0; i < 128; i += 4)
    st(t + 448 + i, _mm_add_ps(_mm_mul_ps(ld(short_rise + i), ld(y + 448 + i)), ld(t + 1472 + i)));
  for (int32_t i = 0; i < 448; i += 4) {
    st(t + i, ld(t + 1024 + i));
    st(t + 576 + i, _mm_add_ps(ld(y + 576 + i), ld(t + 1600 + i)));
  }
  for (int32_t i = 0; i < 1024; i += 4)
    st(t + 1024 + i, _mm_mul_ps(ld(fall + 1024 + i), ld(y + 1024 + i)));
}

// Eight short transforms spaced 128 apart from 448 on; the first rises with
// the previous frame's shape. Window w's outputs go to scratch entry 128w,
// over the already consumed second half of window w - 1.
void windowEightShort(float* t, float* spectrum, float* scratch, int32_t prev, int32_t cur) {
  copy4(t, t + 1024, 576);
  const float* fall = shortWindows[cur];
  int32_t shape = prev;
  for (int32_t w = 0; w < 8; ++w) {
    const float* rise = shortWindows[shape];
    float* out = t + 448 + 128 * w;
    float* z = scratch + 128 * w;
    imdctKernelVector(kShortTables, z, spectrum + 128 * w);
    for (int32_t i = 0; i < 128; i += 4) {
      st(out + i, _mm_add_ps(ld(out + i), _mm_mul_ps(ld(rise + i), ld(z + i))));
      st(out + 128 + i, _mm_mul_ps(ld(fall + 128 + i), ld(z + 128 + i)));
    }
    shape = cur;
  }
  for (int32_t i = 0; i < 448; i += 4) {
    st(t + 576 + i, _mm_add_ps(ld(t + 576 + i), ld(t + 1600 + i)));
    st(t + 1600 + i, _mm_setzero_ps());
  }
}

void assertAlignedWindows() {
  assert(isAligned16(longWindows[0]) && isAligned16(longWindows[1]));
  assert(isAligned16(shortWindows[0]) && isAligned16(shortWindows[1]));
}

}  // namespace

void imdctLongSse2(float* out, float* in) { imdctKernelVector(kLongTables, out, in); }
void imdctShortSse2(float* out, float* in) { imdctKernelVector(kShortTables, out, in); }

void filterbankLongSse2(float* time_buffer, float* spectrum, int32_t window_sequence,
                        int32_t prev, int32_t cur) {
  alignas(16) float scratch[2048];
  assert(isAligned16(time_buffer) && isAligned16(spectrum));
  assertAlignedWindows();
  imdctKernelVector(kLongTables, scratch, spectrum);
  if (window_sequence == ONLY_LONG_SEQUENCE)
    windowOnlyLong(time_buffer, scratch, longWindows[prev], longWindows[cur]);
  else if (window_sequence == LONG_START_SEQUENCE)
    windowLongStart(time_buffer, scratch, longWindows[prev], shortWindows[cur]);
  else
    windowLongStop(time_buffer, scratch, shortWindows[prev], longWindows[cur]);
}

void filterbankShortSse2(float* time_buffer, float* spectrum, int32_t prev, int32_t cur) {
  alignas(16) float scratch[2048];
  assert(isAligned16(time_buffer) && isAligned16(spectrum));
  assertAlignedWindows();
  windowEightShort(time_buffer, spectrum, scratch, prev, cur);
}

}  // namespace vexa

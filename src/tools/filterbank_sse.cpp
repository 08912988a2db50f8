// Vector filterbank: the inverse MDCT, windowing and overlap-add of
// filterbank.cpp, four consecutive values at a time with SSE. Only SSE1
// operations are used (<xmmintrin.h>), so the same code serves x86-64 and
// 32-bit x86 built with -msse. Every vector access is an aligned 16-byte load
// or store: the core's spectra and time buffers, the window tables, the quad
// factor tables and the scratch array all start on 16-byte boundaries, and
// every index used is a multiple of four.
//
// The results differ from the scalar path only by rounding: the butterfly
// stage m = 2 keeps part of its arithmetic unrounded (see below).
#include "api/sse_support.h"
#include "tools/tools.h"

#if VEXA_HAVE_SSE

#include <xmmintrin.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cassert>

#include "tables/tables.h"
#include "tools/float_round.h"
#include "tools/filterbank_avx.h"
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

// Single-precision scalar operations done in an SSE lane, so that each result
// is rounded to single precision even where plain float arithmetic would keep
// excess precision (x87 code on 32-bit x86).
inline float add1(float a, float b) { return _mm_cvtss_f32(_mm_add_ss(_mm_set_ss(a), _mm_set_ss(b))); }
inline float sub1(float a, float b) { return _mm_cvtss_f32(_mm_sub_ss(_mm_set_ss(a), _mm_set_ss(b))); }
inline float mul1(float a, float b) { return _mm_cvtss_f32(_mm_mul_ss(_mm_set_ss(a), _mm_set_ss(b))); }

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

// Stage m = 2 on blocks of four: X0, X2 from the unrounded difference X0 - X3
// and product c X2 (kept in double precision, one rounding per result; a
// double beyond the float range becomes an infinity, as IEEE 754 rounds);
// X1, X3 from X1 - X2 and c X3, each rounded to single precision first.
[[maybe_unused]] void scalarStage2(const VectorImdctTables& t, float* x) {
  for (int32_t b = 0; b < t.q / 2; ++b) {
    float* v = x + 4 * b;
    const float c = t.stage_factors[1 + 2 * b];
    const double d0 = double(v[0]) - double(v[3]);
    const double t0 = double(c) * double(v[2]);
    const float d1 = sub1(v[1], v[2]);
    const float t1 = mul1(c, v[3]);
    v[0] = roundToFloat(d0 + t0);
    v[2] = roundToFloat(d0 - t0);
    v[1] = add1(d1, t1);
    v[3] = sub1(d1, t1);
  }
}

#if defined(__SSE2__)
// Stage m = 2 on four blocks of four held in x0..x3 (SSE2): transposed,
// lane k holds block k. X1, X3 as four-lane single-precision steps; X0, X2
// from the double-precision difference and product in two-lane double
// steps, one rounding to single precision per result: the operations of
// scalarStage2. c holds the four blocks' factors.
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

// Stages m = 8, 4 and 2: the steps of vectorStages and scalarStage2 on the
// same values in the same order.
void lastStages(const VectorImdctTables& t, float* x) {
  struct Stage2 {
    void operator()(__m128& x0, __m128& x1, __m128& x2, __m128& x3, __m128 c) const {
      stage2x4(x0, x1, x2, x3, c);
    }
  };
  lastStagesQuad(t.stage_factors_quad, t.stage2_factors, t.q, x, Stage2{});
}
#endif

// The pair stage of filterbank.cpp (last factor, post rotation, and the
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

// avx: the whole kernel with AVX (filterbank_avx.cpp), the same bits.
void imdctKernelVector(const VectorImdctTables& t, float* y, float* x, bool avx) {
  assert(isAligned16(x) && isAligned16(y) && isAligned16(t.stage_factors_quad));
  if (avx) {
    butterflyStagesAvx(t.stage_factors, t.q, x);
    lastStagesAvx(t.stage_factors_quad, t.stage2_factors, t.q, x);
    pairStageAvx(t.pair_of_output, t.pair_factors_by_output, t.post_sin, t.post_cos, t.q, y, x);
    return;
  }
#if defined(__SSE2__)
  vectorStages(t, x, t.q, 16);
  lastStages(t, x);
#else
  vectorStages(t, x, t.q, 4);
  scalarStage2(t, x);
#endif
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
void windowEightShort(float* t, float* spectrum, float* scratch, int32_t prev, int32_t cur,
                      bool avx) {
  if (avx)
    copyAvx(t, t + 1024, 576);
  else
    copy4(t, t + 1024, 576);
  const float* fall = shortWindows[cur];
  int32_t shape = prev;
  for (int32_t w = 0; w < 8; ++w) {
    const float* rise = shortWindows[shape];
    float* out = t + 448 + 128 * w;
    if (avx) {  // the pair stage windows its outputs straight into the frame
      const VectorImdctTables& k = kShortTables;
      float* x = spectrum + 128 * w;
      butterflyStagesAvx(k.stage_factors, k.q, x);
      lastStagesAvx(k.stage_factors_quad, k.stage2_factors, k.q, x);
      pairStageWindowShortAvx(k.pair_of_output, k.pair_factors_by_output, k.post_sin, k.post_cos,
                              out, x, rise, fall);
    } else {
      float* z = scratch + 128 * w;
      imdctKernelVector(kShortTables, z, spectrum + 128 * w, avx);
      for (int32_t i = 0; i < 128; i += 4) {
        st(out + i, _mm_add_ps(ld(out + i), _mm_mul_ps(ld(rise + i), ld(z + i))));
        st(out + 128 + i, _mm_mul_ps(ld(fall + 128 + i), ld(z + 128 + i)));
      }
    }
    shape = cur;
  }
  if (avx) {
    addAndClearAvx(t + 576, t + 1600, 448);
    return;
  }
  for (int32_t i = 0; i < 448; i += 4) {
    st(t + 576 + i, _mm_add_ps(ld(t + 576 + i), ld(t + 1600 + i)));
    st(t + 1600 + i, _mm_setzero_ps());
  }
}

}  // namespace

void imdctLongVector(float* out, float* in) { imdctKernelVector(kLongTables, out, in, false); }
void imdctShortVector(float* out, float* in) { imdctKernelVector(kShortTables, out, in, false); }

int32_t filterbankVector(DecoderCore* core, float* time_buffer, float* spectrum, int32_t ch) {
  if (ch < 0 || ch >= kMaxChannels) return 0;
  ChannelStream& cs = core->channel_streams[ch];
  core->current_stream = &cs;
  const int32_t prev = cs.previous_window_shape & 1;
  const int32_t cur = cs.window_shape & 1;

  alignas(16) float scratch[2048];
  assert(isAligned16(time_buffer) && isAligned16(spectrum) && isAligned16(scratch));
  assert(isAligned16(longWindows[0]) && isAligned16(longWindows[1]));
  assert(isAligned16(shortWindows[0]) && isAligned16(shortWindows[1]));
  const bool avx = core->avx_level != 0;
  switch (cs.window_sequence & 3) {
    case ONLY_LONG_SEQUENCE:
      if (avx) {  // the pair stage windows its outputs straight into the time buffer
        butterflyStagesAvx(kLongTables.stage_factors, kLongTables.q, spectrum);
        lastStagesAvx(kLongTables.stage_factors_quad, kLongTables.stage2_factors, kLongTables.q,
                      spectrum);
        pairStageWindowLongAvx(kLongTables.pair_of_output, kLongTables.pair_factors_by_output,
                               kLongTables.post_sin, kLongTables.post_cos, time_buffer, spectrum,
                               longWindows[prev], longWindows[cur]);
        break;
      }
      imdctKernelVector(kLongTables, scratch, spectrum, avx);
      windowOnlyLong(time_buffer, scratch, longWindows[prev], longWindows[cur]);
      break;
    case LONG_START_SEQUENCE:
      imdctKernelVector(kLongTables, scratch, spectrum, avx);
      windowLongStart(time_buffer, scratch, longWindows[prev], shortWindows[cur]);
      break;
    case EIGHT_SHORT_SEQUENCE:
      windowEightShort(time_buffer, spectrum, scratch, prev, cur, avx);
      break;
    default:  // LONG_STOP_SEQUENCE
      imdctKernelVector(kLongTables, scratch, spectrum, avx);
      windowLongStop(time_buffer, scratch, shortWindows[prev], longWindows[cur]);
      break;
  }
  cs.previous_window_shape = cs.window_shape;
  return 0;
}

}  // namespace vexa

#else  // no SSE in this build: the scalar filterbank serves both paths

namespace vexa {

int32_t filterbankVector(DecoderCore* core, float* time_buffer, float* spectrum, int32_t ch) {
  return filterbank(core, time_buffer, spectrum, ch);
}
void imdctLongVector(float* out, float* in) { imdctLong(out, in); }
void imdctShortVector(float* out, float* in) { imdctShort(out, in); }

}  // namespace vexa

#endif

namespace vexa {

// Compiled here, where the vector kernels' own compiler flags apply.
bool vectorKernelsBuilt() { return VEXA_HAVE_SSE != 0; }

}  // namespace vexa

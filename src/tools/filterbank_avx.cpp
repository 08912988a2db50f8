// The vector filterbank eight lanes wide (AVX): the butterfly stages, the
// pair stage, and windowing with overlap-add, with exactly the bits of the
// four-lane kernels of filterbank_sse2.cpp (every value gets the same
// single-precision operations in the same order). The functions carry their
// own target attribute, so the library is built without AVX flags and
// selectKernels chooses these only where cpuFlags() has kCpuAvx.
#include <immintrin.h>

#include "core/core_state.h"
#include "tables/tables.h"
#include "tools/filterbank_kernels.h"

#define VEXA_QUAD_TARGET __attribute__((target("avx")))
#include "tools/imdct_quad_steps.h"

namespace vexa {

namespace {

#define VEXA_AVX __attribute__((target("avx")))

VEXA_AVX inline __m256 reversed8(__m256 v) {
  return _mm256_permute_ps(_mm256_permute2f128_ps(v, v, 1), _MM_SHUFFLE(0, 1, 2, 3));
}

// The vectors at i and at its mirror j of a block's halves lo and hi:
// folded (lo[k] - hi[m-1-k]) and rotated by the block's factor c.
VEXA_AVX inline void butterflyPair8(__m256& lo_i, __m256& lo_j, __m256& hi_i, __m256& hi_j,
                                    __m256 c) {
  const __m256 u_i = _mm256_sub_ps(lo_i, reversed8(hi_j));
  const __m256 u_j = _mm256_sub_ps(lo_j, reversed8(hi_i));
  const __m256 t_i = _mm256_mul_ps(c, hi_i);
  const __m256 t_j = _mm256_mul_ps(c, hi_j);
  lo_i = _mm256_add_ps(u_i, t_i);
  hi_i = _mm256_sub_ps(u_i, t_i);
  lo_j = _mm256_add_ps(u_j, t_j);
  hi_j = _mm256_sub_ps(u_j, t_j);
}

VEXA_AVX inline __m256 load8(const float* p) { return _mm256_loadu_ps(p); }
VEXA_AVX inline void store8(float* p, __m256 v) { _mm256_storeu_ps(p, v); }

VEXA_AVX inline __m256 factor(const float* stage_factors, int32_t m, int32_t b) {
  return _mm256_broadcast_ss(stage_factors + m / 2 + b * m);
}

// Stage m (m >= 16): vectors i and j = m - 8 - i of each block's halves.
VEXA_AVX void stage8(const float* f, int32_t q, float* x, int32_t m) {
  for (int32_t b = 0; b < q / m; ++b) {
    float* lo = x + 2 * m * b;
    float* hi = lo + m;
    const __m256 c = factor(f, m, b);
    for (int32_t i = 0, j = m - 8; i < j; i += 8, j -= 8) {
      __m256 lo_i = load8(lo + i), lo_j = load8(lo + j);
      __m256 hi_i = load8(hi + i), hi_j = load8(hi + j);
      butterflyPair8(lo_i, lo_j, hi_i, hi_j, c);
      store8(lo + i, lo_i);
      store8(hi + i, hi_i);
      store8(lo + j, lo_j);
      store8(hi + j, hi_j);
    }
  }
}

// Stages m and m / 2 (m >= 32) together, as vectorStagePair does four
// lanes wide: stage m at i and i2 = m/2 - 8 - i gives the vectors that
// stage m/2 at i needs in both halves of the block.
VEXA_AVX void stagePair8(const float* f, int32_t q, float* x, int32_t m) {
  const int32_t h = m / 2;
  for (int32_t b = 0; b < q / m; ++b) {
    float* lo = x + 2 * m * b;
    float* hi = lo + m;
    const __m256 c = factor(f, m, b);
    const __m256 c_lo = factor(f, h, 2 * b);
    const __m256 c_hi = factor(f, h, 2 * b + 1);
    for (int32_t i = 0; i < h / 2; i += 8) {
      const int32_t i2 = h - 8 - i;
      __m256 a0 = load8(lo + i), a1 = load8(lo + i2), a2 = load8(lo + h + i),
             a3 = load8(lo + m - 8 - i);
      __m256 b0 = load8(hi + i), b1 = load8(hi + i2), b2 = load8(hi + h + i),
             b3 = load8(hi + m - 8 - i);
      butterflyPair8(a0, a3, b0, b3, c);
      butterflyPair8(a1, a2, b1, b2, c);
      butterflyPair8(a0, a1, a2, a3, c_lo);
      butterflyPair8(b0, b1, b2, b3, c_hi);
      store8(lo + i, a0);
      store8(lo + i2, a1);
      store8(lo + h + i, a2);
      store8(lo + m - 8 - i, a3);
      store8(hi + i, b0);
      store8(hi + i2, b1);
      store8(hi + h + i, b2);
      store8(hi + m - 8 - i, b3);
    }
  }
}

// Stage m = 2 on four blocks of four, as stage2x4 of filterbank_sse2.cpp
// with the double-precision steps four lanes wide.
VEXA_AVX inline void stage2x4(__m128& x0, __m128& x1, __m128& x2, __m128& x3, __m128 c) {
  _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
  const __m128 d1 = _mm_sub_ps(x1, x2);
  const __m128 t1 = _mm_mul_ps(c, x3);
  x1 = _mm_add_ps(d1, t1);
  const __m128 n3 = _mm_sub_ps(d1, t1);
  const __m256d d0 = _mm256_sub_pd(_mm256_cvtps_pd(x0), _mm256_cvtps_pd(x3));
  const __m256d t0 = _mm256_mul_pd(_mm256_cvtps_pd(c), _mm256_cvtps_pd(x2));
  x0 = _mm256_cvtpd_ps(_mm256_add_pd(d0, t0));
  x2 = _mm256_cvtpd_ps(_mm256_sub_pd(d0, t0));
  x3 = n3;
  _MM_TRANSPOSE4_PS(x0, x1, x2, x3);
}

VEXA_AVX void lastStagesAvx(const float* quad, const float* stage2_factors, int32_t q, float* x) {
  struct Stage2 {
    VEXA_AVX void operator()(__m128& x0, __m128& x1, __m128& x2, __m128& x3, __m128 c) const {
      stage2x4(x0, x1, x2, x3, c);
    }
  };
  lastStagesQuad(quad, stage2_factors, q, x, Stage2{});
  _mm256_zeroupper();
}

// The pair stage's results for the places r .. r + 7 (pairStage of
// filterbank_sse2.cpp eight places wide): p for q + r and, negated and
// reversed, for q - 8 - r; s for 3q + r and, reversed, for 3q - 8 - r.
struct PairResults {
  __m256 up, down, late, late_down;
};

VEXA_AVX inline __m128 pairsAt(const float* x, int32_t j0, int32_t j1) {
  // x[2j0], x[2j0 + 1], x[2j1], x[2j1 + 1]
  const __m128 v = _mm_loadl_pi(_mm_setzero_ps(), reinterpret_cast<const __m64*>(x + 2 * j0));
  return _mm_loadh_pi(v, reinterpret_cast<const __m64*>(x + 2 * j1));
}

VEXA_AVX inline PairResults pairResults(const int16_t* pair_of_output,
                                        const float* pair_factors_by_output,
                                        const float* post_sin, const float* post_cos,
                                        const float* x, int32_t r) {
  const int16_t* j = pair_of_output + r;
  // Lanes 0-3 the pairs of places r .. r+3, lanes 4-7 those of r+4 .. r+7.
  const __m256 a = _mm256_insertf128_ps(_mm256_castps128_ps256(pairsAt(x, j[0], j[1])),
                                        pairsAt(x, j[4], j[5]), 1);
  const __m256 b = _mm256_insertf128_ps(_mm256_castps128_ps256(pairsAt(x, j[2], j[3])),
                                        pairsAt(x, j[6], j[7]), 1);
  const __m256 even = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
  const __m256 odd = _mm256_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  const __m256 d = _mm256_sub_ps(even, odd);
  const __m256 e = _mm256_mul_ps(load8(pair_factors_by_output + r), odd);
  const __m256 p = _mm256_mul_ps(_mm256_sub_ps(d, e), load8(post_sin + r));
  const __m256 s = _mm256_mul_ps(_mm256_add_ps(d, e), load8(post_cos + r));
  const __m256 sign = _mm256_set1_ps(-0.0f);
  return PairResults{p, reversed8(_mm256_xor_ps(p, sign)), s, reversed8(s)};  // y[q - 1 - r] = -p
}

VEXA_AVX void pairStageAvx(const int16_t* pair_of_output, const float* pair_factors_by_output,
                           const float* post_sin, const float* post_cos, int32_t q, float* y,
                           const float* x) {
  for (int32_t r = 0; r < q; r += 8) {
    const PairResults v =
        pairResults(pair_of_output, pair_factors_by_output, post_sin, post_cos, x, r);
    store8(y + q + r, v.up);
    store8(y + q - 8 - r, v.down);
    store8(y + 3 * q + r, v.late);
    store8(y + 3 * q - 8 - r, v.late_down);
  }
  _mm256_zeroupper();
}

VEXA_AVX void pairStageWindowLongAvx(const int16_t* pair_of_output,
                                     const float* pair_factors_by_output, const float* post_sin,
                                     const float* post_cos, float* t, const float* x,
                                     const float* rise, const float* fall) {
  constexpr int32_t q = 512;
  for (int32_t r = 0; r < q; r += 8) {
    const PairResults v =
        pairResults(pair_of_output, pair_factors_by_output, post_sin, post_cos, x, r);
    // The outputs at q + r and q - 8 - r are in the first half, overlapped
    // with the saved second half at 3q + r and 3q - 8 - r, which the outputs
    // there replace: read before written, each place in one step only.
    const __m256 saved_up = load8(t + 3 * q + r);
    const __m256 saved_down = load8(t + 3 * q - 8 - r);
    store8(t + q + r, _mm256_add_ps(_mm256_mul_ps(load8(rise + q + r), v.up), saved_up));
    store8(t + q - 8 - r,
           _mm256_add_ps(_mm256_mul_ps(load8(rise + q - 8 - r), v.down), saved_down));
    store8(t + 3 * q + r, _mm256_mul_ps(load8(fall + 3 * q + r), v.late));
    store8(t + 3 * q - 8 - r, _mm256_mul_ps(load8(fall + 3 * q - 8 - r), v.late_down));
  }
  _mm256_zeroupper();
}

VEXA_AVX void pairStageWindowShortAvx(const int16_t* pair_of_output,
                                      const float* pair_factors_by_output, const float* post_sin,
                                      const float* post_cos, float* out, const float* x,
                                      const float* rise, const float* fall) {
  constexpr int32_t q = 64;
  for (int32_t r = 0; r < q; r += 8) {
    const PairResults v =
        pairResults(pair_of_output, pair_factors_by_output, post_sin, post_cos, x, r);
    store8(out + q + r, _mm256_add_ps(load8(out + q + r), _mm256_mul_ps(load8(rise + q + r), v.up)));
    store8(out + q - 8 - r,
           _mm256_add_ps(load8(out + q - 8 - r), _mm256_mul_ps(load8(rise + q - 8 - r), v.down)));
    store8(out + 3 * q + r, _mm256_mul_ps(load8(fall + 3 * q + r), v.late));
    store8(out + 3 * q - 8 - r, _mm256_mul_ps(load8(fall + 3 * q - 8 - r), v.late_down));
  }
  _mm256_zeroupper();
}

VEXA_AVX void copyAvx(float* dst, const float* src, int32_t n) {
  for (int32_t i = 0; i < n; i += 8) store8(dst + i, load8(src + i));
  _mm256_zeroupper();
}

VEXA_AVX void addAndClearAvx(float* dst, float* src, int32_t n) {
  const __m256 zero = _mm256_setzero_ps();
  for (int32_t i = 0; i < n; i += 8) {
    store8(dst + i, _mm256_add_ps(load8(dst + i), load8(src + i)));
    store8(src + i, zero);
  }
  _mm256_zeroupper();
}

VEXA_AVX void butterflyStagesAvx(const float* stage_factors, int32_t q, float* x) {
  int32_t m = q;
  for (; m / 2 >= 16; m /= 4) stagePair8(stage_factors, q, x, m);
  for (; m >= 16; m /= 2) stage8(stage_factors, q, x, m);
  _mm256_zeroupper();
}

// Windowing of LONG_START and LONG_STOP (windowLongStart and windowLongStop
// of filterbank_sse2.cpp, eight values a step): each product of window and
// transform value rounded before the overlap is added.
VEXA_AVX void windowLongStart(float* t, const float* y, const float* rise,
                              const float* short_fall) {
  for (int32_t i = 0; i < 1024; i += 8)
    store8(t + i, _mm256_add_ps(_mm256_mul_ps(load8(rise + i), load8(y + i)), load8(t + 1024 + i)));
  const __m256 zero = _mm256_setzero_ps();
  for (int32_t i = 0; i < 448; i += 8) {
    store8(t + 1024 + i, load8(y + 1024 + i));
    store8(t + 1600 + i, zero);
  }
  for (int32_t i = 0; i < 128; i += 8)
    store8(t + 1472 + i, _mm256_mul_ps(load8(short_fall + 128 + i), load8(y + 1472 + i)));
}

VEXA_AVX void windowLongStop(float* t, const float* y, const float* short_rise,
                             const float* fall) {
  for (int32_t i = 0; i < 128; i += 8)
    store8(t + 448 + i,
           _mm256_add_ps(_mm256_mul_ps(load8(short_rise + i), load8(y + 448 + i)),
                         load8(t + 1472 + i)));
  for (int32_t i = 0; i < 448; i += 8) {
    store8(t + i, load8(t + 1024 + i));
    store8(t + 576 + i, _mm256_add_ps(load8(y + 576 + i), load8(t + 1600 + i)));
  }
  for (int32_t i = 0; i < 1024; i += 8)
    store8(t + 1024 + i, _mm256_mul_ps(load8(fall + 1024 + i), load8(y + 1024 + i)));
}

struct AvxImdctTables {
  int32_t q;
  const float* stage_factors;
  const float* stage_factors_quad;
  const float* stage2_factors;
  const int16_t* pair_of_output;
  const float* pair_factors_by_output;
  const float* post_sin;
  const float* post_cos;
};

const AvxImdctTables kLongTables = {512,
                                    imdctStageFactorsLong,
                                    imdctStageFactorsQuadLong,
                                    imdctStage2FactorsLong,
                                    imdctPairOfOutputLong,
                                    imdctPairFactorsByOutputLong,
                                    imdctPostSinLong,
                                    imdctPostCosLong};
const AvxImdctTables kShortTables = {64,
                                     imdctStageFactorsShort,
                                     imdctStageFactorsQuadShort,
                                     imdctStage2FactorsShort,
                                     imdctPairOfOutputShort,
                                     imdctPairFactorsByOutputShort,
                                     imdctPostSinShort,
                                     imdctPostCosShort};

// The butterfly stages of a kernel on x (in place); the pair stage follows.
VEXA_AVX void butterflies(const AvxImdctTables& t, float* x) {
  butterflyStagesAvx(t.stage_factors, t.q, x);
  lastStagesAvx(t.stage_factors_quad, t.stage2_factors, t.q, x);
}

VEXA_AVX void imdctAvx(const AvxImdctTables& t, float* y, float* x) {
  butterflies(t, x);
  pairStageAvx(t.pair_of_output, t.pair_factors_by_output, t.post_sin, t.post_cos, t.q, y, x);
}

}  // namespace

VEXA_AVX void imdctLongAvx(float* out, float* in) { imdctAvx(kLongTables, out, in); }
VEXA_AVX void imdctShortAvx(float* out, float* in) { imdctAvx(kShortTables, out, in); }

VEXA_AVX void filterbankLongAvx(float* time_buffer, float* spectrum, int32_t window_sequence,
                                int32_t prev, int32_t cur) {
  const AvxImdctTables& k = kLongTables;
  if (window_sequence == ONLY_LONG_SEQUENCE) {
    // The pair stage windows its outputs straight into the time buffer.
    butterflies(k, spectrum);
    pairStageWindowLongAvx(k.pair_of_output, k.pair_factors_by_output, k.post_sin, k.post_cos,
                           time_buffer, spectrum, longWindows[prev], longWindows[cur]);
    return;
  }
  alignas(32) float scratch[2048];
  imdctAvx(k, scratch, spectrum);
  if (window_sequence == LONG_START_SEQUENCE)
    windowLongStart(time_buffer, scratch, longWindows[prev], shortWindows[cur]);
  else
    windowLongStop(time_buffer, scratch, shortWindows[prev], longWindows[cur]);
  _mm256_zeroupper();
}

VEXA_AVX void filterbankShortAvx(float* time_buffer, float* spectrum, int32_t prev,
                                 int32_t cur) {
  const AvxImdctTables& k = kShortTables;
  copyAvx(time_buffer, time_buffer + 1024, 576);
  const float* fall = shortWindows[cur];
  int32_t shape = prev;
  for (int32_t w = 0; w < 8; ++w) {
    // Window w's pair stage windows its outputs straight into the frame.
    float* x = spectrum + 128 * w;
    butterflies(k, x);
    pairStageWindowShortAvx(k.pair_of_output, k.pair_factors_by_output, k.post_sin, k.post_cos,
                            time_buffer + 448 + 128 * w, x, shortWindows[shape], fall);
    shape = cur;
  }
  addAndClearAvx(time_buffer + 576, time_buffer + 1600, 448);
}

}  // namespace vexa

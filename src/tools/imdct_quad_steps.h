// The four-lane butterfly steps of the vector IMDCT (SSE operations), shared
// by the four-lane kernels of filterbank_sse.cpp and the AVX kernels of
// filterbank_avx.cpp. The AVX file, built without SSE flags on 32-bit x86,
// defines VEXA_QUAD_TARGET as its target attribute before including this.
// The functions have internal linkage, so that each file keeps its own
// copy: a shared one could be the AVX build of them, run on a processor
// without AVX.
#pragma once

#include <xmmintrin.h>

#include <cstdint>

#ifndef VEXA_QUAD_TARGET
#define VEXA_QUAD_TARGET
#endif

namespace vexa {
namespace {

VEXA_QUAD_TARGET inline __m128 reversed(__m128 v) {
  return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3));
}

// One butterfly of a vector stage: the vectors at i and at its mirror j of a
// block's halves lo and hi are folded (first half minus the mirrored second
// half) and rotated by the block's factor c. Both are done together, since
// the fold of one reads the second-half values that the rotation of the
// other replaces.
VEXA_QUAD_TARGET inline void butterflyPair(__m128& lo_i, __m128& lo_j, __m128& hi_i,
                                           __m128& hi_j, __m128 c) {
  const __m128 u_i = _mm_sub_ps(lo_i, reversed(hi_j));
  const __m128 u_j = _mm_sub_ps(lo_j, reversed(hi_i));
  const __m128 t_i = _mm_mul_ps(c, hi_i);
  const __m128 t_j = _mm_mul_ps(c, hi_j);
  lo_i = _mm_add_ps(u_i, t_i);
  hi_i = _mm_sub_ps(u_i, t_i);
  lo_j = _mm_add_ps(u_j, t_j);
  hi_j = _mm_sub_ps(u_j, t_j);
}

// One block of 2m values (m = 4: lo, hi one vector each) of a vector stage.
VEXA_QUAD_TARGET inline void butterfly4(__m128& lo, __m128& hi, __m128 c) {
  const __m128 u = _mm_sub_ps(lo, reversed(hi));
  const __m128 t = _mm_mul_ps(c, hi);
  lo = _mm_add_ps(u, t);
  hi = _mm_sub_ps(u, t);
}

// Stages m = 8, 4 and 2 on the q / 8 blocks of sixteen values of x; quad is
// the stage factor table with each factor four times. m = 8 and 4 run on
// each block without storing between them; m = 2 (stage2(x0, x1, x2, x3,
// factors), four blocks of four held in x0..x3) in a pass of its own: one
// block's steps from m = 8 to m = 2 form a chain too long for the processor
// to overlap blocks in one pass.
template <typename Stage2>
VEXA_QUAD_TARGET inline void lastStagesQuad(const float* quad, const float* stage2_factors,
                                            int32_t q, float* x, Stage2 stage2) {
  for (int32_t b = 0; b < q / 8; ++b) {
    float* v = x + 16 * b;
    __m128 l0 = _mm_load_ps(v), l1 = _mm_load_ps(v + 4);
    __m128 h0 = _mm_load_ps(v + 8), h1 = _mm_load_ps(v + 12);
    // m = 8, block b: the vectors at i = 0 and j = 4 of each half.
    butterflyPair(l0, l1, h0, h1, _mm_load_ps(quad + 4 * (4 + 8 * b)));
    // m = 4, blocks 2b and 2b + 1.
    butterfly4(l0, l1, _mm_load_ps(quad + 4 * (2 + 8 * b)));
    butterfly4(h0, h1, _mm_load_ps(quad + 4 * (6 + 8 * b)));
    _mm_store_ps(v, l0);
    _mm_store_ps(v + 4, l1);
    _mm_store_ps(v + 8, h0);
    _mm_store_ps(v + 12, h1);
  }
  for (int32_t b = 0; b < q / 8; ++b) {  // m = 2, blocks 4b .. 4b + 3
    float* v = x + 16 * b;
    __m128 l0 = _mm_load_ps(v), l1 = _mm_load_ps(v + 4);
    __m128 h0 = _mm_load_ps(v + 8), h1 = _mm_load_ps(v + 12);
    stage2(l0, l1, h0, h1, _mm_load_ps(stage2_factors + 4 * b));
    _mm_store_ps(v, l0);
    _mm_store_ps(v + 4, l1);
    _mm_store_ps(v + 8, h0);
    _mm_store_ps(v + 12, h1);
  }
}

}  // namespace
}  // namespace vexa

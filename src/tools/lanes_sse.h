// Eight single-precision lanes as two SSE vectors: the lane type of the
// four-lane vector path for tools/imdct_fft.h. The same operation per lane
// as ScalarLanes (lanes_scalar.h), so the same bits. Only SSE1 operations,
// and unaligned loads and stores (as fast as aligned ones where the data is
// aligned).
#pragma once

#include <xmmintrin.h>

#include <cstdint>

namespace vexa {
namespace {

// One SSE vector, for the steps that run half after half.
struct SseHalfLanes {
  static constexpr bool kHalves = false;
  using V = __m128;
  static V set1(float x) { return _mm_set1_ps(x); }
  static V add(V a, V b) { return _mm_add_ps(a, b); }
  static V sub(V a, V b) { return _mm_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm_mul_ps(a, b); }
  static void transpose4(V* r) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }
};

struct SseLanes {
  struct V {
    __m128 lo, hi;  // lanes 0-3, 4-7
  };
  static constexpr bool kHalves = true;
  using Half = SseHalfLanes;
  static __m128 half(const V& a, int32_t h) { return h == 0 ? a.lo : a.hi; }
  static void setHalf(V* a, int32_t h, __m128 v) { (h == 0 ? a->lo : a->hi) = v; }
  static V load(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
  static void store(float* p, const V& a) {
    _mm_storeu_ps(p, a.lo);
    _mm_storeu_ps(p + 4, a.hi);
  }
  static V set1(float x) { return {_mm_set1_ps(x), _mm_set1_ps(x)}; }
  static V add(const V& a, const V& b) { return {_mm_add_ps(a.lo, b.lo), _mm_add_ps(a.hi, b.hi)}; }
  static V sub(const V& a, const V& b) { return {_mm_sub_ps(a.lo, b.lo), _mm_sub_ps(a.hi, b.hi)}; }
  static V mul(const V& a, const V& b) { return {_mm_mul_ps(a.lo, b.lo), _mm_mul_ps(a.hi, b.hi)}; }
  static V neg(const V& a) {
    const __m128 sign = _mm_set1_ps(-0.0f);
    return {_mm_xor_ps(a.lo, sign), _mm_xor_ps(a.hi, sign)};
  }
  static __m128 reverse4(__m128 v) { return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 1, 2, 3)); }
  static V reverse(const V& a) { return {reverse4(a.hi), reverse4(a.lo)}; }
  static void deinterleave(const float* p, V* even, V* odd) {
    const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
    const __m128 c = _mm_loadu_ps(p + 8), d = _mm_loadu_ps(p + 12);
    *even = {_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(c, d, _MM_SHUFFLE(2, 0, 2, 0))};
    *odd = {_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)), _mm_shuffle_ps(c, d, _MM_SHUFFLE(3, 1, 3, 1))};
  }
  static void interleave(const V& a, const V& b, V* lo, V* hi) {
    *lo = {_mm_unpacklo_ps(a.lo, b.lo), _mm_unpackhi_ps(a.lo, b.lo)};
    *hi = {_mm_unpacklo_ps(a.hi, b.hi), _mm_unpackhi_ps(a.hi, b.hi)};
  }
  // Four 4 x 4 transposes; the off-diagonal blocks change places.
  static void transpose(V* r) {
    __m128 a0 = r[0].lo, a1 = r[1].lo, a2 = r[2].lo, a3 = r[3].lo;
    __m128 b0 = r[0].hi, b1 = r[1].hi, b2 = r[2].hi, b3 = r[3].hi;
    __m128 c0 = r[4].lo, c1 = r[5].lo, c2 = r[6].lo, c3 = r[7].lo;
    __m128 d0 = r[4].hi, d1 = r[5].hi, d2 = r[6].hi, d3 = r[7].hi;
    _MM_TRANSPOSE4_PS(a0, a1, a2, a3);
    _MM_TRANSPOSE4_PS(b0, b1, b2, b3);
    _MM_TRANSPOSE4_PS(c0, c1, c2, c3);
    _MM_TRANSPOSE4_PS(d0, d1, d2, d3);
    r[0] = {a0, c0};
    r[1] = {a1, c1};
    r[2] = {a2, c2};
    r[3] = {a3, c3};
    r[4] = {b0, d0};
    r[5] = {b1, d1};
    r[6] = {b2, d2};
    r[7] = {b3, d3};
  }
};

}  // namespace
}  // namespace vexa

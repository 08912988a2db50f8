// Eight single-precision lanes as two SSE vectors: the lane type of the
// four-lane vector path for tools/imdct_fft.h, with one SSE vector as the
// part that the steps within lanes work on (sixteen registers hold eight
// complex values of four lanes, not of eight). The same operation per lane
// as ScalarLanes (lanes_scalar.h), so the same bits. Only SSE1 operations,
// and unaligned loads and stores (as fast as aligned ones where the data is
// aligned).
#pragma once

#include <xmmintrin.h>

#include <cstdint>

namespace vexa {
namespace {

// Four lanes, one SSE vector.
struct SseQuadLanes {
  static constexpr int32_t kWidth = 4;
  // A row of the transform's buffers: sixteen floats, the imaginary parts
  // from 8 (imdct_fft.h), read and written as any data.
  static constexpr int32_t kRow = 16, kImag = 8;
  using V = __m128;
  static V load(const float* p) { return _mm_loadu_ps(p); }
  static V table(const float* p) { return load(p); }  // a row of a table
  static V loadRow(const float* p) { return load(p); }
  static void storeRow(float* p, V a) { store(p, a); }
  static void store(float* p, V a) { _mm_storeu_ps(p, a); }
  static V set1(float x) { return _mm_set1_ps(x); }
  static V add(V a, V b) { return _mm_add_ps(a, b); }
  static V sub(V a, V b) { return _mm_sub_ps(a, b); }
  static V mul(V a, V b) { return _mm_mul_ps(a, b); }
  static V reverse(V a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 1, 2, 3)); }
  // p[0 .. 7] -> the even-indexed and the odd-indexed values.
  static void deinterleave(const float* p, V* even, V* odd) {
    const __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + 4);
    *even = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    *odd = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  }
  static void transpose(V* r) { _MM_TRANSPOSE4_PS(r[0], r[1], r[2], r[3]); }
};

struct SseLanes {
  static constexpr int32_t kWidth = 8;
  using Part = SseQuadLanes;
  // A row of the transform's buffers: sixteen floats, the imaginary parts
  // from 8 (imdct_fft.h), read and written as any data.
  static constexpr int32_t kRow = 16, kImag = 8;
  struct V {
    __m128 lo, hi;  // lanes 0-3, 4-7
  };
  static V load(const float* p) { return {_mm_loadu_ps(p), _mm_loadu_ps(p + 4)}; }
  static V table(const float* p) { return load(p); }  // a row of a table
  static V loadRow(const float* p) { return load(p); }
  static void storeRow(float* p, const V& a) { store(p, a); }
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
  static V reverse(const V& a) {
    return {SseQuadLanes::reverse(a.hi), SseQuadLanes::reverse(a.lo)};
  }
  // a0 b0 a1 b1 ... a7 b7 as two vectors.
  static void interleave(const V& a, const V& b, V* lo, V* hi) {
    *lo = {_mm_unpacklo_ps(a.lo, b.lo), _mm_unpackhi_ps(a.lo, b.lo)};
    *hi = {_mm_unpacklo_ps(a.hi, b.hi), _mm_unpackhi_ps(a.hi, b.hi)};
  }
};

}  // namespace
}  // namespace vexa

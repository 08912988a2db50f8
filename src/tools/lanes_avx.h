// Eight single-precision lanes as one AVX vector: the lane type of the
// eight-lane vector path for tools/imdct_fft.h. The same operation per lane
// as ScalarLanes (lanes_scalar.h), so the same bits. AVX1 operations only;
// every function carries the target attribute, so the including file is
// built without AVX flags and runs this only after the runtime check.
#pragma once

#include <immintrin.h>

#include <cstdint>

#define VEXA_AVX_TARGET __attribute__((target("avx")))

namespace vexa {
namespace {

struct AvxLanes {
  static constexpr int32_t kWidth = 8;
  using Part = AvxLanes;  // every step on whole rows
  // A row of the transform's buffers: sixteen floats, the imaginary parts
  // from 8 (imdct_fft.h), read and written as any data.
  static constexpr int32_t kRow = 16, kImag = 8;
  using V = __m256;
  VEXA_AVX_TARGET static V load(const float* p) { return _mm256_loadu_ps(p); }
  VEXA_AVX_TARGET static V table(const float* p) { return load(p); }  // a row of a table
  VEXA_AVX_TARGET static V loadRow(const float* p) { return load(p); }
  VEXA_AVX_TARGET static void storeRow(float* p, V a) { store(p, a); }
  VEXA_AVX_TARGET static void store(float* p, V a) { _mm256_storeu_ps(p, a); }
  VEXA_AVX_TARGET static V set1(float x) { return _mm256_set1_ps(x); }
  VEXA_AVX_TARGET static V add(V a, V b) { return _mm256_add_ps(a, b); }
  VEXA_AVX_TARGET static V sub(V a, V b) { return _mm256_sub_ps(a, b); }
  VEXA_AVX_TARGET static V mul(V a, V b) { return _mm256_mul_ps(a, b); }
  VEXA_AVX_TARGET static V neg(V a) { return _mm256_xor_ps(a, _mm256_set1_ps(-0.0f)); }
  VEXA_AVX_TARGET static V reverse(V a) {
    return _mm256_permute_ps(_mm256_permute2f128_ps(a, a, 1), _MM_SHUFFLE(0, 1, 2, 3));
  }
  VEXA_AVX_TARGET static void deinterleave(const float* p, V* even, V* odd) {
    const V a = _mm256_loadu_ps(p), b = _mm256_loadu_ps(p + 8);
    const V low = _mm256_permute2f128_ps(a, b, 0x20);   // p0-3, p8-11
    const V high = _mm256_permute2f128_ps(a, b, 0x31);  // p4-7, p12-15
    *even = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0));
    *odd = _mm256_shuffle_ps(low, high, _MM_SHUFFLE(3, 1, 3, 1));
  }
  VEXA_AVX_TARGET static void interleave(V a, V b, V* lo, V* hi) {
    const V u = _mm256_unpacklo_ps(a, b);  // a0 b0 a1 b1, a4 b4 a5 b5
    const V w = _mm256_unpackhi_ps(a, b);  // a2 b2 a3 b3, a6 b6 a7 b7
    *lo = _mm256_permute2f128_ps(u, w, 0x20);
    *hi = _mm256_permute2f128_ps(u, w, 0x31);
  }
  VEXA_AVX_TARGET static void transpose(V* r) {
    const V t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
    const V t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
    const V t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
    const V t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
    const V s0 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const V s1 = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const V s2 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const V s3 = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const V s4 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const V s5 = _mm256_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const V s6 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const V s7 = _mm256_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    r[0] = _mm256_permute2f128_ps(s0, s4, 0x20);
    r[1] = _mm256_permute2f128_ps(s1, s5, 0x20);
    r[2] = _mm256_permute2f128_ps(s2, s6, 0x20);
    r[3] = _mm256_permute2f128_ps(s3, s7, 0x20);
    r[4] = _mm256_permute2f128_ps(s0, s4, 0x31);
    r[5] = _mm256_permute2f128_ps(s1, s5, 0x31);
    r[6] = _mm256_permute2f128_ps(s2, s6, 0x31);
    r[7] = _mm256_permute2f128_ps(s3, s7, 0x31);
  }
};

}  // namespace
}  // namespace vexa

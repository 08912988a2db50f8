// Two rows of eight single-precision lanes in one AVX-512 vector: the lane
// type that runs one transform of tools/imdct_fft.h on two blocks at once,
// the first in lanes 0-7, the second in lanes 8-15. A row of the caller's
// data at p is the eight floats at p for the first block and at p + kDelta
// for the second; a row of a table serves both. Every lane sees the same operation
// as in AvxLanes (lanes_avx.h), so the same bits, and the rearranging steps
// keep to each half. Every function carries the target attribute, so the
// including file is built without AVX-512 flags and runs this only after
// the runtime check.
#pragma once

#include <immintrin.h>

#include <cstdint>

#define VEXA_AVX512_TARGET __attribute__((target("avx512f,avx512dq,avx512vl")))

namespace vexa {
namespace {

// Index vectors of the two-source permutes (elements 16-31 are the second
// source's), each working inside the halves.
struct Avx512Index {
  VEXA_AVX512_TARGET static __m512i even() {
    return _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
  }
  VEXA_AVX512_TARGET static __m512i odd() {
    return _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31);
  }
  VEXA_AVX512_TARGET static __m512i reversed() {
    return _mm512_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0, 15, 14, 13, 12, 11, 10, 9, 8);
  }
  VEXA_AVX512_TARGET static __m512i interleavedLow() {
    return _mm512_setr_epi32(0, 16, 1, 17, 2, 18, 3, 19, 8, 24, 9, 25, 10, 26, 11, 27);
  }
  VEXA_AVX512_TARGET static __m512i interleavedHigh() {
    return _mm512_setr_epi32(4, 20, 5, 21, 6, 22, 7, 23, 12, 28, 13, 29, 14, 30, 15, 31);
  }
  // The 128-bit pieces (0, 1) of each half from a, then b: a's lanes 0-3
  // and b's lanes 0-3 in the first half, a's 8-11 and b's 8-11 in the second.
  VEXA_AVX512_TARGET static __m512i firstQuarters() {
    return _mm512_setr_epi32(0, 1, 2, 3, 16, 17, 18, 19, 8, 9, 10, 11, 24, 25, 26, 27);
  }
  VEXA_AVX512_TARGET static __m512i secondQuarters() {
    return _mm512_setr_epi32(4, 5, 6, 7, 20, 21, 22, 23, 12, 13, 14, 15, 28, 29, 30, 31);
  }
};

template <int32_t kDelta>
struct Avx512PairLanes {
  static constexpr int32_t kWidth = 8;
  using Part = Avx512PairLanes;  // every step on whole rows
  using V = __m512;
  // A row of the transform's own buffers holds both blocks' parts side by
  // side: the eight real parts of the first block, then the second's, then
  // the imaginary parts likewise; one whole vector each.
  static constexpr int32_t kRow = 32, kImag = 16;
  VEXA_AVX512_TARGET static V loadRow(const float* p) { return _mm512_loadu_ps(p); }
  VEXA_AVX512_TARGET static void storeRow(float* p, V a) { _mm512_storeu_ps(p, a); }
  VEXA_AVX512_TARGET static V load(const float* p) {
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(p)),
                              _mm256_loadu_ps(p + kDelta), 1);
  }
  VEXA_AVX512_TARGET static V table(const float* p) {
    return _mm512_broadcast_f32x8(_mm256_loadu_ps(p));
  }
  VEXA_AVX512_TARGET static void store(float* p, V a) {
    _mm256_storeu_ps(p, _mm512_castps512_ps256(a));
    _mm256_storeu_ps(p + kDelta, _mm512_extractf32x8_ps(a, 1));
  }
  VEXA_AVX512_TARGET static V set1(float x) { return _mm512_set1_ps(x); }
  VEXA_AVX512_TARGET static V add(V a, V b) { return _mm512_add_ps(a, b); }
  VEXA_AVX512_TARGET static V sub(V a, V b) { return _mm512_sub_ps(a, b); }
  VEXA_AVX512_TARGET static V mul(V a, V b) { return _mm512_mul_ps(a, b); }
  VEXA_AVX512_TARGET static V neg(V a) { return _mm512_xor_ps(a, _mm512_set1_ps(-0.0f)); }
  VEXA_AVX512_TARGET static V reverse(V a) {
    return _mm512_permutexvar_ps(Avx512Index::reversed(), a);
  }
  // The even- and odd-indexed values of p[0 .. 15] in the first half, of
  // p[kDelta .. kDelta + 15] in the second.
  VEXA_AVX512_TARGET static void deinterleave(const float* p, V* even, V* odd) {
    const V first = _mm512_loadu_ps(p);
    const V second = _mm512_loadu_ps(p + kDelta);
    *even = _mm512_permutex2var_ps(first, Avx512Index::even(), second);
    *odd = _mm512_permutex2var_ps(first, Avx512Index::odd(), second);
  }
  VEXA_AVX512_TARGET static void interleave(V a, V b, V* lo, V* hi) {
    *lo = _mm512_permutex2var_ps(a, Avx512Index::interleavedLow(), b);
    *hi = _mm512_permutex2var_ps(a, Avx512Index::interleavedHigh(), b);
  }
  VEXA_AVX512_TARGET static void transpose(V* r) {
    // As AvxLanes::transpose, each 256-bit half on its own: the unpacks and
    // shuffles work within 128-bit pieces; the last step takes each half's
    // pieces from two rows.
    const V t0 = _mm512_unpacklo_ps(r[0], r[1]), t1 = _mm512_unpackhi_ps(r[0], r[1]);
    const V t2 = _mm512_unpacklo_ps(r[2], r[3]), t3 = _mm512_unpackhi_ps(r[2], r[3]);
    const V t4 = _mm512_unpacklo_ps(r[4], r[5]), t5 = _mm512_unpackhi_ps(r[4], r[5]);
    const V t6 = _mm512_unpacklo_ps(r[6], r[7]), t7 = _mm512_unpackhi_ps(r[6], r[7]);
    const V s0 = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const V s1 = _mm512_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const V s2 = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const V s3 = _mm512_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const V s4 = _mm512_shuffle_ps(t4, t6, _MM_SHUFFLE(1, 0, 1, 0));
    const V s5 = _mm512_shuffle_ps(t4, t6, _MM_SHUFFLE(3, 2, 3, 2));
    const V s6 = _mm512_shuffle_ps(t5, t7, _MM_SHUFFLE(1, 0, 1, 0));
    const V s7 = _mm512_shuffle_ps(t5, t7, _MM_SHUFFLE(3, 2, 3, 2));
    const __m512i first = Avx512Index::firstQuarters(), second = Avx512Index::secondQuarters();
    r[0] = _mm512_permutex2var_ps(s0, first, s4);
    r[1] = _mm512_permutex2var_ps(s1, first, s5);
    r[2] = _mm512_permutex2var_ps(s2, first, s6);
    r[3] = _mm512_permutex2var_ps(s3, first, s7);
    r[4] = _mm512_permutex2var_ps(s0, second, s4);
    r[5] = _mm512_permutex2var_ps(s1, second, s5);
    r[6] = _mm512_permutex2var_ps(s2, second, s6);
    r[7] = _mm512_permutex2var_ps(s3, second, s7);
  }
};

}  // namespace
}  // namespace vexa

// The inverse MDCT as a complex FFT of Q = N/4 points between a pre- and a
// post-rotation, written once for every computation path over a lane type L
// of eight single-precision lanes (lanes_scalar.h, lanes_sse.h,
// lanes_avx.h). Every path runs the same operations in the same order on
// every value, so all paths give the same bits.
//
// With M = N/2 inputs X[k], the IMDCT y[n] = (2/N) sum X[k] cos((2 pi/N)
// (n + n0)(k + 1/2)), n0 = M/2 + 1/2, is the DCT-IV
// u[m] = sum X[k] cos((pi/M)(m + 1/2)(k + 1/2)) unfolded:
//   y[n] = u[Q + n] for n < Q, -u[3Q - 1 - n] for Q <= n < 3Q and -u[n - 3Q]
//   above.
// The DCT-IV comes from the Q-point complex DFT of
//   t[p] = (X[2p] + i X[M - 1 - 2p]) e^(-i theta_p), theta_p = pi (8p + 1) / 4N:
//   Z[q] = (2/N) e^(-i theta_q) DFT(t)[q], u[2q] = Re Z[q] and
//   u[M - 1 - 2q] = -Im Z[q].
// The DFT keeps every rounding at single-precision size (unit rotations,
// sums of like terms), unlike recursive cosine factors near 2.
//
// The DFT itself: point p = 8 r + l is lane l of row r (Q/8 rows; a row in
// memory is sixteen floats, the real parts of its lanes, then the imaginary
// ones). First a DFT over the rows in every lane (8 points for N = 256; for
// N = 2048 64 points as 8 x 8 with a twist between), then every row r turns
// lane l by 2 pi l r / Q, and an 8-point DFT over the lanes (after an 8 x 8
// transpose) gives Z[r + (Q/8) l'] (Cooley-Tukey, Q = (Q/8) x 8).
//
// A file that includes this defines VEXA_LANES_TARGET as its functions'
// target attribute (or nothing); everything here has internal linkage, so
// that each path keeps its own copy.
#pragma once

#include <cstdint>

#include "tables/tables.h"

#ifndef VEXA_LANES_TARGET
#define VEXA_LANES_TARGET
#endif
// The steps are small and take arrays of vectors: inlined, they stay in
// registers.
#if defined(__GNUC__)
#define VEXA_LANES_INLINE inline __attribute__((always_inline))
#define VEXA_UNROLL8 _Pragma("GCC unroll 8")
#else
#define VEXA_LANES_INLINE inline
#define VEXA_UNROLL8
#endif

namespace vexa {
namespace {

template <class L>
struct Cplx {
  typename L::V re, im;
};

template <class L>
VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<L> cAdd(const Cplx<L>& a, const Cplx<L>& b) {
  return {L::add(a.re, b.re), L::add(a.im, b.im)};
}
template <class L>
VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<L> cSub(const Cplx<L>& a, const Cplx<L>& b) {
  return {L::sub(a.re, b.re), L::sub(a.im, b.im)};
}
// a e^(-i phi) with c = cos phi, s = sin phi: each product rounded, then
// each sum.
template <class L>
VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<L> cTurn(const Cplx<L>& a, typename L::V c, typename L::V s) {
  return {L::add(L::mul(a.re, c), L::mul(a.im, s)), L::sub(L::mul(a.im, c), L::mul(a.re, s))};
}

template <class L>
VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<L> loadRow(const float* row) {
  return {L::load(row), L::load(row + 8)};
}
template <class L>
VEXA_LANES_TARGET VEXA_LANES_INLINE void storeRow(float* row, const Cplx<L>& a) {
  L::store(row, a.re);
  L::store(row + 8, a.im);
}

// In-place 8-point DFT X[k] = sum x[n] e^(-2 pi i n k / 8), in every lane:
// radix 2, the odd half turned by e^(-i pi k / 4) before the last sums.
template <class L>
VEXA_LANES_TARGET VEXA_LANES_INLINE void dft8Lanes(Cplx<L>* x) {
  using V = typename L::V;
  const V h = L::set1(0x1.6a09e6p-1f);  // sqrt(1/2)
  const Cplx<L> a0 = cAdd<L>(x[0], x[4]), a1 = cSub<L>(x[0], x[4]);
  const Cplx<L> a2 = cAdd<L>(x[2], x[6]), a3 = cSub<L>(x[2], x[6]);
  const Cplx<L> a4 = cAdd<L>(x[1], x[5]), a5 = cSub<L>(x[1], x[5]);
  const Cplx<L> a6 = cAdd<L>(x[3], x[7]), a7 = cSub<L>(x[3], x[7]);
  // Even and odd 4-point DFTs (times -i is a swap and a sign).
  const Cplx<L> e0 = cAdd<L>(a0, a2), e2 = cSub<L>(a0, a2);
  const Cplx<L> e1 = {L::add(a1.re, a3.im), L::sub(a1.im, a3.re)};
  const Cplx<L> e3 = {L::sub(a1.re, a3.im), L::add(a1.im, a3.re)};
  const Cplx<L> o0 = cAdd<L>(a4, a6), o2 = cSub<L>(a4, a6);
  const Cplx<L> o1 = {L::add(a5.re, a7.im), L::sub(a5.im, a7.re)};
  const Cplx<L> o3 = {L::sub(a5.re, a7.im), L::add(a5.im, a7.re)};
  // o1 e^(-i pi/4) = h (o1.re + o1.im, o1.im - o1.re); o3 e^(-3 i pi/4) =
  // h (o3.im - o3.re, -(o3.re + o3.im)).
  const V w1r = L::mul(h, L::add(o1.re, o1.im)), w1i = L::mul(h, L::sub(o1.im, o1.re));
  const V w3r = L::mul(h, L::sub(o3.im, o3.re)), w3s = L::mul(h, L::add(o3.re, o3.im));
  x[0] = cAdd<L>(e0, o0);
  x[4] = cSub<L>(e0, o0);
  x[1] = {L::add(e1.re, w1r), L::add(e1.im, w1i)};
  x[5] = {L::sub(e1.re, w1r), L::sub(e1.im, w1i)};
  x[2] = {L::add(e2.re, o2.im), L::sub(e2.im, o2.re)};
  x[6] = {L::sub(e2.re, o2.im), L::add(e2.im, o2.re)};
  x[3] = {L::add(e3.re, w3r), L::sub(e3.im, w3s)};
  x[7] = {L::sub(e3.re, w3r), L::add(e3.im, w3s)};
}

// A lane type whose vectors are two halves (L::Half, four lanes each) runs
// the DFT half after half: the same operations, in fewer registers.
template <class L>
VEXA_LANES_TARGET VEXA_LANES_INLINE void dft8(Cplx<L>* x) {
  if constexpr (L::kHalves) {
    using H = typename L::Half;
    for (int32_t h = 0; h < 2; ++h) {
      Cplx<H> y[8];
      VEXA_UNROLL8
      for (int32_t i = 0; i < 8; ++i) y[i] = {L::half(x[i].re, h), L::half(x[i].im, h)};
      dft8Lanes<H>(y);
      VEXA_UNROLL8
      for (int32_t i = 0; i < 8; ++i) {
        L::setHalf(&x[i].re, h, y[i].re);
        L::setHalf(&x[i].im, h, y[i].im);
      }
    }
  } else {
    dft8Lanes<L>(x);
  }
}

// Row r of t: t[p] for p = 8r .. 8r + 7, from X (M = 16 R inputs, R rows).
template <class L>
VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<L> preRotatedRow(const float* x, const float* pre, int32_t rows,
                                               int32_t r) {
  typename L::V even, odd, unused;
  L::deinterleave(x + 16 * r, &even, &unused);                   // X[2p]
  L::deinterleave(x + 16 * (rows - 1 - r), &unused, &odd);       // X[M - 1 - 2p], reversed
  const Cplx<L> v = {even, L::reverse(odd)};
  return cTurn<L>(v, L::load(pre + 16 * r), L::load(pre + 16 * r + 8));
}

// Row r of the lanes' DFT input: turned by the twist of row r (none in row
// 0, whose angles are all 0).
template <class L>
VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<L> twisted(const Cplx<L>& v, const float* twist, int32_t r) {
  if (r == 0) return v;
  return cTurn<L>(v, L::load(twist + 16 * r), L::load(twist + 16 * r + 8));
}

// 8 x 8 transpose of the rows v[0..7] (real and imaginary parts), then the
// 8-point DFT over what were the lanes. A lane type of two halves makes
// each half of the result from four input rows (two 4 x 4 transposes).
template <class L>
VEXA_LANES_TARGET VEXA_LANES_INLINE void laneDft(Cplx<L>* v) {
  if constexpr (L::kHalves) {
    using H = typename L::Half;
    Cplx<L> out[8];
    for (int32_t h = 0; h < 2; ++h) {
      Cplx<H> y[8];
      for (int32_t s = 0; s < 2; ++s) {
        typename H::V re[4], im[4];
        VEXA_UNROLL8
        for (int32_t k = 0; k < 4; ++k) {
          re[k] = L::half(v[4 * h + k].re, s);
          im[k] = L::half(v[4 * h + k].im, s);
        }
        H::transpose4(re);
        H::transpose4(im);
        VEXA_UNROLL8
        for (int32_t k = 0; k < 4; ++k) y[4 * s + k] = {re[k], im[k]};
      }
      dft8Lanes<H>(y);
      VEXA_UNROLL8
      for (int32_t i = 0; i < 8; ++i) {
        L::setHalf(&out[i].re, h, y[i].re);
        L::setHalf(&out[i].im, h, y[i].im);
      }
    }
    VEXA_UNROLL8
    for (int32_t i = 0; i < 8; ++i) v[i] = out[i];
  } else {
    typename L::V re[8], im[8];
    VEXA_UNROLL8
    for (int32_t i = 0; i < 8; ++i) {
      re[i] = v[i].re;
      im[i] = v[i].im;
    }
    L::transpose(re);
    L::transpose(im);
    VEXA_UNROLL8
    for (int32_t i = 0; i < 8; ++i) v[i] = {re[i], im[i]};
    dft8<L>(v);
  }
}

// The post-rotation and unfolding of the DFT rows k and R - 1 - k (R = Q/8
// rows; k < R/2), which make u[16k .. 16k + 15] and u[M - 16 - 16k ..
// M - 1 - 16k], that is y at Q - 16 - 16k, Q + 16k and those places + 2Q.
// The sink takes (n, y[n .. n + 7], y[n + 2Q .. n + 2Q + 7]) for n < 2Q, a
// place of the first half with its partner of the second.
template <class L, class Sink>
VEXA_LANES_TARGET VEXA_LANES_INLINE void unfoldPair(const Cplx<L>& za, const Cplx<L>& zb, const float* post,
                                         int32_t q, int32_t k, Sink& sink) {
  using V = typename L::V;
  const int32_t rows = q / 8;
  const float* pa = post + 16 * k;
  const float* pb = post + 16 * (rows - 1 - k);
  const V ca = L::load(pa), sa = L::load(pa + 8), cb = L::load(pb), sb = L::load(pb + 8);
  // u[2q] = Re(Z e^(-i theta)) and u[M - 1 - 2q] = -Im(Z e^(-i theta)).
  const V ea = L::add(L::mul(za.re, ca), L::mul(za.im, sa));
  const V oa = L::sub(L::mul(za.re, sa), L::mul(za.im, ca));
  const V eb = L::add(L::mul(zb.re, cb), L::mul(zb.im, sb));
  const V ob = L::sub(L::mul(zb.re, sb), L::mul(zb.im, cb));
  // low = u[16k ..], high = u[M - 16 - 16k ..], each as two vectors; their
  // reversals interleave the other parts the other way round.
  V low0, low1, high0, high1, low_r0, low_r1, high_r0, high_r1;
  L::interleave(ea, L::reverse(ob), &low0, &low1);
  L::interleave(eb, L::reverse(oa), &high0, &high1);
  L::interleave(ob, L::reverse(ea), &low_r0, &low_r1);    // u[16k + 15 - j]
  L::interleave(oa, L::reverse(eb), &high_r0, &high_r1);  // u[M - 1 - 16k - j]
  // y[n] = u[Q + n] (n < Q), -u[3Q - 1 - n] (Q <= n < 3Q), -u[n - 3Q].
  sink(q - 16 - 16 * k, high0, L::neg(low_r0));
  sink(q - 8 - 16 * k, high1, L::neg(low_r1));
  sink(q + 16 * k, L::neg(high_r0), L::neg(low0));
  sink(q + 8 + 16 * k, L::neg(high_r1), L::neg(low1));
}

// ---- N = 256 (Q = 64): eight rows, all held at once ------------------------

template <class L, class Sink>
VEXA_LANES_TARGET inline void imdctShortLanes(const float* x, Sink& sink) {
  constexpr int32_t q = 64, rows = 8;
  Cplx<L> v[rows];
  VEXA_UNROLL8
  for (int32_t r = 0; r < rows; ++r) v[r] = preRotatedRow<L>(x, imdctPreRotationShort, rows, r);
  dft8<L>(v);  // over the rows, every lane: row r now holds frequency r
  VEXA_UNROLL8
  for (int32_t r = 1; r < rows; ++r) v[r] = twisted<L>(v[r], imdctLaneTwistShort, r);
  laneDft<L>(v);  // row l' lane r: Z[r + 8 l']
  for (int32_t k = 0; k < rows / 2; ++k)
    unfoldPair<L>(v[k], v[rows - 1 - k], imdctPostRotationShort, q, k, sink);
}

// ---- N = 2048 (Q = 512): 64 rows in memory ---------------------------------

// x: the 1024 inputs, overwritten with the DFT rows; work: 1024 floats.
template <class L, class Sink>
VEXA_LANES_TARGET inline void imdctLongLanes(float* x, float* work, Sink& sink) {
  constexpr int32_t q = 512, rows = 64;
  // The 64-point DFT over the rows, row index 8 a + b: 8-point DFTs over a
  // for each b (from the pre-rotated inputs, into work), the twist
  // 2 pi b g / 64 of output g, 8-point DFTs over b (back into x); row
  // 8 g + d then holds frequency g + 8 d.
  for (int32_t b = 0; b < 8; ++b) {
    Cplx<L> v[8];
    VEXA_UNROLL8
    for (int32_t a = 0; a < 8; ++a) v[a] = preRotatedRow<L>(x, imdctPreRotationLong, rows, 8 * a + b);
    dft8<L>(v);
    VEXA_UNROLL8
    for (int32_t g = 0; g < 8; ++g) {
      if (b != 0 && g != 0) {
        const float* w = imdctRowTwistLong + 2 * (8 * b + g);
        v[g] = cTurn<L>(v[g], L::set1(w[0]), L::set1(w[1]));
      }
      storeRow<L>(work + 16 * (8 * g + b), v[g]);
    }
  }
  for (int32_t g = 0; g < 8; ++g) {
    Cplx<L> v[8];
    VEXA_UNROLL8
    for (int32_t b = 0; b < 8; ++b) v[b] = loadRow<L>(work + 16 * (8 * g + b));
    dft8<L>(v);
    VEXA_UNROLL8
    for (int32_t d = 0; d < 8; ++d) storeRow<L>(x + 16 * (8 * g + d), v[d]);
  }
  // The twist and the DFT over the lanes, eight frequencies r = 8 j + i at
  // a time (held in row 8 i + j); Z[r + 64 l'] goes to row 8 l' + j, lane i,
  // so Z row s holds Z[8 s .. 8 s + 7].
  for (int32_t j = 0; j < 8; ++j) {
    Cplx<L> v[8];
    VEXA_UNROLL8
    for (int32_t i = 0; i < 8; ++i)
      v[i] = twisted<L>(loadRow<L>(x + 16 * (8 * i + j)), imdctLaneTwistLong, 8 * j + i);
    laneDft<L>(v);
    VEXA_UNROLL8
    for (int32_t l = 0; l < 8; ++l) storeRow<L>(x + 16 * (8 * l + j), v[l]);
  }
  for (int32_t k = 0; k < rows / 2; ++k)
    unfoldPair<L>(loadRow<L>(x + 16 * k), loadRow<L>(x + 16 * (rows - 1 - k)),
                  imdctPostRotationLong, q, k, sink);
}

// Sinks: plain outputs y[0 .. 4Q - 1]; and the windowing and overlap-add of
// ISO/IEC 14496-3, 4.6.11 for a long window (time buffer t, the overlap in
// its second half: t[n] = rise[n] y[n] + t[1024 + n], t[1024 + n] =
// fall[1024 + n] y[1024 + n]) or a short window at out (out[n] += rise[n]
// y[n], out[128 + n] = fall[128 + n] y[128 + n]). Each product is rounded
// before the sum; each place of the second half is read before it is
// written, in the same call.
template <class L, int32_t kHalf>
struct PlainSink {
  float* y;
  VEXA_LANES_TARGET VEXA_LANES_INLINE void operator()(int32_t n, typename L::V first, typename L::V second) {
    L::store(y + n, first);
    L::store(y + n + kHalf, second);
  }
};

template <class L>
struct LongWindowSink {
  float* t;
  const float* rise;
  const float* fall;
  VEXA_LANES_TARGET VEXA_LANES_INLINE void operator()(int32_t n, typename L::V first, typename L::V second) {
    const typename L::V saved = L::load(t + 1024 + n);
    L::store(t + n, L::add(L::mul(L::load(rise + n), first), saved));
    L::store(t + 1024 + n, L::mul(L::load(fall + 1024 + n), second));
  }
};

template <class L>
struct ShortWindowSink {
  float* out;
  const float* rise;
  const float* fall;
  VEXA_LANES_TARGET VEXA_LANES_INLINE void operator()(int32_t n, typename L::V first, typename L::V second) {
    L::store(out + n, L::add(L::load(out + n), L::mul(L::load(rise + n), first)));
    L::store(out + 128 + n, L::mul(L::load(fall + 128 + n), second));
  }
};

}  // namespace
}  // namespace vexa

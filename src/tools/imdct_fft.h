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
VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<L> cTurn(const Cplx<L>& a, typename L::V c,
                                                  typename L::V s) {
  return {L::add(L::mul(a.re, c), L::mul(a.im, s)), L::sub(L::mul(a.im, c), L::mul(a.re, s))};
}

// In-place 8-point DFT X[k] = sum x[n] e^(-2 pi i n k / 8), in every lane:
// radix 2, the odd half turned by e^(-i pi k / 4) before the last sums.
// Works on any lane type with add, sub, mul and set1: the steps that keep
// to their lanes run on L::Part, lanes off .. off + kWidth - 1 of a row at
// a time (all eight for the scalar and AVX types, four for SSE, whose
// eight-lane rows would not fit its registers).
// Input n comes from get(n), each read once and before any output is
// written, so x may be get's own array (in place); the inputs are made
// when the steps first need them.
template <class L, class Get>
VEXA_LANES_TARGET VEXA_LANES_INLINE void dft8From(const Get& get, Cplx<L>* x) {
  using V = typename L::V;
  // The even inputs' 4-point DFT first, then the odd inputs', then the
  // sums: in this order no more than half the values are live at once.
  const Cplx<L> x0 = get(0), x4 = get(4);
  const Cplx<L> a0 = cAdd<L>(x0, x4), a1 = cSub<L>(x0, x4);
  const Cplx<L> x2 = get(2), x6 = get(6);
  const Cplx<L> a2 = cAdd<L>(x2, x6), a3 = cSub<L>(x2, x6);
  // Times -i is a swap and a sign.
  const Cplx<L> e0 = cAdd<L>(a0, a2), e2 = cSub<L>(a0, a2);
  const Cplx<L> e1 = {L::add(a1.re, a3.im), L::sub(a1.im, a3.re)};
  const Cplx<L> e3 = {L::sub(a1.re, a3.im), L::add(a1.im, a3.re)};
  const Cplx<L> x1 = get(1), x5 = get(5);
  const Cplx<L> a4 = cAdd<L>(x1, x5), a5 = cSub<L>(x1, x5);
  const Cplx<L> x3 = get(3), x7 = get(7);
  const Cplx<L> a6 = cAdd<L>(x3, x7), a7 = cSub<L>(x3, x7);
  const Cplx<L> o0 = cAdd<L>(a4, a6), o2 = cSub<L>(a4, a6);
  const Cplx<L> o1 = {L::add(a5.re, a7.im), L::sub(a5.im, a7.re)};
  const Cplx<L> o3 = {L::sub(a5.re, a7.im), L::add(a5.im, a7.re)};
  x[0] = cAdd<L>(e0, o0);
  x[4] = cSub<L>(e0, o0);
  x[2] = {L::add(e2.re, o2.im), L::sub(e2.im, o2.re)};
  x[6] = {L::sub(e2.re, o2.im), L::add(e2.im, o2.re)};
  // o1 e^(-i pi/4) = h (o1.re + o1.im, o1.im - o1.re); o3 e^(-3 i pi/4) =
  // h (o3.im - o3.re, -(o3.re + o3.im)).
  const V h = L::set1(0x1.6a09e6p-1f);  // sqrt(1/2)
  const V w1r = L::mul(h, L::add(o1.re, o1.im)), w1i = L::mul(h, L::sub(o1.im, o1.re));
  x[1] = {L::add(e1.re, w1r), L::add(e1.im, w1i)};
  x[5] = {L::sub(e1.re, w1r), L::sub(e1.im, w1i)};
  const V w3r = L::mul(h, L::sub(o3.im, o3.re)), w3s = L::mul(h, L::add(o3.re, o3.im));
  x[3] = {L::add(e3.re, w3r), L::sub(e3.im, w3s)};
  x[7] = {L::sub(e3.re, w3r), L::add(e3.im, w3s)};
}

template <class L>
struct ArrayRows {
  const Cplx<L>* x;
  VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<L> operator()(int32_t n) const { return x[n]; }
};

template <class L>
VEXA_LANES_TARGET VEXA_LANES_INLINE void dft8(Cplx<L>* x) {
  dft8From<L>(ArrayRows<L>{x}, x);
}

// Lanes off .. off + kWidth - 1 of row r of t (t[p] for p = 8r + lane),
// from X (M = 16 R inputs, R rows).
template <class P>
VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<P> preRotatedPart(const float* x, const float* pre,
                                                           int32_t rows, int32_t r, int32_t off) {
  constexpr int32_t w = P::kWidth;
  typename P::V even, odd, unused;
  P::deinterleave(x + 16 * r + 2 * off, &even, &unused);                         // X[2p]
  P::deinterleave(x + 16 * (rows - 1 - r) + 16 - 2 * (off + w), &unused, &odd);  // X[M - 1 - 2p]
  const Cplx<P> v = {even, P::reverse(odd)};
  return cTurn<P>(v, P::table(pre + 16 * r + off), P::table(pre + 16 * r + 8 + off));
}

// A row of the transform's own buffers (between its steps) takes P::kRow
// floats: the real parts at 0, the imaginary ones at P::kImag; a lane type
// of two blocks keeps both blocks' parts side by side there.
template <class P>
VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<P> loadPart(const float* row, int32_t off) {
  return {P::loadRow(row + off), P::loadRow(row + P::kImag + off)};
}
template <class P>
VEXA_LANES_TARGET VEXA_LANES_INLINE void storePart(float* row, int32_t off, const Cplx<P>& a) {
  P::storeRow(row + off, a.re);
  P::storeRow(row + P::kImag + off, a.im);
}

// DFT inputs n = 0 .. 7: lanes off .. of row first + stride n, pre-rotated
// from X, or as they are in a buffer of rows.
template <class P>
struct PreRotatedRows {
  const float* x;
  const float* pre;
  int32_t rows, first, stride, off;
  VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<P> operator()(int32_t n) const {
    return preRotatedPart<P>(x, pre, rows, first + stride * n, off);
  }
};

template <class P>
struct StoredRows {
  const float* rows;
  int32_t first, stride, off;
  VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<P> operator()(int32_t n) const {
    return loadPart<P>(rows + P::kRow * (first + stride * n), off);
  }
};

// Lanes off .. of row r of the lanes' DFT input: turned by the twist of row
// r (none in row 0, whose angles are all 0).
template <class P>
VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<P> twistedPart(const Cplx<P>& v, const float* twist,
                                                        int32_t r, int32_t off) {
  if (r == 0) return v;
  return cTurn<P>(v, P::table(twist + 16 * r + off), P::table(twist + 16 * r + 8 + off));
}

// The 8-point DFT over the lanes of eight rows: row i from row(off, i)
// (lanes off .. of input row i), output row l, lanes off .. through
// put(l, off, value). With eight-lane parts: one 8 x 8 transpose of all
// rows. With four: lanes 4h .. 4h + 3 of the output come from input rows
// 4h .. 4h + 3 (two 4 x 4 transposes), half after half.
template <class L, class Row, class Put>
VEXA_LANES_TARGET VEXA_LANES_INLINE void laneDft(Row row, Put put) {
  using P = typename L::Part;
  if constexpr (P::kWidth == 8) {
    typename P::V re[8], im[8];
    VEXA_UNROLL8
    for (int32_t i = 0; i < 8; ++i) {
      const Cplx<P> v = row(0, i);
      re[i] = v.re;
      im[i] = v.im;
    }
    P::transpose(re);
    P::transpose(im);
    Cplx<P> y[8];
    VEXA_UNROLL8
    for (int32_t i = 0; i < 8; ++i) y[i] = {re[i], im[i]};
    dft8<P>(y);
    VEXA_UNROLL8
    for (int32_t l = 0; l < 8; ++l) put(l, 0, y[l]);
  } else {
    static_assert(P::kWidth == 4, "parts of four or eight lanes");
    for (int32_t h = 0; h < 2; ++h) {
      Cplx<P> y[8];
      for (int32_t s = 0; s < 2; ++s) {
        typename P::V re[4], im[4];
        VEXA_UNROLL8
        for (int32_t k = 0; k < 4; ++k) {
          const Cplx<P> v = row(4 * s, 4 * h + k);
          re[k] = v.re;
          im[k] = v.im;
        }
        P::transpose(re);
        P::transpose(im);
        VEXA_UNROLL8
        for (int32_t k = 0; k < 4; ++k) y[4 * s + k] = {re[k], im[k]};
      }
      dft8<P>(y);
      VEXA_UNROLL8
      for (int32_t l = 0; l < 8; ++l) put(l, 4 * h, y[l]);
    }
  }
}

// The post-rotation and unfolding of the DFT rows k and R - 1 - k (R = Q/8
// rows; k < R/2), which make u[16k .. 16k + 15] and u[M - 16 - 16k ..
// M - 1 - 16k], that is y at Q - 16 - 16k, Q + 16k and those places + 2Q.
// The sink takes (n, y[n .. n + 7], y[n + 2Q .. n + 2Q + 7]) for n < 2Q, a
// place of the first half with its partner of the second.
template <class L, class Sink>
VEXA_LANES_TARGET VEXA_LANES_INLINE void unfoldPair(const Cplx<L>& za, const Cplx<L>& zb,
                                                    const float* post, int32_t q, int32_t k,
                                                    Sink& sink) {
  using V = typename L::V;
  const int32_t rows = q / 8;
  const float* pa = post + 16 * k;
  const float* pb = post + 16 * (rows - 1 - k);
  const V ca = L::table(pa), sa = L::table(pa + 8), cb = L::table(pb), sb = L::table(pb + 8);
  // u[2q] = Re(Z e^(-i theta)) and u[M - 1 - 2q] = -Im(Z e^(-i theta)).
  const V ea = L::add(L::mul(za.re, ca), L::mul(za.im, sa));
  const V oa = L::sub(L::mul(za.re, sa), L::mul(za.im, ca));
  const V eb = L::add(L::mul(zb.re, cb), L::mul(zb.im, sb));
  const V ob = L::sub(L::mul(zb.re, sb), L::mul(zb.im, cb));
  // low = u[16k ..], high = u[M - 16 - 16k ..], each as two vectors, and
  // their reversals.
  V low0, low1, high0, high1;
  L::interleave(ea, L::reverse(ob), &low0, &low1);
  L::interleave(eb, L::reverse(oa), &high0, &high1);
  const V low_r0 = L::reverse(low1), low_r1 = L::reverse(low0);      // u[16k + 15 - j]
  const V high_r0 = L::reverse(high1), high_r1 = L::reverse(high0);  // u[M - 1 - 16k - j]
  // y[n] = u[Q + n] (n < Q), -u[3Q - 1 - n] (Q <= n < 3Q), -u[n - 3Q].
  sink(q - 16 - 16 * k, high0, L::neg(low_r0));
  sink(q - 8 - 16 * k, high1, L::neg(low_r1));
  sink(q + 16 * k, L::neg(high_r0), L::neg(low0));
  sink(q + 8 + 16 * k, L::neg(high_r1), L::neg(low1));
}

// Rows for laneDft: lanes off .. of row `first + stride i` of a buffer,
// turned by the twist of row `twist_first + i` when a twist table is given;
// and the rows it puts out, row `first + stride l`.
template <class P>
struct RowsIn {
  const float* rows;
  int32_t first, stride;
  const float* twist;  // or null
  int32_t twist_first;
  VEXA_LANES_TARGET VEXA_LANES_INLINE Cplx<P> operator()(int32_t off, int32_t i) const {
    const Cplx<P> v = loadPart<P>(rows + P::kRow * (first + stride * i), off);
    return twist ? twistedPart<P>(v, twist, twist_first + i, off) : v;
  }
};

template <class P>
struct RowsOut {
  float* rows;
  int32_t first, stride;
  VEXA_LANES_TARGET VEXA_LANES_INLINE void operator()(int32_t l, int32_t off,
                                                      const Cplx<P>& v) const {
    storePart<P>(rows + P::kRow * (first + stride * l), off, v);
  }
};

// ---- N = 256 (Q = 64): eight rows -------------------------------------------

template <class L, class Sink>
VEXA_LANES_TARGET inline void imdctShortLanes(const float* x, Sink& sink) {
  using P = typename L::Part;
  constexpr int32_t q = 64, rows = 8;
  // The rows between the two DFTs.
  alignas(64) float t[L::kRow * rows];
  for (int32_t off = 0; off < 8; off += P::kWidth) {
    Cplx<P> v[rows];  // the DFT over the rows, every lane: row r holds frequency r
    dft8From<P>(PreRotatedRows<P>{x, imdctPreRotationShort, rows, 0, 1, off}, v);
    VEXA_UNROLL8
    for (int32_t r = 0; r < rows; ++r)
      storePart<P>(t + P::kRow * r, off, twistedPart<P>(v[r], imdctLaneTwistShort, r, off));
  }
  // Row l' lane r: Z[r + 8 l'].
  alignas(64) float z[L::kRow * rows];
  laneDft<L>(RowsIn<P>{t, 0, 1, nullptr, 0}, RowsOut<P>{z, 0, 1});
  Sink out = sink;  // a copy the vector stores cannot touch (see imdctLongLanes)
  for (int32_t k = 0; k < rows / 2; ++k)
    unfoldPair<L>(loadPart<L>(z + L::kRow * k, 0), loadPart<L>(z + L::kRow * (rows - 1 - k), 0),
                  imdctPostRotationShort, q, k, out);
}

// ---- N = 2048 (Q = 512): 64 rows -----------------------------------------

// x: the 1024 inputs (per block), overwritten with the DFT rows; work:
// 64 rows of L::kRow floats.
template <class L, class Sink>
VEXA_LANES_TARGET inline void imdctLongLanes(float* x, float* work, Sink& sink) {
  using P = typename L::Part;
  constexpr int32_t q = 512, rows = 64;
  // The 64-point DFT over the rows, row index 8 a + b: 8-point DFTs over a
  // for each b (from the pre-rotated inputs, into work), the twist
  // 2 pi b g / 64 of output g, 8-point DFTs over b (in place); row 8 g + d
  // then holds frequency g + 8 d.
  for (int32_t off = 0; off < 8; off += P::kWidth) {
    for (int32_t b = 0; b < 8; ++b) {
      Cplx<P> v[8];
      dft8From<P>(PreRotatedRows<P>{x, imdctPreRotationLong, rows, b, 8, off}, v);
      VEXA_UNROLL8
      for (int32_t g = 0; g < 8; ++g) {
        if (b != 0 && g != 0) {
          const float* w = imdctRowTwistLong + 2 * (8 * b + g);
          v[g] = cTurn<P>(v[g], P::set1(w[0]), P::set1(w[1]));
        }
        storePart<P>(work + P::kRow * (8 * g + b), off, v[g]);
      }
    }
  }
  for (int32_t off = 0; off < 8; off += P::kWidth) {
    for (int32_t g = 0; g < 8; ++g) {
      Cplx<P> v[8];
      dft8From<P>(StoredRows<P>{work, 8 * g, 1, off}, v);
      VEXA_UNROLL8
      for (int32_t d = 0; d < 8; ++d) storePart<P>(work + P::kRow * (8 * g + d), off, v[d]);
    }
  }
  // The twist and the DFT over the lanes, eight frequencies r = 8 j + i at
  // a time (held in row 8 i + j); Z[r + 64 l'] goes to row 8 l' + j, lane i,
  // so Z row s holds Z[8 s .. 8 s + 7] (back in x, whose inputs are all
  // read; the unfolding reads only x, so work may be the outputs).
  for (int32_t j = 0; j < 8; ++j)
    laneDft<L>(RowsIn<P>{work, j, 8, imdctLaneTwistLong, 8 * j}, RowsOut<P>{x, j, 8});
  // The sink's pointers from a local copy: the vector store intrinsics may
  // alias any object, so through the caller's sink they would be loaded
  // again after every store.
  Sink out = sink;
  for (int32_t k = 0; k < rows / 2; ++k)
    unfoldPair<L>(loadPart<L>(x + L::kRow * k, 0), loadPart<L>(x + L::kRow * (rows - 1 - k), 0),
                  imdctPostRotationLong, q, k, out);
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
  VEXA_LANES_TARGET VEXA_LANES_INLINE void operator()(int32_t n, typename L::V first,
                                                      typename L::V second) {
    L::store(y + n, first);
    L::store(y + n + kHalf, second);
  }
};

template <class L>
struct LongWindowSink {
  float* t;
  const float* rise;
  const float* fall;
  VEXA_LANES_TARGET VEXA_LANES_INLINE void operator()(int32_t n, typename L::V first,
                                                      typename L::V second) {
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
  VEXA_LANES_TARGET VEXA_LANES_INLINE void operator()(int32_t n, typename L::V first,
                                                      typename L::V second) {
    L::store(out + n, L::add(L::load(out + n), L::mul(L::load(rise + n), first)));
    L::store(out + 128 + n, L::mul(L::load(fall + 128 + n), second));
  }
};

}  // namespace
}  // namespace vexa

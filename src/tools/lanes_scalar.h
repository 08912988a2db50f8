// Eight single-precision lanes as plain floats: the lane type of the scalar
// path for tools/imdct_fft.h. Every operation is one IEEE single-precision
// operation per lane (the build keeps float arithmetic in single precision
// and never contracts it), so the vector lane types give the same bits.
#pragma once

#include <cstdint>

namespace vexa {
namespace {

struct ScalarLanes {
  static constexpr int32_t kWidth = 8;
  using Part = ScalarLanes;  // every step on whole rows
  // A row of the transform's buffers: sixteen floats, the imaginary parts
  // from 8 (imdct_fft.h), read and written as any data.
  static constexpr int32_t kRow = 16, kImag = 8;
  struct V {
    float v[8];
  };
  static V load(const float* p) {
    V r;
    for (int32_t i = 0; i < 8; ++i) r.v[i] = p[i];
    return r;
  }
  static V table(const float* p) { return load(p); }  // a row of a table
  static V loadRow(const float* p) { return load(p); }
  static void storeRow(float* p, const V& a) { store(p, a); }
  static void store(float* p, const V& a) {
    for (int32_t i = 0; i < 8; ++i) p[i] = a.v[i];
  }
  static V set1(float x) {
    V r;
    for (int32_t i = 0; i < 8; ++i) r.v[i] = x;
    return r;
  }
  static V add(const V& a, const V& b) {
    V r;
    for (int32_t i = 0; i < 8; ++i) r.v[i] = a.v[i] + b.v[i];
    return r;
  }
  static V sub(const V& a, const V& b) {
    V r;
    for (int32_t i = 0; i < 8; ++i) r.v[i] = a.v[i] - b.v[i];
    return r;
  }
  static V mul(const V& a, const V& b) {
    V r;
    for (int32_t i = 0; i < 8; ++i) r.v[i] = a.v[i] * b.v[i];
    return r;
  }
  static V neg(const V& a) {
    V r;
    for (int32_t i = 0; i < 8; ++i) r.v[i] = -a.v[i];
    return r;
  }
  static V reverse(const V& a) {
    V r;
    for (int32_t i = 0; i < 8; ++i) r.v[i] = a.v[7 - i];
    return r;
  }
  // p[0 .. 15] -> the even-indexed and the odd-indexed values.
  static void deinterleave(const float* p, V* even, V* odd) {
    for (int32_t i = 0; i < 8; ++i) {
      even->v[i] = p[2 * i];
      odd->v[i] = p[2 * i + 1];
    }
  }
  // a0 b0 a1 b1 ... a7 b7 as two vectors.
  static void interleave(const V& a, const V& b, V* lo, V* hi) {
    for (int32_t i = 0; i < 4; ++i) {
      lo->v[2 * i] = a.v[i];
      lo->v[2 * i + 1] = b.v[i];
      hi->v[2 * i] = a.v[4 + i];
      hi->v[2 * i + 1] = b.v[4 + i];
    }
  }
  static void transpose(V* rows) {
    for (int32_t i = 0; i < 8; ++i)
      for (int32_t j = i + 1; j < 8; ++j) {
        const float t = rows[i].v[j];
        rows[i].v[j] = rows[j].v[i];
        rows[j].v[i] = t;
      }
  }
};

}  // namespace
}  // namespace vexa

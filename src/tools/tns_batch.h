// The batches of TNS filter runs: up to four pairs of runs of one order
// stepping line by line together in two-lane double steps (see tns.cpp).
// Included by tns.cpp (SSE2) and tns_fma.cpp (FMA), each with a copy of its
// own: the includer defines VEXA_TNS_TARGET, the target attribute of these
// functions, and subtractProduct(acc, a, b), acc - a * b in each lane for
// products that are exact in double precision (two single-precision
// factors), so that a fused multiply-add gives the bits of a product and a
// subtraction.
#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

#include "tools/tns_jobs.h"

namespace vexa {
namespace {

constexpr int32_t kPairsAtOnce = 4;

// Up to kPairsAtOnce pairs of runs of one order, two runs to a pair (lane 0
// and lane 1 of the double steps), stepping line by line together. Each
// lane does the operations of TnsRun::step (same products, same order of
// subtractions, one rounding to single precision); all rings move alike
// (every run starts at p = 0).
struct TnsBatch {
  int32_t pairs;
  int32_t order;
  int32_t p;
  float* line[kPairsAtOnce][2];
  int32_t inc[kPairsAtOnce][2];
  int32_t left[kPairsAtOnce][2];
  __m128d last[kPairsAtOnce];
  __m128d coef[kMaxTnsOrder][kPairsAtOnce];
  __m128d history[2 * kMaxTnsOrder][kPairsAtOnce];
};

// n lines of the first kPairs pairs of b. The line pointers and the last
// outputs live in locals for the loop (the ring and the coefficients stay
// in b).
template <int32_t kPairs>
VEXA_TNS_TARGET void stepBatch(TnsBatch& b, int32_t n) {
  float* line_a[kPairs];
  float* line_b[kPairs];
  ptrdiff_t inc_a[kPairs], inc_b[kPairs];
  __m128d last[kPairs];
#pragma GCC unroll 4
  for (int32_t k = 0; k < kPairs; ++k) {
    line_a[k] = b.line[k][0];
    line_b[k] = b.line[k][1];
    inc_a[k] = b.inc[k][0];
    inc_b[k] = b.inc[k][1];
    last[k] = b.last[k];
  }
  const int32_t order = b.order;
  int32_t p = b.p;
  for (int32_t i = 0; i < n; ++i) {
    __m128d acc[kPairs];
#pragma GCC unroll 4
    for (int32_t k = 0; k < kPairs; ++k) {
      const __m128 x = _mm_unpacklo_ps(_mm_load_ss(line_a[k]), _mm_load_ss(line_b[k]));
      acc[k] = _mm_cvtps_pd(x);
    }
    for (int32_t j = order - 1; j >= 1; --j) {
#pragma GCC unroll 4
      for (int32_t k = 0; k < kPairs; ++k)
        acc[k] = subtractProduct(acc[k], b.history[p + j][k], b.coef[j][k]);
    }
#pragma GCC unroll 4
    for (int32_t k = 0; k < kPairs; ++k) acc[k] = subtractProduct(acc[k], last[k], b.coef[0][k]);
    p = p == 0 ? order - 1 : p - 1;
#pragma GCC unroll 4
    for (int32_t k = 0; k < kPairs; ++k) {
      const __m128 y = _mm_cvtpd_ps(acc[k]);
      _mm_store_ss(line_a[k], y);
      _mm_store_ss(line_b[k], _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
      line_a[k] += inc_a[k];
      line_b[k] += inc_b[k];
      last[k] = _mm_cvtps_pd(y);
      b.history[p][k] = b.history[p + order][k] = last[k];
    }
  }
#pragma GCC unroll 4
  for (int32_t k = 0; k < kPairs; ++k) {
    b.line[k][0] = line_a[k];
    b.line[k][1] = line_b[k];
    b.last[k] = last[k];
  }
  b.p = p;
}

// stepBatch for a filter order known when compiled: the past outputs in
// locals (registers, as far as they go) instead of the ring, the
// subtractions unrolled, the same operations in the same order. On return
// the ring holds them again, from p = 0.
template <int32_t kPairs, int32_t kOrder>
VEXA_TNS_TARGET void stepBatchFixed(TnsBatch& b, int32_t n) {
  float* line_a[kPairs];
  float* line_b[kPairs];
  ptrdiff_t inc_a[kPairs], inc_b[kPairs];
  __m128d past[kPairs][kOrder];  // past[k][j]: the output j + 1 lines back
#pragma GCC unroll 4
  for (int32_t k = 0; k < kPairs; ++k) {
    line_a[k] = b.line[k][0];
    line_b[k] = b.line[k][1];
    inc_a[k] = b.inc[k][0];
    inc_b[k] = b.inc[k][1];
#pragma GCC unroll 8
    for (int32_t j = 0; j < kOrder; ++j) past[k][j] = b.history[b.p + j][k];
  }
  for (int32_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
    for (int32_t k = 0; k < kPairs; ++k) {
      const __m128 x = _mm_unpacklo_ps(_mm_load_ss(line_a[k]), _mm_load_ss(line_b[k]));
      __m128d acc = _mm_cvtps_pd(x);
#pragma GCC unroll 8
      for (int32_t j = kOrder - 1; j >= 0; --j)
        acc = subtractProduct(acc, past[k][j], b.coef[j][k]);
      const __m128 y = _mm_cvtpd_ps(acc);
      _mm_store_ss(line_a[k], y);
      _mm_store_ss(line_b[k], _mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
      line_a[k] += inc_a[k];
      line_b[k] += inc_b[k];
#pragma GCC unroll 8
      for (int32_t j = kOrder - 1; j > 0; --j) past[k][j] = past[k][j - 1];
      past[k][0] = _mm_cvtps_pd(y);
    }
  }
#pragma GCC unroll 4
  for (int32_t k = 0; k < kPairs; ++k) {
    b.line[k][0] = line_a[k];
    b.line[k][1] = line_b[k];
    b.last[k] = past[k][0];
#pragma GCC unroll 8
    for (int32_t j = 0; j < kOrder; ++j) b.history[j][k] = b.history[j + kOrder][k] = past[k][j];
  }
  b.p = 0;
}

// stepBatch<kPairs>, or stepBatchFixed for the orders up to 8.
template <int32_t kPairs>
VEXA_TNS_TARGET void stepPairs(TnsBatch& b, int32_t n) {
  withOrderUpTo8(
      b.order, [&](auto fixed) { stepBatchFixed<kPairs, decltype(fixed)::value>(b, n); },
      [&] { stepBatch<kPairs>(b, n); });
}

// Lane l of pair k takes over the run of the other lane: its line, its
// state and its coefficients, so that it computes the same values and
// stores them at the same places (a lane with a line of its own would make
// each load wait for the store before it).
VEXA_TNS_TARGET void mirrorLane(TnsBatch& b, int32_t k, int32_t l) {
  const int32_t other = 1 - l;
  b.line[k][l] = b.line[k][other];
  b.inc[k][l] = b.inc[k][other];
  b.left[k][l] = b.left[k][other];
  const auto both = [other](__m128d v) {
    return other == 0 ? _mm_unpacklo_pd(v, v) : _mm_unpackhi_pd(v, v);
  };
  b.last[k] = both(b.last[k]);
  for (int32_t j = 0; j < b.order; ++j) b.coef[j][k] = both(b.coef[j][k]);
  for (int32_t j = 0; j < 2 * b.order; ++j) b.history[j][k] = both(b.history[j][k]);
}

// Pair `from` into slot k.
VEXA_TNS_TARGET void movePair(TnsBatch& b, int32_t from, int32_t k) {
  for (int32_t l = 0; l < 2; ++l) {
    b.line[k][l] = b.line[from][l];
    b.inc[k][l] = b.inc[from][l];
    b.left[k][l] = b.left[from][l];
  }
  b.last[k] = b.last[from];
  for (int32_t j = 0; j < b.order; ++j) b.coef[j][k] = b.coef[j][from];
  for (int32_t j = 0; j < 2 * b.order; ++j) b.history[j][k] = b.history[j][from];
}

// Runs the batch to the end: steps until the next run is done; its lane
// then follows the other run of its pair, and a pair with both runs done
// leaves the batch.
VEXA_TNS_TARGET void runBatch(TnsBatch& b) {
  while (b.pairs > 0) {
    int32_t n = b.left[0][0];
    for (int32_t k = 0; k < b.pairs; ++k)
      for (int32_t l = 0; l < 2; ++l) n = b.left[k][l] < n ? b.left[k][l] : n;
    switch (b.pairs) {
      case 1:
        stepPairs<1>(b, n);
        break;
      case 2:
        stepPairs<2>(b, n);
        break;
      case 3:
        stepPairs<3>(b, n);
        break;
      default:
        stepPairs<4>(b, n);
        break;
    }
    for (int32_t k = 0; k < b.pairs;) {
      b.left[k][0] -= n;
      b.left[k][1] -= n;
      if (b.left[k][0] == 0 && b.left[k][1] == 0) {
        if (k != b.pairs - 1) movePair(b, b.pairs - 1, k);
        --b.pairs;
        continue;
      }
      if (b.left[k][0] == 0) mirrorLane(b, k, 0);
      if (b.left[k][1] == 0) mirrorLane(b, k, 1);
      ++k;
    }
  }
}

// Runs jobs[0 .. count - 1] (count <= kMaxPairJobs) in batches.
VEXA_TNS_TARGET void runJobsInBatches(const TnsJob* jobs, int32_t count) {
  // Batches of equal orders, in job order.
  bool taken[kMaxPairJobs] = {};
  TnsBatch batch;
  for (int32_t first = 0; first < count; ++first) {
    if (taken[first]) continue;
    const TnsJob* lane_jobs[2 * kPairsAtOnce];
    int32_t lanes = 0;
    for (int32_t k = first; k < count && lanes < 2 * kPairsAtOnce; ++k) {
      if (taken[k] || jobs[k].order != jobs[first].order) continue;
      taken[k] = true;
      lane_jobs[lanes++] = &jobs[k];
    }
    // A lone run in both lanes of its pair.
    if (lanes % 2 != 0) lane_jobs[lanes] = lane_jobs[lanes - 1];
    batch.pairs = (lanes + 1) / 2;
    batch.order = jobs[first].order;
    batch.p = 0;
    for (int32_t k = 0; k < batch.pairs; ++k) {
      const TnsJob& a = *lane_jobs[2 * k];
      const TnsJob& b = *lane_jobs[2 * k + 1];
      batch.line[k][0] = a.start;
      batch.line[k][1] = b.start;
      batch.inc[k][0] = a.inc;
      batch.inc[k][1] = b.inc;
      batch.left[k][0] = a.size;
      batch.left[k][1] = b.size;
      for (int32_t j = 0; j < batch.order; ++j)
        batch.coef[j][k] = _mm_set_pd(double(b.lpc[j + 1]), double(a.lpc[j + 1]));
      for (int32_t j = 0; j < 2 * batch.order; ++j) batch.history[j][k] = _mm_setzero_pd();
      batch.last[k] = _mm_setzero_pd();
    }
    runBatch(batch);
  }
}

}  // namespace
}  // namespace vexa

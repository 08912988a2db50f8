// Temporal noise shaping (ISO/IEC 14496-3, 4.6.9): an all-pole filter run
// across the spectral lines of each signalled range, window by window.
//
// SSE2 is the x86 baseline, so this code, which both computation paths
// run, uses two-lane double steps there (tns_batch.h); they are the same
// IEEE operations on the same values as the plain branch, which the
// aarch64 build compiles and tests (the scalar digests are the same bits
// on both). On processors with FMA3 the vector path takes the same batches
// with fused multiply-adds (tns_fma.cpp), the same bits again.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <type_traits>

#include "core/invariant.h"
#include "core/limits.h"
#include "tables/tables.h"
#include "tools/float_round.h"
#include "tools/tns_jobs.h"
#include "tools/tools.h"

#if defined(__SSE2__)
namespace vexa {
namespace {
// The batches with a product and a subtraction (SSE2, the x86 baseline).
#define VEXA_TNS_TARGET
inline __m128d subtractProduct(__m128d acc, __m128d a, __m128d b) {
  return _mm_sub_pd(acc, _mm_mul_pd(a, b));
}
}  // namespace
}  // namespace vexa
#include "tools/tns_batch.h"
#endif

namespace vexa {

namespace {

int32_t min3(int32_t a, int32_t b, int32_t c) {
  const int32_t ab = a < b ? a : b;
  return ab < c ? ab : c;
}

int32_t clampBand(int32_t band, int32_t num_swb) {
  if (band < 0) return 0;
  return band < num_swb ? band : num_swb;
}

// Step-up recursion from reflection to direct-form coefficients a[1..order],
// in place: the new a[i] and a[m - i] both come from the old pair. The
// values stay in double precision, where they are exact (each one is
// rounded to single precision as it is formed).
inline void stepUpOrder(const float* k, double* a, int32_t m) {
  const double km = double(k[m - 1]);
  int32_t i = 1, j = m - 1;
#if defined(__SSE2__)
  // Both members of a pair in one double step. As |k| < 1, |a[i]| stays
  // below the binomial coefficient C(m, i) <= C(20, 10) < 2^18: the
  // conversions never leave the float range. (Spelled out with intrinsics:
  // GCC 12 has been seen to drop the rounding when it vectorizes
  // double(float(x)) itself.)
  const __m128d kv = _mm_set1_pd(km);
  for (; i < j; ++i, --j) {
    const __m128d v = _mm_set_pd(a[j], a[i]);
    const __m128d swapped = _mm_shuffle_pd(v, v, 1);
    const __m128d r = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(v, _mm_mul_pd(kv, swapped))));
    a[i] = _mm_cvtsd_f64(r);
    a[j] = _mm_cvtsd_f64(_mm_unpackhi_pd(r, r));
  }
#else
  for (; i < j; ++i, --j) {
    const double ai = a[i], aj = a[j];
    a[i] = double(roundToFloat(ai + km * aj));
    a[j] = double(roundToFloat(aj + km * ai));
  }
#endif
  if (i == j) a[i] = double(roundToFloat(a[i] + km * a[i]));
  a[m] = km;
}

void stepUp(const float* k, double* a, int32_t order) {
  for (int32_t m = 1; m <= order; ++m) stepUpOrder(k, a, m);
}

// The same for a fixed order, unrolled, so that a[] stays in registers.
template <int32_t kOrder>
void stepUp(const float* k, double* a) {
#pragma GCC unroll 8
  for (int32_t m = 1; m <= kOrder; ++m) stepUpOrder(k, a, m);
}

}  // namespace

void decodeTnsCoefficients(int32_t order, int32_t coef_res_bits, int32_t coef_compress,
                           const int32_t* coef, float* lpc) {
  if (order > kMaxTnsOrder) order = kMaxTnsOrder;
  // Only 3 and 4 bits of resolution exist; the code width is 2, 3 or 4.
  coef_res_bits = coef_res_bits == 3 ? 3 : 4;
  const int32_t width = coef_res_bits - (coef_compress & 1);
  const int32_t sign_bit = 1 << (width - 1);
  const int32_t low_bits = (1 << width) - 1;

  // Reflection coefficients from the sign-extended codes: the table holds
  // sin(q / iqfac) for q >= 0 and sin(q / iqfac_m) below, iqfac = (2^(r-1)
  // - 0.5) * 2 / pi and iqfac_m = (2^(r-1) + 0.5) * 2 / pi rounded to single
  // precision, the sine in double precision rounded to single, for the
  // codes -2^(r-1) .. 2^(r-1) - 1 of resolution r = 3 and r = 4.
  static constexpr float kReflection3[8] = {-0x1.f838b8p-1f, -0x1.bb67aep-1f, -0x1.491b74p-1f,
                                            -0x1.5e3a88p-2f, 0x0p+0f,         0x1.bc4c04p-2f,
                                            0x1.904c38p-1f,  0x1.f329cp-1f};
  static constexpr float kReflection4[16] = {
      -0x1.fdd0dep-1f, -0x1.ec7468p-1f, -0x1.ca52d8p-1f, -0x1.9895b6p-1f,
      -0x1.58eea2p-1f, -0x1.0d8884p-1f, -0x1.71e956p-2f, -0x1.7851aap-3f,
      0x0p+0f,         0x1.a9cd9cp-3f,  0x1.a07f92p-2f,  0x1.2cf23p-1f,
      0x1.7c7d7ap-1f,  0x1.bb67aep-1f,  0x1.e6f0e2p-1f,  0x1.fd31fap-1f};
  const float* reflection = coef_res_bits == 3 ? kReflection3 + 4 : kReflection4 + 8;
  float k[kMaxTnsOrder];
  for (int32_t i = 0; i < order; ++i) {
    int32_t q = coef[i] & low_bits;
    if (q & sign_bit) q -= 1 << width;
    k[i] = reflection[q];
  }

  double a[kMaxTnsOrder + 1];
  withOrderUpTo8(
      order, [&](auto fixed) { stepUp<decltype(fixed)::value>(k, a); },
      [&] { stepUp(k, a, order); });
  lpc[0] = 1.0f;
  for (int32_t i = 1; i <= order; ++i) lpc[i] = float(a[i]);
}

namespace {

// One all-pole filter run: y[n] = x[n] - sum lpc[j] y[n-j], j = 1 .. order.
// The coefficients and the past outputs are kept in double precision, where
// the products are formed (exactly: two single-precision factors); the past
// outputs sit in a ring written twice, at p and p + order, so that
// history[p + j] is always the output j + 1 lines back with no shifting.
// Zero history at the first line.
struct TnsRun {
  float* line;
  int32_t inc;
  int32_t order;
  int32_t p = 0;
  double coef[kMaxTnsOrder];
  double history[2 * kMaxTnsOrder] = {};

  TnsRun() : line(nullptr), inc(0), order(0) {}
  TnsRun(float* start, int32_t step, const float* lpc, int32_t filter_order)
      : line(start), inc(step), order(filter_order) {
    for (int32_t j = 0; j < order; ++j) coef[j] = double(lpc[j + 1]);
  }

  // The last output, history[p], which the caller keeps in a register
  // from step to step (it is the first term of the next line).
  double last() const { return history[p]; }

  // Filters the next line: the subtractions from the oldest output to the
  // newest (j = order - 1 down to 0), rounded to single precision once at
  // the end, so that only the last product and subtraction wait for the
  // line before. last is last(); returns the new one.
  double step(double last_output) {
    double acc = *line;
    for (int32_t j = order - 1; j >= 1; --j) acc -= history[p + j] * coef[j];
    if (order > 0) acc -= last_output * coef[0];
    // An unstable filter grows past the float range: rounded to an
    // infinity of its sign, never converted out of range.
    const float y = roundToFloat(acc);
    *line = y;
    line += inc;
    if (order == 0) return last_output;
    p = p == 0 ? order - 1 : p - 1;
    history[p] = history[p + order] = double(y);
    return history[p];
  }

  void steps(int32_t n) {
    double last_output = last();
    for (int32_t i = 0; i < n; ++i) last_output = step(last_output);
  }
};

int32_t clampOrder(int32_t order) {
  return order < 0 ? 0 : (order > kMaxTnsOrder ? kMaxTnsOrder : order);
}

}  // namespace

void tnsFilter(float* lines, int32_t size, int32_t inc, const float* lpc, int32_t order) {
  TnsRun run(lines, inc, lpc, clampOrder(order));
  run.steps(size);
}

void runTnsJobs(const TnsJob* jobs, int32_t count) {
#if defined(__SSE2__)
  runJobsInBatches(jobs, count);
#else
  for (int32_t k = 0; k < count; ++k)
    tnsFilter(jobs[k].start, jobs[k].size, jobs[k].inc, jobs[k].lpc, jobs[k].order);
#endif
}

namespace {

// The filters of slot ch as jobs, appended at jobs[count] (room for
// kMaxJobs more).
int32_t collectTnsJobs(DecoderCore* core, int32_t ch, TnsJob* jobs, int32_t count) {
  const ChannelStream& cs = core->channel_streams[ch];
  if (cs.tns_data_present == 0) return count;
  VEXA_INVARIANT(cs.num_windows >= 1 && cs.num_windows <= kMaxGroups);
  VEXA_INVARIANT(cs.num_swb >= 0 && cs.num_swb <= kMaxSwb);

  // The parser refuses indices 12 to 15, but a PCE record the host set
  // with vexaSetPCE may carry one into an empty-input call.
  const int32_t sfi = core->pce->sampling_frequency_index;
  if (sfi < 0 || sfi >= 12) return count;
  const bool is_short = cs.window_sequence == EIGHT_SHORT_SEQUENCE;
  const int32_t max_bands = tnsMaxBands[sfi][is_short ? 1 : 0];
  const int32_t num_swb = cs.num_swb;
  const int32_t windows = cs.num_windows;

  float* lines = core->spectrum[ch];
  for (int32_t w = 0; w < windows; ++w) {
    int32_t top = num_swb;
    // At most 3 (1 in a short window) from the parser; the record and the
    // job list have room for 4.
    const int32_t filters = cs.n_filt[w];
    VEXA_INVARIANT(filters >= 0 && filters <= 4);
    for (int32_t f = 0; f < filters; ++f) {
      int32_t bottom = top - cs.length[w][f];
      if (bottom < 0) bottom = 0;
      const int32_t order = cs.order[w][f] < kMaxTnsOrder ? cs.order[w][f] : kMaxTnsOrder;
      if (order > 0) {
        // Band indices clamped before swb_offset is read.
        const int32_t lo = clampBand(min3(bottom, max_bands, cs.max_sfb), num_swb);
        const int32_t hi = clampBand(min3(top, max_bands, cs.max_sfb), num_swb);
        const int32_t start = cs.swb_offset[lo];
        const int32_t end = cs.swb_offset[hi];
        const int32_t size = end - start;
        if (size > 0) {
          TnsJob& job = jobs[count++];
          decodeTnsCoefficients(order, cs.coef_res[w] + 3, cs.coef_compress[w][f], cs.coef[w][f],
                                job.lpc);
          const bool downwards = cs.direction[w][f] != 0;
          job.start = lines + 128 * w + (downwards ? end - 1 : start);
          job.size = size;
          job.inc = downwards ? -1 : 1;
          job.order = order;
        }
      }
      top = bottom;
    }
  }
  return count;
}

}  // namespace

void applyTns(DecoderCore* core, int32_t ch, int32_t channels) {
  VEXA_INVARIANT(ch >= 0 && (channels == 1 || channels == 2) && ch + channels <= kMaxChannels);
  TnsJob jobs[kMaxPairJobs];
  int32_t count = 0;
  for (int32_t c = ch; c < ch + channels; ++c) count = collectTnsJobs(core, c, jobs, count);
  core->kernels.tns_jobs(jobs, count);
}

}  // namespace vexa

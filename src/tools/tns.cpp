// Temporal noise shaping (ISO/IEC 14496-3, 4.6.9): an all-pole filter run
// across the spectral lines of each signalled range, window by window.
#include <cmath>

#include "tables/tables.h"
#include "tools/tools.h"

namespace vexa {

namespace {

// Highest filter order used, for long and short windows alike; codes above
// it are ignored.
constexpr int32_t kMaxTnsOrder = 20;

int32_t min3(int32_t a, int32_t b, int32_t c) {
  const int32_t ab = a < b ? a : b;
  return ab < c ? ab : c;
}

int32_t clampBand(int32_t band, int32_t num_swb) {
  if (band < 0) return 0;
  return band < num_swb ? band : num_swb;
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

  const double two_over_pi = 0.6366197723675814;
  const double half_range = double(1 << (coef_res_bits - 1));
  const float iqfac = static_cast<float>((half_range - 0.5) * two_over_pi);
  const float iqfac_m = static_cast<float>((half_range + 0.5) * two_over_pi);

  // Reflection coefficients from the sign-extended codes.
  float k[kMaxTnsOrder];
  for (int32_t i = 0; i < order; ++i) {
    int32_t q = coef[i] & low_bits;
    if (q & sign_bit) q -= 1 << width;
    const double divisor = q >= 0 ? double(iqfac) : double(iqfac_m);
    k[i] = static_cast<float>(std::sin(double(q) / divisor));
  }

  // Step-up recursion from reflection to direct-form coefficients.
  float b[kMaxTnsOrder + 1];
  lpc[0] = 1.0f;
  for (int32_t m = 1; m <= order; ++m) {
    for (int32_t i = 1; i < m; ++i)
      b[i] = static_cast<float>(double(lpc[i]) + double(k[m - 1]) * double(lpc[m - i]));
    for (int32_t i = 1; i < m; ++i) lpc[i] = b[i];
    lpc[m] = k[m - 1];
  }
}

void tnsFilter(float* spec, int32_t size, int32_t inc, const float* lpc, int32_t order) {
  if (order > kMaxTnsOrder) order = kMaxTnsOrder;
  if (order < 0) order = 0;
  // The coefficients and the past outputs in double precision, where the
  // products are formed (exactly: two single-precision factors). The past
  // outputs sit in a ring written twice, at p and p + order, so that
  // history[p + j] is always the output j + 1 lines back with no shifting;
  // zero history at the first line.
  double coef[kMaxTnsOrder];
  for (int32_t j = 0; j < order; ++j) coef[j] = double(lpc[j + 1]);
  double history[2 * kMaxTnsOrder] = {};
  int32_t p = 0;
  for (int32_t n = 0; n < size; ++n) {
    float* line = spec + n * inc;
    double acc = *line;
    for (int32_t j = 0; j < order; ++j) acc -= history[p + j] * coef[j];
    const float y = static_cast<float>(acc);
    if (order > 0) {
      p = p == 0 ? order - 1 : p - 1;
      history[p] = history[p + order] = double(y);
    }
    *line = y;
  }
}

int32_t applyTns(DecoderCore* core, int32_t ch) {
  if (ch < 0 || ch >= kMaxChannels) return 0;
  const ChannelStream& cs = core->channel_streams[ch];
  core->current_stream = &core->channel_streams[ch];
  if (cs.tns_data_present == 0 || cs.num_windows < 1) return 0;

  const int32_t sfi = core->pce->sampling_frequency_index;
  if (sfi < 0 || sfi >= 12) return 0;  // refused by the parser before any tool runs
  const bool is_short = cs.window_sequence == EIGHT_SHORT_SEQUENCE;
  const int32_t max_bands = tnsMaxBands[sfi][is_short ? 1 : 0];
  const int32_t num_swb = cs.num_swb < 0 ? 0 : (cs.num_swb < 51 ? cs.num_swb : 51);
  const int32_t windows = cs.num_windows < 8 ? cs.num_windows : 8;

  float* spec = core->spectrum[ch];
  float lpc[kMaxTnsOrder + 1];
  for (int32_t w = 0; w < windows; ++w) {
    int32_t top = num_swb;
    const int32_t filters = cs.n_filt[w] < 4 ? cs.n_filt[w] : 4;
    for (int32_t f = 0; f < filters; ++f) {
      int32_t bottom = top - cs.length[w][f];
      if (bottom < 0) bottom = 0;
      const int32_t order = cs.order[w][f] < kMaxTnsOrder ? cs.order[w][f] : kMaxTnsOrder;
      if (order > 0) {
        decodeTnsCoefficients(order, cs.coef_res[w] + 3, cs.coef_compress[w][f],
                              cs.coef[w][f], lpc);
        // Band indices clamped before swb_offset is read.
        const int32_t lo = clampBand(min3(bottom, max_bands, cs.max_sfb), num_swb);
        const int32_t hi = clampBand(min3(top, max_bands, cs.max_sfb), num_swb);
        const int32_t start = cs.swb_offset[lo];
        const int32_t end = cs.swb_offset[hi];
        const int32_t size = end - start;
        if (size > 0) {
          if (cs.direction[w][f] != 0)
            tnsFilter(spec + 128 * w + end - 1, size, -1, lpc, order);
          else
            tnsFilter(spec + 128 * w + start, size, 1, lpc, order);
        }
      }
      top = bottom;
    }
  }
  return 0;
}

}  // namespace vexa

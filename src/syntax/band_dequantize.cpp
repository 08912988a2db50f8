#include "syntax/band_dequantize.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexa {

namespace {

constexpr int32_t kSpectrumLength = 1024;

#if defined(__SSE2__)
// Four lines whose magnitudes are all below 2048 with SSE2 integer steps
// and one four-wide product (the same single-precision products as one at
// a time); false, with nothing written, when one needs the computed power.
inline bool dequantizeQuadSse2(const int16_t* in, float* out, float gain) {
  const __m128i q16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in));
  const __m128i q = _mm_srai_epi32(_mm_unpacklo_epi16(q16, q16), 16);
  const __m128i sign = _mm_srai_epi32(q, 31);
  const __m128i m = _mm_sub_epi32(_mm_xor_si128(q, sign), sign);
  if (_mm_movemask_epi8(_mm_cmpgt_epi32(m, _mm_set1_epi32(kPow43TableSize - 1))) != 0) return false;
  const __m128 v = _mm_setr_ps(pow43Table[_mm_extract_epi16(m, 0)], pow43Table[_mm_extract_epi16(m, 2)],
                               pow43Table[_mm_extract_epi16(m, 4)], pow43Table[_mm_extract_epi16(m, 6)]);
  const __m128 product = _mm_mul_ps(v, _mm_set1_ps(gain));
  _mm_storeu_ps(out, _mm_xor_ps(product, _mm_castsi128_ps(_mm_slli_epi32(sign, 31))));
  return true;
}
#endif

}  // namespace

// One band of one window without the table steps in between: each line is
// the power times the gain, negated for a negative value, which equals the
// signed power stored first and scaled after (the rounding of a product is
// symmetric in sign). n is a multiple of four.
void dequantizeLines(const int16_t* in, float* out, int32_t n, float gain) {
  if (std::isinf(gain)) {  // as scaleLines: a zero line stays 0
    for (int32_t i = 0; i < n; ++i) {
      const int32_t q = in[i];
      const float v = power43(q < 0 ? -q : q);
      out[i] = q == 0 ? 0.0f : (q < 0 ? -v : v) * gain;
    }
    return;
  }
  const float signed_gain[2] = {gain, -gain};
  for (int32_t i = 0; i < n; i += 4) {
    uint64_t quad;  // four quantised values; all zero is the common case
    std::memcpy(&quad, in + i, sizeof quad);
    if (quad == 0) {
      out[i] = out[i + 1] = out[i + 2] = out[i + 3] = 0.0f;
      continue;
    }
#if defined(__SSE2__)
    if (dequantizeQuadSse2(in + i, out + i, gain)) continue;
#endif
    for (int32_t k = i; k < i + 4; ++k) {
      const int32_t q = in[k];
      const int32_t m = q < 0 ? -q : q;
      const float v = m < kPow43TableSize ? pow43Table[m] : power43(m);
      out[k] = v * signed_gain[q < 0];
    }
  }
}

// The layout the one-pass path needs: groups of eight windows in all, band
// widths that are multiples of four and offsets rising to the end of the
// window (1024 lines, or 128 for a short window), so that the bands of all
// windows cover every output line once. Every stream's band tables are so;
// anything else takes the step by step path.
bool bandsCoverWindows(const ChannelStream* cs) {
  const bool short_windows = cs->window_sequence == EIGHT_SHORT_SEQUENCE;
  if (cs->num_swb < 0 || cs->num_swb > 51 || cs->max_sfb < 0 || cs->max_sfb > cs->num_swb)
    return false;
  if (cs->num_window_groups < 1 || cs->num_window_groups > 8) return false;
  int32_t windows = 0;
  for (int32_t g = 0; g < cs->num_window_groups; ++g) {
    if (cs->window_group_length[g] < 1) return false;
    windows += cs->window_group_length[g];
  }
  if (windows != (short_windows ? 8 : 1) || cs->swb_offset[0] != 0) return false;
  for (int32_t sfb = 0; sfb < cs->num_swb; ++sfb) {
    const int32_t width = cs->swb_offset[sfb + 1] - cs->swb_offset[sfb];
    if (width < 0 || width % 4 != 0) return false;
  }
  return cs->swb_offset[cs->num_swb] == (short_windows ? 128 : kSpectrumLength);
}

}  // namespace vexa

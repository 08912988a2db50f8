// Perceptual noise substitution (ISO/IEC 14496-3, 4.6.13): bands coded with
// NOISE_HCB are filled with values of the decoder's one linear congruential
// generator, scaled so that the band's expected energy is 2^(nrg / 2).
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/invariant.h"
#include "core/limits.h"
#include "tables/tables.h"
#include "tools/band_mask.h"
#include "tools/float_round.h"
#include "tools/spectral_kernels.h"
#include "tools/tools.h"

// SSE2 is the x86 baseline, so this code, which both computation paths
// run, uses two-lane double steps there; they are the same IEEE operations
// on the same values as the plain branch, which the aarch64 build compiles
// and tests (the scalar digests are the same bits on both).
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vexa {

namespace {

// Expected square of a uniformly distributed signed 32-bit value, 2^64 / 12.
constexpr double kNoiseEnergy = 1.537228e18;

// The state read as a two's complement 32-bit value (without a branch on
// its random top bit).
int32_t asSigned(uint32_t state) {
  int32_t value;
  std::memcpy(&value, &state, sizeof value);
  return value;
}

double signedValue(uint32_t state) { return double(asSigned(state)); }

// Two, three and four generator steps at once.
constexpr uint32_t kNoiseMultiplier2 = noiseStepsMultiplier(2);
constexpr uint32_t kNoiseIncrement2 = noiseStepsIncrement(2);
constexpr uint32_t kNoiseMultiplier3 = noiseStepsMultiplier(3);
constexpr uint32_t kNoiseIncrement3 = noiseStepsIncrement(3);
constexpr uint32_t kNoiseMultiplier4 = noiseStepsMultiplier(4);
constexpr uint32_t kNoiseIncrement4 = noiseStepsIncrement(4);
static_assert(kNoiseMultiplier2 == kNoiseMultiplier * kNoiseMultiplier &&
                  kNoiseIncrement2 == kNoiseMultiplier * kNoiseIncrement + kNoiseIncrement,
              "two steps at once");

#if defined(__SSE2__)
// The low 32 bits of the lane products a * b (SSE2 multiplies two lanes
// to 64 bits at a time).
__m128i multiplyLanes(__m128i a, __m128i b) {
  const __m128i even = _mm_mul_epu32(a, b);                                         // lanes 0, 2
  const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));  // lanes 1, 3
  return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                            _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

uint32_t laneState(__m128i states, int32_t lane) {
  alignas(16) uint32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), states);
  return lanes[lane];
}
#endif

// 2^(e / 4): the table of band gains (correctly rounded doubles, the same
// values the double power gives) where it reaches, else the power.
double quarterPowerOfTwo(int32_t e) {
  const int32_t index = e + 100;
  if (index >= 0 && index < 2048) return scaleGainTable[index];
  return std::pow(2.0, 0.25 * double(e));
}

}  // namespace

// Fills n lines with the generator's next n values times scale and returns
// the last state: the same states and products as one step per line. Where
// no product can leave the float range (|value| <= 2^31), SSE2 double-
// precision products rounded to single precision (as roundToFloat rounds
// in range): four lines a step, the lanes' states four generator steps at
// a time, then two lines a step. Elsewhere the even and odd lines' states
// as two chains of double steps.
uint32_t noiseFillScalar(float* line, int32_t n, float scale, uint32_t state) {
  int32_t i = 0;
#if defined(__SSE2__)
  if (std::fabs(double(scale)) * 2147483648.0 <= double(FLT_MAX)) {
    const __m128d factor = _mm_set1_pd(double(scale));
    if (n >= 4) {
      const __m128i start = _mm_set1_epi32(asSigned(state));
      __m128i states = _mm_add_epi32(
          multiplyLanes(start,
                        _mm_setr_epi32(asSigned(kNoiseMultiplier), asSigned(kNoiseMultiplier2),
                                       asSigned(kNoiseMultiplier3), asSigned(kNoiseMultiplier4))),
          _mm_setr_epi32(asSigned(kNoiseIncrement), asSigned(kNoiseIncrement2),
                         asSigned(kNoiseIncrement3), asSigned(kNoiseIncrement4)));
      const __m128i multiplier4 = _mm_set1_epi32(asSigned(kNoiseMultiplier4));
      const __m128i increment4 = _mm_set1_epi32(asSigned(kNoiseIncrement4));
      __m128i last = states;
      for (; i + 4 <= n; i += 4) {
        const __m128 low = _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(states), factor));
        const __m128 high = _mm_cvtpd_ps(_mm_mul_pd(
            _mm_cvtepi32_pd(_mm_shuffle_epi32(states, _MM_SHUFFLE(3, 2, 3, 2))), factor));
        _mm_storeu_ps(line + i, _mm_movelh_ps(low, high));
        last = states;
        states = _mm_add_epi32(multiplyLanes(states, multiplier4), increment4);
      }
      state = laneState(last, 3);
    }
    uint32_t even = state * kNoiseMultiplier + kNoiseIncrement;
    uint32_t odd = state * kNoiseMultiplier2 + kNoiseIncrement2;
    for (; i + 2 <= n; i += 2) {
      const __m128i values = _mm_set_epi32(0, 0, asSigned(odd), asSigned(even));
      _mm_storel_pi(reinterpret_cast<__m64*>(line + i),
                    _mm_cvtpd_ps(_mm_mul_pd(_mm_cvtepi32_pd(values), factor)));
      state = odd;
      even = even * kNoiseMultiplier2 + kNoiseIncrement2;
      odd = odd * kNoiseMultiplier2 + kNoiseIncrement2;
    }
    if (i < n) {
      state = even;
      line[i] = roundToFloat(signedValue(state) * double(scale));
    }
    return state;
  }
#endif
  uint32_t even = state * kNoiseMultiplier + kNoiseIncrement;   // line 0
  uint32_t odd = state * kNoiseMultiplier2 + kNoiseIncrement2;  // line 1
  for (; i + 2 <= n; i += 2) {
    line[i] = roundToFloat(signedValue(even) * double(scale));
    line[i + 1] = roundToFloat(signedValue(odd) * double(scale));
    state = odd;
    even = even * kNoiseMultiplier2 + kNoiseIncrement2;
    odd = odd * kNoiseMultiplier2 + kNoiseIncrement2;
  }
  if (i < n) {
    state = even;
    line[i] = roundToFloat(signedValue(state) * double(scale));
  }
  return state;
}

void applyNoiseSubstitution(DecoderCore* core, int32_t ch) {
  VEXA_INVARIANT(ch >= 0 && ch < kMaxChannels);
  const ChannelStream& cs = core->channel_streams[ch];
  VEXA_INVARIANT(cs.num_window_groups >= 1 && cs.num_window_groups <= kMaxGroups);
  VEXA_INVARIANT(cs.max_sfb >= 0 && cs.max_sfb <= cs.num_swb && cs.num_swb <= kMaxSwb);

  float* lines = core->spectrum[ch];
  const int32_t groups = cs.num_window_groups;
  const int32_t bands = cs.max_sfb;
  // Most channel streams carry no noise band: the groups' noise bands are
  // found first, and without any there is nothing to do.
  uint64_t noise[kMaxGroups];
  uint64_t any = 0;
  for (int32_t g = 0; g < groups; ++g) {
    noise[g] = bandsMatching(cs.sfb_cb[g], bands, 0, NOISE_HCB);
    any |= noise[g];
  }
  if (any == 0) return;

  uint32_t (*const noise_fill)(float*, int32_t, float, uint32_t) = core->kernels.noise_fill;
  uint32_t state = core->noise_state;
  int32_t w = 0;
  for (int32_t g = 0; g < groups; ++g) {
    // The group's noise bands and their scales, found once for all of its
    // windows; each window then fills them in band order as before.
    int32_t noise_band[kMaxSwb];
    float noise_scale[kMaxSwb];
    int32_t noise_bands = 0;
    for (uint64_t m = noise[g]; m != 0; m &= m - 1) {
      const int32_t sfb = firstBand(m);
      const int32_t width = cs.swb_offset[sfb + 1] - cs.swb_offset[sfb];
      if (width <= 0) continue;
      noise_band[noise_bands] = sfb;
      noise_scale[noise_bands] =
          roundToFloat(quarterPowerOfTwo(cs.sf[g][sfb]) / std::sqrt(double(width) * kNoiseEnergy));
      ++noise_bands;
    }
    for (int32_t k = 0; k < cs.window_group_length[g] && w < kMaxGroups; ++k, ++w) {
      for (int32_t n = 0; n < noise_bands; ++n) {
        const int32_t sfb = noise_band[n];
        const int32_t start = cs.swb_offset[sfb];
        state = noise_fill(lines + 128 * w + start, cs.swb_offset[sfb + 1] - start, noise_scale[n],
                           state);
      }
    }
  }
  core->noise_state = state;
}

}  // namespace vexa

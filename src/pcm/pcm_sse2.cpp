// 16-bit PCM conversion with SSE2, eight values at a time: NaN to 0, limit
// to -32767..32767, add 1.5 * 2^23 so that the rounded integer (nearest,
// ties to even) lands in the low mantissa bits; the sum's bit pattern minus
// that of 1.5 * 2^23 is then the rounded value itself, which a signed pack
// to 16 bits keeps unchanged (it lies in -32767..32767). Equal to
// pcm16ChannelScalar for every input: the same single-precision operations
// on the same values.
#include <emmintrin.h>
#include <xmmintrin.h>

#include <cassert>
#include <cstddef>
#include <cstring>

#include "core/alignment.h"
#include "core/limits.h"
#include "pcm/pcm_output.h"
#include "pcm/pcm_six_interleave.h"

namespace vexa {

namespace {

// NaN lanes to +0 first (minps/maxps would pass a NaN operand through),
// then the limits and the magic-number addition.
inline __m128 roundedSums(const float* in) {
  __m128 x = _mm_load_ps(in);
  x = _mm_and_ps(x, _mm_cmpord_ps(x, x));
  x = _mm_max_ps(_mm_min_ps(x, _mm_set1_ps(32767.0f)), _mm_set1_ps(-32767.0f));
  return _mm_add_ps(x, _mm_set1_ps(12582912.0f));
}

// Eight samples from in[0..7] as 16-bit integers.
inline __m128i samples8(const float* in) {
  const __m128i magic = _mm_set1_epi32(0x4B400000);  // bits of 12582912.0f
  const __m128i lo = _mm_sub_epi32(_mm_castps_si128(roundedSums(in)), magic);
  const __m128i hi = _mm_sub_epi32(_mm_castps_si128(roundedSums(in + 4)), magic);
  return _mm_packs_epi32(lo, hi);
}

}  // namespace

void pcm16ChannelSse2(const float* in, uint8_t* out, int32_t stride) {
  assert(isAligned16(in));
  if (stride == 1) {
    for (int32_t i = 0; i < kFrameLength; i += 8)
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), samples8(in + i));
    return;
  }
  const size_t step = size_t(stride) * 2;
  for (int32_t i = 0; i < kFrameLength; i += 8) {
    const __m128i s = samples8(in + i);
    uint8_t* p = out + size_t(i) * step;
    alignas(16) uint16_t lanes[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), s);
    for (int32_t k = 0; k < 8; ++k, p += step) std::memcpy(p, &lanes[k], 2);
  }
}

void pcm16PairSse2(const float* first, const float* second, uint8_t* out, int32_t stride) {
  assert(isAligned16(first) && isAligned16(second));
  if (stride == 2) {
    for (int32_t i = 0; i < kFrameLength; i += 8) {
      const __m128i a = samples8(first + i);
      const __m128i b = samples8(second + i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_unpacklo_epi16(a, b));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_unpackhi_epi16(a, b));
    }
    return;
  }
  // Wider frames: each instant's pair as one four-byte store.
  const size_t step = size_t(stride) * 2;
  for (int32_t i = 0; i < kFrameLength; i += 8) {
    const __m128i a = samples8(first + i);
    const __m128i b = samples8(second + i);
    alignas(16) uint32_t pairs[8];
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs), _mm_unpacklo_epi16(a, b));
    _mm_store_si128(reinterpret_cast<__m128i*>(pairs + 4), _mm_unpackhi_epi16(a, b));
    uint8_t* p = out + size_t(i) * step;
    for (int32_t k = 0; k < 8; ++k, p += step) std::memcpy(p, &pairs[k], 4);
  }
}

void pcm16SixSse2(const float* const* channels, uint8_t* out) {
  for (int32_t k = 0; k < 6; ++k) assert(isAligned16(channels[k]));
  for (int32_t i = 0; i < kFrameLength; i += 8) {
    __m128i s[6];
    for (int32_t k = 0; k < 6; ++k) s[k] = samples8(channels[k] + i);
    storeSixOfEight(out + size_t(i) * 12, s);
  }
}

void pcm16MonoSse2(const float* in, uint8_t* out) { pcm16ChannelSse2(in, out, 1); }

void pcm16StereoSse2(const float* left, const float* right, uint8_t* out) {
  pcm16PairSse2(left, right, out, 2);
}

}  // namespace vexa

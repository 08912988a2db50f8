// PCM with AVX-512, sixteen values a vector. 16 bits: NaN to +0, the
// limits +-32767, then 1.5 * 2^23 added, as in pcm_sse2.cpp and
// pcmSample16 (the same single-precision operations on the same values).
// The sum's low 16 bits are then the rounded sample itself (the low 16
// bits of 1.5 * 2^23 are zero), so the kernels take those bits as
// pcmSample16 does, without the subtraction and saturating pack of the
// narrower kernels; in -32767..32767 the two give the same bits. 20 and 24
// bits: the product, NaN to 0, the limits and the truncation of
// truncateClamped (pcm_scalar.cpp). The functions carry their own
// target attribute, so the library is built without AVX-512 flags and
// selectKernels chooses these only where cpuFlags() has kCpuAvx512 (on
// x86-64 builds; src/CMakeLists.txt leaves this file out of the others).
#include <immintrin.h>

#include <cstddef>

#include "core/limits.h"
#include "pcm/pcm_output.h"

namespace vexa {

namespace {

#define VEXA_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl,avx512dq")))

// The mask of the lanes of x that are not NaN.
VEXA_AVX512 inline __mmask16 orderedLanes(__m512 x) { return _mm512_cmp_ps_mask(x, x, _CMP_ORD_Q); }

// x within +-limit in the ordered lanes, 0 in the others: VRANGEPS taking
// the smaller magnitude with the sign of x is one operation for the two
// limits of min(max(x, -limit), limit), and the same value for every x
// that is not NaN. (Masking also keeps g++ 12 from warning about the
// undefined source of the unmasked form.)
VEXA_AVX512 inline __m512 withinLimit(__m512 x, __mmask16 ordered, float limit) {
  constexpr int kSmallerMagnitudeSignOfFirst = 0x02;
  return _mm512_maskz_range_ps(ordered, x, _mm512_set1_ps(limit), kSmallerMagnitudeSignOfFirst);
}

// Sixteen sums x + 1.5 * 2^23 as their bit patterns: NaN lanes 0, the
// others within the limits as in rounded8 of pcm_avx2.cpp.
VEXA_AVX512 inline __m512i sums16(const float* in) {
  const __m512 x = _mm512_loadu_ps(in);
  const __m512 limited = withinLimit(x, orderedLanes(x), 32767.0f);
  return _mm512_castps_si512(_mm512_add_ps(limited, _mm512_set1_ps(12582912.0f)));
}

// The 32-bit lanes of two channels' sums as interleaved pairs: the low
// 16 bits of `first` in the low half of each lane, those of `second` in
// the high half (one instant's two samples, little-endian). The two-byte
// shift moves each lane's low half of `second` into its high half; the
// blend takes only those.
VEXA_AVX512 inline __m512i pairs16(__m512i first, __m512i second) {
  return _mm512_mask_blend_epi16(0xAAAAAAAAu, first, _mm512_bslli_epi128(second, 2));
}

// Sixteen samples times `scale`, truncated toward zero within +-limit as
// truncateClamped of pcm_scalar.cpp does: NaN lanes give 0 (the masked
// conversion), the others are limited and then converted exactly.
VEXA_AVX512 inline __m512i truncated16(const float* in, float scale, float limit) {
  const __m512 y = _mm512_mul_ps(_mm512_loadu_ps(in), _mm512_set1_ps(scale));
  const __mmask16 ordered = orderedLanes(y);
  return _mm512_maskz_cvttps_epi32(ordered, withinLimit(y, ordered, limit));
}

// Samples of `element` bytes (2, 3 or 4: the low bytes of each 32-bit
// lane) `spacing` bytes apart, sixteen instants at a time, written as
// `windows` masked 64-byte stores. For window w, `dwords[w]` gathers the
// (at most four) instants whose bytes fall in each 16-byte lane,
// `bytes[w]` puts their bytes in their places (0x80 elsewhere), `mask[w]`
// marks those places, so the bytes of the other channels are left as they
// are. Every window holds a byte of the sixteen instants, so its address
// stays inside the frame.
constexpr int32_t kMaxSpacedStride = 8;
constexpr int32_t kMaxWindows = (15 * 3 * kMaxSpacedStride + 3 + 63) / 64;

struct SpacedLayout {
  int32_t windows;
  uint8_t dwords[kMaxWindows][16];
  uint8_t bytes[kMaxWindows][64];
  uint64_t mask[kMaxWindows];
};

constexpr SpacedLayout spacedLayout(int32_t element, int32_t spacing) {
  SpacedLayout t{};
  t.windows = (15 * spacing + element + 63) / 64;
  for (int32_t w = 0; w < t.windows; ++w) {
    for (int32_t i = 0; i < 64; ++i) t.bytes[w][i] = 0x80;
    for (int32_t lane = 0; lane < 4; ++lane) {
      int32_t slots = 0;
      int32_t slot_instant[4] = {-1, -1, -1, -1};
      for (int32_t b = 0; b < 16; ++b) {
        const int32_t g = 64 * w + 16 * lane + b;
        const int32_t instant = g / spacing;
        const int32_t k = g % spacing;
        if (k >= element || instant > 15) continue;
        int32_t slot = 0;
        while (slot < slots && slot_instant[slot] != instant) ++slot;
        // A fifth instant would index past slot_instant: no constant
        // expression, so a layout that needs one does not build.
        if (slot == slots) slot_instant[slots++] = instant;
        t.dwords[w][4 * lane + slot] = uint8_t(instant);
        t.bytes[w][16 * lane + b] = uint8_t(4 * slot + k);
        t.mask[w] |= uint64_t(1) << (16 * lane + b);
      }
    }
  }
  return t;
}

// The layouts of strides 2 .. kMaxSpacedStride: 16-bit samples, 16-bit
// pairs, three-byte samples.
constexpr SpacedLayout kSpaced16[kMaxSpacedStride - 1] = {
    spacedLayout(2, 4),  spacedLayout(2, 6),  spacedLayout(2, 8), spacedLayout(2, 10),
    spacedLayout(2, 12), spacedLayout(2, 14), spacedLayout(2, 16)};
constexpr SpacedLayout kSpacedPairs16[kMaxSpacedStride - 1] = {
    spacedLayout(4, 4),  spacedLayout(4, 6),  spacedLayout(4, 8), spacedLayout(4, 10),
    spacedLayout(4, 12), spacedLayout(4, 14), spacedLayout(4, 16)};
constexpr SpacedLayout kSpaced24[kMaxSpacedStride - 1] = {
    spacedLayout(3, 6),  spacedLayout(3, 9),  spacedLayout(3, 12), spacedLayout(3, 15),
    spacedLayout(3, 18), spacedLayout(3, 21), spacedLayout(3, 24)};

VEXA_AVX512 inline void storeSpaced(uint8_t* p, __m512i v, const SpacedLayout& t) {
  for (int32_t w = 0; w < t.windows; ++w) {
    const __m512i dwords = _mm512_maskz_cvtepu8_epi32(
        0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(t.dwords[w])));
    const __m512i gathered = _mm512_maskz_permutexvar_epi32(0xFFFF, dwords, v);
    _mm512_mask_storeu_epi8(p + 64 * w, t.mask[w],
                            _mm512_shuffle_epi8(gathered, _mm512_loadu_si512(t.bytes[w])));
  }
}

// One channel of three-byte samples (truncated16 with the width's scale
// and limit). Stride 1: each lane's four samples packed to twelve bytes,
// and four vectors' 48-byte runs put together into three whole 64-byte
// stores; strides 2 .. 8 through kSpaced24. Returns false for wider
// frames, which the caller leaves to the scalar kernel.
VEXA_AVX512 inline bool pcm3Avx512(const float* in, uint8_t* out, int32_t stride, float scale,
                                   float limit) {
  if (stride == 1) {
    // Bytes 0-2, 4-6, 8-10, 12-14 of each lane, then four zero bytes.
    const __m512i pack = _mm512_set4_epi32(-1, 0x0E0D0C0A, 0x09080605, 0x04020100);
    // Dword m of a packed run is lane m / 3, dword m % 3.
    const __m512i join0 = _mm512_setr_epi32(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20);
    const __m512i join1 =
        _mm512_setr_epi32(5, 6, 8, 9, 10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25);
    const __m512i join2 =
        _mm512_setr_epi32(10, 12, 13, 14, 16, 17, 18, 20, 21, 22, 24, 25, 26, 28, 29, 30);
    for (int32_t i = 0; i < kFrameLength; i += 64) {
      const __m512i a = _mm512_shuffle_epi8(truncated16(in + i, scale, limit), pack);
      const __m512i b = _mm512_shuffle_epi8(truncated16(in + i + 16, scale, limit), pack);
      const __m512i c = _mm512_shuffle_epi8(truncated16(in + i + 32, scale, limit), pack);
      const __m512i d = _mm512_shuffle_epi8(truncated16(in + i + 48, scale, limit), pack);
      uint8_t* const p = out + size_t(i) * 3;
      _mm512_storeu_si512(p, _mm512_permutex2var_epi32(a, join0, b));
      _mm512_storeu_si512(p + 64, _mm512_permutex2var_epi32(b, join1, c));
      _mm512_storeu_si512(p + 128, _mm512_permutex2var_epi32(c, join2, d));
    }
    return true;
  }
  if (stride < 2 || stride > kMaxSpacedStride) return false;
  const SpacedLayout& t = kSpaced24[stride - 2];
  for (int32_t i = 0; i < kFrameLength; i += 16)
    storeSpaced(out + size_t(i) * size_t(stride) * 3, truncated16(in + i, scale, limit), t);
  return true;
}

}  // namespace

// Thirty-two samples a step: the low halves of the two vectors' lanes, in
// order, as one 64-byte store.
VEXA_AVX512 void pcm16MonoAvx512(const float* in, uint8_t* out) {
  const __m512i low_halves =
      _mm512_set_epi16(62, 60, 58, 56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26,
                       24, 22, 20, 18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
  for (int32_t i = 0; i < kFrameLength; i += 32) {
    const __m512i s = _mm512_permutex2var_epi16(sums16(in + i), low_halves, sums16(in + i + 16));
    _mm512_storeu_si512(out + 2 * i, s);
  }
  _mm256_zeroupper();
}

// Frames of 2 .. 8 samples through the layouts; mono, and wider frames
// the SSE2 way.
VEXA_AVX512 void pcm16ChannelAvx512(const float* in, uint8_t* out, int32_t stride) {
  if (stride < 2 || stride > kMaxSpacedStride) {
    pcm16ChannelSse2(in, out, stride);
    return;
  }
  const SpacedLayout& t = kSpaced16[stride - 2];
  for (int32_t i = 0; i < kFrameLength; i += 16)
    storeSpaced(out + size_t(i) * size_t(stride) * 2, sums16(in + i), t);
  _mm256_zeroupper();
}

VEXA_AVX512 void pcm16PairAvx512(const float* first, const float* second, uint8_t* out,
                                 int32_t stride) {
  if (stride < 2 || stride > kMaxSpacedStride) {
    pcm16PairSse2(first, second, out, stride);
    return;
  }
  const SpacedLayout& t = kSpacedPairs16[stride - 2];
  for (int32_t i = 0; i < kFrameLength; i += 16)
    storeSpaced(out + size_t(i) * size_t(stride) * 2,
                pairs16(sums16(first + i), sums16(second + i)), t);
  _mm256_zeroupper();
}

// Sixteen instants a step, one 64-byte store.
VEXA_AVX512 void pcm16StereoAvx512(const float* left, const float* right, uint8_t* out) {
  for (int32_t i = 0; i < kFrameLength; i += 16)
    _mm512_storeu_si512(out + 4 * i, pairs16(sums16(left + i), sums16(right + i)));
  _mm256_zeroupper();
}

// Sixteen instants of six channels a step: the channel pairs (0, 1),
// (2, 3), (4, 5) as 32-bit lanes a, b, c (pairs16), then the three
// 64-byte stores of a0 b0 c0 a1 b1 c1 ... a15 b15 c15, each from a
// two-source permute of a and b and a masked permute of c into its
// third places.
VEXA_AVX512 void pcm16SixAvx512(const float* const* channels, uint8_t* out) {
  const float* const c0 = channels[0];
  const float* const c1 = channels[1];
  const float* const c2 = channels[2];
  const float* const c3 = channels[3];
  const float* const c4 = channels[4];
  const float* const c5 = channels[5];
  // Output lane j of store v is lane j' = 16 v + j of the frame: instant
  // j' / 3 of pair j' % 3 (a: index n, b: index 16 + n of the two-source
  // permute; the c places take c[n] through the mask).
  const __m512i ab0 = _mm512_set_epi32(5, 0, 20, 4, 0, 19, 3, 0, 18, 2, 0, 17, 1, 0, 16, 0);
  const __m512i ab1 = _mm512_set_epi32(26, 10, 0, 25, 9, 0, 24, 8, 0, 23, 7, 0, 22, 6, 0, 21);
  const __m512i ab2 = _mm512_set_epi32(0, 31, 15, 0, 30, 14, 0, 29, 13, 0, 28, 12, 0, 27, 11, 0);
  const __m512i cc0 = _mm512_set_epi32(0, 4, 0, 0, 3, 0, 0, 2, 0, 0, 1, 0, 0, 0, 0, 0);
  const __m512i cc1 = _mm512_set_epi32(0, 0, 9, 0, 0, 8, 0, 0, 7, 0, 0, 6, 0, 0, 5, 0);
  const __m512i cc2 = _mm512_set_epi32(15, 0, 0, 14, 0, 0, 13, 0, 0, 12, 0, 0, 11, 0, 0, 10);
  const __mmask16 m0 = 0x4924;  // lanes 2, 5, 8, 11, 14
  const __mmask16 m1 = 0x2492;  // lanes 1, 4, 7, 10, 13
  const __mmask16 m2 = 0x9249;  // lanes 0, 3, 6, 9, 12, 15
  for (int32_t i = 0; i < kFrameLength; i += 16) {
    const __m512i a = pairs16(sums16(c0 + i), sums16(c1 + i));
    const __m512i b = pairs16(sums16(c2 + i), sums16(c3 + i));
    const __m512i c = pairs16(sums16(c4 + i), sums16(c5 + i));
    uint8_t* const p = out + size_t(i) * 12;
    _mm512_storeu_si512(
        p, _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(a, ab0, b), m0, cc0, c));
    _mm512_storeu_si512(
        p + 64, _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(a, ab1, b), m1, cc1, c));
    _mm512_storeu_si512(
        p + 128, _mm512_mask_permutexvar_epi32(_mm512_permutex2var_epi32(a, ab2, b), m2, cc2, c));
  }
  _mm256_zeroupper();
}

VEXA_AVX512 void pcm20ChannelAvx512(const float* in, uint8_t* out, int32_t stride) {
  const bool done = pcm3Avx512(in, out, stride, 16.0f, 524287.0f);
  _mm256_zeroupper();
  if (!done) pcm20ChannelScalar(in, out, stride);
}

VEXA_AVX512 void pcm24ChannelAvx512(const float* in, uint8_t* out, int32_t stride) {
  const bool done = pcm3Avx512(in, out, stride, 256.0f, 8388607.0f);
  _mm256_zeroupper();
  if (!done) pcm24ChannelScalar(in, out, stride);
}

}  // namespace vexa

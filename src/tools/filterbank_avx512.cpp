// Vector filterbank, AVX-512: the transforms of tools/imdct_fft.h run on
// two blocks at once, one in each half of the 16 lanes (lanes_avx512.h):
// the long transform of two channels, the short transforms of a channel two
// windows at a time. Each lane sees the same operations as in the scalar
// kernels, so the same bits. x86-64 only (src/CMakeLists.txt); every
// function carries the AVX-512 target attribute, and selectKernels chooses
// them only where cpuFlags() has kCpuAvx512.

// GCC 12 reports its own AVX-512 intrinsics (their _mm512_undefined_ps
// operands) as uninitialised uses; the operands are don't-care values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include "tools/lanes_avx512.h"
#define VEXA_LANES_TARGET VEXA_AVX512_TARGET

#include "core/limits.h"
#include "tables/tables.h"
#include "tools/filterbank_kernels.h"
#include "tools/filterbank_lanes.h"
#include "tools/imdct_fft.h"
#include "tools/lanes_avx.h"

namespace vexa {

namespace {

// The two spectra of a pair lie one frame apart.
using PairLanes = Avx512PairLanes<kFrameLength>;

// The ONLY_LONG windowing and overlap-add of LongWindowSink for two time
// buffers: each half of the vectors belongs to one of them.
// kSameShapes: both channels' windows are one table, whose rows serve both
// halves.
template <bool kSameShapes>
struct PairLongWindowSink {
  float* first_time;
  float* second_time;
  const float* first_rise;
  const float* first_fall;
  const float* second_rise;
  const float* second_fall;

  static VEXA_AVX512_TARGET VEXA_LANES_INLINE __m512 both(const float* a, const float* b) {
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(a)), _mm256_loadu_ps(b), 1);
  }
  static VEXA_AVX512_TARGET VEXA_LANES_INLINE void put(float* a, float* b, __m512 v) {
    _mm256_storeu_ps(a, _mm512_castps512_ps256(v));
    _mm256_storeu_ps(b, _mm512_extractf32x8_ps(v, 1));
  }
  VEXA_AVX512_TARGET VEXA_LANES_INLINE void operator()(int32_t n, __m512 first, __m512 second) {
    const __m512 saved = both(first_time + 1024 + n, second_time + 1024 + n);
    const __m512 rise =
        kSameShapes ? PairLanes::table(first_rise + n) : both(first_rise + n, second_rise + n);
    const __m512 fall = kSameShapes ? PairLanes::table(first_fall + 1024 + n)
                                    : both(first_fall + 1024 + n, second_fall + 1024 + n);
    put(first_time + n, second_time + n, _mm512_add_ps(_mm512_mul_ps(rise, first), saved));
    put(first_time + 1024 + n, second_time + 1024 + n, _mm512_mul_ps(fall, second));
  }
};

// The transform's outputs y[0 .. 2047] of both channels, as PlainSink.
struct PairPlainSink {
  float* first;
  float* second;
  VEXA_AVX512_TARGET VEXA_LANES_INLINE void operator()(int32_t n, __m512 low, __m512 high) {
    _mm256_storeu_ps(first + n, _mm512_castps512_ps256(low));
    _mm256_storeu_ps(second + n, _mm512_extractf32x8_ps(low, 1));
    _mm256_storeu_ps(first + n + 1024, _mm512_castps512_ps256(high));
    _mm256_storeu_ps(second + n + 1024, _mm512_extractf32x8_ps(high, 1));
  }
};

// Two short windows w and w + 1 of one channel at once: their spectra lie
// 128 floats apart, and so do their places in the time buffer.
using ShortPairLanes = Avx512PairLanes<128>;

// ShortWindowSink (imdct_fft.h) of windows w and w + 1 in one call, out
// being window w's place: window w's rise over out[n], its fall and window
// w + 1's rise over out[128 + n] (the fall's product stored first, then the
// rise's added, as one window after the other gives them), window w + 1's
// fall into out[256 + n].
struct ShortPairWindowSink {
  float* out;
  const float* first_rise;  // window w's
  const float* rise;        // window w + 1's
  const float* fall;        // both windows'

  VEXA_AVX512_TARGET VEXA_LANES_INLINE void operator()(int32_t n, __m512 first, __m512 second) {
    const __m256 y0 = _mm512_castps512_ps256(first), y1 = _mm512_extractf32x8_ps(first, 1);
    const __m256 z0 = _mm512_castps512_ps256(second), z1 = _mm512_extractf32x8_ps(second, 1);
    _mm256_storeu_ps(out + n, _mm256_add_ps(_mm256_loadu_ps(out + n),
                                            _mm256_mul_ps(_mm256_loadu_ps(first_rise + n), y0)));
    const __m256 fallen = _mm256_mul_ps(_mm256_loadu_ps(fall + 128 + n), z0);
    _mm256_storeu_ps(out + 128 + n,
                     _mm256_add_ps(fallen, _mm256_mul_ps(_mm256_loadu_ps(rise + n), y1)));
    _mm256_storeu_ps(out + 256 + n, _mm256_mul_ps(_mm256_loadu_ps(fall + 128 + n), z1));
  }
};

}  // namespace

// EIGHT_SHORT_SEQUENCE as windowEightShort (filterbank_lanes.h) gives it,
// the transforms two windows at a time.
VEXA_AVX512_TARGET void filterbankShortAvx512(float* t, float* spectrum, int32_t prev,
                                              int32_t cur) {
  for (int32_t i = 0; i < 576; i += 8) _mm256_storeu_ps(t + i, _mm256_loadu_ps(t + 1024 + i));
  for (int32_t w = 0; w < 8; w += 2) {
    ShortPairWindowSink sink{t + 448 + 128 * w, shortWindows[w == 0 ? prev : cur],
                             shortWindows[cur], shortWindows[cur]};
    imdctShortLanes<ShortPairLanes>(spectrum + 128 * w, sink);
  }
  const __m256 zero = _mm256_setzero_ps();
  for (int32_t i = 0; i < 448; i += 8) {
    _mm256_storeu_ps(t + 576 + i,
                     _mm256_add_ps(_mm256_loadu_ps(t + 576 + i), _mm256_loadu_ps(t + 1600 + i)));
    _mm256_storeu_ps(t + 1600 + i, zero);
  }
  _mm256_zeroupper();
}

namespace {

// The windowing and overlap-add of one channel's long sequence from the
// transform's outputs y, as filterbankLongLanes gives them (ONLY_LONG as
// LongWindowSink does it, line by line the same products and sums).
VEXA_AVX512_TARGET void windowLong(float* t, const float* y, WindowChoice w) {
  const int32_t prev = w.previous_shape, cur = w.shape;
  if (w.sequence == ONLY_LONG_SEQUENCE) {
    riseLanes<AvxLanes>(t, y, longWindows[prev], 1024);
    fallLanes<AvxLanes>(t + 1024, y + 1024, longWindows[cur] + 1024, 1024);
  } else if (w.sequence == LONG_START_SEQUENCE) {
    windowLongStart<AvxLanes>(t, y, longWindows[prev], shortWindows[cur]);
  } else {
    windowLongStop<AvxLanes>(t, y, shortWindows[prev], longWindows[cur]);
  }
}

}  // namespace

VEXA_AVX512_TARGET void filterbankLongPairAvx512(float* first_time, float* second_time,
                                                 float* spectra, WindowChoice first,
                                                 WindowChoice second) {
  // The transform's work area (a frame per channel), then both channels'
  // outputs, 2048 values each (the outputs are written only after the
  // work area's last use).
  alignas(64) float scratch[4 * kFrameLength];
  if (first.sequence == ONLY_LONG_SEQUENCE && second.sequence == ONLY_LONG_SEQUENCE) {
    // Windowed straight into the time buffers.
    const float* const rise0 = longWindows[first.previous_shape];
    const float* const fall0 = longWindows[first.shape];
    const float* const rise1 = longWindows[second.previous_shape];
    const float* const fall1 = longWindows[second.shape];
    if (rise0 == rise1 && fall0 == fall1) {
      PairLongWindowSink<true> sink{first_time, second_time, rise0, fall0, rise1, fall1};
      imdctLongLanes<PairLanes>(spectra, scratch, sink);
    } else {
      PairLongWindowSink<false> sink{first_time, second_time, rise0, fall0, rise1, fall1};
      imdctLongLanes<PairLanes>(spectra, scratch, sink);
    }
    _mm256_zeroupper();
    return;
  }
  float* const first_y = scratch;
  float* const second_y = scratch + 2 * kFrameLength;
  PairPlainSink outputs{first_y, second_y};
  imdctLongLanes<PairLanes>(spectra, scratch, outputs);
  windowLong(first_time, first_y, first);
  windowLong(second_time, second_y, second);
  _mm256_zeroupper();
}

}  // namespace vexa

// Vector filterbank, AVX-512: the long transform of tools/imdct_fft.h run
// on the two channels of a pair at once, one in each half of the 16 lanes
// (lanes_avx512.h), each lane with the same operations as the scalar
// kernels, so the same bits. x86-64 only; every function carries the
// AVX-512 target attribute, and selectKernels chooses it only where
// cpuFlags() has kCpuAvx512.
#if defined(__x86_64__)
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
#include "tools/imdct_fft.h"

namespace vexa {

namespace {

// The two spectra of a pair lie one frame apart.
using PairLanes = Avx512PairLanes<kFrameLength>;

// The ONLY_LONG windowing and overlap-add of LongWindowSink for two time
// buffers: each half of the vectors belongs to one of them.
struct PairLongWindowSink {
  float* first_time;
  float* second_time;
  const float* rise;
  const float* fall;

  static VEXA_AVX512_TARGET VEXA_LANES_INLINE __m512 both(const float* a, const float* b) {
    return _mm512_insertf32x8(_mm512_castps256_ps512(_mm256_loadu_ps(a)), _mm256_loadu_ps(b), 1);
  }
  static VEXA_AVX512_TARGET VEXA_LANES_INLINE void put(float* a, float* b, __m512 v) {
    _mm256_storeu_ps(a, _mm512_castps512_ps256(v));
    _mm256_storeu_ps(b, _mm512_extractf32x8_ps(v, 1));
  }
  VEXA_AVX512_TARGET VEXA_LANES_INLINE void operator()(int32_t n, __m512 first, __m512 second) {
    const __m512 saved = both(first_time + 1024 + n, second_time + 1024 + n);
    put(first_time + n, second_time + n,
        _mm512_add_ps(_mm512_mul_ps(PairLanes::table(rise + n), first), saved));
    put(first_time + 1024 + n, second_time + 1024 + n,
        _mm512_mul_ps(PairLanes::table(fall + 1024 + n), second));
  }
};

}  // namespace

VEXA_AVX512_TARGET void filterbankLongPairAvx512(float* first_time, float* second_time,
                                                 float* spectra, int32_t prev, int32_t cur) {
  alignas(64) float scratch[2 * kFrameLength];  // the kernel's work area, a frame per channel
  PairLongWindowSink sink{first_time, second_time, longWindows[prev], longWindows[cur]};
  imdctLongLanes<PairLanes>(spectra, scratch, sink);
  _mm256_zeroupper();
}

}  // namespace vexa

#endif  // __x86_64__

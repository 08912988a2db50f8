// Vector filterbank, AVX: the lane-type filterbank of
// tools/filterbank_lanes.h with the eight lanes of one AVX vector; the same
// operations on every value as the scalar kernels, so the same bits. Every
// function here carries the AVX target attribute, so the library is built
// without AVX flags and selectKernels chooses these only where cpuFlags()
// has kCpuAvx.
#include "tools/lanes_avx.h"
#define VEXA_LANES_TARGET VEXA_AVX_TARGET

#include "tables/tables.h"
#include "tools/filterbank_kernels.h"
#include "tools/filterbank_lanes.h"
#include "tools/imdct_fft.h"

namespace vexa {

VEXA_AVX_TARGET void imdctLongAvx(float* out, float* in) {
  imdctLongOf<AvxLanes>(out, in);
  _mm256_zeroupper();
}

VEXA_AVX_TARGET void imdctShortAvx(float* out, float* in) {
  imdctShortOf<AvxLanes>(out, in);
  _mm256_zeroupper();
}

VEXA_AVX_TARGET void filterbankLongAvx(float* time_buffer, float* spectrum, int32_t window_sequence,
                                       int32_t prev, int32_t cur) {
  filterbankLongLanes<AvxLanes>(time_buffer, spectrum, window_sequence, prev, cur);
  _mm256_zeroupper();
}

VEXA_AVX_TARGET void filterbankShortAvx(float* time_buffer, float* spectrum, int32_t prev,
                                        int32_t cur) {
  filterbankShortLanes<AvxLanes>(time_buffer, spectrum, prev, cur);
  _mm256_zeroupper();
}

}  // namespace vexa

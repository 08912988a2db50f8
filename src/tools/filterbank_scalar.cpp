// Scalar filterbank (ISO/IEC 14496-3, 4.6.11): the lane-type filterbank of
// tools/filterbank_lanes.h with eight plain float lanes. The vector kernels
// instantiate the same code with SSE and AVX lanes and give the same bits.
#include "tables/tables.h"
#include "tools/filterbank_kernels.h"
#include "tools/filterbank_lanes.h"
#include "tools/imdct_fft.h"
#include "tools/lanes_scalar.h"

namespace vexa {

void imdctLongScalar(float* out, float* in) { imdctLongOf<ScalarLanes>(out, in); }
void imdctShortScalar(float* out, float* in) { imdctShortOf<ScalarLanes>(out, in); }

void filterbankLongScalar(float* time_buffer, float* spectrum, int32_t window_sequence,
                          int32_t prev, int32_t cur) {
  filterbankLongLanes<ScalarLanes>(time_buffer, spectrum, window_sequence, prev, cur);
}

void filterbankShortScalar(float* time_buffer, float* spectrum, int32_t prev, int32_t cur) {
  filterbankShortLanes<ScalarLanes>(time_buffer, spectrum, prev, cur);
}

}  // namespace vexa

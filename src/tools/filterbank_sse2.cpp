// Vector filterbank, SSE: the lane-type filterbank of tools/filterbank_lanes.h
// with eight lanes held in two SSE vectors; the same operations on every
// value as the scalar kernels, so the same bits.
#include "tables/tables.h"
#include "tools/filterbank_kernels.h"
#include "tools/filterbank_lanes.h"
#include "tools/imdct_fft.h"
#include "tools/lanes_sse.h"

namespace vexa {

void imdctLongSse2(float* out, float* in) { imdctLongOf<SseLanes>(out, in); }
void imdctShortSse2(float* out, float* in) { imdctShortOf<SseLanes>(out, in); }

void filterbankLongSse2(float* time_buffer, float* spectrum, int32_t window_sequence, int32_t prev,
                        int32_t cur) {
  filterbankLongLanes<SseLanes>(time_buffer, spectrum, window_sequence, prev, cur);
}

void filterbankShortSse2(float* time_buffer, float* spectrum, int32_t prev, int32_t cur) {
  filterbankShortLanes<SseLanes>(time_buffer, spectrum, prev, cur);
}

}  // namespace vexa

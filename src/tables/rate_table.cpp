#include "tables/tables.h"

namespace vexa {

// Nominal rates of sampling_frequency_index 0..11 and the lower bounds of
// the rate ranges that ISO/IEC 14496-3 maps to each index.
const RateRow rateTable[12] = {
    {96000, 92017}, {88200, 75132}, {64000, 55426}, {48000, 46009}, {44100, 37566}, {32000, 27713},
    {24000, 23004}, {22050, 18783}, {16000, 13856}, {12000, 11502}, {11025, 9391},  {8000, 0},
};

int32_t samplingIndexForRate(int32_t sample_rate) {
  for (int32_t i = 0; i < 11; ++i)
    if (rateTable[i].lower_bound <= sample_rate) return i;
  return 11;
}

}  // namespace vexa

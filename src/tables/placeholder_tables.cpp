// Placeholder definitions until the generated tables land.
#include "tables/tables.h"

namespace vexa {

const int32_t numSwbLong[12] = {};
const int32_t numSwbShort[12] = {};
const int16_t swbOffsetLong[12][52] = {};
const int16_t swbOffsetShort[12][16] = {};
const int32_t tnsMaxBands[12][4] = {};
const ScalefactorCode scalefactorCodeTable[121] = {};
static const SpectralCodeEntry kEmpty[1] = {};
const SpectralCodeEntry* const spectralCodeTable[12] = {kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty,
                                                        kEmpty, kEmpty, kEmpty, kEmpty, kEmpty, kEmpty};
const int32_t spectralCodeTableSize[12] = {};
const SpectralCodeParams spectralCodeParams[12] = {};
const float pow43Table[2048] = {};
const double scaleGainTable[2048] = {};
alignas(16) const float longWindows[2][2048] = {};
alignas(16) const float shortWindows[2][256] = {};
const float imdctStageFactorsLong[512] = {};
const float imdctPairFactorsLong[512] = {};
const int16_t imdctOutputOrderLong[512] = {};
const float imdctPostSinLong[512] = {};
const float imdctPostCosLong[512] = {};
alignas(16) const float imdctStageFactorsQuadLong[512 * 4] = {};
const float imdctStageFactorsShort[64] = {};
const float imdctPairFactorsShort[64] = {};
const int16_t imdctOutputOrderShort[64] = {};
const float imdctPostSinShort[64] = {};
const float imdctPostCosShort[64] = {};
alignas(16) const float imdctStageFactorsQuadShort[64 * 4] = {};
const float matrixMixdownTable[4] = {0.70710677f, 0.5f, 0.35355338f, 0.0f};

}  // namespace vexa

// The limits of the AAC LC syntax that the decoder's arrays are sized by
// (ISO/IEC 14496-3, 4.5.2.3 and the scalefactor band tables).
#pragma once

#include <cstdint>

namespace vexa {

constexpr int32_t kFrameLength = 1024;  // spectral lines and samples of one channel and frame
constexpr int32_t kMaxSwb = 51;         // largest num_swb of any sampling rate (long windows)
constexpr int32_t kMaxGroups = 8;       // window groups (and windows) of one channel stream
constexpr int32_t kMaxSections = 120;   // sections of one group: 8 windows x 15 short bands

}  // namespace vexa

// Storing a 32-bit result as a 16-bit two's-complement value: the low 16
// bits are kept, as the 16-bit arithmetic of the quantised spectrum wraps.
// Written out so that no out-of-range narrowing conversion is involved.
#pragma once

#include <cstdint>

namespace vexa {

inline int16_t wrapToInt16(uint32_t value) {
  const int32_t low = int32_t(value & 0xFFFFu);
  return int16_t(low >= 0x8000 ? low - 0x10000 : low);
}

}  // namespace vexa

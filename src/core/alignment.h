// Alignment checks of the vector kernels.
#pragma once

#include <cstdint>

namespace vexa {

// Aligned 16-byte loads and stores need this of every buffer they touch.
inline bool isAligned16(const void* p) { return (reinterpret_cast<uintptr_t>(p) & 15u) == 0; }

}  // namespace vexa

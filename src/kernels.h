// The choice of an instance's kernels, made once per initialisation.
#pragma once

#include <cstdint>

#include "core/kernel_table.h"

namespace vexa {

// Fills the table for the computation path simd_level (0 scalar, 3 vector;
// the API's meaning) on a processor with cpu_flags (core/cpu_flags.h):
// the scalar kernels, then on the vector path every wider implementation
// the flags allow. Returns the path the table is for: 3 when a vector
// kernel was chosen, else 0.
int32_t selectKernels(KernelTable* kernels, int32_t simd_level, uint32_t cpu_flags);

}  // namespace vexa

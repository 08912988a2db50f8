// The kernel levels this machine can run: the scalar table, then one table
// per vector level whose processor flags are all present here (SSE2, SSE2 +
// AVX, SSE2 + AVX + AVX2, and with AVX-512 on x86-64), each made by
// selectKernels as initCore makes it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/kernel_table.h"

namespace vexa_test {

struct KernelLevel {
  std::string name;
  int32_t simd_level;  // 0 or 3, as passed to selectKernels
  uint32_t cpu_flags;  // the flags passed with it
  vexa::KernelTable kernels;
};

std::vector<KernelLevel> kernelLevels();

// The processor flags of this machine that a level above `level` adds:
// what DecoderInstance::cpu_flags_ignored must hold to run `level`.
uint32_t flagsAbove(const KernelLevel& level);

}  // namespace vexa_test

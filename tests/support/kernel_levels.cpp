#include "support/kernel_levels.h"

#include <cstring>

#include "core/cpu_flags.h"
#include "kernels.h"

namespace vexa_test {

std::vector<KernelLevel> kernelLevels() {
  struct Candidate {
    const char* name;
    int32_t simd_level;
    uint32_t flags;
  };
  const Candidate candidates[] = {
      {"scalar", 0, 0},
      {"sse2", 3, vexa::kCpuSse2},
      {"avx", 3, vexa::kCpuSse2 | vexa::kCpuAvx},
      // FMA3 comes with AVX2 on the processors that have both.
      {"avx2", 3, vexa::kCpuSse2 | vexa::kCpuAvx | vexa::kCpuAvx2 | vexa::kCpuFma},
      {"avx512", 3,
       vexa::kCpuSse2 | vexa::kCpuAvx | vexa::kCpuAvx2 | vexa::kCpuFma | vexa::kCpuAvx512},
      {"neon", 3, vexa::kCpuNeon},
  };
  const uint32_t here = vexa::cpuFlags();
  std::vector<KernelLevel> levels;
  for (const Candidate& c : candidates) {
    if ((c.flags & here) != c.flags) continue;
    KernelLevel level{c.name, c.simd_level, c.flags, {}};
    // A level whose flags choose nothing beyond the scalar kernels (a
    // build without that set's kernels) is not a level of its own.
    if (vexa::selectKernels(&level.kernels, c.simd_level, c.flags) != c.simd_level) continue;
    // Nor is one that chooses the table of the level below (AVX-512 on
    // 32-bit x86, where the build keeps the AVX2 kernels).
    if (!levels.empty() &&
        std::memcmp(&level.kernels, &levels.back().kernels, sizeof level.kernels) == 0)
      continue;
    levels.push_back(level);
  }
  return levels;
}

uint32_t flagsAbove(const KernelLevel& level) { return vexa::cpuFlags() & ~level.cpu_flags; }

}  // namespace vexa_test

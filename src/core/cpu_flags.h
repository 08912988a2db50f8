// The processor features the kernels are chosen by: one query, one set of
// flags. cpuFlagsFromCpuid is pure, so that every processor's case can be
// tested on any machine.
#pragma once

#include <cstdint>

namespace vexa {

constexpr uint32_t kCpuSse2 = 1u << 0;  // x86: SSE2 (the x86 baseline of this library)
constexpr uint32_t kCpuAvx = 1u << 1;   // x86: AVX, and the OS saves the YMM state
constexpr uint32_t kCpuAvx2 = 1u << 2;  // x86: AVX2, and the OS saves the YMM state
constexpr uint32_t kCpuNeon = 1u << 3;  // AArch64: Advanced SIMD (always present there)
// x86: AVX-512 F, DQ, BW and VL, and the OS saves the YMM, ZMM and mask
// registers.
constexpr uint32_t kCpuAvx512 = 1u << 4;
// x86: FMA3 (fused multiply-add on XMM and YMM registers) with AVX, and
// the OS saves the YMM state.
constexpr uint32_t kCpuFma = 1u << 5;

// The cpuid words the x86 flags come from.
struct CpuidLeaves {
  uint32_t max_standard_leaf;  // leaf 0 EAX
  uint32_t leaf1_ecx;
  uint32_t leaf1_edx;
  uint32_t leaf7_ebx;  // leaf 7, subleaf 0; read only when max_standard_leaf >= 7
  uint64_t xcr0;       // XGETBV(0); read only when leaf 1 reports OSXSAVE
};

uint32_t cpuFlagsFromCpuid(const CpuidLeaves& leaves);

// The flags of this processor (0 where this build knows none).
uint32_t cpuFlags();

}  // namespace vexa

#include "core/cpu_flags.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace vexa {

uint32_t cpuFlagsFromCpuid(const CpuidLeaves& r) {
  if (r.max_standard_leaf < 1) return 0;
  uint32_t flags = 0;
  if (r.leaf1_edx & (1u << 26)) flags |= kCpuSse2;
  // AVX needs the processor (ECX bit 28) and an OS that saves the XMM and
  // YMM registers on a context switch (OSXSAVE, ECX bit 27, then XCR0 bits
  // 1 and 2).
  const bool osxsave = (r.leaf1_ecx & (1u << 27)) != 0;
  const bool ymm_saved = osxsave && (r.xcr0 & 0x6) == 0x6;
  if (!ymm_saved) return flags;
  if (r.leaf1_ecx & (1u << 28)) flags |= kCpuAvx;
  // FMA3: ECX bit 12, VEX-encoded like AVX.
  if ((flags & kCpuAvx) && (r.leaf1_ecx & (1u << 12))) flags |= kCpuFma;
  if (r.max_standard_leaf >= 7 && (r.leaf7_ebx & (1u << 5))) flags |= kCpuAvx2;
  // AVX-512: leaf 7 EBX bits 16 (F), 17 (DQ), 30 (BW) and 31 (VL), and XCR0
  // bits 5 to 7 (the mask registers, the upper halves of ZMM0-15, ZMM16-31)
  // besides 1 and 2.
  const uint32_t avx512 = (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31);
  if (r.max_standard_leaf >= 7 && (r.leaf7_ebx & avx512) == avx512 && (r.xcr0 & 0xE6) == 0xE6)
    flags |= kCpuAvx512;
  return flags;
}

uint32_t cpuFlags() {
#if defined(__i386__) || defined(__x86_64__)
  CpuidLeaves r{};
  unsigned a = 0, b = 0, c = 0, d = 0;
  __cpuid(0, a, b, c, d);
  r.max_standard_leaf = a;
  if (r.max_standard_leaf >= 1) {
    __cpuid(1, a, b, c, d);
    r.leaf1_ecx = c;
    r.leaf1_edx = d;
  }
  if (r.max_standard_leaf >= 7) {
    __cpuid_count(7, 0, a, b, c, d);
    r.leaf7_ebx = b;
  }
  if (r.leaf1_ecx & (1u << 27)) {  // XGETBV exists (OSXSAVE)
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    r.xcr0 = (uint64_t(hi) << 32) | lo;
  }
  return cpuFlagsFromCpuid(r);
#elif defined(__aarch64__)
  return kCpuNeon;
#else
  return 0;
#endif
}

}  // namespace vexa

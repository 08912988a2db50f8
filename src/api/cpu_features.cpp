#include "api/cpu_features.h"

#include <cstring>

#if defined(__i386__) || defined(__x86_64__) || defined(_M_IX86) || defined(_M_X64)
#define VEXA_HAVE_CPUID 1
#if defined(_MSC_VER)
#include <intrin.h>
#else
#include <cpuid.h>
#endif
#endif

namespace vexa {

uint32_t featureWordFromCpuid(const CpuidResults& r) {
  uint32_t word = 0x1;
  if (r.max_standard_leaf == 0) return word;

  word |= 0x2;
  const uint32_t edx = r.features_edx;
  if (edx & (1u << 4)) word |= 0x10;     // time-stamp counter
  if (edx & (1u << 23)) word |= 0x20;    // MMX
  if (edx & (1u << 15)) word |= 0x40;    // conditional move
  if (edx & (1u << 12)) word |= 0x1000;  // memory type range registers
  if (edx & (1u << 26)) word |= 0x2000;  // SSE2
  if (edx & (1u << 25)) word |= 0x200 | 0x400;  // SSE

  if (r.max_extended_leaf <= 0x80000000u) return word;
  word |= 0x4;
  const uint32_t ext = r.extended_edx;
  if (ext & (1u << 31)) word |= 0x80;  // 3DNow!

  if (std::memcmp(r.vendor, "AuthenticAMD", 12) != 0) return word;
  if (ext & (1u << 30)) word |= 0x100;  // extended 3DNow!
  if (!(word & 0x200) && (ext & (1u << 22))) word |= 0x200;  // AMD MMX extensions
  const uint32_t family_model_stepping = r.signature & 0xFFF;
  if (family_model_stepping >= 0x588 && family_model_stepping <= 0x5FF) word |= 0x800;
  return word;
}

#if defined(VEXA_HAVE_CPUID)
static void cpuid(uint32_t leaf, uint32_t regs[4]) {
#if defined(_MSC_VER)
  int r[4];
  __cpuid(r, int(leaf));
  for (int i = 0; i < 4; ++i) regs[i] = uint32_t(r[i]);
#else
  __cpuid(leaf, regs[0], regs[1], regs[2], regs[3]);
#endif
}
#endif

uint32_t detectCpuFeatures() {
#if defined(VEXA_HAVE_CPUID)
  CpuidResults r{};
  uint32_t regs[4];  // EAX, EBX, ECX, EDX
  cpuid(0, regs);
  r.max_standard_leaf = regs[0];
  std::memcpy(r.vendor, &regs[1], 4);
  std::memcpy(r.vendor + 4, &regs[3], 4);
  std::memcpy(r.vendor + 8, &regs[2], 4);
  if (r.max_standard_leaf >= 1) {
    cpuid(1, regs);
    r.signature = regs[0];
    r.features_edx = regs[3];
    cpuid(0x80000000u, regs);
    r.max_extended_leaf = regs[0];
    if (r.max_extended_leaf > 0x80000000u) {
      cpuid(0x80000001u, regs);
      r.extended_edx = regs[3];
    }
  }
  return featureWordFromCpuid(r);
#else
  return 0x1;
#endif
}

}  // namespace vexa

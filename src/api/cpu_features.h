// Processor feature detection with cpuid; only the SSE bit (0x400) chooses
// the computation path.
#pragma once

#include <cstdint>

namespace vexa {

constexpr uint32_t kFeatureSse = 0x400;

// The results of the cpuid leaves the feature word is built from.
struct CpuidResults {
  uint32_t max_standard_leaf;   // leaf 0 EAX
  char vendor[12];              // leaf 0 EBX, EDX, ECX
  uint32_t signature;           // leaf 1 EAX
  uint32_t features_edx;        // leaf 1 EDX
  uint32_t max_extended_leaf;   // leaf 0x80000000 EAX
  uint32_t extended_edx;        // leaf 0x80000001 EDX
};

// The feature word from cpuid results (pure, so every processor's case can
// be tested on any machine). Leaves beyond the reported maxima are ignored.
uint32_t featureWordFromCpuid(const CpuidResults& r);

// Queries the processor; 1 where there is no cpuid (non-x86 builds).
uint32_t detectCpuFeatures();

}  // namespace vexa

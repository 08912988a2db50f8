// The feature word from cpuid results, and the choice of computation path.
#include <gtest/gtest.h>

#include <cstring>

#include "api/core_state.h"
#include "api/cpu_features.h"
#include "vexa/vexa.h"

using namespace vexa;

namespace {

CpuidResults cpu(const char* vendor, uint32_t max_leaf, uint32_t edx, uint32_t max_ext,
                 uint32_t ext_edx, uint32_t signature = 0) {
  CpuidResults r{};
  r.max_standard_leaf = max_leaf;
  std::memcpy(r.vendor, vendor, 12);
  r.signature = signature;
  r.features_edx = edx;
  r.max_extended_leaf = max_ext;
  r.extended_edx = ext_edx;
  return r;
}

constexpr uint32_t SSE = 1u << 25, SSE2 = 1u << 26, MMX = 1u << 23, TSC = 1u << 4,
                   CMOV = 1u << 15, MTRR = 1u << 12;

TEST(CpuFeatures, WordFromCpuid) {
  struct Case {
    const char* name;
    CpuidResults r;
    uint32_t word;
  } cases[] = {
      {"no standard leaves", cpu("GenuineIntel", 0, SSE, 0x80000008, ~0u), 0x1},
      {"intel with SSE, no extended leaves", cpu("GenuineIntel", 1, SSE, 0x80000000, ~0u),
       0x1 | 0x2 | 0x200 | 0x400},
      {"intel with SSE and extended leaves", cpu("GenuineIntel", 13, SSE | SSE2, 0x80000008, 0),
       0x1 | 0x2 | 0x4 | 0x200 | 0x400 | 0x2000},
      {"all standard bits", cpu("GenuineIntel", 1, TSC | MMX | CMOV | MTRR | SSE | SSE2, 0, 0),
       0x1 | 0x2 | 0x10 | 0x20 | 0x40 | 0x1000 | 0x2000 | 0x200 | 0x400},
      {"3DNow on any vendor", cpu("CyrixInstead", 1, 0, 0x80000001, 1u << 31), 0x1 | 0x2 | 0x4 | 0x80},
      {"AMD without SSE but with MMX extensions", cpu("AuthenticAMD", 1, MMX, 0x80000001, 1u << 22),
       0x1 | 0x2 | 0x4 | 0x20 | 0x200},
      {"AMD extended 3DNow", cpu("AuthenticAMD", 1, 0, 0x80000001, (1u << 31) | (1u << 30)),
       0x1 | 0x2 | 0x4 | 0x80 | 0x100},
      {"AMD K6 signature", cpu("AuthenticAMD", 1, 0, 0x80000001, 0, 0x588), 0x1 | 0x2 | 0x4 | 0x800},
      {"AMD signature above range", cpu("AuthenticAMD", 1, 0, 0x80000001, 0, 0x600),
       0x1 | 0x2 | 0x4},
      {"AMD signature low 12 bits only", cpu("AuthenticAMD", 1, 0, 0x80000001, 0, 0xF5FF),
       0x1 | 0x2 | 0x4 | 0x800},
      {"intel ignores AMD-only bits", cpu("GenuineIntel", 1, 0, 0x80000001, (1u << 30) | (1u << 22), 0x588),
       0x1 | 0x2 | 0x4},
  };
  for (const Case& c : cases) EXPECT_EQ(featureWordFromCpuid(c.r), c.word) << c.name;
}

TEST(CpuFeatures, DetectionOnThisMachine) {
  const uint32_t word = detectCpuFeatures();
  EXPECT_TRUE(word & 0x1);
#if defined(__x86_64__) || defined(__SSE__)
  EXPECT_TRUE(word & kFeatureSse);  // SSE is part of every x86-64 processor
#endif
}

TEST(CpuFeatures, ComputationPathChoice) {
  DecoderInstance* inst = nullptr;
  ASSERT_EQ(vexaCreateInstance(&inst), 0);
  for (int32_t simd : {0, 1}) {
    int32_t ch = 2, bits = 16, rate = 44100, adif = 0, adts = 0;
    ASSERT_EQ(vexaInit(inst, &ch, &bits, &rate, &adif, &adts, nullptr, 0, 0, simd, 0, 0, nullptr), 0);
    const bool sse = detectCpuFeatures() & kFeatureSse;
    EXPECT_EQ(inst->core->simd_level, simd && sse ? 3 : 0);
  }
  vexaReleaseInstance(&inst);
}

}  // namespace

// The processor flags from cpuid results, and the computation path and
// kernel level an instance gets.
#include "core/cpu_flags.h"

#include <gtest/gtest.h>

#include "api/instance.h"
#include "core/core_state.h"
#include "support/kernel_levels.h"
#include "vexa/vexa.h"

using namespace vexa;

namespace {

constexpr uint32_t SSE2 = 1u << 26;     // leaf 1 EDX
constexpr uint32_t OSXSAVE = 1u << 27;  // leaf 1 ECX
constexpr uint32_t AVX = 1u << 28;      // leaf 1 ECX
constexpr uint32_t FMA = 1u << 12;      // leaf 1 ECX
constexpr uint32_t AVX2 = 1u << 5;      // leaf 7 EBX
constexpr uint64_t XMM_YMM = 0x6;       // XCR0 bits 1 and 2
// Leaf 7 EBX: AVX-512 F, DQ, BW, VL; XCR0 bits 5 to 7 (mask registers,
// upper halves of ZMM0-15, ZMM16-31).
constexpr uint32_t AVX512F = 1u << 16, AVX512DQ = 1u << 17, AVX512BW = 1u << 30,
                   AVX512VL = 1u << 31;
constexpr uint32_t AVX512 = AVX512F | AVX512DQ | AVX512BW | AVX512VL;
constexpr uint64_t ZMM = 0xE0;

TEST(CpuFlags, FromCpuid) {
  struct Case {
    const char* name;
    CpuidLeaves r;
    uint32_t flags;
  } cases[] = {
      {"no standard leaves", {0, ~0u, ~0u, ~0u, ~0ull}, 0},
      {"SSE only", {1, 0, 1u << 25, 0, 0}, 0},
      {"SSE2", {1, 0, SSE2, 0, 0}, kCpuSse2},
      {"AVX without OSXSAVE", {7, AVX, SSE2, AVX2, XMM_YMM}, kCpuSse2},
      {"AVX, OS saves XMM only", {7, AVX | OSXSAVE, SSE2, AVX2, 0x2}, kCpuSse2},
      {"AVX", {1, AVX | OSXSAVE, SSE2, AVX2, XMM_YMM}, kCpuSse2 | kCpuAvx},
      {"AVX2 bit beyond the highest leaf",
       {6, AVX | OSXSAVE, SSE2, AVX2, XMM_YMM},
       kCpuSse2 | kCpuAvx},
      {"AVX and AVX2",
       {13, AVX | OSXSAVE, SSE2, AVX2, XMM_YMM | 0xE0},
       kCpuSse2 | kCpuAvx | kCpuAvx2},
      {"AVX-512",
       {13, AVX | OSXSAVE, SSE2, AVX2 | AVX512, XMM_YMM | ZMM},
       kCpuSse2 | kCpuAvx | kCpuAvx2 | kCpuAvx512},
      {"AVX-512, OS saves YMM only",
       {13, AVX | OSXSAVE, SSE2, AVX2 | AVX512, XMM_YMM},
       kCpuSse2 | kCpuAvx | kCpuAvx2},
      {"AVX-512, OS saves ZMM but not the mask registers",
       {13, AVX | OSXSAVE, SSE2, AVX2 | AVX512, XMM_YMM | 0xC0},
       kCpuSse2 | kCpuAvx | kCpuAvx2},
      {"AVX-512, OS saves the mask registers and ZMM0-15 only",
       {13, AVX | OSXSAVE, SSE2, AVX2 | AVX512, XMM_YMM | 0x60},
       kCpuSse2 | kCpuAvx | kCpuAvx2},
      {"AVX-512 without BW",
       {13, AVX | OSXSAVE, SSE2, AVX2 | AVX512F | AVX512DQ | AVX512VL, XMM_YMM | ZMM},
       kCpuSse2 | kCpuAvx | kCpuAvx2},
      {"AVX-512 without DQ",
       {13, AVX | OSXSAVE, SSE2, AVX2 | AVX512F | AVX512BW | AVX512VL, XMM_YMM | ZMM},
       kCpuSse2 | kCpuAvx | kCpuAvx2},
      {"AVX-512 without VL",
       {13, AVX | OSXSAVE, SSE2, AVX2 | AVX512F | AVX512DQ | AVX512BW, XMM_YMM | ZMM},
       kCpuSse2 | kCpuAvx | kCpuAvx2},
      {"AVX-512 F only",
       {13, AVX | OSXSAVE, SSE2, AVX2 | AVX512F, XMM_YMM | ZMM},
       kCpuSse2 | kCpuAvx | kCpuAvx2},
      {"AVX-512 bits beyond the highest leaf",
       {6, AVX | OSXSAVE, SSE2, AVX2 | AVX512, XMM_YMM | ZMM},
       kCpuSse2 | kCpuAvx},
      {"AVX-512 without OSXSAVE", {13, AVX, SSE2, AVX2 | AVX512, XMM_YMM | ZMM}, kCpuSse2},
      {"AVX and FMA", {1, AVX | FMA | OSXSAVE, SSE2, 0, XMM_YMM}, kCpuSse2 | kCpuAvx | kCpuFma},
      {"FMA without AVX", {1, FMA | OSXSAVE, SSE2, 0, XMM_YMM}, kCpuSse2},
      {"FMA, OS saves XMM only", {1, AVX | FMA | OSXSAVE, SSE2, 0, 0x2}, kCpuSse2},
      {"AVX2, FMA and AVX-512",
       {13, AVX | FMA | OSXSAVE, SSE2, AVX2 | AVX512, XMM_YMM | ZMM},
       kCpuSse2 | kCpuAvx | kCpuFma | kCpuAvx2 | kCpuAvx512},
  };
  for (const Case& c : cases) EXPECT_EQ(cpuFlagsFromCpuid(c.r), c.flags) << c.name;
}

TEST(CpuFlags, ThisMachine) {
  const uint32_t flags = cpuFlags();
#if defined(__x86_64__) || defined(__i386__)
  EXPECT_TRUE(flags & kCpuSse2);  // the x86 baseline
  EXPECT_FALSE(flags & kCpuNeon);
#elif defined(__aarch64__)
  EXPECT_EQ(flags, kCpuNeon);
#endif
}

// enable_simd 0 gives the scalar path; 1 the vector path where this build
// has vector kernels for this processor; cpu_flags_ignored caps the level.
TEST(CpuFlags, ComputationPathAndLevel) {
  const std::vector<vexa_test::KernelLevel> levels = vexa_test::kernelLevels();
  DecoderInstance* inst = nullptr;
  ASSERT_EQ(vexaCreateInstance(&inst), 0);
  for (int32_t simd : {0, 1}) {
    int32_t ch = 2, bits = 16, rate = 44100, adif = 0, adts = 0;
    ASSERT_EQ(vexaInit(inst, &ch, &bits, &rate, &adif, &adts, nullptr, 0, 0, simd, 0, 0, nullptr),
              0);
    EXPECT_EQ(inst->simd_level, simd ? levels.back().simd_level : 0);
  }
  for (const vexa_test::KernelLevel& level : levels) {
    inst->cpu_flags_ignored = vexa_test::flagsAbove(level);
    int32_t ch = 2, bits = 16, rate = 44100, adif = 0, adts = 0;
    ASSERT_EQ(vexaInit(inst, &ch, &bits, &rate, &adif, &adts, nullptr, 0, 0, 1, 0, 0, nullptr), 0);
    EXPECT_EQ(inst->simd_level, level.simd_level) << level.name;
    EXPECT_EQ(inst->core->kernels.filterbank_long, level.kernels.filterbank_long) << level.name;
    EXPECT_EQ(inst->core->kernels.pcm16_stereo, level.kernels.pcm16_stereo) << level.name;
    ASSERT_EQ(vexaReset(inst), 0);  // the same level again
    EXPECT_EQ(inst->core->kernels.filterbank_short, level.kernels.filterbank_short) << level.name;
  }
  vexaReleaseInstance(&inst);
}

}  // namespace

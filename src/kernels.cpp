// The one place that knows which kernels exist for which instruction set.
// Adding a kernel: declare it beside its scalar twin, define it in the file
// of its instruction set, and set it here (HACKING.md, "Adding a kernel").
#include "kernels.h"

#include "core/cpu_flags.h"
#include "pcm/pcm_output.h"
#include "tools/filterbank_kernels.h"
#include "tools/spectral_kernels.h"
#include "tools/tns_jobs.h"

namespace vexa {

int32_t selectKernels(KernelTable* k, int32_t simd_level, uint32_t cpu_flags) {
  k->imdct_long = imdctLongScalar;
  k->imdct_short = imdctShortScalar;
  k->filterbank_long = filterbankLongScalar;
  k->filterbank_short = filterbankShortScalar;
  k->filterbank_long_pair = nullptr;
  k->pcm16_channel = pcm16ChannelScalar;
  k->pcm16_pair = pcm16PairScalar;
  k->pcm16_mono = pcm16MonoScalar;
  k->pcm16_stereo = pcm16StereoScalar;
  k->pcm16_six = pcm16SixScalar;
  k->pcm20_channel = pcm20ChannelScalar;
  k->pcm24_channel = pcm24ChannelScalar;
  k->mid_side = midSideScalar;
  k->scaled_copy = scaledCopyScalar;
  k->noise_fill = noiseFillScalar;
  k->tns_jobs = runTnsJobs;
  if (simd_level < 3) return 0;

#if defined(__i386__) || defined(__x86_64__)
  if (!(cpu_flags & kCpuSse2)) return 0;
  k->imdct_long = imdctLongSse2;
  k->imdct_short = imdctShortSse2;
  k->filterbank_long = filterbankLongSse2;
  k->filterbank_short = filterbankShortSse2;
  k->pcm16_channel = pcm16ChannelSse2;
  k->pcm16_pair = pcm16PairSse2;
  k->pcm16_mono = pcm16MonoSse2;
  k->pcm16_stereo = pcm16StereoSse2;
  k->pcm16_six = pcm16SixSse2;

  if (cpu_flags & kCpuAvx) {
    k->imdct_long = imdctLongAvx;
    k->imdct_short = imdctShortAvx;
    k->filterbank_long = filterbankLongAvx;
    k->filterbank_short = filterbankShortAvx;
    k->mid_side = midSideAvx;
    k->scaled_copy = scaledCopyAvx;
  }
  if (cpu_flags & kCpuAvx2) {
    k->pcm16_mono = pcm16MonoAvx2;
    k->pcm16_stereo = pcm16StereoAvx2;
    k->pcm16_six = pcm16SixAvx2;
    k->noise_fill = noiseFillAvx2;
  }
  if (cpu_flags & kCpuFma) k->tns_jobs = runTnsJobsFma;
#if defined(__x86_64__)
  // Not on 32-bit x86: there the library keeps the AVX and AVX2 kernels.
  if (cpu_flags & kCpuAvx512) {
    k->filterbank_short = filterbankShortAvx512;
    k->filterbank_long_pair = filterbankLongPairAvx512;
    k->pcm16_channel = pcm16ChannelAvx512;
    k->pcm16_pair = pcm16PairAvx512;
    k->pcm16_mono = pcm16MonoAvx512;
    k->pcm16_stereo = pcm16StereoAvx512;
    k->pcm16_six = pcm16SixAvx512;
    k->pcm20_channel = pcm20ChannelAvx512;
    k->pcm24_channel = pcm24ChannelAvx512;
  }
#endif
  return 3;
#else
  (void)cpu_flags;
  return 0;
#endif
}

}  // namespace vexa

// The kernels of every level this machine has (scalar, SSE2, AVX, AVX2,
// AVX-512): the filterbank per window sequence (and of two long channels
// at once where a level has that), the transforms alone, the
// 16-bit mono, stereo and 5.1 conversions, the 16-bit one of a channel
// pair and the 24-bit one of a channel in wider frames, from the same data.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "core/cpu_flags.h"
#include "core/kernel_table.h"
#include "kernels.h"

namespace {

using vexa::KernelTable;

struct Data {
  Data() {
    std::mt19937 rng(1);
    std::normal_distribution<float> g(0.0f, 300.0f);
    for (float& x : spectrum) x = g(rng);
    std::uniform_real_distribution<float> u(-40000.0f, 40000.0f);
    for (float& x : time_buffer) x = u(rng);
    for (float& x : right) x = u(rng);
  }
  float spectrum[1024];
  alignas(32) float time_buffer[2048];
  alignas(32) float right[1024];
};

Data& data() {
  static Data d;
  return d;
}

// The transform works in place, so every call starts from a fresh copy of
// the same spectrum (the copy is part of the time of every level).
void filterbankRun(benchmark::State& state, KernelTable k, int32_t sequence) {
  alignas(32) float spectrum[1024];
  alignas(32) float time_buffer[2048];
  std::memcpy(time_buffer, data().time_buffer, sizeof time_buffer);
  for (auto _ : state) {
    std::memcpy(spectrum, data().spectrum, sizeof spectrum);
    if (sequence == 2)
      k.filterbank_short(time_buffer, spectrum, 1, 1);
    else
      k.filterbank_long(time_buffer, spectrum, sequence, 1, 1);
    benchmark::DoNotOptimize(time_buffer[0]);
  }
}

// Two ONLY_LONG channels at once, where the level has a pair kernel.
void filterbankPairRun(benchmark::State& state, KernelTable k) {
  alignas(32) float spectra[2 * 1024];
  alignas(32) float first[2048], second[2048];
  std::memcpy(first, data().time_buffer, sizeof first);
  std::memcpy(second, data().time_buffer, sizeof second);
  const vexa::WindowChoice only_long{0, 1, 1};
  for (auto _ : state) {
    std::memcpy(spectra, data().spectrum, sizeof data().spectrum);
    std::memcpy(spectra + 1024, data().spectrum, sizeof data().spectrum);
    k.filterbank_long_pair(first, second, spectra, only_long, only_long);
    benchmark::DoNotOptimize(first[0]);
    benchmark::DoNotOptimize(second[0]);
  }
}

void imdctRun(benchmark::State& state, KernelTable k, bool long_block) {
  alignas(32) float in[1024];
  alignas(32) float out[2048];
  const size_t inputs = long_block ? 1024 : 128;
  for (auto _ : state) {
    std::memcpy(in, data().spectrum, sizeof(float) * inputs);
    (long_block ? k.imdct_long : k.imdct_short)(out, in);
    benchmark::DoNotOptimize(out[0]);
  }
}

void stereoRun(benchmark::State& state, KernelTable k) {
  std::vector<uint8_t> out(2 * 2 * 1024);
  for (auto _ : state) {
    k.pcm16_stereo(data().time_buffer, data().right, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

void monoRun(benchmark::State& state, KernelTable k) {
  std::vector<uint8_t> out(2 * 1024);
  for (auto _ : state) {
    k.pcm16_mono(data().right, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// Six channels from the two buffers' four halves and the two whole ones.
void sixRun(benchmark::State& state, KernelTable k) {
  std::vector<uint8_t> out(6 * 2 * 1024);
  const float* const six[6] = {data().time_buffer,       data().right, data().time_buffer + 1024,
                               data().time_buffer + 512, data().right, data().time_buffer};
  for (auto _ : state) {
    k.pcm16_six(six, out.data());
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// One channel of 24-bit samples in frames of `stride` samples (the whole
// frame's buffer, so that every stride writes the same cache lines' worth).
void pcm24Run(benchmark::State& state, KernelTable k, int32_t stride) {
  std::vector<uint8_t> out(size_t(stride) * 3 * 1024);
  for (auto _ : state) {
    k.pcm24_channel(data().right, out.data(), stride);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// Two neighbouring channels of 16-bit samples in frames of `stride`.
void pairRun(benchmark::State& state, KernelTable k, int32_t stride) {
  std::vector<uint8_t> out(size_t(stride) * 2 * 1024);
  for (auto _ : state) {
    k.pcm16_pair(data().time_buffer, data().right, out.data(), stride);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// The fastest repetition is the least disturbed by other load on the machine.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  struct Level {
    const char* name;
    int32_t simd_level;
    uint32_t flags;
  };
  const Level levels[] = {
      {"scalar", 0, 0},
      {"sse2", 3, vexa::kCpuSse2},
      {"avx", 3, vexa::kCpuSse2 | vexa::kCpuAvx},
      {"avx2", 3, vexa::kCpuSse2 | vexa::kCpuAvx | vexa::kCpuAvx2 | vexa::kCpuFma},
      {"avx512", 3,
       vexa::kCpuSse2 | vexa::kCpuAvx | vexa::kCpuAvx2 | vexa::kCpuFma | vexa::kCpuAvx512}};
  const char* const sequence_names[4] = {"only_long", "long_start", "eight_short", "long_stop"};
  const uint32_t here = vexa::cpuFlags();
  for (const Level& l : levels) {
    if ((l.flags & here) != l.flags) continue;
    KernelTable k;
    if (vexa::selectKernels(&k, l.simd_level, l.flags) != l.simd_level) continue;
    const std::string level = l.name;
    for (int32_t s = 0; s < 4; ++s)
      benchmark::RegisterBenchmark(("filterbank/" + level + "/" + sequence_names[s]).c_str(),
                                   filterbankRun, k, s)
          ->ComputeStatistics("min", fastest);
    if (k.filterbank_long_pair != nullptr)
      benchmark::RegisterBenchmark(("filterbank_long_pair/" + level + "/only_long").c_str(),
                                   filterbankPairRun, k)
          ->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark(("imdct_long/" + level).c_str(), imdctRun, k, true)
        ->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark(("imdct_short/" + level).c_str(), imdctRun, k, false)
        ->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark(("pcm16_mono/" + level).c_str(), monoRun, k)
        ->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark(("pcm16_stereo/" + level).c_str(), stereoRun, k)
        ->ComputeStatistics("min", fastest);
    benchmark::RegisterBenchmark(("pcm16_six/" + level).c_str(), sixRun, k)
        ->ComputeStatistics("min", fastest);
    for (int32_t stride : {3, 8})
      benchmark::RegisterBenchmark(
          ("pcm16_pair/" + level + "/stride_" + std::to_string(stride)).c_str(), pairRun, k, stride)
          ->ComputeStatistics("min", fastest);
    for (int32_t stride : {1, 2, 6})
      benchmark::RegisterBenchmark(
          ("pcm24_channel/" + level + "/stride_" + std::to_string(stride)).c_str(), pcm24Run, k,
          stride)
          ->ComputeStatistics("min", fastest);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

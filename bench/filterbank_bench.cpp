// Scalar against vector filterbank (per window sequence) and 16-bit PCM
// conversion, on a core set up through the public API.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "api/core_state.h"
#include "api/pcm_output.h"
#include "tools/tools.h"
#include "vexa/vexa.h"

namespace {

using vexa::DecoderCore;

struct Fixture {
  Fixture() {
    vexaCreateInstance(&instance);
    int32_t channels = 2, bits = 16, rate = 44100, adif = 0, adts = 0;
    vexaInit(instance, &channels, &bits, &rate, &adif, &adts, nullptr, 0, 0, 1, 0, 0, nullptr);
    std::mt19937 rng(1);
    std::normal_distribution<float> g(0.0f, 300.0f);
    for (float& x : spectrum) x = g(rng);
    std::uniform_real_distribution<float> u(-40000.0f, 40000.0f);
    for (float& x : instance->core->time_buffer[0]) x = u(rng);
  }
  ~Fixture() { vexaReleaseInstance(&instance); }
  DecoderInstance* instance = nullptr;
  float spectrum[1024];
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

// The transform works in place, so every call starts from a fresh copy of
// the same spectrum (the copy is part of the time of both paths).
template <bool kVector>
void BM_Filterbank(benchmark::State& state) {
  DecoderCore* core = fixture().instance->core;
  vexa::ChannelStream& cs = core->channel_streams[0];
  cs.window_sequence = int32_t(state.range(0));
  cs.window_shape = 1;
  for (auto _ : state) {
    std::memcpy(core->spectrum[0], fixture().spectrum, sizeof fixture().spectrum);
    if (kVector)
      vexa::filterbankVector(core, core->time_buffer[0], core->spectrum[0], 0);
    else
      vexa::filterbank(core, core->time_buffer[0], core->spectrum[0], 0);
    benchmark::DoNotOptimize(core->time_buffer[0][0]);
  }
}

// The transforms alone, from the same fresh copy each call.
template <void (*kImdct)(float*, float*), int kInputs>
void BM_Imdct(benchmark::State& state) {
  alignas(16) float in[1024];
  alignas(16) float out[2048];
  for (auto _ : state) {
    std::memcpy(in, fixture().spectrum, sizeof(float) * kInputs);
    kImdct(out, in);
    benchmark::DoNotOptimize(out[0]);
  }
}

template <bool kVector>
void BM_Convert16(benchmark::State& state) {
  const float* in = fixture().instance->core->time_buffer[0];
  std::vector<uint8_t> out(2 * 2 * 1024);
  for (auto _ : state) {
    if (kVector)
      vexa::convertChannel16Vector(in, out.data() + 2, 2);
    else
      vexa::convertChannel16(in, out.data() + 2, 2);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
}

// The fastest repetition is the least disturbed by other load on the machine.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

void sequences(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", fastest);
  b->ArgName("sequence");
  for (int s = 0; s < 4; ++s) b->Arg(s);  // only long, long start, eight short, long stop
}

BENCHMARK_TEMPLATE(BM_Filterbank, false)->Apply(sequences);
BENCHMARK_TEMPLATE(BM_Filterbank, true)->Apply(sequences);
BENCHMARK_TEMPLATE(BM_Imdct, vexa::imdctLong, 1024)->ComputeStatistics("min", fastest);
BENCHMARK_TEMPLATE(BM_Imdct, vexa::imdctLongVector, 1024)->ComputeStatistics("min", fastest);
BENCHMARK_TEMPLATE(BM_Imdct, vexa::imdctShort, 128)->ComputeStatistics("min", fastest);
BENCHMARK_TEMPLATE(BM_Imdct, vexa::imdctShortVector, 128)->ComputeStatistics("min", fastest);
BENCHMARK_TEMPLATE(BM_Convert16, false)->ComputeStatistics("min", fastest);
BENCHMARK_TEMPLATE(BM_Convert16, true)->ComputeStatistics("min", fastest);

}  // namespace

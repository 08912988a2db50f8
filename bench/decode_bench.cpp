// Frames per second of whole-stream decoding, in one binary: vexa (vector
// and scalar path) against libavcodec's "aac" decoder and libfaad, on the
// same frames held in memory. Every iteration decodes the whole stream from
// a fresh initialisation. Run with --benchmark_enable_random_interleaving
// and repetitions (scripts/bench_in_process.sh) so that load on the machine
// hits all decoders alike; bench/ratio_table.py turns the JSON into ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_streams.h"
#include "decoders.h"

namespace {

using vexa_bench::BenchStream;
using vexa_bench::Decoder;

struct Contender {
  std::string name;
  std::unique_ptr<Decoder> decoder;
};

std::vector<Contender> contenders() {
  std::vector<Contender> v;
  v.push_back({"vexa_vector", vexa_bench::makeVexaDecoder(1)});
  v.push_back({"vexa_scalar", vexa_bench::makeVexaDecoder(0)});
  v.push_back({"vexa_all_bytes", vexa_bench::makeVexaDecoder(1, true)});
  if (auto d = vexa_bench::makeFfmpegDecoder(true)) v.push_back({"ffmpeg_s16", std::move(d)});
  if (auto d = vexa_bench::makeFfmpegDecoder(false)) v.push_back({"ffmpeg_float", std::move(d)});
  if (auto d = vexa_bench::makeFaadDecoder()) v.push_back({"faad", std::move(d)});
  return v;
}

void decodeStream(benchmark::State& state, Decoder* decoder, const BenchStream* stream) {
  int64_t frames = 0;
  for (auto _ : state) {
    const vexa_bench::DecodeRun run = decoder->run(*stream);
    if (!run.error.empty()) {
      state.SkipWithError(run.error.c_str());
      return;
    }
    frames = run.frames;
    benchmark::DoNotOptimize(run.checksum);
  }
  state.counters["frames_per_s"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["x_realtime"] =
      benchmark::Counter(stream->seconds(), benchmark::Counter::kIsIterationInvariantRate);
}

// The fastest repetition is the least disturbed by other load.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  static std::vector<Contender> decoders = contenders();
  for (const BenchStream& s : vexa_bench::benchStreams()) {
    for (Contender& c : decoders) {
      benchmark::RegisterBenchmark(("decode/" + s.name + "/" + c.name).c_str(), decodeStream,
                                   c.decoder.get(), &s)
          ->Unit(benchmark::kMillisecond)
          ->ComputeStatistics("min", fastest);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Where a decode call spends its time: the stages of a real decode of each
// benchmark stream (Huffman decoding with inverse quantisation, which run
// in one pass for channel streams without pulses; stereo tools, noise
// substitution, TNS, filterbank, PCM conversion), timed around the
// library's own stage functions. The link wraps them (-Wl,--wrap, see
// CMakeLists.txt), so the library is the one users get; each timed call
// adds two clock reads (some 50 ns), which "rest" (parsing of the side
// information, headers, the call itself) does not include. ns_per_codeword
// is huffman_iq per spectral codeword (quadruple or pair).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "bench_streams.h"
#include "core/core_state.h"
#include "decoders.h"

namespace {

// huffman_iq: Huffman decoding and inverse quantisation (both, whether in
// one pass or one after the other).
enum Stage { kSpectrum, kStereo, kNoise, kTns, kFilterbank, kPcm, kStages };
const char* const kStageNames[kStages] = {"huffman_iq", "stereo",     "pns",
                                          "tns",        "filterbank", "pcm"};

int64_t g_stage_ns[kStages];
int g_depth = 0;  // a stage called from a stage counts for the outer one

int64_t nowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

class StageTimer {
 public:
  explicit StageTimer(Stage s) : stage_(s), start_(g_depth++ == 0 ? nowNs() : -1) {}
  ~StageTimer() {
    --g_depth;
    if (start_ >= 0) g_stage_ns[stage_] += nowNs() - start_;
  }

 private:
  Stage stage_;
  int64_t start_;
};

}  // namespace

using vexa::DecoderCore;

#define VEXA_WRAP(stage, ret, name, params, args) \
  extern "C" ret __real_##name params;            \
  extern "C" ret __wrap_##name params {           \
    StageTimer timer(stage);                      \
    return __real_##name args;                    \
  }

namespace {

int64_t g_codewords = 0;  // spectral codewords of the streams decoded

// The spectral codewords of the current channel stream: a quadruple or a
// pair per codeword, over the sections of books 1 to 11.
int64_t codewordsOf(const DecoderCore* c) {
  const vexa::ChannelStream* cs = c->current_stream;
  int64_t n = 0;
  for (int32_t g = 0; g < cs->num_window_groups && g < 8; ++g)
    for (int32_t k = 0; k < cs->num_sec[g] && k < 120; ++k) {
      const int32_t cb = cs->sect_cb[g][k];
      if (cb < 1 || cb > 11) continue;
      const int32_t lines =
          cs->sect_sfb_offset[g][cs->sect_end[g][k]] - cs->sect_sfb_offset[g][cs->sect_start[g][k]];
      n += lines / (cb <= 4 ? 4 : 2);
    }
  return n;
}

}  // namespace

// The spectrum decoders also count the codewords (outside the timer).
#define VEXA_WRAP_SPECTRUM(name)                     \
  extern "C" int32_t __real_##name(DecoderCore* c);  \
  extern "C" int32_t __wrap_##name(DecoderCore* c) { \
    if (g_depth == 0) g_codewords += codewordsOf(c); \
    StageTimer timer(kSpectrum);                     \
    return __real_##name(c);                         \
  }
VEXA_WRAP_SPECTRUM(_ZN4vexa14decodeSpectrumEPNS_11DecoderCoreE)
VEXA_WRAP_SPECTRUM(_ZN4vexa13spectral_dataEPNS_11DecoderCoreE)
VEXA_WRAP(kSpectrum, int32_t, _ZN4vexa15inverseQuantizeEPNS_11DecoderCoreE, (DecoderCore * c), (c))
VEXA_WRAP(kStereo, int32_t, _ZN4vexa13applyMsStereoEPNS_11DecoderCoreEi,
          (DecoderCore * c, int32_t ch), (c, ch))
VEXA_WRAP(kStereo, int32_t, _ZN4vexa20applyIntensityStereoEPNS_11DecoderCoreEi,
          (DecoderCore * c, int32_t ch), (c, ch))
VEXA_WRAP(kNoise, int32_t, _ZN4vexa22applyNoiseSubstitutionEPNS_11DecoderCoreEi,
          (DecoderCore * c, int32_t ch), (c, ch))
VEXA_WRAP(kTns, int32_t, _ZN4vexa8applyTnsEPNS_11DecoderCoreEii,
          (DecoderCore * c, int32_t ch, int32_t channels), (c, ch, channels))
VEXA_WRAP(kFilterbank, void, _ZN4vexa10filterbankERKNS_11KernelTableERNS_13ChannelStreamEPfS5_,
          (const vexa::KernelTable& k, vexa::ChannelStream& cs, float* t, float* s), (k, cs, t, s))
VEXA_WRAP(kFilterbank, void,
          _ZN4vexa14filterbankPairERKNS_11KernelTableERNS_13ChannelStreamES4_PfS5_S5_,
          (const vexa::KernelTable& k, vexa::ChannelStream& a, vexa::ChannelStream& b, float* ta,
           float* tb, float* s),
          (k, a, b, ta, tb, s))
VEXA_WRAP(kFilterbank, void,
          _ZN4vexa17filterbankSinglesERKNS_11KernelTableEPNS_13ChannelStreamEPA2048_fPA1024_fPKii,
          (const vexa::KernelTable& k, vexa::ChannelStream* streams, float (*t)[2048],
           float (*s)[1024], const int32_t* slots, int32_t n),
          (k, streams, t, s, slots, n))
VEXA_WRAP(kPcm, void, _ZN4vexa8writePcmERKNS_11KernelTableEPKPKfPKiiiPh,
          (const vexa::KernelTable& k, const float* const* sources, const int32_t* map,
           int32_t channels, int32_t bits, uint8_t* out),
          (k, sources, map, channels, bits, out))

namespace {

void stages(benchmark::State& state, const vexa_bench::BenchStream* stream, int32_t simd) {
  std::unique_ptr<vexa_bench::Decoder> decoder = vexa_bench::makeVexaDecoder(simd);
  for (int64_t& ns : g_stage_ns) ns = 0;
  g_codewords = 0;
  int64_t frames = 0, total_ns = 0;
  for (auto _ : state) {
    const int64_t start = nowNs();
    const vexa_bench::DecodeRun run = decoder->run(*stream);
    total_ns += nowNs() - start;
    if (!run.error.empty()) {
      state.SkipWithError(run.error.c_str());
      return;
    }
    frames += run.frames;
    benchmark::DoNotOptimize(run.checksum);
  }
  // Microseconds per frame (all channels) in each stage, and the rest.
  int64_t staged = 0;
  for (int s = 0; s < kStages; ++s) {
    staged += g_stage_ns[s];
    state.counters[kStageNames[s]] = double(g_stage_ns[s]) / 1000.0 / double(frames);
  }
  state.counters["rest"] = double(total_ns - staged) / 1000.0 / double(frames);
  // Huffman decoding and dequantisation per spectral codeword.
  state.counters["ns_per_codeword"] =
      g_codewords > 0 ? double(g_stage_ns[kSpectrum]) / double(g_codewords) : 0.0;
  state.counters["codewords"] = double(g_codewords) / double(frames);  // per frame
  state.counters["frame"] = double(total_ns) / 1000.0 / double(frames);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  for (const vexa_bench::BenchStream& s : vexa_bench::benchStreams()) {
    for (int32_t simd : {1, 0}) {
      const std::string name = "stages/" + s.name + (simd ? "/vector" : "/scalar");
      benchmark::RegisterBenchmark(name.c_str(), stages, &s, simd)->Unit(benchmark::kMillisecond);
    }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

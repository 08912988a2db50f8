// Every entry of the kernel table at every level this machine has, against
// its reference (in the manner of dav1d's checkasm): the PCM kernels give
// the scalar kernels' bytes for every input; the IMDCT and filterbank
// kernels of every vector level give exactly the bits of the scalar ones
// too (one transform over eight-lane types), and so do the TNS runs. A kernel added
// to selectKernels is covered here without a line of its own; a new entry
// needs its check below (the size check says so).
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/kernel_levels.h"
#include "tools/tns_jobs.h"

using vexa::KernelTable;
using vexa_test::KernelLevel;
using vexa_test::kernelLevels;

namespace {

static_assert(sizeof(KernelTable) == 16 * sizeof(void (*)()),
              "a new KernelTable entry needs its check in this file");

struct alignas(32) Block {
  float v[2048];
};

float fromBits(uint32_t b) {
  float f;
  std::memcpy(&f, &b, sizeof f);
  return f;
}

// Values where a conversion can go wrong: ties, limits, huge and tiny
// values, infinities, NaNs of every kind.
std::vector<float> edgeValues() {
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<float> v = {0.0f,
                          -0.0f,
                          0.5f,
                          -0.5f,
                          1.5f,
                          -1.5f,
                          2.5f,
                          -2.5f,
                          32766.5f,
                          -32766.5f,
                          32767.0f,
                          -32767.0f,
                          32767.5f,
                          -32767.5f,
                          32768.0f,
                          -32768.0f,
                          32767.499f,
                          -32767.499f,
                          40000.0f,
                          -40000.0f,
                          0.49999997f,
                          -0.49999997f,
                          0.50000006f,
                          -0.50000006f,
                          1.0e30f,
                          -1.0e30f,
                          FLT_MAX,
                          -FLT_MAX,
                          inf,
                          -inf,
                          FLT_MIN,
                          -FLT_MIN,
                          12582912.0f,
                          -12582912.0f,
                          8388608.5f,
                          524287.5f,
                          -524288.5f,
                          8388607.0f,
                          -8388608.0f,
                          fromBits(0x00000001u),
                          fromBits(0x80000001u),  // smallest denormals
                          fromBits(0x007FFFFFu),
                          fromBits(0x807FFFFFu),  // largest denormals
                          fromBits(0x7FC00000u),
                          fromBits(0xFFC00000u),  // quiet NaNs
                          fromBits(0x7FC01234u),
                          fromBits(0xFFC0ABCDu),  // NaNs with payload
                          fromBits(0x7F80FFFFu),
                          fromBits(0x7F800001u)};  // signalling NaNs
  for (int k = -40; k <= 40; ++k) v.push_back(float(k) + 0.5f);
  for (int k = 32700; k < 32767; k += 3) {
    v.push_back(float(k) + 0.5f);
    v.push_back(-(float(k) + 0.5f));
    v.push_back(std::nextafter(float(k) + 0.5f, 0.0f));
    v.push_back(std::nextafter(float(k) + 0.5f, 1.0e9f));
  }
  return v;
}

// Six channels of PCM input: round r < 8 puts the edge values in every
// lane of a 16-wide step (shifted by r, each channel differently); later
// rounds are random values and random bit patterns.
void fillPcmInputs(Block* ch, int round, std::mt19937& rng) {
  static const std::vector<float> edges = edgeValues();
  std::uniform_real_distribution<float> wide(-40000.0f, 40000.0f);
  for (int k = 0; k < 6; ++k) {
    for (size_t i = 0; i < 1024; ++i) {
      if (round < 8)
        ch[k].v[i] = edges[(i * size_t(2 * k + 1) + size_t(round)) % edges.size()];
      else if (round % 2 == 0)
        ch[k].v[i] = wide(rng);
      else
        ch[k].v[i] = fromBits(uint32_t(rng()));
    }
  }
}

// Calls one PCM entry on the six channels into a buffer of 1024 frames of
// 9 samples (3 bytes each, the widest), preset with a pattern so that
// stray or missing stores show. The channel and pair entries run at
// strides a kernel treats in its own way (AVX-512: 1, each of 2 .. 8 for
// three-byte samples, and wider frames).
using PcmCall = void (*)(const KernelTable&, const Block*, uint8_t*);
struct PcmEntry {
  const char* name;
  PcmCall call;
};

const PcmEntry kPcmEntries[] = {
    {"pcm16_channel stride 1",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm16_channel(c[0].v, o, 1); }},
    {"pcm16_channel stride 5 place 3",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm16_channel(c[0].v, o + 6, 5); }},
    {"pcm16_pair stride 2",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm16_pair(c[0].v, c[1].v, o, 2); }},
    {"pcm16_pair stride 6 place 2", [](const KernelTable& k, const Block* c,
                                       uint8_t* o) { k.pcm16_pair(c[0].v, c[1].v, o + 4, 6); }},
    {"pcm16_pair stride 5 place 3", [](const KernelTable& k, const Block* c,
                                       uint8_t* o) { k.pcm16_pair(c[0].v, c[1].v, o + 6, 5); }},
    {"pcm16_channel stride 3 place 2",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm16_channel(c[1].v, o + 4, 3); }},
    {"pcm16_channel stride 8 place 7",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm16_channel(c[2].v, o + 14, 8); }},
    {"pcm16_channel stride 9 place 4",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm16_channel(c[3].v, o + 8, 9); }},
    {"pcm16_pair stride 3 place 1", [](const KernelTable& k, const Block* c,
                                       uint8_t* o) { k.pcm16_pair(c[2].v, c[3].v, o + 2, 3); }},
    {"pcm16_pair stride 8 place 6", [](const KernelTable& k, const Block* c,
                                       uint8_t* o) { k.pcm16_pair(c[4].v, c[5].v, o + 12, 8); }},
    {"pcm16_pair stride 9 place 7", [](const KernelTable& k, const Block* c,
                                       uint8_t* o) { k.pcm16_pair(c[1].v, c[0].v, o + 14, 9); }},
    {"pcm16_mono",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm16_mono(c[0].v, o); }},
    {"pcm16_stereo",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm16_stereo(c[0].v, c[1].v, o); }},
    {"pcm16_six",
     [](const KernelTable& k, const Block* c, uint8_t* o) {
       const float* six[6] = {c[0].v, c[1].v, c[2].v, c[3].v, c[4].v, c[5].v};
       k.pcm16_six(six, o);
     }},
    {"pcm20_channel stride 2 place 1",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm20_channel(c[0].v, o + 3, 2); }},
    {"pcm24_channel stride 1",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm24_channel(c[0].v, o, 1); }},
    {"pcm20_channel stride 1",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm20_channel(c[1].v, o, 1); }},
    {"pcm24_channel stride 2 place 0",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm24_channel(c[2].v, o, 2); }},
    {"pcm24_channel stride 3 place 2",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm24_channel(c[3].v, o + 6, 3); }},
    {"pcm20_channel stride 4 place 1",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm20_channel(c[4].v, o + 3, 4); }},
    {"pcm24_channel stride 5 place 4",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm24_channel(c[5].v, o + 12, 5); }},
    {"pcm24_channel stride 6 place 5",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm24_channel(c[0].v, o + 15, 6); }},
    {"pcm20_channel stride 7 place 3",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm20_channel(c[1].v, o + 9, 7); }},
    {"pcm24_channel stride 8 place 7",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm24_channel(c[2].v, o + 21, 8); }},
    {"pcm24_channel stride 9 place 4",
     [](const KernelTable& k, const Block* c, uint8_t* o) { k.pcm24_channel(c[3].v, o + 12, 9); }},
};

TEST(KernelTable, PcmEntriesGiveTheScalarBytesAtEveryLevel) {
  const std::vector<KernelLevel> levels = kernelLevels();
  ASSERT_FALSE(levels.empty());
  ASSERT_EQ(levels[0].name, "scalar");
  std::mt19937 rng(17);
  Block channels[6];
  std::vector<uint8_t> want(9 * 3 * 1024), got(want.size());
  for (int round = 0; round < 40; ++round) {
    fillPcmInputs(channels, round, rng);
    for (const PcmEntry& e : kPcmEntries) {
      std::fill(want.begin(), want.end(), uint8_t(0xA5));
      e.call(levels[0].kernels, channels, want.data());
      for (size_t l = 1; l < levels.size(); ++l) {
        std::fill(got.begin(), got.end(), uint8_t(0xA5));
        e.call(levels[l].kernels, channels, got.data());
        ASSERT_EQ(got, want) << e.name << " at level " << levels[l].name << ", round " << round;
      }
    }
  }
}

// ---- Transform and filterbank ----------------------------------------------

// Values over a wide range of magnitudes, so that a reordered operation
// shows in the rounding.
void fillSpectrum(float* x, int n, std::mt19937& rng) {
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_real_distribution<float> exponent(-20.0f, 20.0f);
  for (int i = 0; i < n; ++i) x[i] = normal(rng) * std::exp2(exponent(rng));
}

void expectSameBits(const float* got, const float* want, int n, const std::string& what) {
  for (int i = 0; i < n; ++i) {
    uint32_t a, b;
    std::memcpy(&a, &got[i], 4);
    std::memcpy(&b, &want[i], 4);
    ASSERT_EQ(a, b) << what << ", value " << i << ": " << got[i] << " against " << want[i];
  }
}

// The same bits, except that any NaN matches any NaN: which NaN an operation
// with two NaN operands gives follows the operand order, which a compiler
// may swap in a commutative product, and a fused multiply-add orders its
// operands its own way. Every NaN becomes the same PCM (0).
void expectSameBitsOrNaN(const float* got, const float* want, int n, const std::string& what) {
  for (int i = 0; i < n; ++i) {
    if (std::isnan(got[i]) && std::isnan(want[i])) continue;
    uint32_t a, b;
    std::memcpy(&a, &got[i], 4);
    std::memcpy(&b, &want[i], 4);
    ASSERT_EQ(a, b) << what << ", value " << i << ": " << got[i] << " against " << want[i];
  }
}

// One run of a transform or filterbank entry: fills `out` (2048 values)
// from the same spectrum and overlap.
struct TransformEntry {
  const char* name;
  int outputs;
  void (*call)(const KernelTable&, const float* spectrum, const float* overlap, float* out);
};

template <int kSequence, int kPrevious, int kShape>
void runFilterbank(const KernelTable& k, const float* spectrum, const float* overlap, float* out) {
  Block in;
  std::memcpy(in.v, spectrum, sizeof in.v);
  std::memcpy(out, overlap, sizeof(float) * 2048);
  if (kSequence == 2)
    k.filterbank_short(out, in.v, kPrevious, kShape);
  else
    k.filterbank_long(out, in.v, kSequence, kPrevious, kShape);
}

const TransformEntry kTransformEntries[] = {
    {"imdct_long", 2048,
     [](const KernelTable& k, const float* s, const float*, float* out) {
       Block in;
       std::memcpy(in.v, s, sizeof in.v);
       k.imdct_long(out, in.v);
     }},
    {"imdct_short (eight blocks)", 2048,
     [](const KernelTable& k, const float* s, const float*, float* out) {
       Block in;
       std::memcpy(in.v, s, sizeof in.v);
       for (int w = 0; w < 8; ++w) k.imdct_short(out + 256 * w, in.v + 128 * w);
     }},
    {"filterbank_long ONLY_LONG sine", 2048, runFilterbank<0, 0, 0>},
    {"filterbank_long ONLY_LONG sine to KBD", 2048, runFilterbank<0, 0, 1>},
    {"filterbank_long ONLY_LONG KBD", 2048, runFilterbank<0, 1, 1>},
    {"filterbank_long LONG_START KBD to sine", 2048, runFilterbank<1, 1, 0>},
    {"filterbank_long LONG_START sine", 2048, runFilterbank<1, 0, 0>},
    {"filterbank_long LONG_STOP sine to KBD", 2048, runFilterbank<3, 0, 1>},
    {"filterbank_long LONG_STOP KBD", 2048, runFilterbank<3, 1, 1>},
    {"filterbank_short sine", 2048, runFilterbank<2, 0, 0>},
    {"filterbank_short KBD to sine", 2048, runFilterbank<2, 1, 0>},
    {"filterbank_short sine to KBD", 2048, runFilterbank<2, 0, 1>},
};

TEST(KernelTable, TransformEntriesAtEveryLevel) {
  const std::vector<KernelLevel> levels = kernelLevels();
  ASSERT_FALSE(levels.empty());
  if (levels.size() == 1) GTEST_SKIP() << "only the scalar kernels on this machine";
  std::mt19937 rng(5);
  Block spectrum, overlap, scalar, got;
  for (int trial = 0; trial < 6; ++trial) {
    fillSpectrum(spectrum.v, 1024, rng);
    fillSpectrum(overlap.v, 2048, rng);
    for (const TransformEntry& e : kTransformEntries) {
      e.call(levels[0].kernels, spectrum.v, overlap.v, scalar.v);
      for (size_t l = 1; l < levels.size(); ++l) {
        e.call(levels[l].kernels, spectrum.v, overlap.v, got.v);
        expectSameBits(got.v, scalar.v, e.outputs,
                       std::string(e.name) + " at " + levels[l].name + " against scalar");
      }
    }
  }
}

// The pair entry against filterbank_long of the scalar level on each
// channel: two different spectra and overlaps, every pair of long
// sequences and shapes.
TEST(KernelTable, PairFilterbankIsTwoSingleOnes) {
  const std::vector<KernelLevel> levels = kernelLevels();
  std::mt19937 rng(7);
  bool ran = false;
  const int sequences[] = {0, 1, 3};  // ONLY_LONG, LONG_START, LONG_STOP
  for (const KernelLevel& level : levels) {
    if (level.kernels.filterbank_long_pair == nullptr) continue;
    ran = true;
    for (int run = 0; run < 3 * 4 * 3 * 4; ++run) {
      const vexa::WindowChoice choice[2] = {
          {sequences[run % 3], (run / 3) & 1, (run / 6) & 1},
          {sequences[(run / 12) % 3], (run / 36) & 1, (run / 72) & 1}};
      alignas(32) float spectra[2048], singles[2048];
      Block want[2], got[2];
      fillSpectrum(spectra, 2048, rng);
      fillSpectrum(want[0].v, 2048, rng);
      fillSpectrum(want[1].v, 2048, rng);
      got[0] = want[0];
      got[1] = want[1];
      std::memcpy(singles, spectra, sizeof singles);
      for (int c = 0; c < 2; ++c)
        levels[0].kernels.filterbank_long(want[c].v, singles + 1024 * c, choice[c].sequence,
                                          choice[c].previous_shape, choice[c].shape);
      level.kernels.filterbank_long_pair(got[0].v, got[1].v, spectra, choice[0], choice[1]);
      for (int c = 0; c < 2; ++c)
        expectSameBits(
            got[c].v, want[c].v, 2048,
            level.name + " pair, run " + std::to_string(run) + ", channel " + std::to_string(c));
    }
  }
  if (!ran) GTEST_SKIP() << "no pair kernel on this machine";
}

// ---- Spectral tools --------------------------------------------------------

// Spectral values as the tools meet them: finite values over a wide range,
// signed zeros, denormals, the float limits and infinities in random
// places. No NaN operand: the decoder's spectra carry only the one NaN
// that invalid operations give, and which of two NaN operands a sum
// passes on is the compiler's choice in the scalar kernels.
void fillToolInput(float* x, int n, std::mt19937& rng) {
  const float inf = std::numeric_limits<float>::infinity();
  const float special[] = {0.0f,    -0.0f,    FLT_MIN, -FLT_MIN, fromBits(1), fromBits(0x807FFFFFu),
                           FLT_MAX, -FLT_MAX, inf,     -inf,     1.0e30f,     -1.0e30f};
  fillSpectrum(x, n, rng);
  for (int i = 0; i < n; ++i)
    if (rng() % 16 == 0) x[i] = special[rng() % (sizeof special / sizeof special[0])];
}

// A factor of the intensity copy or of noise: ordinary, zero, tiny, at and
// beyond the size where a noise product leaves the float range, infinite.
float toolScale(std::mt19937& rng) {
  const float inf = std::numeric_limits<float>::infinity();
  const float special[] = {0.0f,
                           -0.0f,
                           fromBits(1),
                           FLT_MIN,
                           1.0f,
                           -1.0f,
                           FLT_MAX / 2147483648.0f,
                           std::nextafter(FLT_MAX / 2147483648.0f, inf),
                           -1.0e30f,
                           FLT_MAX,
                           inf,
                           -inf};
  if (rng() % 3 == 0) return special[rng() % (sizeof special / sizeof special[0])];
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_real_distribution<float> exponent(-40.0f, 10.0f);
  return normal(rng) * std::exp2(exponent(rng));
}

TEST(KernelTable, SpectralToolEntriesAtEveryLevel) {
  const std::vector<KernelLevel> levels = kernelLevels();
  ASSERT_FALSE(levels.empty());
  if (levels.size() == 1) GTEST_SKIP() << "only the scalar kernels on this machine";
  std::mt19937 rng(23);
  Block left, right, want_l, want_r, got_l, got_r;
  for (int trial = 0; trial < 400; ++trial) {
    fillToolInput(left.v, 2048, rng);
    fillToolInput(right.v, 2048, rng);
    // Every short length at every alignment, then long runs.
    const int start = int(rng() % 16);
    const int n = trial < 200 ? trial % 72 : int(rng() % 2000);
    const float scale = toolScale(rng);
    const uint32_t state = uint32_t(rng());
    const std::string what = " of " + std::to_string(n) + " lines from " + std::to_string(start) +
                             ", trial " + std::to_string(trial);

    want_l = left;
    want_r = right;
    levels[0].kernels.mid_side(want_l.v + start, want_r.v + start, n);
    for (size_t l = 1; l < levels.size(); ++l) {
      got_l = left;
      got_r = right;
      levels[l].kernels.mid_side(got_l.v + start, got_r.v + start, n);
      expectSameBits(got_l.v, want_l.v, 2048, "mid_side left at " + levels[l].name + what);
      expectSameBits(got_r.v, want_r.v, 2048, "mid_side right at " + levels[l].name + what);
    }

    want_r = right;
    levels[0].kernels.scaled_copy(want_r.v + start, left.v + start, n, scale);
    for (size_t l = 1; l < levels.size(); ++l) {
      got_r = right;
      levels[l].kernels.scaled_copy(got_r.v + start, left.v + start, n, scale);
      expectSameBits(got_r.v, want_r.v, 2048, "scaled_copy at " + levels[l].name + what);
    }

    want_l = left;
    const uint32_t want_state = levels[0].kernels.noise_fill(want_l.v + start, n, scale, state);
    for (size_t l = 1; l < levels.size(); ++l) {
      got_l = left;
      const uint32_t got_state = levels[l].kernels.noise_fill(got_l.v + start, n, scale, state);
      ASSERT_EQ(got_state, want_state) << "noise_fill state at " << levels[l].name << what;
      expectSameBits(got_l.v, want_l.v, 2048, "noise_fill at " + levels[l].name + what);
    }
  }
}

// TNS runs over disjoint ranges of two channels' lines, up and down, of
// orders 1 to 20 (the unrolled forms up to 8 and the ring above), in
// batches of mixed orders and lengths, with coefficients of stable and of
// growing filters (which reach infinity and NaN): every level gives the
// scalar level's bits, NaNs aside.
TEST(KernelTable, TnsJobsGiveTheScalarBitsAtEveryLevel) {
  const std::vector<KernelLevel> levels = kernelLevels();
  ASSERT_FALSE(levels.empty());
  if (levels.size() == 1) GTEST_SKIP() << "only the scalar kernels on this machine";
  std::mt19937 rng(29);
  std::uniform_real_distribution<float> value(-30000.0f, 30000.0f);
  Block lines, want, got;
  for (int trial = 0; trial < 300; ++trial) {
    for (float& v : lines.v) v = value(rng);
    const float reach = trial % 3 == 0 ? 1.2f : 0.35f;  // a third of the trials grow
    std::uniform_real_distribution<float> coef(-reach, reach);
    // Jobs over disjoint ranges; first[k] is job k's first line in the block.
    vexa::TnsJob jobs[12];
    int32_t first[12];
    int32_t count = 0;
    for (int32_t begin = int32_t(rng() % 8); count < 1 + trial % 12; ++count) {
      const int32_t size = 1 + int32_t(rng() % 150);
      if (begin + size > 2048) break;
      vexa::TnsJob& job = jobs[count];
      job.order = 1 + int32_t(rng() % (trial % 2 == 0 ? 8 : vexa::kMaxTnsOrder));
      job.lpc[0] = 1.0f;
      for (int32_t j = 1; j <= job.order; ++j) job.lpc[j] = coef(rng);
      const bool down = rng() % 2 == 0;
      job.size = size;
      job.inc = down ? -1 : 1;
      first[count] = down ? begin + size - 1 : begin;
      begin += size + int32_t(rng() % 4);
    }
    const auto run = [&](const KernelTable& k, Block& out) {
      out = lines;
      for (int32_t j = 0; j < count; ++j) jobs[j].start = out.v + first[j];
      k.tns_jobs(jobs, count);
    };
    run(levels[0].kernels, want);
    for (size_t l = 1; l < levels.size(); ++l) {
      run(levels[l].kernels, got);
      expectSameBitsOrNaN(got.v, want.v, 2048,
                          "tns_jobs at " + levels[l].name + ", trial " + std::to_string(trial));
    }
  }
}

}  // namespace

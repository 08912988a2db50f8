// The vector path against the scalar one (and the transforms against a
// direct double-precision IMDCT): inverse MDCTs, the filterbank over frame
// sequences with every legal window switch, and whole streams. The kernels
// are those of the highest level this machine has; kernel_table_test.cpp
// compares every level, and the PCM kernels bit for bit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "api/instance.h"
#include "core/core_state.h"
#include "support/adts_frames.h"
#include "support/core_fixture.h"
#include "support/kernel_levels.h"
#include "tools/tools.h"
#include "vexa/vexa.h"

using namespace vexa;

namespace {

// Both paths run the transform's operations in the same order on every
// value (one kernel over eight-lane types), so they agree bit for bit; each
// stays within single-precision rounding of the exact transform, relative
// to the peak magnitude of the block (see filterbank_test.cpp). A wrong
// factor, index or window shows up at order 1.
constexpr double kExactTolerance = 4e-7;  // either path against the exact IMDCT

struct alignas(16) Block {
  float v[2048];
};

// ISO/IEC 14496-3 IMDCT, y[n] = 2/N sum X[k] cos(2 pi/N (n + n0)(k + 1/2)).
std::vector<double> directImdct(const float* x, int n_out) {
  const double pi = std::acos(-1.0);
  const double n0 = (n_out / 2 + 1) / 2.0;
  std::vector<double> y(size_t(n_out), 0.0);
  for (int n = 0; n < n_out; ++n) {
    double s = 0.0;
    for (int k = 0; k < n_out / 2; ++k)
      s += double(x[k]) * std::cos(2.0 * pi / n_out * (n + n0) * (k + 0.5));
    y[size_t(n)] = 2.0 / n_out * s;
  }
  return y;
}

// ---- Inverse MDCT kernels --------------------------------------------------

struct InputCase {
  const char* name;
  void (*fill)(float* x, int n, std::mt19937& rng);
};

const InputCase kInputs[] = {
    {"gaussian",
     [](float* x, int n, std::mt19937& rng) {
       std::normal_distribution<float> d(0.0f, 1.0f);
       for (int i = 0; i < n; ++i) x[i] = d(rng);
     }},
    {"loud gaussian",
     [](float* x, int n, std::mt19937& rng) {
       std::normal_distribution<float> d(0.0f, 3.0e5f);
       for (int i = 0; i < n; ++i) x[i] = d(rng);
     }},
    {"decaying envelope",
     [](float* x, int n, std::mt19937& rng) {
       std::uniform_real_distribution<float> d(-1.0f, 1.0f);
       for (int i = 0; i < n; ++i) x[i] = d(rng) * 1.0e4f * std::exp(-8.0f * float(i) / float(n));
     }},
    {"first line",
     [](float* x, int n, std::mt19937&) {
       std::fill(x, x + n, 0.0f);
       x[0] = 1.0f;
     }},
    {"last line",
     [](float* x, int n, std::mt19937&) {
       std::fill(x, x + n, 0.0f);
       x[n - 1] = -700.0f;
     }},
    {"middle lines",
     [](float* x, int n, std::mt19937&) {
       std::fill(x, x + n, 0.0f);
       x[n / 2 - 1] = 3.0f;
       x[n / 2 + 3] = -2.0f;
     }},
    {"constant", [](float* x, int n, std::mt19937&) { std::fill(x, x + n, 1.0f); }},
    {"alternating",
     [](float* x, int n, std::mt19937&) {
       for (int i = 0; i < n; ++i) x[i] = (i & 1) ? -1.0f : 1.0f;
     }},
    {"huge",
     [](float* x, int n, std::mt19937& rng) {
       std::uniform_real_distribution<float> d(-1.0e30f, 1.0e30f);
       for (int i = 0; i < n; ++i) x[i] = d(rng);
     }},
    {"zeros", [](float* x, int n, std::mt19937&) { std::fill(x, x + n, 0.0f); }},
};

struct Kernel {
  const char* name;
  int inputs;
  void (*scalar)(float*, float*);
  void (*vector)(float*, float*);
};

// The scalar and the highest level's kernels.
const KernelTable& scalarKernels() {
  static const KernelTable k = vexa_test::kernelLevels().front().kernels;
  return k;
}
const KernelTable& vectorKernels() {
  static const KernelTable k = vexa_test::kernelLevels().back().kernels;
  return k;
}

TEST(VectorImdct, MatchesScalarAndDirectTransform) {
  std::mt19937 rng(11);
  const Kernel kKernels[] = {
      {"long", 1024, scalarKernels().imdct_long, vectorKernels().imdct_long},
      {"short", 128, scalarKernels().imdct_short, vectorKernels().imdct_short}};
  for (const Kernel& k : kKernels) {
    for (const InputCase& c : kInputs) {
      for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(std::string(k.name) + " " + c.name);
        Block in_s, in_v, out_s, out_v;
        c.fill(in_s.v, k.inputs, rng);
        std::copy(in_s.v, in_s.v + k.inputs, in_v.v);
        const std::vector<double> exact = directImdct(in_s.v, 2 * k.inputs);
        k.scalar(out_s.v, in_s.v);
        k.vector(out_v.v, in_v.v);

        double peak = 0.0;
        for (double e : exact) peak = std::max(peak, std::fabs(e));
        const double exact_tol = kExactTolerance * peak;
        ASSERT_EQ(std::memcmp(out_v.v, out_s.v, sizeof(float) * size_t(2 * k.inputs)), 0);
        for (int n = 0; n < 2 * k.inputs; ++n)
          ASSERT_LE(std::fabs(double(out_s.v[n]) - exact[size_t(n)]), exact_tol) << "n " << n;
      }
    }
  }
}

// ---- Filterbank over frame sequences ---------------------------------------

// A decoder core set up through the public API; slot 0 runs the scalar
// filterbank, slot 1 the vector one.
class VectorFilterbank : public vexa_test::CoreFixture {
 protected:
  void runPath(int slot) {
    filterbank(slot == 0 ? scalarKernels() : vectorKernels(), core_->channel_streams[slot],
               core_->time_buffer[slot], core_->spectrum[slot]);
  }
};

// Window sequences that may follow each one (ISO/IEC 14496-3).
const std::vector<int32_t> kLegalNext[4] = {
    {ONLY_LONG_SEQUENCE, LONG_START_SEQUENCE},   // after ONLY_LONG
    {EIGHT_SHORT_SEQUENCE, LONG_STOP_SEQUENCE},  // after LONG_START
    {EIGHT_SHORT_SEQUENCE, LONG_STOP_SEQUENCE},  // after EIGHT_SHORT
    {ONLY_LONG_SEQUENCE, LONG_START_SEQUENCE}};  // after LONG_STOP

void fillSpectrum(float* x, std::mt19937& rng) {
  const int kind = int(rng() % 5);
  std::normal_distribution<float> g(0.0f, 1.0f);
  const float scale = std::pow(10.0f, float(rng() % 50) / 10.0f);  // 1 .. 1e5
  for (int i = 0; i < 1024; ++i) {
    switch (kind) {
      case 0:
        x[i] = 0.0f;
        break;
      case 1:
        x[i] = (i == int(rng() % 1024)) ? scale : 0.0f;
        break;
      case 2:
        x[i] = scale * g(rng) * std::exp(-4.0f * float(i % 128) / 128.0f);
        break;
      default:
        x[i] = scale * g(rng);
        break;
    }
  }
}

TEST_F(VectorFilterbank, FollowsScalarThroughEveryWindowSwitch) {
  std::mt19937 rng(5);
  std::set<std::tuple<int32_t, int32_t, int32_t, int32_t>> seen;  // seq, next, shape, next shape
  int32_t seq = ONLY_LONG_SEQUENCE, shape = 0;
  for (int frame = 0; frame < 600; ++frame) {
    const std::vector<int32_t>& next = kLegalNext[seq];
    const int32_t new_seq = next[rng() % next.size()];
    const int32_t new_shape = int32_t(rng() % 2);
    if (frame > 0) seen.insert({seq, new_seq, shape, new_shape});
    seq = new_seq;
    shape = new_shape;
    SCOPED_TRACE("frame " + std::to_string(frame) + " sequence " + std::to_string(seq) + " shape " +
                 std::to_string(shape));

    fillSpectrum(core_->spectrum[0], rng);
    std::copy(core_->spectrum[0], core_->spectrum[0] + 1024, core_->spectrum[1]);
    const std::vector<float> saved(core_->time_buffer[1] + 1024, core_->time_buffer[1] + 2048);
    for (int slot = 0; slot < 2; ++slot) {
      core_->channel_streams[slot].window_sequence = seq;
      core_->channel_streams[slot].window_shape = shape;
      runPath(slot);
      EXPECT_EQ(core_->channel_streams[slot].previous_window_shape, shape);
    }

    const float* ts = core_->time_buffer[0];
    const float* tv = core_->time_buffer[1];
    for (int i = 0; i < 2048; ++i)
      ASSERT_EQ(tv[i], ts[i]) << (i < 1024 ? "output " : "overlap ") << i;
    // Exact structure of the vector path's windows.
    if (seq == LONG_START_SEQUENCE || seq == EIGHT_SHORT_SEQUENCE) {
      for (int i = 1600; i < 2048; ++i) ASSERT_EQ(tv[i], 0.0f) << i;
    }
    if (seq == LONG_STOP_SEQUENCE || seq == EIGHT_SHORT_SEQUENCE) {
      for (int i = 0; i < 448; ++i) ASSERT_EQ(tv[i], saved[size_t(i)]) << i;
    }
  }
  // The walk went through every legal switch with every pair of shapes.
  for (int32_t a = 0; a < 4; ++a)
    for (int32_t b : kLegalNext[a])
      for (int32_t sa = 0; sa < 2; ++sa)
        for (int32_t sb = 0; sb < 2; ++sb) EXPECT_EQ(seen.count({a, b, sa, sb}), 1u);
}

TEST_F(VectorFilterbank, ZeroSpectrumOutputsTheSavedOverlap) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> d(-30000.0f, 30000.0f);
  for (int32_t seq = 0; seq < 4; ++seq) {
    for (int slot = 0; slot < 2; ++slot) {
      SCOPED_TRACE("sequence " + std::to_string(seq) + (slot ? " vector" : " scalar"));
      float* t = core_->time_buffer[slot];
      for (int i = 0; i < 2048; ++i) t[i] = d(rng);
      std::fill(core_->spectrum[slot], core_->spectrum[slot] + 1024, 0.0f);
      const std::vector<float> saved(t + 1024, t + 2048);
      ChannelStream& cs = core_->channel_streams[slot];
      cs.window_sequence = seq;
      cs.window_shape = seq & 1;
      cs.previous_window_shape = (seq >> 1) & 1;
      runPath(slot);
      for (int i = 0; i < 1024; ++i) ASSERT_EQ(t[i], saved[size_t(i)]) << i;
      for (int i = 1024; i < 2048; ++i) ASSERT_EQ(t[i], 0.0f) << i;
    }
  }
}

// ---- Whole decoder, both paths ---------------------------------------------

std::vector<uint8_t> readFile(const std::string& path) {
  std::vector<uint8_t> data;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    std::fclose(f);
  }
  return data;
}

// A stereo ADTS stream with clicks (short windows) over a tone, made by
// ffmpeg's AAC encoder; empty when ffmpeg is not there.
std::vector<uint8_t> makeAdtsStream() {
  if (std::system("ffmpeg -version > /dev/null 2>&1") != 0) return {};
  const std::string path =
      ::testing::TempDir() + "vexa_vector_paths_" + std::to_string(getpid()) + ".aac";
  const std::string cmd =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
      "\"aevalsrc=0.4*sin(2*PI*440*t)+0.9*lt(mod(t\\,0.3)\\,0.003)|0.3*sin(2*PI*660*t):"
      "s=44100:d=3\" -c:a aac -b:a 128k -f adts \"" +
      path + "\" > /dev/null 2>&1";
  if (std::system(cmd.c_str()) != 0) return {};
  std::vector<uint8_t> data = readFile(path);
  std::remove(path.c_str());
  return data;
}

TEST(VectorPaths, SameStreamDecodesAlikeOnBothPaths) {
  const std::vector<uint8_t> stream = makeAdtsStream();
  if (stream.empty()) GTEST_SKIP() << "ffmpeg is not available";

  struct Instances {
    DecoderInstance* p[2] = {nullptr, nullptr};
    ~Instances() {
      for (auto*& i : p) vexaReleaseInstance(&i);
    }
  } instances;
  DecoderInstance** inst = instances.p;  // [0] scalar path, [1] vector path
  for (int32_t simd = 0; simd < 2; ++simd) {
    ASSERT_EQ(vexaCreateInstance(&inst[simd]), 0);
    int32_t channels = 2, bits = 16, rate = 44100, adif = -1, adts = -1;
    ASSERT_EQ(vexaInit(inst[simd], &channels, &bits, &rate, &adif, &adts, stream.data(),
                       int32_t(std::min<size_t>(stream.size(), 4096)), 0, simd, 0, 0, nullptr),
              0);
  }
  EXPECT_EQ(inst[0]->simd_level, 0);
  EXPECT_EQ(inst[1]->simd_level, vexa_test::kernelLevels().back().simd_level);

  std::vector<uint8_t> pcm[2];
  for (auto& p : pcm) p.resize(2 * 2 * 1024);
  std::set<int32_t> sequences;
  int frames = 0, max_difference = 0;
  size_t decoded = 0;
  for (vexa_test::AdtsFrames f(stream); f.next(); decoded = f.offset() + f.length()) {
    int32_t result[2];
    for (int p = 0; p < 2; ++p) {
      int32_t consumed = 0, written = 0;
      result[p] = vexaMain(inst[p], f.frame(), int32_t(f.length()), &consumed, pcm[p].data(),
                           int32_t(pcm[p].size()), &written, 0);
    }
    ASSERT_EQ(result[0], result[1]) << "frame " << frames;
    ASSERT_GT(result[0], 0) << "frame " << frames;
    sequences.insert(inst[0]->core->channel_streams[0].window_sequence);
    // The paths run the same float operations: the same PCM.
    std::vector<int> a, b;
    for (size_t i = 0; i < pcm[0].size(); i += 2) {
      a.push_back(int16_t(uint16_t(pcm[0][i] | (pcm[0][i + 1] << 8))));
      b.push_back(int16_t(uint16_t(pcm[1][i] | (pcm[1][i + 1] << 8))));
    }
    for (size_t i = 0; i < a.size(); ++i) {
      ASSERT_EQ(a[i], b[i]) << "frame " << frames << " sample " << i;
      max_difference = std::max(max_difference, std::abs(a[i] - b[i]));
    }
    ++frames;
  }
  EXPECT_EQ(decoded, stream.size()) << "the stream ends in a whole frame";
  EXPECT_GT(frames, 100);
  EXPECT_EQ(sequences.count(EIGHT_SHORT_SEQUENCE), 1u) << "the clicks should bring short windows";
  RecordProperty("max_pcm_difference", max_difference);
}

}  // namespace

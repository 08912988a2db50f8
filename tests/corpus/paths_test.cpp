// The two computation paths on real streams: the vector path's time signal
// stays with the scalar path's, relative to the frame's peak, frame after
// frame. Both run one filterbank over eight-lane types with the same float
// operations in the same order, so they agree bit for bit (measured: 0 over
// the corpus); the limit, 2e-7 of the peak, is a few roundings of single
// precision, and a real fault in a vector kernel shows as an error of order
// one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "api/instance.h"
#include "core/core_state.h"
#include "corpus/corpus.h"
#include "vexa/vexa.h"

namespace vexa_corpus {
namespace {

struct PathDecoder {
  explicit PathDecoder(int32_t enable_simd) : simd(enable_simd) {
    EXPECT_EQ(vexaCreateInstance(&inst), 0);
  }
  ~PathDecoder() { vexaReleaseInstance(&inst); }
  bool init(const std::vector<uint8_t>& data) {
    int32_t ch = 0, bits = 24, rate = 48000, adif = -1, adts = -1;
    const int32_t size = int32_t(std::min<size_t>(data.size(), 8192));
    return vexaInit(inst, &ch, &bits, &rate, &adif, &adts, data.data(), size, 0, simd, 0, 0,
                    nullptr) == 0;
  }
  int32_t simd = 0;
  DecoderInstance* inst = nullptr;
};

TEST(CorpusPaths, VectorPathStaysCloseToScalarPath) {
  std::vector<CorpusStream> streams;
  std::string error;
  ASSERT_TRUE(loadManifest(&streams, &error)) << error;
  double worst = 0.0;
  std::string worst_at;
  long frames = 0, over = 0;
  std::vector<uint8_t> out(VEXA_MAX_OUTPUT_SIZE);
  for (const CorpusStream& s : streams) {
    std::vector<uint8_t> data;
    ASSERT_TRUE(readFile(corpusDir() + "/" + s.name + ".aac", &data)) << s.name;
    PathDecoder scalar(0), vector(1);
    ASSERT_TRUE(scalar.init(data) && vector.init(data)) << s.name;
    if (vector.inst->simd_level != 3) GTEST_SKIP() << "no vector path in this build";
    size_t pos = 0;
    for (int frame = 0; pos < data.size(); ++frame) {
      const int32_t size = int32_t(std::min<size_t>(data.size() - pos, VEXA_MAX_INPUT_SIZE));
      int32_t c0, c1, w0, w1;
      const int32_t r0 = vexaMain(scalar.inst, data.data() + pos, size, &c0, out.data(),
                                  int32_t(out.size()), &w0, 0);
      const int32_t r1 = vexaMain(vector.inst, data.data() + pos, size, &c1, out.data(),
                                  int32_t(out.size()), &w1, 0);
      ASSERT_EQ(r0, r1) << s.name << " frame " << frame;
      ASSERT_GT(r0, 0) << s.name << " frame " << frame;
      ASSERT_EQ(c0, c1);
      const vexa::DecoderCore& a = *scalar.inst->core;
      const vexa::DecoderCore& b = *vector.inst->core;
      float peak = 0.0f, diff = 0.0f;
      for (int ch = 0; ch < a.frame_channels; ++ch)
        for (int i = 0; i < 2048; ++i) {
          // The frame's peak: its output and the overlap its transform left.
          peak = std::max(peak, std::fabs(a.time_buffer[ch][i]));
          if (i < 1024)
            diff = std::max(diff, std::fabs(a.time_buffer[ch][i] - b.time_buffer[ch][i]));
        }
      // Frames of digital silence have nothing to be relative to.
      if (peak > 1.0f) {
        const double rel = double(diff) / double(peak);
        if (rel > worst) {
          worst = rel;
          worst_at = s.name + " frame " + std::to_string(frame);
        }
        if (rel > 0.0) ++over;
        EXPECT_LE(rel, 2e-7) << s.name << " frame " << frame;
      }
      ++frames;
      pos += size_t(c0);
    }
  }
  std::printf("vector vs scalar over %ld frames: worst %.3g of the frame peak (%s), %ld differ\n",
              frames, worst, worst_at.c_str(), over);
}

}  // namespace
}  // namespace vexa_corpus

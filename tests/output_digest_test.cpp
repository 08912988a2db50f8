// Bit-exact output pins: the PCM that vexaMain produces for the committed
// streams of tests/data/digest (made by scripts/make_digest_streams.sh), at
// 16, 20 and 24 bits, on the scalar and the vector path, and mixed down, is
// hashed with FNV-1a and compared with pinned digests; the vector path at
// every kernel level this machine has. The digests were last taken when the
// inverse MDCT became an FFT between two rotations (its rounding moved the
// PCM; the corpus oracle held it to ffmpeg and faad at ISO/IEC 14496-26
// K = 22 first); since then every kernel level gives the scalar bits, so
// both paths share their digests. A change of any output byte, of a frame
// result or of the bytes a frame consumed shows here; the other tests say
// whether the output is right, these say that it did not move.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "api/instance.h"
#include "core/core_state.h"
#include "support/adts_frames.h"
#include "support/kernel_levels.h"
#include "vexa/vexa.h"

namespace {

struct DigestCase {
  const char* stream;  // file stem in tests/data/digest
  int32_t bits;
  int32_t simd;     // enable_simd: 1 takes the vector path
  int32_t downmix;  // 0 none, 1 mono, 2 stereo
  uint64_t digest;
};

void PrintTo(const DigestCase& c, std::ostream* os) {
  *os << c.stream << " bits " << c.bits << " simd " << c.simd << " downmix " << c.downmix;
}

// 64-bit FNV-1a.
struct Fnv1a {
  uint64_t h = 0xcbf29ce484222325ull;
  void add(const uint8_t* p, size_t n) {
    for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
  }
  void add32(int32_t v) {
    uint8_t b[4];
    for (int i = 0; i < 4; ++i) b[i] = uint8_t(uint32_t(v) >> (8 * i));
    add(b, 4);
  }
};

std::vector<uint8_t> readStream(const std::string& stem) {
  const std::string path = std::string(VEXA_SOURCE_DIR) + "/tests/data/digest/" + stem + ".aac";
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct DecodeResult {
  uint64_t digest = 0;
  int frames = 0;
  bool vector_path = false;
};

// Decodes the stream frame by frame and hashes every frame's result, bytes
// consumed, bytes written and PCM.
DecodeResult decodeAndHash(const std::vector<uint8_t>& stream, const DigestCase& c,
                           uint32_t cpu_flags_ignored) {
  DecodeResult result;
  DecoderInstance* inst = nullptr;
  EXPECT_EQ(vexaCreateInstance(&inst), 0);
  inst->cpu_flags_ignored = cpu_flags_ignored;
  int32_t channels = 0, bits = c.bits, rate = 44100, adif = -1, adts = -1;
  const size_t first = vexa_test::adtsFrameLength(stream.data(), stream.size());
  EXPECT_GT(first, 0u);
  const int32_t r = vexaInit(inst, &channels, &bits, &rate, &adif, &adts, stream.data(),
                             int32_t(first), 0, c.simd, c.downmix, 0, nullptr);
  EXPECT_EQ(r, 0);
  if (r != 0) {
    vexaReleaseInstance(&inst);
    return result;
  }
  result.vector_path = inst->simd_level >= 3;

  Fnv1a hash;
  std::vector<uint8_t> pcm(VEXA_MAX_OUTPUT_SIZE);
  for (vexa_test::AdtsFrames f(stream); f.next();) {
    int32_t consumed = 0, written = 0;
    const int32_t frame = vexaMain(inst, f.frame(), int32_t(f.length()), &consumed, pcm.data(),
                                   int32_t(pcm.size()), &written, 0);
    hash.add32(frame);
    hash.add32(consumed);
    hash.add32(written);
    if (frame > 0 && written > 0) hash.add(pcm.data(), size_t(written));
    ++result.frames;
  }
  vexaReleaseInstance(&inst);
  result.digest = hash.h;
  return result;
}

class OutputDigest : public ::testing::TestWithParam<DigestCase> {};

TEST_P(OutputDigest, PcmUnchanged) {
  const DigestCase& c = GetParam();
  const std::vector<uint8_t> stream = readStream(c.stream);
  ASSERT_FALSE(stream.empty()) << "missing tests/data/digest/" << c.stream << ".aac";
  int levels = 0;
  for (const vexa_test::KernelLevel& level : vexa_test::kernelLevels()) {
    if (level.simd_level != (c.simd ? 3 : 0)) continue;
    ++levels;
    const DecodeResult got = decodeAndHash(stream, c, vexa_test::flagsAbove(level));
    ASSERT_EQ(got.vector_path, c.simd == 1);
    EXPECT_GT(got.frames, 50);
    char hex[32];
    std::snprintf(hex, sizeof hex, "0x%016" PRIx64, got.digest);
    EXPECT_EQ(got.digest, c.digest)
        << c.stream << " bits " << c.bits << " simd " << c.simd << " downmix " << c.downmix
        << " kernels " << level.name << ": digest " << hex;
  }
  if (levels == 0) GTEST_SKIP() << "no vector path in this build";
}

const DigestCase kCases[] = {
    {"stereo44", 16, 0, 0, 0xadcc0319769df4fbull},
    {"stereo44", 16, 1, 0, 0xadcc0319769df4fbull},
    {"stereo44", 24, 0, 0, 0x93a74c4f00fd1adeull},
    {"stereo44", 24, 1, 0, 0x93a74c4f00fd1adeull},
    {"mono48", 16, 0, 0, 0x56811370777cf5deull},
    {"mono48", 16, 1, 0, 0x56811370777cf5deull},
    {"mono48", 20, 0, 0, 0x43915cc7dc01cfa8ull},
    {"mono48", 24, 1, 0, 0x57df179b0cb1d774ull},
    {"surround51", 16, 0, 0, 0x4b55647d0c2c8119ull},
    {"surround51", 16, 1, 0, 0x4b55647d0c2c8119ull},
    {"surround51", 24, 0, 0, 0xefe80be1ed42b543ull},
    {"surround51", 24, 1, 0, 0xefe80be1ed42b543ull},
    {"surround51", 16, 0, 2, 0xbb4602ba666e1678ull},
    {"surround51", 16, 1, 2, 0xbb4602ba666e1678ull},
    {"surround51", 24, 1, 1, 0xb429ef005b0d7106ull},
    {"transient", 16, 0, 0, 0x63f77517e6c39e7cull},
    {"transient", 16, 1, 0, 0x63f77517e6c39e7cull},
    {"transient", 24, 0, 0, 0xe42284efa31da58bull},
    {"transient", 24, 1, 0, 0xe42284efa31da58bull},
    {"stereo96", 16, 0, 0, 0xabd366a9d67879a7ull},
    {"stereo96", 16, 1, 0, 0xabd366a9d67879a7ull},
    {"stereo96", 20, 1, 0, 0x01c1797a7ee779b1ull},
    {"stereo96", 24, 0, 0, 0xd13689020da3cffbull},
};

std::string caseName(const ::testing::TestParamInfo<DigestCase>& info) {
  const DigestCase& c = info.param;
  std::string name =
      std::string(c.stream) + "_" + std::to_string(c.bits) + (c.simd ? "_vector" : "_scalar");
  if (c.downmix) name += c.downmix == 1 ? "_mono" : "_stereo";
  return name;
}

INSTANTIATE_TEST_SUITE_P(Streams, OutputDigest, ::testing::ValuesIn(kCases), caseName);

}  // namespace

// The exported lifecycle functions: argument checks in their order, stored
// configuration, buffer-size values, uninitialised instances.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "api/instance.h"
#include "api/setup.h"
#include "core/core_state.h"
#include "vexa/vexa.h"

namespace {

struct InitArgs {
  int32_t channels = 2, bits = 16, rate = 44100, adif = 0, adts = 0;
  const uint8_t* header = nullptr;
  int32_t header_size = 0, external_pce = 0, simd = 0, downmix = 0, map_count = 0;
  const int32_t* map = nullptr;
  bool null_channels = false, null_bits = false, null_rate = false, null_adif = false,
       null_adts = false;
};

int32_t callInit(DecoderInstance* inst, InitArgs& a) {
  return vexaInit(inst, a.null_channels ? nullptr : &a.channels, a.null_bits ? nullptr : &a.bits,
                  a.null_rate ? nullptr : &a.rate, a.null_adif ? nullptr : &a.adif,
                  a.null_adts ? nullptr : &a.adts, a.header, a.header_size, a.external_pce, a.simd,
                  a.downmix, a.map_count, a.map);
}

class Api : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(vexaCreateInstance(&inst_), 0); }
  void TearDown() override { vexaReleaseInstance(&inst_); }
  DecoderInstance* inst_ = nullptr;
};

struct InitCase {
  const char* name;
  void (*change)(InitArgs&);
  int32_t expected;
};

const uint8_t kByte = 0;
const int32_t kMap[2] = {1, 0};

const InitCase kInitCases[] = {
    {"valid", [](InitArgs&) {}, 0},
    {"null channels", [](InitArgs& a) { a.null_channels = true; }, VEXA_ERR_NULL_POINTER},
    {"channels 65", [](InitArgs& a) { a.channels = 65; }, VEXA_ERR_INVALID_ARG},
    {"channels -1", [](InitArgs& a) { a.channels = -1; }, VEXA_ERR_INVALID_ARG},
    {"channels 64", [](InitArgs& a) { a.channels = 64; }, 0},
    {"null bits", [](InitArgs& a) { a.null_bits = true; }, VEXA_ERR_NULL_POINTER},
    {"bits 18", [](InitArgs& a) { a.bits = 18; }, VEXA_ERR_INVALID_ARG},
    {"bits 20", [](InitArgs& a) { a.bits = 20; }, 0},
    {"bits 24", [](InitArgs& a) { a.bits = 24; }, 0},
    {"null rate", [](InitArgs& a) { a.null_rate = true; }, VEXA_ERR_NULL_POINTER},
    {"rate 7999", [](InitArgs& a) { a.rate = 7999; }, VEXA_ERR_INVALID_ARG},
    {"rate 96001", [](InitArgs& a) { a.rate = 96001; }, VEXA_ERR_INVALID_ARG},
    {"rate 8000", [](InitArgs& a) { a.rate = 8000; }, 0},
    {"rate 96000", [](InitArgs& a) { a.rate = 96000; }, 0},
    {"null adif", [](InitArgs& a) { a.null_adif = true; }, VEXA_ERR_NULL_POINTER},
    {"adif 2", [](InitArgs& a) { a.adif = 2; }, VEXA_ERR_INVALID_ARG},
    {"null adts", [](InitArgs& a) { a.null_adts = true; }, VEXA_ERR_NULL_POINTER},
    {"adts -2", [](InitArgs& a) { a.adts = -2; }, VEXA_ERR_INVALID_ARG},
    {"header size -1",
     [](InitArgs& a) {
       a.header = &kByte;
       a.header_size = -1;
     },
     VEXA_ERR_INVALID_ARG},
    {"header size 196613",
     [](InitArgs& a) {
       a.header = &kByte;
       a.header_size = 196613;
     },
     VEXA_ERR_INVALID_ARG},
    {"null header ignores size", [](InitArgs& a) { a.header_size = -5; }, 0},
    {"external pce 2", [](InitArgs& a) { a.external_pce = 2; }, VEXA_ERR_INVALID_ARG},
    {"simd 2", [](InitArgs& a) { a.simd = 2; }, VEXA_ERR_INVALID_ARG},
    {"simd 1", [](InitArgs& a) { a.simd = 1; }, 0},
    {"downmix 3", [](InitArgs& a) { a.downmix = 3; }, VEXA_ERR_INVALID_ARG},
    {"map count 65", [](InitArgs& a) { a.map_count = 65; }, VEXA_ERR_INVALID_ARG},
    {"map count 1, null map", [](InitArgs& a) { a.map_count = 1; }, VEXA_ERR_NULL_POINTER},
    {"map count 0, null map", [](InitArgs& a) { a.map_count = 0; }, 0},
    {"map swaps stereo",
     [](InitArgs& a) {
       a.map_count = 2;
       a.map = kMap;
     },
     0},
    {"map entry outside frame",
     [](InitArgs& a) {
       a.channels = 1;
       a.map_count = 1;
       a.map = kMap;
     },
     VEXA_ERR_INVALID_ARG},
    {"no channel count", [](InitArgs& a) { a.channels = 0; }, VEXA_ERR_INVALID_ARG},
    // The first failing check decides: a null pointer before a bad value behind it.
    {"order: null bits before bad rate",
     [](InitArgs& a) {
       a.null_bits = true;
       a.rate = 1;
     },
     VEXA_ERR_NULL_POINTER},
    {"order: bad channels before null bits",
     [](InitArgs& a) {
       a.channels = 99;
       a.null_bits = true;
     },
     VEXA_ERR_INVALID_ARG},
    {"order: bad downmix before null map",
     [](InitArgs& a) {
       a.downmix = 5;
       a.map_count = 3;
     },
     VEXA_ERR_INVALID_ARG},
};

TEST_F(Api, InitArgumentChecks) {
  for (const InitCase& c : kInitCases) {
    InitArgs a;
    c.change(a);
    InitArgs before = a;
    int32_t r = callInit(inst_, a);
    EXPECT_EQ(r, c.expected) << c.name;
    if (r < 0) {
      // A failed call leaves the caller's variables as they were.
      EXPECT_EQ(a.channels, before.channels) << c.name;
      EXPECT_EQ(a.rate, before.rate) << c.name;
      EXPECT_EQ(a.adif, before.adif) << c.name;
      EXPECT_EQ(a.adts, before.adts) << c.name;
    }
  }
  EXPECT_EQ(vexaInit(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, 0,
                     nullptr),
            VEXA_ERR_NULL_POINTER);
}

TEST_F(Api, BufferSizeValues) {
  struct Case {
    int32_t channels, bits, downmix;
    int32_t expect_channels, values[4];
  } cases[] = {
      {2, 24, 0, 2, {6144, 6144, 1536, 6144}},  {2, 16, 0, 2, {6144, 4096, 1536, 4096}},
      {1, 20, 0, 1, {3072, 3072, 768, 3072}},   {64, 24, 0, 64, {196608, 196608, 49152, 196608}},
      {6, 16, 2, 2, {6144, 4096, 1536, 4096}},   // mixed down to stereo
      {5, 16, 1, 1, {3072, 2048, 768, 2048}},    // mixed down to mono
      {4, 16, 2, 4, {12288, 8192, 3072, 8192}},  // no mixdown for 4 channels
  };
  for (const Case& c : cases) {
    InitArgs a;
    a.channels = c.channels;
    a.bits = c.bits;
    a.downmix = c.downmix;
    ASSERT_EQ(callInit(inst_, a), 0);
    EXPECT_EQ(a.channels, c.expect_channels);
    int32_t v[4];
    ASSERT_EQ(vexaGetInfo(inst_, &v[0], &v[1], &v[2], &v[3]), 0);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(v[i], c.values[i]) << c.channels << " value " << i;
  }
}

TEST_F(Api, SetInfoGetInfoRoundTrip) {
  const int32_t in[4] = {11, -22, 33, 44};
  ASSERT_EQ(vexaSetInfo(inst_, &in[0], &in[1], &in[2], &in[3]), 0);
  int32_t out[4] = {};
  ASSERT_EQ(vexaGetInfo(inst_, &out[0], &out[1], &out[2], &out[3]), 0);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], in[i]);
  int32_t x = 0;
  for (int missing = 0; missing < 4; ++missing) {
    const int32_t* p[4] = {&x, &x, &x, &x};
    p[missing] = nullptr;
    EXPECT_EQ(vexaSetInfo(inst_, p[0], p[1], p[2], p[3]), VEXA_ERR_NULL_POINTER);
    int32_t* q[4] = {&x, &x, &x, &x};
    q[missing] = nullptr;
    EXPECT_EQ(vexaGetInfo(inst_, q[0], q[1], q[2], q[3]), VEXA_ERR_NULL_POINTER);
  }
  EXPECT_EQ(vexaSetInfo(nullptr, &x, &x, &x, &x), VEXA_ERR_NULL_POINTER);
}

TEST_F(Api, SamplingIndexFromRate) {
  struct Case {
    int32_t rate, index;
  } cases[] = {{44100, 4}, {46008, 4}, {46009, 3}, {96000, 0}, {92017, 0}, {92016, 1},
               {8000, 11}, {9391, 10}, {9390, 11}, {22050, 7}, {32000, 5}};
  for (const Case& c : cases) {
    InitArgs a;
    a.rate = c.rate;
    ASSERT_EQ(callInit(inst_, a), 0);
    PceRecord pce;
    ASSERT_EQ(vexaGetPCE(inst_, &pce), 0);
    EXPECT_EQ(pce.sampling_frequency_index, c.index) << c.rate;
  }
}

TEST_F(Api, CoreIsPlacedAtThe4096ByteRule) {
  InitArgs a;
  ASSERT_EQ(callInit(inst_, a), 0);
  const uintptr_t block = reinterpret_cast<uintptr_t>(inst_);
  const uintptr_t core = reinterpret_cast<uintptr_t>(inst_->core);
  EXPECT_EQ(core % 4096, 0u);
  EXPECT_LE(core, block + 4448);
  EXPECT_GT(core + 4096, block + 4448);
  EXPECT_GE(core, block + sizeof(DecoderInstance));
  EXPECT_EQ(vexa::instanceBlockSize(), int32_t(4448 + sizeof(vexa::DecoderCore)));
}

TEST_F(Api, InitClearsStateAndAppliesChannelMap) {
  InitArgs a;
  a.map_count = 2;
  a.map = kMap;
  ASSERT_EQ(callInit(inst_, a), 0);
  vexa::DecoderCore* core = inst_->core;
  core->time_buffer[3][100] = 5.0f;
  core->noise_state = 77;
  core->channel_streams[9].previous_window_shape = 1;
  ASSERT_EQ(vexaReset(inst_), 0);
  EXPECT_EQ(core->time_buffer[3][100], 0.0f);
  EXPECT_EQ(core->noise_state, 1u);
  EXPECT_EQ(core->channel_streams[9].previous_window_shape, 0);
  EXPECT_EQ(core->channel_map[0], 1);
  EXPECT_EQ(core->channel_map[1], 0);
  EXPECT_EQ(core->channel_map[2], 2);
  EXPECT_EQ(core->channel_map[63], 63);
}

TEST_F(Api, UninitialisedInstanceIsRefused) {
  // A fresh instance, and one whose last vexaInit failed, decode nothing.
  std::vector<uint8_t> in(16), out(8192);
  int32_t consumed = -7, written = -7, len = 7;
  PceRecord pce{};
  uint8_t bytes[320] = {};
  for (int attempt = 0; attempt < 2; ++attempt) {
    EXPECT_EQ(vexaMain(inst_, in.data(), 16, &consumed, out.data(), 8192, &written, 0),
              VEXA_ERR_NOT_INITIALISED);
    EXPECT_EQ(consumed, -7);
    EXPECT_EQ(written, -7);
    EXPECT_EQ(vexaReset(inst_), VEXA_ERR_NOT_INITIALISED);
    EXPECT_EQ(vexaSetPCE(inst_, &pce), VEXA_ERR_NOT_INITIALISED);
    EXPECT_EQ(vexaGetPCE(inst_, &pce), VEXA_ERR_NOT_INITIALISED);
    EXPECT_EQ(vexaSetPCEBin(inst_, bytes, &len), VEXA_ERR_NOT_INITIALISED);
    EXPECT_EQ(vexaGetPCEBin(inst_, bytes, &len), VEXA_ERR_NOT_INITIALISED);
    EXPECT_EQ(vexaExit(inst_), 0);
    InitArgs a;
    a.channels = 0;  // fails: no channel count
    ASSERT_EQ(callInit(inst_, a), VEXA_ERR_INVALID_ARG);
  }
}

TEST_F(Api, MainArgumentChecks) {
  InitArgs a;
  ASSERT_EQ(callInit(inst_, a), 0);
  std::vector<uint8_t> in(196612), out(196608);
  int32_t consumed = 0, written = 0;
  struct Case {
    const char* name;
    const uint8_t* input;
    int32_t input_size;
    int32_t* consumed;
    uint8_t* output;
    int32_t output_size;
    int32_t* written;
    int32_t parse_only;
    int32_t expected;
  } cases[] = {
      {"null input", nullptr, 0, &consumed, out.data(), 4096, &written, 0, VEXA_ERR_NULL_POINTER},
      {"input -1", in.data(), -1, &consumed, out.data(), 4096, &written, 0, VEXA_ERR_INVALID_ARG},
      {"input 196613", in.data(), 196613, &consumed, out.data(), 4096, &written, 0,
       VEXA_ERR_INVALID_ARG},
      {"null consumed", in.data(), 0, nullptr, out.data(), 4096, &written, 0,
       VEXA_ERR_NULL_POINTER},
      {"null consumed before bad output size", in.data(), 0, nullptr, out.data(), -1, &written, 0,
       VEXA_ERR_NULL_POINTER},
      {"null output", in.data(), 0, &consumed, nullptr, 4096, &written, 0, VEXA_ERR_NULL_POINTER},
      {"output -1", in.data(), 0, &consumed, out.data(), -1, &written, 0, VEXA_ERR_INVALID_ARG},
      {"output 196609", in.data(), 0, &consumed, out.data(), 196609, &written, 0,
       VEXA_ERR_INVALID_ARG},
      {"output below one frame", in.data(), 0, &consumed, out.data(), 4095, &written, 0,
       VEXA_ERR_INVALID_ARG},
      {"null written", in.data(), 0, &consumed, out.data(), 4096, nullptr, 0,
       VEXA_ERR_NULL_POINTER},
      {"parse only 2", in.data(), 0, &consumed, out.data(), 4096, &written, 2,
       VEXA_ERR_INVALID_ARG},
      {"limits pass", in.data(), 0, &consumed, out.data(), 196608, &written, 0, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(vexaMain(inst_, c.input, c.input_size, c.consumed, c.output, c.output_size, c.written,
                       c.parse_only),
              c.expected)
        << c.name;
  }
  EXPECT_EQ(vexaMain(nullptr, in.data(), 0, &consumed, out.data(), 4096, &written, 0),
            VEXA_ERR_NULL_POINTER);
}

TEST_F(Api, EmptyInputProducesNothing) {
  InitArgs a;
  ASSERT_EQ(callInit(inst_, a), 0);
  uint8_t in[1] = {0};
  std::vector<uint8_t> out(4096, 0xAB);
  int32_t consumed = -1, written = -1;
  EXPECT_EQ(vexaMain(inst_, in, 0, &consumed, out.data(), 4096, &written, 0),
            VEXA_DECODE_NO_OUTPUT);
  EXPECT_EQ(consumed, 0);
  EXPECT_EQ(written, 0);
  for (uint8_t b : out) ASSERT_EQ(b, 0xAB);
  int32_t v[4];
  ASSERT_EQ(vexaGetInfo(inst_, &v[0], &v[1], &v[2], &v[3]), 0);
  EXPECT_EQ(v[2], 0);
  EXPECT_EQ(v[3], 0);
}

TEST_F(Api, ReleaseAndExit) {
  DecoderInstance* none = nullptr;
  EXPECT_EQ(vexaReleaseInstance(nullptr), VEXA_ERR_NULL_POINTER);
  EXPECT_EQ(vexaReleaseInstance(&none), VEXA_ERR_NULL_POINTER);
  EXPECT_EQ(vexaCreateInstance(nullptr), VEXA_ERR_NULL_POINTER);
  EXPECT_EQ(vexaExit(nullptr), VEXA_ERR_NULL_POINTER);
  EXPECT_EQ(vexaReset(nullptr), VEXA_ERR_NULL_POINTER);
  InitArgs a;
  ASSERT_EQ(callInit(inst_, a), 0);
  EXPECT_EQ(vexaExit(inst_), 0);
  // The instance keeps its state after vexaExit and still decodes.
  uint8_t in[1] = {0};
  std::vector<uint8_t> out(4096);
  int32_t consumed, written;
  EXPECT_GE(vexaMain(inst_, in, 0, &consumed, out.data(), 4096, &written, 0), 0);
}

TEST_F(Api, ResetKeepsMixingDown) {
  InitArgs a;
  a.channels = 6;
  a.downmix = 2;
  ASSERT_EQ(callInit(inst_, a), 0);
  EXPECT_EQ(a.channels, 2);
  EXPECT_EQ(inst_->core->downmix_mode, 2);
  ASSERT_EQ(vexaReset(inst_), 0);
  EXPECT_EQ(inst_->channels, 2);
  EXPECT_EQ(inst_->core->downmix_mode, 2);
  // A new vexaInit without mixdown forgets it.
  InitArgs b;
  b.channels = 6;
  ASSERT_EQ(callInit(inst_, b), 0);
  ASSERT_EQ(vexaReset(inst_), 0);
  EXPECT_EQ(inst_->channels, 6);
  EXPECT_EQ(inst_->core->downmix_mode, 0);
}

}  // namespace

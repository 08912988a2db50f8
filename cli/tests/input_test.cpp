// Tests of vexadec's input layer pieces that the container streams of
// containers.py do not reach: the AudioSpecificConfig forms ffmpeg does not
// write (HE-AAC, escape object types, explicit rates, PCE), the PCE byte
// form as the library reads it back, and the tag shapes at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "input/audio_config.h"
#include "input/bits.h"
#include "input/byte_source.h"
#include "input/reader.h"
#include "input/tags.h"
#include "input_harness.h"
#include "options.h"
#include "vexa/vexa.h"

using namespace vexadec;
using Bytes = std::vector<uint8_t>;

namespace {

// Bits written MSB first, for building configurations.
struct BitWriter {
  Bytes bytes;
  size_t count = 0;
  BitWriter& put(uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (count % 8 == 0) bytes.push_back(0);
      if ((value >> i) & 1) bytes.back() = uint8_t(bytes.back() | (0x80u >> (count % 8)));
      ++count;
    }
    return *this;
  }
  BitWriter& align() {
    while (count % 8) put(0, 1);
    return *this;
  }
};

// GASpecificConfig with all flags 0.
BitWriter& gaConfig(BitWriter& w) { return w.put(0, 3); }

StreamConfig parse(const Bytes& b, bool& ok, std::string& error) {
  StreamConfig c;
  Bits bits(b.data(), b.size());
  ok = parseAudioSpecificConfig(bits, true, c, error);
  return c;
}

TEST(AudioSpecificConfig, ReadsTheFormsOfTheStandard) {
  struct Case {
    const char* what;
    Bytes bytes;
    int object_type, sample_rate, channels, sbr, ps, extension_rate;
  };
  BitWriter lc, he, he2, escape, explicit_rate, implicit_sbr;
  gaConfig(lc.put(2, 5).put(4, 4).put(2, 4));
  gaConfig(he.put(5, 5).put(6, 4).put(1, 4).put(3, 4).put(2, 5));
  gaConfig(he2.put(29, 5).put(7, 4).put(1, 4).put(4, 4).put(2, 5));
  escape.put(31, 5).put(42 - 32, 6).put(3, 4).put(2, 4).put(0, 8);
  gaConfig(explicit_rate.put(2, 5).put(15, 4).put(44000, 24).put(1, 4));
  gaConfig(implicit_sbr.put(2, 5).put(6, 4).put(2, 4)).put(0x2B7, 11).put(5, 5).put(1, 1).put(3, 4);
  const Case cases[] = {
      {"AAC LC, 44.1 kHz stereo", lc.bytes, 2, 44100, 2, -1, -1, 0},
      {"HE-AAC signalled explicitly", he.bytes, 2, 24000, 1, 1, -1, 48000},
      {"HE-AACv2 signalled explicitly", he2.bytes, 2, 22050, 1, 1, 1, 44100},
      {"escape object type (USAC)", escape.bytes, 42, 48000, 2, -1, -1, 0},
      {"explicit 24-bit frequency", explicit_rate.bytes, 2, 44000, 1, -1, -1, 0},
      {"SBR after the core's configuration", implicit_sbr.bytes, 2, 24000, 2, 1, -1, 48000},
  };
  for (const Case& c : cases) {
    bool ok = false;
    std::string error;
    const StreamConfig got = parse(c.bytes, ok, error);
    ASSERT_TRUE(ok) << c.what << ": " << error;
    EXPECT_EQ(got.object_type, c.object_type) << c.what;
    EXPECT_EQ(got.sample_rate, c.sample_rate) << c.what;
    EXPECT_EQ(got.channel_configuration, c.channels) << c.what;
    EXPECT_EQ(got.sbr, c.sbr) << c.what;
    EXPECT_EQ(got.ps, c.ps) << c.what;
    EXPECT_EQ(got.extension_rate, c.extension_rate) << c.what;
  }
  bool ok = true;
  std::string error;
  BitWriter cut;
  cut.put(2, 5).put(4, 4).put(0, 4).put(0, 3).put(0, 6);  // a PCE that stops at once
  parse(cut.bytes, ok, error);
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("cut short"), std::string::npos) << error;
}

TEST(AudioSpecificConfig, ThePceGoesToTheLibraryInItsByteForm) {
  // Channel configuration 0: a PCE for 5.1 with a comment, which begins
  // three bits into a byte of the config, so that its byte alignment
  // differs between the config and the byte form.
  BitWriter w;
  w.put(2, 5).put(3, 4).put(0, 4).put(0, 3);                      // LC, 48 kHz, config 0, GA flags
  w.put(0, 4).put(1, 2).put(3, 4);                                // tag, object type, rate index
  w.put(2, 4).put(0, 4).put(1, 4).put(1, 2).put(0, 3).put(0, 4);  // 2 front, 1 back, 1 LFE
  w.put(0, 1).put(0, 1).put(1, 1).put(1, 2).put(0, 1);            // matrix mixdown 1
  w.put(0, 1).put(0, 4).put(1, 1).put(1, 4);                      // front: SCE 0, CPE 1
  w.put(1, 1).put(2, 4);                                          // back: CPE 2
  w.put(0, 4);                                                    // LFE 0
  w.align();
  w.put(3, 8).put('a', 8).put('b', 8).put('c', 8);
  bool ok = false;
  std::string error;
  const StreamConfig c = parse(w.bytes, ok, error);
  ASSERT_TRUE(ok) << error;
  EXPECT_EQ(c.channel_configuration, 0);
  ASSERT_FALSE(c.pce.empty());

  DecoderInstance* inst = nullptr;
  ASSERT_EQ(vexaCreateInstance(&inst), 0);
  int32_t channels = 6, bits = 16, rate = 48000, adif = 0, adts = 0;
  ASSERT_EQ(vexaInit(inst, &channels, &bits, &rate, &adif, &adts, nullptr, 0, 0, 0, 0, 0, nullptr),
            0);
  int32_t length = int32_t(c.pce.size());
  ASSERT_EQ(vexaSetPCEBin(inst, c.pce.data(), &length), 0);
  PceRecord record;
  ASSERT_EQ(vexaGetPCE(inst, &record), 0);
  EXPECT_EQ(record.num_front_channel_elements, 2);
  EXPECT_EQ(record.num_back_channel_elements, 1);
  EXPECT_EQ(record.num_lfe_channel_elements, 1);
  EXPECT_EQ(record.matrix_mixdown_idx_present, 1);
  EXPECT_EQ(record.comment_field_bytes, 3);
  // The library writes back the very bytes it was given.
  uint8_t back[VEXA_PCE_BIN_ROOM];
  int32_t back_length = 0;
  ASSERT_EQ(vexaGetPCEBin(inst, back, &back_length), 0);
  EXPECT_EQ(Bytes(back, back + back_length), c.pce);
  vexaReleaseInstance(&inst);
}

TEST(AudioSpecificConfig, WhatVexaCannotDecodeIsNamed) {
  struct Case {
    int object_type;
    int sbr;
    bool frame_960;
    bool strict;
    const char* error;
    const char* warning;
  } cases[] = {
      {1, -1, false, false, "AAC Main profile: vexa decodes AAC-LC only", ""},
      {4, -1, false, false, "AAC LTP profile: vexa decodes AAC-LC only", ""},
      {3, -1, false, false, "AAC SSR profile: vexa decodes AAC-LC only", ""},
      {42, -1, false, false, "the stream is USAC, not AAC-LC", ""},
      {2, -1, true, false, "960-sample frames", ""},
      {2, 1, false, false, "",
       "HE-AAC (SBR) stream: vexa decodes its AAC-LC core only, at 22050 Hz"},
      {2, 1, false, true,
       "HE-AAC (SBR) stream: vexa decodes its AAC-LC core only, at 22050 Hz (refused with "
       "--strict)",
       ""},
  };
  for (const Case& c : cases) {
    StreamConfig config;
    config.object_type = c.object_type;
    config.sample_rate = 22050;
    config.sampling_index = 7;
    config.channel_configuration = 2;
    config.sbr = c.sbr;
    config.frame_960 = c.frame_960;
    std::string error, warning;
    const bool ok = checkDecodable(config, c.strict, error, warning);
    EXPECT_EQ(ok, std::string(c.error).empty()) << c.error;
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    EXPECT_EQ(warning, c.warning);
  }
}

TEST(Tags, TrailingTagShapesAreMetadata) {
  auto id3v1 = [] {
    Bytes t(128, 0);
    t[0] = 'T', t[1] = 'A', t[2] = 'G';
    const std::string title = "Song";
    std::copy(title.begin(), title.end(), t.begin() + 3);
    return t;
  };
  auto ape = [](bool header) {
    Bytes items(40, 'x');
    auto block = [&](bool is_header) {
      Bytes b = {'A', 'P', 'E', 'T', 'A', 'G', 'E', 'X', 0xD0, 0x07, 0, 0};
      const uint32_t size = uint32_t(items.size() + 32);
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(size >> (8 * i)));
      b.insert(b.end(), {1, 0, 0, 0});
      uint32_t flags = (header ? 0x80000000u : 0) | (is_header ? 0x20000000u : 0);
      for (int i = 0; i < 4; ++i) b.push_back(uint8_t(flags >> (8 * i)));
      b.resize(32, 0);
      return b;
    };
    Bytes t = header ? block(true) : Bytes{};
    t.insert(t.end(), items.begin(), items.end());
    const Bytes footer = block(false);
    t.insert(t.end(), footer.begin(), footer.end());
    return t;
  };
  auto join = [](std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  Bytes short_v1 = id3v1();
  short_v1.pop_back();
  struct Case {
    const char* what;
    Bytes bytes;
    bool tags;
  } cases[] = {
      {"ID3v1", id3v1(), true},
      {"APEv2 with header and footer", ape(true), true},
      {"APEv2 footer only, then ID3v1", join({ape(false), id3v1()}), true},
      {"APEv2 with header, then ID3v1", join({ape(true), id3v1()}), true},
      {"garbage before ID3v1", join({Bytes(5, 0x33), id3v1()}), false},
      {"an ID3v1 tag one byte short", short_v1, false},
  };
  for (const Case& c : cases) {
    Tags tags;
    EXPECT_EQ(trailingTagsSize(c.bytes.data(), c.bytes.size(), tags) == c.bytes.size(), c.tags)
        << c.what;
  }
  Tags tags;
  const Bytes v1 = id3v1();
  trailingTagsSize(v1.data(), v1.size(), tags);
  EXPECT_EQ(tags.title, "Song");
}

TEST(Tags, Id3v2SizeIsSyncsafeAndCountsTheFooter) {
  Bytes h = {'I', 'D', '3', 4, 0, 0x00, 0x00, 0x00, 0x02, 0x01};  // 257 bytes of frames
  EXPECT_EQ(id3v2Size(h.data(), h.size()), 10u + 257u);
  h[5] = 0x10;  // footer present
  EXPECT_EQ(id3v2Size(h.data(), h.size()), 10u + 257u + 10u);
  h[8] = 0x80;  // not syncsafe
  EXPECT_EQ(id3v2Size(h.data(), h.size()), 0u);
}

// A LOAS frame around an AudioMuxElement(1) of `mux` bits.
Bytes loasFrame(BitWriter mux) {
  mux.align();
  Bytes f = {0x56, uint8_t(0xE0 | (mux.bytes.size() >> 8)), uint8_t(mux.bytes.size() & 0xFF)};
  f.insert(f.end(), mux.bytes.begin(), mux.bytes.end());
  return f;
}

void payload(BitWriter& w, const Bytes& p) {
  w.put(uint32_t(p.size()), 8);  // PayloadLengthInfo: below 255
  for (uint8_t b : p) w.put(b, 8);
}

TEST(Latm, StreamMuxConfigVersionOneWithItsLengthsAndSubFrames) {
  const Bytes a = {1, 2, 3}, b = {4, 5, 6, 7}, c = {8, 9};
  BitWriter first;
  first.put(0, 1);               // useSameStreamMux 0: a StreamMuxConfig
  first.put(1, 1).put(0, 1);     // audioMuxVersion 1, audioMuxVersionA 0
  first.put(0, 2).put(0xFF, 8);  // taraBufferFullness (LatmGetValue)
  first.put(1, 1).put(1, 6);     // allStreamsSameTimeFraming, numSubFrames 1 (two)
  first.put(0, 4).put(0, 3);     // one program, one layer
  first.put(0, 2).put(24, 8);    // ascLen 24 bits: 16 of config, 8 of fill
  first.put(2, 5).put(3, 4).put(1, 4).put(0, 3).put(0xA5, 8);  // LC, 48 kHz, mono; fill
  first.put(0, 3).put(0xFF, 8);  // frameLengthType 0, latmBufferFullness
  first.put(0, 1).put(0, 1);     // no other data, no CRC
  payload(first, a);
  payload(first, b);
  BitWriter second;
  second.put(1, 1);  // useSameStreamMux
  payload(second, c);
  payload(second, a);
  Bytes stream = loasFrame(first);
  const Bytes next = loasFrame(second);
  stream.insert(stream.end(), next.begin(), next.end());

  MemorySource source(stream.data(), stream.size(), 2);
  Options o;
  std::string error;
  std::vector<std::string> warnings;
  auto reader = openReader(source, o, error, warnings);
  ASSERT_TRUE(reader) << error;
  EXPECT_EQ(reader->config().container, Container::Loas);
  EXPECT_EQ(reader->config().sample_rate, 48000);
  EXPECT_EQ(reader->config().channel_configuration, 1);
  std::vector<Bytes> units;
  AccessUnit u;
  while (reader->next(u) == ReadStatus::Unit) units.emplace_back(u.data, u.data + u.size);
  EXPECT_EQ(units, (std::vector<Bytes>{a, b, c, a}));
  EXPECT_EQ(reader->damage(), 0u);
}

// Inputs that once broke the input fuzz target stay harmless.
TEST(InputFuzzRegressions, Replay) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(VEXA_SOURCE_DIR) / "fuzz" / "regressions" / "input_fuzzer";
  if (!fs::is_directory(dir)) return;
  for (const fs::directory_entry& e : fs::directory_iterator(dir)) {
    if (!e.is_regular_file() || e.path().filename().string()[0] == '.') continue;
    std::ifstream in(e.path(), std::ios::binary);
    const Bytes input((std::istreambuf_iterator<char>(in)), {});
    vexadec_fuzz::driveInputLayer(input.data(), input.size());
  }
}

}  // namespace

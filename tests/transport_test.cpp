// Transport headers and the frame driver: ADTS and ADIF header fields,
// stream-form detection at initialisation, per-frame header handling, and
// the frame results, consumed and written counts of vexaMain.
#include "bitstream/transport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "support/core_harness.h"
#include "support/stream_writer.h"
#include "syntax/syntax.h"

using namespace vexa;
using namespace vexa_test;

namespace {

PceRecord pce(int sfi, std::vector<int> front, std::vector<int> back = {}, int lfe = 0,
              int object_type = 1) {
  PceLayout layout;
  layout.sampling_frequency_index = sfi;
  layout.front = std::move(front);
  layout.back = std::move(back);
  layout.lfe = lfe;
  layout.object_type = object_type;
  return makePce(layout);
}

// A 5.1 program: centre SCE and a CPE in front, a CPE at the back, one LFE.
PceRecord fiveOne(int sfi) { return pce(sfi, {0, 1}, {1}, 1); }

std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> adifBytes(const AdifHeaderSpec& h) {
  BitWriter w;
  writeAdifHeader(w, h);
  return w.bytes();
}

AdifHeaderSpec adifWith(std::vector<PceRecord> pces) {
  AdifHeaderSpec h;
  h.pces = std::move(pces);
  return h;
}

AdtsHeaderSpec adts(int channel_configuration = 2, int sfi = 3) {
  AdtsHeaderSpec h;
  h.channel_configuration = channel_configuration;
  h.sampling_frequency_index = sfi;
  return h;
}

Cpe silentPair() {
  Cpe e;
  e.left = silentStream(4);
  e.right = silentStream(4);
  return e;
}

const std::vector<Element> kStereoBlock = {silentPair(), End{}};

// ---- Header records -----------------------------------------------------------

class TransportTest : public CoreHarness {};

TEST_F(TransportTest, AdtsHeaderFields) {
  for (int protection_absent : {1, 0}) {
    SCOPED_TRACE(protection_absent);
    AdtsHeaderSpec h;
    h.ID = 1;
    h.layer = 2;
    h.protection_absent = protection_absent;
    h.sampling_frequency_index = 7;
    h.private_bit = 1;
    h.channel_configuration = 5;
    h.original_copy = 1;
    h.copyright_identification_start = 1;
    h.aac_frame_length = 5000;
    h.adts_buffer_fullness = 0x123;
    h.number_of_raw_data_blocks_in_frame = 2;
    h.raw_data_block_position = {300, 0xABCD};
    h.crc_check = 0xBEEF;
    BitWriter w;
    writeAdtsHeader(w, h);
    load(w.bytes());
    ASSERT_EQ(adts_header(core_), 0);
    const AdtsHeader& r = core_->adts;
    EXPECT_EQ(r.syncword, 0xFFF);
    EXPECT_EQ(r.ID, 1);
    EXPECT_EQ(r.layer, 2);
    EXPECT_EQ(r.protection_absent, protection_absent);
    EXPECT_EQ(r.profile, 1);
    EXPECT_EQ(r.sampling_frequency_index, 7);
    EXPECT_EQ(r.private_bit, 1);
    EXPECT_EQ(r.channel_configuration, 5);
    EXPECT_EQ(r.original_copy, 1);
    EXPECT_EQ(r.home, 0);
    EXPECT_EQ(r.copyright_identification_bit, 0);
    EXPECT_EQ(r.copyright_identification_start, 1);
    EXPECT_EQ(r.aac_frame_length, 5000);
    EXPECT_EQ(r.adts_buffer_fullness, 0x123);
    EXPECT_EQ(r.number_of_raw_data_blocks_in_frame, 2);
    // adts_header_error_check: a position word per block after the first,
    // then the CRC word.
    if (protection_absent == 0) {
      EXPECT_EQ(r.raw_data_block_position[1], 300);
      EXPECT_EQ(r.raw_data_block_position[2], 0xABCD);
      EXPECT_EQ(r.crc_check, 0xBEEF);
    }
    EXPECT_EQ(bitPosition(), protection_absent ? 56 : 56 + 2 * 16 + 16);
  }
}

TEST_F(TransportTest, AdtsProfileOtherThanLowComplexity) {
  for (int profile : {0, 2, 3}) {
    SCOPED_TRACE(profile);
    AdtsHeaderSpec h = adts();
    h.profile = profile;
    BitWriter w;
    writeAdtsHeader(w, h);
    load(w.bytes());
    core_->adts.sampling_frequency_index = -5;
    EXPECT_EQ(adts_header(core_), ERR_HEADER);
    EXPECT_EQ(core_->adts.profile, profile);
    EXPECT_EQ(core_->adts.sampling_frequency_index, -5);  // not read any more
    load(adtsFrame(h, kStereoBlock));
    core_->adts_flag = 1;
    ASSERT_EQ(planAdtsCall(core_), 0);
    EXPECT_EQ(readFrameHeaders(core_), ERR_HEADER);
  }
}

// A header cut short: adts_header overruns; on a stream with ADTS headers
// the decode call asks for more bytes before it reads anything, even when
// only the first byte of the syncword is there.
TEST_F(TransportTest, TruncatedAdtsHeader) {
  for (int protection_absent : {1, 0}) {
    AdtsHeaderSpec h = adts();
    h.protection_absent = protection_absent;
    BitWriter w;
    writeAdtsHeader(w, h);
    for (size_t cut = 0; cut < w.bytes().size(); ++cut) {
      SCOPED_TRACE(std::to_string(protection_absent) + " cut " + std::to_string(cut));
      const std::vector<uint8_t> bytes(w.bytes().begin(), w.bytes().begin() + long(cut));
      load(bytes);
      EXPECT_EQ(adts_header(core_), ERR_BUFFER_OVERRUN);
      load(bytes);
      core_->adts_flag = 1;
      EXPECT_EQ(planAdtsCall(core_), cut == 0 ? 0 : ERR_BUFFER_OVERRUN);
      EXPECT_EQ(core_->adts_framing.in_frame, 0);
    }
  }
}

TEST_F(TransportTest, AdifHeaderFields) {
  AdifHeaderSpec h = adifWith({pce(8, {1}), fiveOne(4)});
  h.copyright_id_present = 1;
  const uint8_t id[9] = {0x80, 0xFF, 0x00, 'v', 'e', 'x', 'a', 0x7F, 0xC3};
  for (int i = 0; i < 9; ++i) h.copyright_id[i] = id[i];
  h.original_copy = 1;
  h.bitrate = 0x7FFFFF;
  h.adif_buffer_fullness = 0xABCDE;
  const std::vector<uint8_t> bytes = adifBytes(h);
  load(bytes);
  ASSERT_EQ(adif_header(core_), 0);
  const AdifHeader& r = core_->adif;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r.adif_id)), "ADIF");
  EXPECT_EQ(r.copyright_id_present, 1);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(r.copyright_id[i], id[i]);
  EXPECT_EQ(r.copyright_id[9], 0);
  EXPECT_EQ(r.original_copy, 1);
  EXPECT_EQ(r.home, 0);
  EXPECT_EQ(r.bitstream_type, 0);
  EXPECT_EQ(r.bitrate, 0x7FFFFF);
  EXPECT_EQ(r.num_program_config_elements, 1);
  EXPECT_EQ(r.adif_buffer_fullness[0], 0xABCDE);
  EXPECT_EQ(r.adif_buffer_fullness[1], 0xABCDE);
  // The last PCE is in force.
  EXPECT_EQ(core_->pce->sampling_frequency_index, 4);
  EXPECT_EQ(core_->pce->num_back_channel_elements, 1);
  EXPECT_EQ(core_->pce_channels, 6);
  EXPECT_EQ(bitPosition(), int32_t(bytes.size() * 8));

  // A variable-rate header carries no buffer fullness.
  h.bitstream_type = 1;
  h.adif_buffer_fullness = 0;
  h.copyright_id_present = 0;
  const std::vector<uint8_t> vbr = adifBytes(h);
  load(vbr);
  core_->adif.adif_buffer_fullness[0] = -9;
  ASSERT_EQ(adif_header(core_), 0);
  EXPECT_EQ(core_->adif.adif_buffer_fullness[0], -9);
  EXPECT_EQ(bitPosition(), int32_t(vbr.size() * 8));
}

TEST_F(TransportTest, AdifHeaderFailures) {
  std::vector<uint8_t> truncated = adifBytes(adifWith({fiveOne(4)}));
  truncated.pop_back();
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int32_t header_result;
  } cases[] = {
      {"PCE of another profile", adifBytes(adifWith({pce(3, {1}, {}, 0, 2)})), ERR_CONFIG},
      {"second PCE fails", adifBytes(adifWith({pce(3, {1}), pce(3, {1}, {}, 0, 0)})), ERR_CONFIG},
      {"cut inside the PCE", truncated, ERR_CONFIG},
      {"cut inside the fields", {'A', 'D', 'I', 'F', 0x00}, ERR_BUFFER_OVERRUN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    load(c.bytes);
    EXPECT_EQ(adif_header(core_), c.header_result);
    load(c.bytes);
    core_->adif_flag = 1;
    core_->adif_header_seen = 0;
    EXPECT_EQ(readFrameHeaders(core_), ERR_CONFIG);
    EXPECT_EQ(core_->adif_header_seen, 1);
  }
}

// ---- Detection at initialisation -------------------------------------------------

struct Config {
  int32_t channels, sample_rate, adif_flag, adts_flag;
};

struct DetectCase {
  const char* name;
  std::vector<uint8_t> header;
  Config in;
  int32_t result;
  Config out;                       // the caller's variables afterwards (unchanged on failure)
  int32_t pce_sampling_index = -1;  // checked when not -1
};

std::vector<uint8_t> adtsWithProfile(int profile) {
  AdtsHeaderSpec h = adts();
  h.profile = profile;
  return adtsFrame(h, kStereoBlock);
}

std::vector<DetectCase> detectCases() {
  std::vector<uint8_t> cut_adif = adifBytes(adifWith({fiveOne(4)}));
  cut_adif.resize(cut_adif.size() - 2);
  AdtsHeaderSpec bad_crc = adts();
  bad_crc.protection_absent = 0;
  bad_crc.crc_check = 0x1234;
  const std::vector<uint8_t> raw = rawDataBlock({silentPair(), End{}});
  const std::vector<uint8_t> adif_51 = adifBytes(adifWith({fiveOne(4)}));
  std::vector<DetectCase> cases = {
      {"ADIF, one PCE", adif_51, {0, 48000, -1, -1}, 0, {6, 44100, 1, 0}, 4},
      {"ADIF, last of two PCEs",
       adifBytes(adifWith({fiveOne(4), pce(8, {1})})),
       {0, 48000, -1, -1},
       0,
       {2, 16000, 1, 0},
       8},
      {"ADIF with the frame behind it",
       concat(adif_51, raw),
       {0, 48000, 1, -1},
       0,
       {6, 44100, 1, 0},
       4},
      {"ADIF not looked for", adif_51, {2, 32000, 0, -1}, 0, {2, 32000, 0, -1}, 5},
      {"ADIF cut short", cut_adif, {2, 48000, -1, -1}, ERR_CONFIG, {2, 48000, -1, -1}},
      {"ADIF PCE of another profile",
       adifBytes(adifWith({pce(4, {1}, {}, 0, 3)})),
       {2, 48000, -1, -1},
       ERR_CONFIG,
       {2, 48000, -1, -1}},
      {"ADIF PCE without a rate",
       adifBytes(adifWith({pce(13, {1})})),
       {2, 48000, -1, -1},
       ERR_CONFIG,
       {2, 48000, -1, -1}},
      {"ADTS stereo",
       adtsFrame(adts(2, 3), kStereoBlock),
       {0, 22050, -1, -1},
       0,
       {2, 48000, 0, 1},
       3},
      {"ADTS mono at 8 kHz",
       adtsFrame(adts(1, 11), kStereoBlock),
       {0, 48000, -1, 1},
       0,
       {1, 8000, 0, 1},
       11},
      {"ADTS 5.1 at 96 kHz",
       adtsFrame(adts(6, 0), kStereoBlock),
       {2, 48000, 0, -1},
       0,
       {6, 96000, 0, 1},
       0},
      {"ADTS configuration 7",
       adtsFrame(adts(7, 4), kStereoBlock),
       {0, 48000, -1, -1},
       0,
       {8, 44100, 0, 1},
       4},
      {"ADTS configuration 0, counted by the probe",
       adtsFrame(adts(0, 6), {Sce{silentStream(2)}, silentPair(), Lfe{silentStream(1)}, End{}}),
       {0, 48000, -1, -1},
       0,
       {4, 24000, 0, 1},
       6},
      {"ADTS configuration 0, count given",
       adtsFrame(adts(0, 3), kStereoBlock),
       {3, 48000, -1, -1},
       0,
       {3, 48000, 0, 1},
       3},
      {"ADTS with a wrong CRC",
       adtsFrame(bad_crc, kStereoBlock),
       {0, 48000, -1, -1},
       0,
       {2, 48000, 0, 1}},
      {"ADTS Main profile", adtsWithProfile(0), {0, 48000, -1, -1}, ERR_HEADER, {0, 48000, -1, -1}},
      {"ADTS SSR profile", adtsWithProfile(2), {0, 48000, -1, -1}, ERR_HEADER, {0, 48000, -1, -1}},
      {"ADTS not looked for",
       adtsFrame(adts(1, 8), kStereoBlock),
       {2, 44100, -1, 0},
       0,
       {2, 44100, -1, 0},
       4},
      {"raw, both detected", raw, {0, 48000, -1, -1}, 0, {2, 48000, 0, 0}},
      {"raw, ADTS still tested per frame", raw, {2, 48000, 0, -1}, 0, {2, 48000, 0, -1}},
  };
  for (int sfi : {12, 13, 14, 15}) {
    cases.push_back({"ADTS sampling index without a rate",
                     adtsFrame(adts(2, sfi), kStereoBlock),
                     {2, 48000, -1, -1},
                     ERR_HEADER,
                     {2, 48000, -1, -1}});
  }
  return cases;
}

TEST(StreamDetection, Initialisation) {
  for (const DetectCase& c : detectCases()) {
    SCOPED_TRACE(c.name);
    DecoderInstance* inst = nullptr;
    ASSERT_EQ(vexaCreateInstance(&inst), 0);
    Config v = c.in;
    int32_t bits = 16;
    EXPECT_EQ(vexaInit(inst, &v.channels, &bits, &v.sample_rate, &v.adif_flag, &v.adts_flag,
                       c.header.data(), int32_t(c.header.size()), 0, 0, 0, 0, nullptr),
              c.result);
    EXPECT_EQ(v.channels, c.out.channels);
    EXPECT_EQ(v.sample_rate, c.out.sample_rate);
    EXPECT_EQ(v.adif_flag, c.out.adif_flag);
    EXPECT_EQ(v.adts_flag, c.out.adts_flag);
    if (c.result == 0 && c.pce_sampling_index >= 0) {
      PceRecord record{};
      ASSERT_EQ(vexaGetPCE(inst, &record), 0);
      EXPECT_EQ(record.sampling_frequency_index, c.pce_sampling_index);
    }
    vexaReleaseInstance(&inst);
  }
}

// ---- Decode calls ---------------------------------------------------------------

class DecodeCalls : public ::testing::Test {
 protected:
  void TearDown() override {
    if (inst_ != nullptr) vexaReleaseInstance(&inst_);
  }

  void init(const std::vector<uint8_t>& header, Config config, int32_t downmix_mode = 0) {
    if (inst_ != nullptr) vexaReleaseInstance(&inst_);
    ASSERT_EQ(vexaCreateInstance(&inst_), 0);
    config_ = config;
    int32_t bits = 16;
    ASSERT_EQ(vexaInit(inst_, &config_.channels, &bits, &config_.sample_rate, &config_.adif_flag,
                       &config_.adts_flag, header.empty() ? nullptr : header.data(),
                       int32_t(header.size()), 0, 0, downmix_mode, 0, nullptr),
              0);
    output_.assign(size_t(config_.channels) * 2048, 0xEE);
  }
  void initRaw(int32_t channels = 2) { init({}, {channels, 48000, 0, 0}); }

  int32_t decode(const std::vector<uint8_t>& frame, int32_t parse_only = 0) {
    consumed_ = written_ = -1;
    static const uint8_t kNothing = 0;
    return vexaMain(inst_, frame.empty() ? &kNothing : frame.data(), int32_t(frame.size()),
                    &consumed_, output_.data(), int32_t(output_.size()), &written_, parse_only);
  }

  DecoderInstance* inst_ = nullptr;
  Config config_{};
  std::vector<uint8_t> output_;
  int32_t consumed_ = -1;
  int32_t written_ = -1;
};

struct Call {
  enum Kind { kFrame, kEmpty, kBadHeader, kTruncated, kReset } kind;
  int32_t parse_only;
  int32_t result;
};

struct ResultCase {
  const char* name;
  std::vector<Call> calls;
};

// Frame results, consumed and written counts over a sequence of calls.
TEST_F(DecodeCalls, FrameResults) {
  const std::vector<uint8_t> frame = adtsFrame(adts(), kStereoBlock);
  std::vector<uint8_t> bad = frame;
  bad[2] = uint8_t(bad[2] & 0x3F);  // profile 0
  const std::vector<uint8_t> truncated(frame.begin(), frame.end() - 1);
  using C = Call;
  const ResultCase cases[] = {
      {"first, then next frames", {{C::kFrame, 0, 1}, {C::kFrame, 0, 2}, {C::kFrame, 0, 2}}},
      {"a failing first call",
       {{C::kBadHeader, 0, ERR_HEADER}, {C::kFrame, 0, 2}, {C::kFrame, 0, 2}}},
      // A frame short of bytes is not a call: it is to be repeated with more.
      {"a truncated frame",
       {{C::kTruncated, 0, ERR_BUFFER_OVERRUN}, {C::kFrame, 0, 1}, {C::kFrame, 0, 2}}},
      {"parse-only calls", {{C::kFrame, 1, 1}, {C::kFrame, 1, 2}, {C::kFrame, 0, 2}}},
      {"an empty input ends the output",
       {{C::kFrame, 0, 1}, {C::kEmpty, 0, 0}, {C::kFrame, 0, 0}, {C::kFrame, 1, 0}}},
      {"an empty first input", {{C::kEmpty, 0, 0}, {C::kFrame, 0, 0}}},
      {"reset starts afresh",
       {{C::kEmpty, 0, 0}, {C::kReset, 0, 0}, {C::kFrame, 0, 1}, {C::kFrame, 0, 2}}},
  };
  const int32_t pcm_bytes = 2 * 2 * 1024;
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    init(frame, {0, 48000, -1, -1});
    for (const Call& call : c.calls) {
      if (call.kind == C::kReset) {
        ASSERT_EQ(vexaReset(inst_), 0);
        continue;
      }
      const std::vector<uint8_t>& input = call.kind == C::kFrame       ? frame
                                          : call.kind == C::kBadHeader ? bad
                                          : call.kind == C::kTruncated ? truncated
                                                                       : std::vector<uint8_t>{};
      output_.assign(output_.size(), 0xEE);
      EXPECT_EQ(decode(input, call.parse_only), call.result);
      if (call.result < 0) {
        // A failed call repeats the sizes passed in and leaves the output.
        EXPECT_EQ(consumed_, int32_t(input.size()));
        EXPECT_EQ(written_, int32_t(output_.size()));
        EXPECT_EQ(output_[0], 0xEE);
      } else {
        EXPECT_EQ(consumed_, int32_t(input.size()));
        EXPECT_EQ(written_, call.result > 0 ? pcm_bytes : 0);
      }
    }
  }
}

// An ADTS frame reports aac_frame_length bytes consumed, padding included.
TEST_F(DecodeCalls, ConsumedIsTheAdtsFrameLength) {
  init({}, {2, 48000, 0, 1});
  for (int padding : {0, 1, 14, 200, 269}) {
    SCOPED_TRACE(padding);
    std::vector<Element> elements = {silentPair()};
    if (padding > 0) elements.push_back(Fil{padding});
    elements.push_back(End{});
    const std::vector<uint8_t> frame = adtsFrame(adts(), elements);
    const std::vector<uint8_t> two_frames = concat(frame, frame);
    EXPECT_GT(decode(two_frames), 0);
    EXPECT_EQ(consumed_, ((frame[3] & 3) << 11) | (frame[4] << 3) | (frame[5] >> 5));
    EXPECT_EQ(consumed_, int32_t(frame.size()));
  }
}

// An ADTS frame of two raw data blocks takes two calls; the second block
// has no header.
TEST_F(DecodeCalls, SeveralRawDataBlocksInOneAdtsFrame) {
  const std::vector<uint8_t> block1 = rawDataBlock({Sce{silentStream(3)}, End{}});
  const std::vector<uint8_t> block2 = rawDataBlock({Sce{silentStream(7)}, Fil{3}, End{}});
  const std::vector<uint8_t> frame = adtsFrameOfBlocks(adts(1), {block1, block2});
  ASSERT_EQ(frame.size(), 7 + block1.size() + block2.size());
  init(frame, {0, 48000, -1, -1});
  ASSERT_EQ(config_.channels, 1);
  EXPECT_EQ(decode(frame), 1);
  EXPECT_EQ(consumed_, int32_t(7 + block1.size()));
  const std::vector<uint8_t> rest(frame.begin() + consumed_, frame.end());
  EXPECT_EQ(decode(rest), 2);
  EXPECT_EQ(consumed_, int32_t(block2.size()));
  EXPECT_EQ(inst_->core->channel_streams[0].max_sfb, 7);
}

// Per-frame ADTS headers are read but change nothing of the configuration.
TEST_F(DecodeCalls, PerFrameAdtsHeadersChangeNothing) {
  init(adtsFrame(adts(2, 3), kStereoBlock), {0, 48000, -1, -1});
  AdtsHeaderSpec other = adts(1, 8);
  other.protection_absent = 0;
  other.crc_check = 0xDEAD;  // no CRC is checked
  EXPECT_EQ(decode(adtsFrame(other, kStereoBlock)), 1);
  EXPECT_EQ(inst_->core->adts.sampling_frequency_index, 8);
  EXPECT_EQ(inst_->core->adts.crc_check, 0xDEAD);
  PceRecord record{};
  ASSERT_EQ(vexaGetPCE(inst_, &record), 0);
  EXPECT_EQ(record.sampling_frequency_index, 3);
  // Every frame of the stream has a header: bytes without the syncword are
  // damage.
  const std::vector<uint8_t> raw = rawDataBlock(kStereoBlock);
  EXPECT_EQ(decode(raw), ERR_HEADER);
}

// The decode calls read an ADIF header once per initialisation; its PCE is
// parsed again, the configuration of the call is kept.
TEST_F(DecodeCalls, AdifHeaderOncePerInitialisation) {
  const std::vector<uint8_t> header = adifBytes(adifWith({pce(3, {1})}));
  const std::vector<uint8_t> first = concat(header, rawDataBlock(kStereoBlock));
  init(header, {0, 44100, -1, -1});
  ASSERT_EQ(config_.channels, 2);
  ASSERT_EQ(config_.sample_rate, 48000);
  ASSERT_EQ(config_.adif_flag, 1);
  ASSERT_EQ(config_.adts_flag, 0);

  inst_->core->pce->num_front_channel_elements = 9;  // parsed again by the first call
  EXPECT_EQ(decode(first), 1);
  EXPECT_EQ(consumed_, int32_t(first.size()));
  EXPECT_EQ(inst_->core->pce->num_front_channel_elements, 1);
  // A second header is parsed as a raw data block: "A" is 010 00001, a CCE.
  EXPECT_EQ(decode(first), ERR_COUPLING);
  EXPECT_EQ(decode(rawDataBlock(kStereoBlock)), 2);

  ASSERT_EQ(vexaReset(inst_), 0);
  EXPECT_EQ(decode(first), 1);
}

// Parse-only calls run no tool and no filterbank: the time buffers keep
// what they held. A decoding call runs the filterbank, which replaces the
// overlap by that of the silent frame.
TEST_F(DecodeCalls, ParseOnlyRunsNoTool) {
  initRaw();
  DecoderCore* core = inst_->core;
  for (int s = 0; s < 2; ++s)
    for (float& v : core->time_buffer[s]) v = 123.0f;
  const std::vector<uint8_t> frame = rawDataBlock(kStereoBlock);
  EXPECT_EQ(decode(frame, 1), 1);
  for (int s = 0; s < 2; ++s)
    for (int i = 0; i < 2048; ++i) ASSERT_EQ(core->time_buffer[s][i], 123.0f);
  EXPECT_EQ(decode(frame, 0), 2);
  for (int s = 0; s < 2; ++s) EXPECT_EQ(core->time_buffer[s][1024], 0.0f);
}

// After a pair whose second channel failed, an empty input synthesises the
// completed first slot only: the stereo tools do not run on the half pair.
TEST_F(DecodeCalls, EmptyInputAfterAHalfParsedPair) {
  initRaw();
  Cpe pair;
  pair.common_window = 1;
  pair.ics.max_sfb = 4;
  pair.ms_mask_present = 2;  // M/S in every band
  pair.left = silentStream(4);
  pair.right = silentStream(4);
  pair.right.gain_control_data_present = 1;
  EXPECT_EQ(decode(rawDataBlock({pair, End{}})), ERR_UNSUPPORTED);
  DecoderCore* core = inst_->core;
  ASSERT_EQ(core->frame_channels, 1);
  for (int i = 0; i < 1024; ++i) core->spectrum[1][i] = 5.0f;
  EXPECT_EQ(decode({}), 0);
  for (int i = 0; i < 1024; ++i) ASSERT_EQ(core->spectrum[1][i], 5.0f) << i;
}

// The mixdown runs once per decoding call, after the last slot's
// filterbank, when initialisation configured one.
TEST_F(DecodeCalls, MixdownAfterTheToolChain) {
  const std::vector<uint8_t> frame =
      rawDataBlock({Sce{silentStream(2)}, silentPair(), silentPair(), End{}});
  for (int32_t mode : {0, 2}) {
    SCOPED_TRACE(mode);
    init({}, {5, 48000, 0, 0}, mode);
    ASSERT_EQ(config_.channels, mode == 2 ? 2 : 5);
    DecoderCore* core = inst_->core;
    // Marks in slots that exist: a parse-only call outputs from them.
    core->mixdown_source[0] = core->mixdown_source[1] = 9;
    EXPECT_EQ(decode(frame, 1), 1);  // parse-only: no mixdown either
    EXPECT_EQ(core->mixdown_source[0], 9);
    EXPECT_EQ(decode(frame), 2);
    // Front left and right are the first pair, in slots 1 and 2.
    EXPECT_EQ(core->mixdown_source[0], mode == 2 ? 1 : 9);
    EXPECT_EQ(core->mixdown_source[1], mode == 2 ? 2 : 9);
  }
}

TEST_F(DecodeCalls, CountersSaturate) {
  initRaw();
  DecoderCore* core = inst_->core;
  const std::vector<uint8_t> frame = rawDataBlock(kStereoBlock);
  core->frame_count = std::numeric_limits<int32_t>::max() - 1;
  EXPECT_EQ(decode(frame), 2);
  EXPECT_EQ(decode(frame), 2);
  EXPECT_EQ(core->frame_count, std::numeric_limits<int32_t>::max());
  core->empty_input_count = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(decode({}), 0);
  EXPECT_EQ(core->empty_input_count, std::numeric_limits<int32_t>::max());
  EXPECT_EQ(core->frame_count, std::numeric_limits<int32_t>::max());
}

}  // namespace

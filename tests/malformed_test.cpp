// Damaged and extreme input: real streams truncated, bit-flipped and
// overwritten with random bursts, and crafted frames at every limit of the
// syntax. Every call must keep the decode call's contract (the checks of
// fuzz/harness.h), and the instance must go on decoding the valid frames
// that follow; after vexaReset it must decode exactly as a fresh instance.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "api/instance.h"
#include "core/core_state.h"
#include "harness.h"
#include "support/bit_writer.h"
#include "support/encoded_streams.h"
#include "support/huffman_writer.h"
#include "support/stream_writer.h"

namespace {

using vexa_fuzz::CheckedDecoder;
using vexa_fuzz::DecodeResult;
using vexa_fuzz::InitArgs;
using vexa_test::EncodedStream;
using vexa_test::encodedStream;
using Bytes = std::vector<uint8_t>;

enum class Form { kAdts, kRaw };

InitArgs argsFor(const EncodedStream& s, Form form) {
  InitArgs a;
  a.channels = s.channels;
  a.rate = s.rate;
  a.adif = 0;
  a.adts = form == Form::kAdts ? 1 : 0;
  return a;
}

Bytes frameOf(const EncodedStream& s, Form form, size_t k) {
  return form == Form::kAdts ? s.frames[k] : s.raw(k);
}

// PCM of every frame, decoded in order by a fresh instance.
const std::vector<Bytes>& reference(const EncodedStream& s) {
  static std::map<std::string, std::vector<Bytes>> cache;
  auto it = cache.find(s.name);
  if (it != cache.end()) return it->second;
  std::vector<Bytes> pcm;
  CheckedDecoder d;
  d.init(argsFor(s, Form::kAdts));
  for (const Bytes& f : s.frames) {
    const DecodeResult r = d.decode(f);
    EXPECT_GT(r.result, 0) << s.name << " frame " << pcm.size();
    pcm.push_back(r.pcm);
  }
  EXPECT_EQ(d.failure(), "");
  return cache.emplace(s.name, pcm).first->second;
}

PceRecord pceOf(const CheckedDecoder& d) {
  PceRecord p;
  vexaGetPCE(d.instance(), &p);
  return p;
}

bool samePce(const PceRecord& a, const PceRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

bool timeBuffersFinite(DecoderInstance* instance) {
  for (const auto& buffer : instance->core->time_buffer)
    for (float v : buffer)
      if (!std::isfinite(v)) return false;
  return true;
}

// After damage fed at frame k: frames k and k+1 decode, and frame k+1 is
// exact when nothing lasting changed (the damage reached the overlap of
// frame k at most; the noise generator and the PCE record carry further).
::testing::AssertionResult recovers(CheckedDecoder& d, const EncodedStream& s, Form form, size_t k,
                                    const PceRecord& pce) {
  const DecodeResult a = d.decode(frameOf(s, form, k));
  const DecodeResult b = d.decode(frameOf(s, form, k + 1));
  if (!d.failure().empty()) return ::testing::AssertionFailure() << d.failure();
  if (a.result <= 0 || b.result <= 0)
    return ::testing::AssertionFailure()
           << "valid frames after the damage gave " << vexa_frame_result_name(a.result) << ", "
           << vexa_frame_result_name(b.result)
           << (samePce(pce, pceOf(d)) ? "" : " (PCE record changed") << " sampling index "
           << pceOf(d).sampling_frequency_index << ")";
  if (!s.pns && samePce(pce, pceOf(d)) && b.pcm != reference(s)[k + 1])
    return ::testing::AssertionFailure() << "frame " << k + 1 << " differs from the reference";
  return ::testing::AssertionSuccess();
}

// vexaReset, then the first frames: exactly the reference, nothing left over.
::testing::AssertionResult resetsClean(CheckedDecoder& d, const EncodedStream& s, Form form) {
  if (d.reset() != 0) return ::testing::AssertionFailure() << d.failure();
  for (size_t k = 0; k < 4; ++k) {
    const DecodeResult r = d.decode(frameOf(s, form, k));
    if (r.result != (k == 0 ? 1 : 2) || r.pcm != reference(s)[k])
      return ::testing::AssertionFailure() << "frame " << k << " after vexaReset: " << r.result;
  }
  if (!timeBuffersFinite(d.instance()))
    return ::testing::AssertionFailure() << "a time buffer holds NaN or infinity after vexaReset";
  return ::testing::AssertionSuccess() << d.failure();
}

struct StreamCase {
  const char* stream;
  Form form;
};

std::string caseName(const ::testing::TestParamInfo<StreamCase>& info) {
  return std::string(info.param.stream) + (info.param.form == Form::kAdts ? "_adts" : "_raw");
}

class DamagedStream : public ::testing::TestWithParam<StreamCase> {
 protected:
  const EncodedStream& s = encodedStream(GetParam().stream);
  Form form = GetParam().form;
};

TEST_P(DamagedStream, EveryTruncationOfTheFirstFrames) {
  CheckedDecoder d;
  ASSERT_EQ(d.init(argsFor(s, form)), 0) << d.failure();
  const PceRecord pce = pceOf(d);
  for (size_t k = 0; k < 3; ++k) {
    const Bytes frame = frameOf(s, form, k);
    for (size_t length = 1; length < frame.size(); ++length) {
      d.decode(frame.data(), int32_t(length));
      ASSERT_EQ(d.failure(), "") << "frame " << k << " cut to " << length << " bytes";
    }
    ASSERT_GT(d.decode(frame).result, 0) << "frame " << k << " after its truncations";
  }
  EXPECT_TRUE(recovers(d, s, form, 3, pce));
  EXPECT_TRUE(resetsClean(d, s, form));
}

TEST_P(DamagedStream, SingleBitFlips) {
  CheckedDecoder d;
  ASSERT_EQ(d.init(argsFor(s, form)), 0) << d.failure();
  const PceRecord pce = pceOf(d);
  for (size_t k = 0; k < 3; ++k) ASSERT_GT(d.decode(frameOf(s, form, k)).result, 0);
  const Bytes frame = frameOf(s, form, 3);
  const size_t bits = frame.size() * 8;
  // Every bit of the first 12 bytes (headers, element ids, side information),
  // then about 150 positions spread over the rest.
  const size_t stride = bits / 150 + 1;
  for (size_t bit = 0; bit < bits; bit += bit < 96 ? 1 : stride) {
    Bytes flipped = frame;
    flipped[bit / 8] = uint8_t(flipped[bit / 8] ^ (0x80u >> (bit % 8)));
    d.decode(flipped);
    ASSERT_TRUE(recovers(d, s, form, 3, pce)) << "bit " << bit << " flipped";
  }
  EXPECT_TRUE(resetsClean(d, s, form));
}

TEST_P(DamagedStream, RandomBursts) {
  CheckedDecoder d;
  ASSERT_EQ(d.init(argsFor(s, form)), 0) << d.failure();
  const PceRecord pce = pceOf(d);
  for (size_t k = 0; k < 4; ++k) ASSERT_GT(d.decode(frameOf(s, form, k)).result, 0);
  std::mt19937 random(20261222);
  const Bytes frame = frameOf(s, form, 4);
  for (int burst = 0; burst < 60; ++burst) {
    Bytes damaged = frame;
    const size_t start = random() % damaged.size();
    const size_t length = 1 + random() % 24;
    for (size_t i = start; i < start + length && i < damaged.size(); ++i)
      damaged[i] = uint8_t(random());
    d.decode(damaged);
    ASSERT_TRUE(recovers(d, s, form, 4, pce)) << "burst " << burst << " at " << start;
  }
  EXPECT_TRUE(resetsClean(d, s, form));
}

// An empty input ends the output until the next initialisation.
TEST_P(DamagedStream, EmptyInputSilencesUntilReset) {
  CheckedDecoder d;
  ASSERT_EQ(d.init(argsFor(s, form)), 0) << d.failure();
  EXPECT_EQ(d.decode(frameOf(s, form, 0)).result, 1);
  EXPECT_EQ(d.decode(nullptr, 0).result, 0);
  const Bytes next = frameOf(s, form, 1);
  const DecodeResult r = d.decode(next);
  EXPECT_EQ(r.result, 0);
  EXPECT_EQ(r.consumed, int32_t(next.size()));
  EXPECT_EQ(d.failure(), "");
  EXPECT_TRUE(resetsClean(d, s, form));
}

// A PCE inside a block (here a stray one, as damage often makes) may change
// the record but not the sampling index that the stream's header set: the
// frames after it decode exactly.
TEST(DamagedStreamPce, APceInABlockKeepsTheSamplingIndex) {
  const EncodedStream& s = encodedStream("stereo");
  CheckedDecoder d;
  ASSERT_EQ(d.init(argsFor(s, Form::kAdts)), 0) << d.failure();
  const int32_t index = pceOf(d).sampling_frequency_index;
  ASSERT_EQ(index, 4);  // 44.1 kHz
  ASSERT_EQ(d.decode(s.frames[0]).result, 1);
  vexa_test::PceLayout layout;
  layout.sampling_frequency_index = 11;
  layout.front = {1, 0};
  vexa_test::AdtsHeaderSpec header;
  header.sampling_frequency_index = index;
  const Bytes stray =
      vexa_test::adtsFrame(header, {vexa_test::Pce{vexa_test::makePce(layout)}, vexa_test::End{}});
  EXPECT_EQ(d.decode(stray).result, 2);
  EXPECT_EQ(pceOf(d).sampling_frequency_index, index);
  EXPECT_EQ(pceOf(d).num_front_channel_elements, 2);  // the rest of the record is taken
  EXPECT_TRUE(recovers(d, s, Form::kAdts, 1, pceOf(d)));
}

// A PCE cut short anywhere leaves a record that vexaSetPCE takes back and
// whose byte form gives the same record again.
TEST(DamagedStreamPce, ACutPceLeavesAUsableRecord) {
  vexa_test::PceLayout layout;
  layout.front = {0, 1};
  layout.back = {1};
  layout.lfe = 1;
  layout.matrix_mixdown_idx_present = 1;
  layout.matrix_mixdown_idx = 3;
  layout.comment.assign(40, 0x81);
  const Bytes block =
      vexa_test::rawDataBlock({vexa_test::Pce{vexa_test::makePce(layout)}, vexa_test::End{}});
  for (size_t cut = 1; cut < block.size(); ++cut) {
    SCOPED_TRACE(cut);
    CheckedDecoder d;
    InitArgs a;
    a.adif = 0;
    a.adts = 0;
    ASSERT_EQ(d.init(a), 0);
    EXPECT_LT(d.decode(block.data(), int32_t(cut)).result, 0);
    const PceRecord left = pceOf(d);
    EXPECT_EQ(vexaSetPCE(d.instance(), &left), 0);
    uint8_t bytes[VEXA_PCE_BIN_ROOM];
    int32_t length = 0;
    ASSERT_EQ(vexaGetPCEBin(d.instance(), bytes, &length), 0);
    ASSERT_EQ(vexaSetPCEBin(d.instance(), bytes, &length), 0);
    PceRecord again = pceOf(d), expected = left;
    expected.comment_field_data[expected.comment_field_bytes] = 0;
    EXPECT_TRUE(samePce(again, expected));
    EXPECT_EQ(d.failure(), "");
  }
}

// vexaInit starts afresh whatever the instance met before: with an external
// PCE an ADIF header's elements are not parsed, so the caller's channel
// count stands, not the count of a PCE an earlier stream carried.
TEST(UsedInstance, AdifWithExternalPceKeepsTheCallersChannelCount) {
  vexa_test::PceLayout stereo;
  stereo.front = {1};
  vexa_test::AdifHeaderSpec adif;
  adif.pces = {vexa_test::makePce(stereo)};
  vexa_test::BitWriter w;
  vexa_test::writeAdifHeader(w, adif);
  Bytes stream = w.bytes();
  const Bytes body =
      vexa_test::rawDataBlock({vexa_test::Sce{vexa_test::silentStream(), 0}, vexa_test::End{}});
  stream.insert(stream.end(), body.begin(), body.end());

  vexa_test::PceLayout surround;
  surround.front = {0, 1};
  surround.back = {1};
  surround.lfe = 1;
  vexa_test::BitWriter surround_bytes;
  vexa_test::writePce(surround_bytes, vexa_test::makePce(surround));
  for (const bool used : {false, true}) {
    SCOPED_TRACE(used ? "used instance" : "fresh instance");
    CheckedDecoder d;
    if (used) {  // a 5.1 PCE met before: its count must play no part
      ASSERT_EQ(d.init(InitArgs{}), 0);
      int32_t length = int32_t(surround_bytes.bytes().size());
      ASSERT_EQ(vexaSetPCEBin(d.instance(), surround_bytes.bytes().data(), &length), 0);
    }
    InitArgs a;
    a.channels = 1;
    a.header = stream.data();
    a.header_size = int32_t(stream.size());
    a.external_pce = 1;
    ASSERT_EQ(d.init(a), 0) << d.failure();
    EXPECT_EQ(d.channels(), 1);
    EXPECT_EQ(d.failure(), "");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Streams, DamagedStream,
    ::testing::Values(StreamCase{"mono", Form::kAdts}, StreamCase{"stereo", Form::kAdts},
                      StreamCase{"stereo", Form::kRaw}, StreamCase{"surround", Form::kAdts},
                      StreamCase{"surround", Form::kRaw}, StreamCase{"noise", Form::kAdts}),
    caseName);

// ---- Crafted frames at the limits -------------------------------------------

using namespace vexa_test;

constexpr int kSf48k = 3;  // sampling_frequency_index of 48 kHz
constexpr int kFrame = 1;  // expected: a decoded frame
constexpr int kAny = 0;    // expected: a decoded frame or a documented failure

struct Crafted {
  std::string name;
  int channels;
  Bytes frame;                  // raw data block (or ADIF header and block)
  int expected;                 // kFrame, kAny or a result code
  std::vector<Element> silent;  // a valid frame of the same layout
  int rate = 48000;
  bool header = false;  // frame starts with an ADIF header: detect at vexaInit
};

std::vector<Element> withEnd(std::vector<Element> e) {
  e.push_back(End{});
  return e;
}

std::vector<Element> silentSce() { return withEnd({Sce{silentStream(), 0}}); }

Bytes block(const std::vector<Element>& e, int sf = kSf48k) { return rawDataBlock(withEnd(e), sf); }

ChannelStreamSpec longStream(int max_sfb) {
  ChannelStreamSpec cs;
  cs.ics.max_sfb = max_sfb;
  return cs;
}

ChannelStreamSpec shortStream(int max_sfb, int grouping) {
  ChannelStreamSpec cs;
  cs.ics.window_sequence = 2;
  cs.ics.max_sfb = max_sfb;
  cs.ics.scale_factor_grouping = grouping;
  return cs;
}

// A group's sections: `empty` sections without bands, then one of every band.
std::vector<Section> sectionsWithEmpty(int empty, int cb, int bands) {
  std::vector<Section> s(size_t(empty), Section{cb, 0});
  for (int b = 0; b < bands; ++b) s.push_back(Section{cb, 1});
  return s;
}

// Each band of every group gets book `cb(band)`; the quantised values are
// the largest the book codes (the maximum of book 11: 8191), signs
// alternating, and the scalefactor delta of every band is `delta`.
void fillBands(ChannelStreamSpec& cs, int sf, int (*cb)(int), int delta) {
  const WindowLayout layout = windowLayout(cs.ics, sf);
  cs.sections.assign(layout.group_length.size(), {});
  cs.x_quant.assign(1024, 0);
  const int bands = std::min(cs.ics.max_sfb, layout.bands.num_swb);
  for (size_t g = 0; g < layout.group_length.size(); ++g)
    for (int b = 0; b < bands; ++b) {
      const int book = cb(b);
      cs.sections[g].push_back(Section{book, 1});
      if (book >= 1 && book <= 11) {
        const int max = book == 11 ? 8191 : spectralBookMaxValue(book);
        for (int p = layout.position(int(g), b); p < layout.position(int(g), b + 1); ++p)
          cs.x_quant[size_t(p)] = (p % 2 ? -max : max);
      }
      cs.sf_codes.push_back(delta);
    }
}

int escBook(int) { return 11; }
int allBooks(int band) { return 1 + band % 11; }
int noiseBook(int) { return 13; }
int intensityBook(int band) { return band % 2 ? 14 : 15; }

// One SCE whose first pair of book 11 is (16, 0) with an escape of
// `prefix` one bits (the standard allows 8), then END.
Bytes escapeFrame(int prefix) {
  BitWriter w;
  w.put(0, 3);  // SCE
  w.put(0, 4);
  w.put(100, 8);  // global_gain: scale 1
  w.put(0, 1);
  w.put(0, 2);
  w.put(0, 1);
  w.put(1, 6);
  w.put(0, 1);  // long, max_sfb 1
  w.put(11, 4);
  w.put(1, 5);  // one section of book 11
  writeScalefactorDelta(w, 0);
  w.put(0, 3);  // no pulse, TNS or gain control data
  // The codeword of (16, 0) is what the writer puts before its sign bit
  // and the shortest escape (prefix 0, four bits).
  BitWriter pair;
  const int sixteen[2] = {16, 0};
  writeSpectralTuple(pair, 11, sixteen);
  const size_t code_bits = pair.bitCount() - 6;
  for (size_t i = 0; i < code_bits; ++i) w.putBit((pair.bytes()[i / 8] >> (7 - i % 8)) & 1u);
  w.putBit(0);                                   // sign: positive
  for (int i = 0; i < prefix; ++i) w.putBit(1);  // escape prefix
  w.putBit(0);
  for (int i = 0; i < prefix + 4; ++i) w.putBit(1);  // escape word
  const int zero[2] = {0, 0};
  writeSpectralTuple(w, 11, zero);  // band 0 of 48 kHz holds two pairs
  w.put(7, 3);
  w.align();
  return w.bytes();
}

std::vector<Crafted> craftedFrames() {
  std::vector<Crafted> cases;
  auto add = [&](std::string name, int channels, Bytes frame, int expected,
                 std::vector<Element> silent = silentSce()) {
    cases.push_back(
        Crafted{std::move(name), channels, std::move(frame), expected, std::move(silent)});
  };

  // Channel slots: 64 fill the instance; a 65th must not be written.
  std::vector<Element> sce64(64, Sce{silentStream(4), 0});
  std::vector<Element> cpe32(32, Cpe{0, 0, {}, 0, {}, silentStream(2), silentStream(2)});
  add("64 single channels", 64, block(sce64), kFrame, withEnd(sce64));
  add("32 channel pairs", 64, block(cpe32), kFrame, withEnd(cpe32));
  std::vector<Element> sce65(65, Sce{silentStream(4), 0});
  add("65 single channels", 64, block(sce65), kAny, withEnd(sce64));

  // Sections: up to 119 per group are decoded, 120 and 121 refused.
  for (const auto& [count, expected] :
       {std::pair{119, kFrame}, std::pair{120, VEXA_ERR_OUT_OF_RANGE},
        std::pair{121, VEXA_ERR_OUT_OF_RANGE}}) {
    ChannelStreamSpec cs = longStream(1);
    cs.sections = {sectionsWithEmpty(count - 1, 0, 1)};
    add(std::to_string(count) + " sections, long window", 1, block({Sce{cs, 0}}), expected);
    ChannelStreamSpec shorts = shortStream(1, 0);
    shorts.sections.assign(8, sectionsWithEmpty(count - 1, 0, 1));
    add(std::to_string(count) + " sections in each of 8 groups", 1, block({Sce{shorts, 0}}),
        expected);
  }
  ChannelStreamSpec long49 = longStream(49);
  long49.sections = {sectionsWithEmpty(70, 1, 49)};
  long49.x_quant.assign(1024, 1);
  add("49 bands and 70 empty sections", 1, block({Sce{long49, 0}}), kFrame);

  // Window groups: 8 groups of one window, one group of 8, every book.
  for (int grouping : {0, 127, 91}) {
    ChannelStreamSpec cs = shortStream(14, grouping);
    fillBands(cs, kSf48k, allBooks, 0);
    add("short windows, grouping " + std::to_string(grouping) + ", books 1-11", 1,
        block({Sce{cs, 0}}), kFrame);
  }

  // TNS at its widest: 3 filters of order 31 over 63 bands (long), one of
  // order 7 over 15 bands in each of 8 windows (short); extreme codes.
  {
    ChannelStreamSpec cs = longStream(49);
    fillBands(cs, kSf48k, escBook, 0);
    TnsWindowSpec t;
    t.coef_res = 1;
    for (int f = 0; f < 3; ++f) {
      TnsFilterSpec filter{63, 31, f % 2, 0, {}};
      for (int i = 0; i < 31; ++i) filter.coef.push_back(i % 2 ? 7 : 8);
      t.filters.push_back(filter);
    }
    cs.tns = std::vector<TnsWindowSpec>{t};
    add("TNS: 3 filters of order 31, length 63", 1, block({Sce{cs, 0}}), kFrame);
    ChannelStreamSpec shorts = shortStream(14, 0);
    fillBands(shorts, kSf48k, escBook, 0);
    TnsWindowSpec ts;
    ts.coef_res = 1;
    ts.filters.push_back(TnsFilterSpec{15, 7, 1, 0, {7, 8, 7, 8, 7, 8, 7}});
    shorts.tns = std::vector<TnsWindowSpec>(8, ts);
    add("TNS: order 7, length 15 in 8 short windows", 1, block({Sce{shorts, 0}}), kFrame);
  }

  // Escape prefixes of any length are consumed; the standard's end at 8.
  for (int prefix : {0, 1, 7, 8, 9, 12, 16, 21, 22, 27, 28, 40, 100, 1000})
    add("escape prefix of " + std::to_string(prefix), 1, escapeFrame(prefix), kFrame);

  // Scalefactors far outside what an encoder writes: infinite and vanishing
  // gains, noise energies and intensity positions at the ends of their runs.
  {
    ChannelStreamSpec loud = longStream(49);
    loud.global_gain = 255;
    fillBands(loud, kSf48k, escBook, 60);
    add("scalefactors rising by 60 from 255", 1, block({Sce{loud, 0}}), kFrame);
    ChannelStreamSpec quiet = longStream(49);
    quiet.global_gain = 0;
    fillBands(quiet, kSf48k, escBook, -60);
    add("scalefactors falling by 60 from 0", 1, block({Sce{quiet, 0}}), kFrame);
    ChannelStreamSpec noise = longStream(49);
    noise.global_gain = 255;
    fillBands(noise, kSf48k, noiseBook, 60);
    noise.sf_codes[0] = 511;
    add("noise energy rising by 60 from 511", 1, block({Sce{noise, 0}}), kFrame);
    ChannelStreamSpec noise_short = shortStream(14, 0);
    fillBands(noise_short, kSf48k, noiseBook, -60);
    noise_short.sf_codes[0] = 0;
    add("noise energy falling in 8 groups", 1, block({Sce{noise_short, 0}}), kFrame);

    for (int delta : {60, -60}) {
      Cpe pair;
      pair.common_window = 1;
      pair.ics.max_sfb = 49;
      pair.ms_mask_present = 1;
      pair.ms_used.assign(1, std::vector<int>(49, 1));
      pair.left = longStream(49);
      pair.left.global_gain = 255;
      fillBands(pair.left, kSf48k, escBook, delta > 0 ? 60 : 0);
      pair.right = longStream(49);
      fillBands(pair.right, kSf48k, intensityBook, delta);
      std::vector<Element> silent_pair{Cpe{0, 0, {}, 0, {}, silentStream(), silentStream()}};
      add("intensity positions moving by " + std::to_string(delta) + ", M/S on every band", 2,
          block({pair}), kFrame, withEnd(silent_pair));
    }
  }

  // Data stream and fill elements of every count.
  for (int count : {0, 254, 255, 256, 510})
    for (int align : {0, 1})
      add("DSE of " + std::to_string(count) + " bytes, align " + std::to_string(align), 1,
          block({Dse{0, align, Bytes(size_t(count), 0xA5)}, Sce{silentStream(), 0}}), kFrame);
  for (int count : {0, 1, 14, 15, 16, 200, 269})
    for (int type : {0, 1, 2, 13})
      add("FIL of " + std::to_string(count) + " bytes, type " + std::to_string(type), 1,
          block({Fil{count, type, false}, Sce{silentStream(), 0},
                 Fil{count, type, count >= 14}}),  // the escaped count starts at 14
          kFrame);
  add("FIL with dynamic range control", 1, block({Fil{5, 11, false}, Sce{silentStream(), 0}}),
      VEXA_ERR_SYNTAX);

  // Program configuration with the longest comment, in a block and in an
  // ADIF header of 16 elements.
  {
    PceLayout layout;
    layout.front = {0};
    layout.comment.assign(255, 0xC3);
    const PceRecord pce = makePce(layout);
    add("PCE with a 255-byte comment", 1, block({Pce{pce}, Sce{silentStream(), 0}}), kFrame);
    AdifHeaderSpec adif;
    adif.pces.assign(16, pce);
    BitWriter w;
    writeAdifHeader(w, adif);
    Bytes frame = w.bytes();
    const Bytes body = block({Sce{silentStream(), 0}});
    frame.insert(frame.end(), body.begin(), body.end());
    Crafted c{"ADIF header of 16 PCEs with 255-byte comments", 0, frame, kFrame, silentSce()};
    c.header = true;
    cases.push_back(c);
  }

  // Values the syntax can state but the bands cannot hold.
  {
    ChannelStreamSpec wide = longStream(51);
    wide.sections = {{{1, 51}}};
    wide.x_quant.assign(1024, 1);
    Crafted c{"max_sfb 51 at 8 kHz (40 bands)", 1, block({Sce{wide, 0}}, 11), kAny, silentSce()};
    c.rate = 8000;
    cases.push_back(c);
    ChannelStreamSpec shorts = shortStream(15, 0);
    shorts.sections.assign(8, {{1, 15}});
    add("max_sfb 15 in short windows (14 bands)", 1, block({Sce{shorts, 0}}), kAny);
    ChannelStreamSpec past = longStream(10);
    past.sections = {{{1, 40}}};
    add("a section ending past max_sfb", 1, block({Sce{past, 0}}), kAny);
    ChannelStreamSpec pulses = longStream(49);
    fillBands(pulses, kSf48k, escBook, 0);
    pulses.pulse = PulseSpec{48, {{31, 15}, {31, 15}, {31, 15}, {31, 15}}};
    add("pulses running past the spectrum", 1, block({Sce{pulses, 0}}), kAny);
  }

  // Refusals the syntax defines.
  {
    ChannelStreamSpec cs = longStream(52);
    add("long max_sfb 52", 1, block({Sce{cs, 0}}), VEXA_ERR_OUT_OF_RANGE);
    cs = longStream(4);
    cs.sections = {{{12, 4}}};
    add("section book 12", 1, block({Sce{cs, 0}}), VEXA_ERR_INVALID_VALUE);
    cs = longStream(0);
    cs.ics.predictor_data_present = 1;
    add("predictor data", 1, block({Sce{cs, 0}}), VEXA_ERR_UNSUPPORTED);
    cs = longStream(0);
    cs.gain_control_data_present = 1;
    add("gain control data", 1, block({Sce{cs, 0}}), VEXA_ERR_UNSUPPORTED);
    cs = longStream(49);
    fillBands(cs, kSf48k, escBook, 0);
    cs.pulse = PulseSpec{52, {{0, 1}}};
    add("pulse_start_sfb 52", 1, block({Sce{cs, 0}}), VEXA_ERR_OUT_OF_RANGE);
    add("coupling channel element", 1, block({Cce{}}), VEXA_ERR_COUPLING);
  }
  return cases;
}

bool isSilent(const Bytes& pcm) {
  for (uint8_t b : pcm)
    if (b != 0) return false;
  return !pcm.empty();
}

TEST(CraftedFrames, KeepTheContractAndTheInstanceUsable) {
  for (const Crafted& c : craftedFrames()) {
    SCOPED_TRACE(c.name);
    CheckedDecoder d;
    InitArgs a;
    a.channels = c.channels;
    a.rate = c.rate;
    a.adif = c.header ? -1 : 0;
    a.adts = 0;
    if (c.header) {
      a.header = c.frame.data();
      a.header_size = int32_t(c.frame.size());
    }
    ASSERT_EQ(d.init(a), 0) << d.failure();
    const DecodeResult r = d.decode(c.frame);
    ASSERT_EQ(d.failure(), "");
    if (c.expected == kFrame) {
      EXPECT_EQ(r.result, 1);
      EXPECT_EQ(r.consumed, int32_t(c.frame.size()));
    } else if (c.expected != kAny) {
      EXPECT_EQ(r.result, c.expected) << vexa_frame_result_name(r.result);
    }
    // Two valid silent frames: the second owes nothing to the crafted one.
    const Bytes silent = rawDataBlock(c.silent, c.rate == 8000 ? 11 : kSf48k);
    EXPECT_GT(d.decode(silent).result, 0);
    const DecodeResult after = d.decode(silent);
    EXPECT_EQ(after.result, 2);
    EXPECT_TRUE(isSilent(after.pcm));
    EXPECT_TRUE(timeBuffersFinite(d.instance()));
    EXPECT_EQ(d.reset(), 0);
    EXPECT_EQ(d.decode(silent).result, 1);
    EXPECT_TRUE(isSilent(d.decode(silent).pcm));
    EXPECT_EQ(d.failure(), "");
  }
}

}  // namespace

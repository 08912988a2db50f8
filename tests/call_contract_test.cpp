// The decode call's contract as a host sees it, through the public API
// only: output that never depends on what the instance decoded before,
// damaged headers that leave the configuration as it was, slots a frame
// does not fill, ADTS framing (bytes consumed, blocks of protected frames,
// frames short of bytes), channel maps, PCE channel counts and failed
// initialisation.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "harness.h"
#include "support/bit_writer.h"
#include "support/encoded_streams.h"
#include "support/stream_writer.h"
#include "vexa/vexa.h"

namespace {

using namespace vexa_test;
using vexa_fuzz::CheckedDecoder;
using vexa_fuzz::DecodeResult;
using vexa_fuzz::InitArgs;
using Bytes = std::vector<uint8_t>;

Bytes concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

InitArgs rawStereo() {
  InitArgs a;
  a.channels = 2;
  a.rate = 48000;
  a.adif = 0;
  a.adts = 0;
  return a;
}

// A long-window channel stream with audible lines in its first four bands
// (book 11, 16 lines at 48 kHz).
ChannelStreamSpec loud(int seed) {
  ChannelStreamSpec cs;
  cs.global_gain = 140;
  cs.ics.max_sfb = 4;
  cs.sections = {{{11, 4}}};
  cs.x_quant.assign(1024, 0);
  for (int i = 0; i < 16; ++i) cs.x_quant[size_t(i)] = ((i * 7 + seed * 3) % 23) - 11;
  return cs;
}

// A pair with a common window and the given M/S mask; mask 1 sets every
// band's flag.
Cpe midSidePair(int mask) {
  Cpe e;
  e.common_window = 1;
  e.ics.max_sfb = 4;
  e.ms_mask_present = mask;
  if (mask == 1) e.ms_used = {{1, 1, 1, 1}};
  e.left = loud(1);
  e.right = loud(2);
  return e;
}

Bytes block(const std::vector<Element>& elements) { return rawDataBlock(elements, 3); }

PceRecord pceOf(DecoderInstance* instance) {
  PceRecord p;
  EXPECT_EQ(vexaGetPCE(instance, &p), 0);
  return p;
}

bool samePce(const PceRecord& a, const PceRecord& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

Bytes adifBytes(const AdifHeaderSpec& h) {
  BitWriter w;
  writeAdifHeader(w, h);
  return w.bytes();
}

AdifHeaderSpec adifOf(int sampling_frequency_index, std::vector<int> front, int valid_cc = 0) {
  PceLayout layout;
  layout.sampling_frequency_index = sampling_frequency_index;
  layout.front = std::move(front);
  layout.valid_cc = valid_cc;
  AdifHeaderSpec h;
  h.pces = {makePce(layout)};
  return h;
}

// Samples of one channel of a 16-bit PCM frame.
std::vector<int16_t> channelOf(const Bytes& pcm, int channels, int channel) {
  std::vector<int16_t> out;
  for (size_t i = size_t(channel) * 2; i + 1 < pcm.size(); i += size_t(channels) * 2)
    out.push_back(int16_t(uint16_t(pcm[i] | (pcm[i + 1] << 8))));
  return out;
}

bool silent(const std::vector<int16_t>& samples) {
  for (int16_t v : samples)
    if (v != 0) return false;
  return true;
}

// ---- Reserved values --------------------------------------------------------

// A reserved value refuses the frame on every instance, whatever it decoded
// before: the M/S mask 3 defines no band flags, so none left by an earlier
// frame may be applied (through vexaReset and a new vexaInit too).
TEST(CallContract, ReservedValuesAreRefusedWhateverCameBefore) {
  const Bytes flags = block({midSidePair(1), End{}});
  ChannelStreamSpec reserved_book = loud(3);
  reserved_book.sections = {{{12, 4}}};
  const struct {
    const char* name;
    Bytes frame;
  } reserved[] = {
      {"M/S mask 3", block({midSidePair(3), End{}})},
      {"section codebook 12", block({Sce{reserved_book}, Sce{loud(4)}, End{}})},
  };
  enum Step { kFlags, kReset, kInit };
  const struct {
    const char* name;
    std::vector<Step> before;
  } histories[] = {
      {"a fresh instance", {}},
      {"after a frame with M/S flags", {kFlags}},
      {"after vexaReset", {kFlags, kReset}},
      {"after a new vexaInit", {kFlags, kInit}},
  };
  for (const auto& r : reserved) {
    for (const auto& h : histories) {
      SCOPED_TRACE(std::string(r.name) + ", " + h.name);
      CheckedDecoder d;
      ASSERT_EQ(d.init(rawStereo()), 0);
      for (Step step : h.before) {
        if (step == kFlags) {
          EXPECT_GT(d.decode(flags).result, 0);
        } else {
          EXPECT_EQ(step == kReset ? d.reset() : d.init(rawStereo()), 0);
        }
      }
      EXPECT_EQ(d.decode(r.frame).result, VEXA_ERR_INVALID_VALUE);
      EXPECT_EQ(d.failure(), "");
    }
  }
}

// ---- Headers that fail ------------------------------------------------------

// An ADIF header read by a decode call that fails leaves the configuration
// as it was: a reserved sampling index is refused, a header cut short asks
// for more bytes and is read again when they come; the frames after it
// decode as on a fresh instance.
TEST(CallContract, AFailingAdifHeaderLeavesTheConfiguration) {
  const Bytes stereo = block({midSidePair(2), End{}});
  const Bytes good_header = adifBytes(adifOf(3, {1}));
  const Bytes whole = concat(good_header, stereo);
  InitArgs args = rawStereo();
  args.adif = -1;

  CheckedDecoder reference;
  ASSERT_EQ(reference.init(args), 0);
  const Bytes expected = reference.decode(whole).pcm;
  ASSERT_FALSE(expected.empty());

  const struct {
    const char* name;
    Bytes damaged;
    int32_t result;
  } cases[] = {
      {"sampling index 13", concat(adifBytes(adifOf(13, {1})), stereo), VEXA_ERR_CONFIG},
      {"sampling index 15", concat(adifBytes(adifOf(15, {1})), stereo), VEXA_ERR_CONFIG},
      {"cut in its PCE", Bytes(whole.begin(), whole.begin() + 12), VEXA_ERR_BUFFER_OVERRUN},
      {"cut in its fixed fields", Bytes(whole.begin(), whole.begin() + 5), VEXA_ERR_BUFFER_OVERRUN},
      {"cut in its identifier", Bytes(whole.begin(), whole.begin() + 3), VEXA_ERR_BUFFER_OVERRUN},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckedDecoder d;
    ASSERT_EQ(d.init(args), 0);
    const PceRecord before = pceOf(d.instance());
    EXPECT_EQ(d.decode(c.damaged).result, c.result);
    EXPECT_TRUE(samePce(before, pceOf(d.instance())));
    // The header is still to be read, and the frame decodes exactly.
    const DecodeResult next = d.decode(whole);
    EXPECT_GT(next.result, 0);
    EXPECT_EQ(next.pcm, expected);
    EXPECT_EQ(d.failure(), "");
  }
}

// ---- Slots a frame does not fill ---------------------------------------------

// A slot that a frame does not fill outputs the overlap its last frame
// left, then silence: never the previous frame's output again. Mono frames
// on a stereo instance, and a block that is nothing but END.
TEST(CallContract, UnfilledSlotsFadeOutInsteadOfRepeating) {
  const Bytes stereo = block({midSidePair(2), End{}});
  const Bytes silent_stereo = block({Cpe{}, End{}});
  const Bytes mono = block({Sce{loud(5)}, End{}});
  const Bytes end_only = {0xFF};

  CheckedDecoder reference;
  ASSERT_EQ(reference.init(rawStereo()), 0);
  ASSERT_GT(reference.decode(stereo).result, 0);
  // What a zero spectrum gives after the stereo frame: its overlap.
  const Bytes overlap = reference.decode(silent_stereo).pcm;
  ASSERT_FALSE(silent(channelOf(overlap, 2, 1)));

  const struct {
    const char* name;
    Bytes frame;
    std::vector<int> unfilled;  // output channels the frame leaves
  } cases[] = {
      {"mono frames", mono, {1}},
      {"a block of END alone", end_only, {0, 1}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckedDecoder d;
    ASSERT_EQ(d.init(rawStereo()), 0);
    ASSERT_GT(d.decode(stereo).result, 0);
    const DecodeResult first = d.decode(c.frame);
    const DecodeResult second = d.decode(c.frame);
    ASSERT_GT(first.result, 0);
    ASSERT_GT(second.result, 0);
    for (int ch : c.unfilled) {
      SCOPED_TRACE(ch);
      EXPECT_EQ(channelOf(first.pcm, 2, ch), channelOf(overlap, 2, ch));
      EXPECT_TRUE(silent(channelOf(second.pcm, 2, ch)));
    }
    EXPECT_EQ(d.failure(), "");
  }
}

// ---- ADTS framing ---------------------------------------------------------------

AdtsHeaderSpec adtsHeader(int protection_absent = 1) {
  AdtsHeaderSpec h;
  h.protection_absent = protection_absent;
  h.sampling_frequency_index = 3;
  h.channel_configuration = 2;
  return h;
}

InitArgs adtsStereo() {
  InitArgs a = rawStereo();
  a.adts = 1;
  return a;
}

// A host that moves on by *consumed stays on the frames: an ADTS frame
// takes aac_frame_length bytes, also when the frame carries bytes after its
// raw data block.
TEST(CallContract, AnAdtsFrameConsumesItsFrameLength) {
  for (int protection_absent : {1, 0}) {
    for (int trailing : {0, 1, 9}) {
      SCOPED_TRACE(std::to_string(protection_absent) + ", " + std::to_string(trailing) +
                   " bytes after the block");
      const Bytes blk = block({midSidePair(2), End{}});
      Bytes frame = adtsFrameOfBlocks(adtsHeader(protection_absent),
                                      {concat(blk, Bytes(size_t(trailing), 0xA5))});
      const Bytes stream = concat(concat(frame, frame), frame);
      CheckedDecoder d;
      ASSERT_EQ(d.init(adtsStereo()), 0);
      size_t pos = 0;
      for (int k = 0; k < 3; ++k) {
        const DecodeResult r = d.decode(stream.data() + pos, int32_t(stream.size() - pos));
        ASSERT_EQ(r.result, k == 0 ? 1 : 2) << "frame " << k;
        EXPECT_EQ(r.consumed, int32_t(frame.size()));
        pos += size_t(r.consumed);
      }
      EXPECT_EQ(d.failure(), "");
    }
  }
}

// A frame of several raw data blocks takes one call per block; the calls
// consume the whole frame between them. In a protected frame the block
// positions follow the header and a CRC word follows each block
// (adts_header_error_check, adts_raw_data_block_error_check). Each block
// decodes as it does in a frame of its own.
TEST(CallContract, SeveralBlocksOfAnAdtsFrame) {
  const std::vector<Bytes> blocks = {block({midSidePair(2), End{}}),
                                     block({midSidePair(1), Fil{5}, End{}}), block({Cpe{}, End{}})};
  CheckedDecoder alone;
  ASSERT_EQ(alone.init(adtsStereo()), 0);
  std::vector<Bytes> expected;
  for (const Bytes& b : blocks)
    expected.push_back(alone.decode(adtsFrameOfBlocks(adtsHeader(), {b})).pcm);

  for (int protection_absent : {1, 0}) {
    for (size_t count : {size_t(2), size_t(3)}) {
      SCOPED_TRACE(std::to_string(count) + " blocks, protection_absent " +
                   std::to_string(protection_absent));
      const std::vector<Bytes> used(blocks.begin(), blocks.begin() + long(count));
      const Bytes frame = adtsFrameOfBlocks(adtsHeader(protection_absent), used, 0xBEEF);
      const Bytes stream = concat(frame, adtsFrameOfBlocks(adtsHeader(), {blocks[0]}));
      CheckedDecoder d;
      ASSERT_EQ(d.init(adtsStereo()), 0);
      size_t pos = 0;
      for (size_t b = 0; b < count; ++b) {
        const DecodeResult r = d.decode(stream.data() + pos, int32_t(stream.size() - pos));
        ASSERT_GT(r.result, 0) << "block " << b;
        EXPECT_EQ(r.pcm, expected[b]) << "block " << b;
        pos += size_t(r.consumed);
      }
      EXPECT_EQ(pos, frame.size());
      // The next frame is found where the host moved on to.
      EXPECT_EQ(d.decode(stream.data() + pos, int32_t(stream.size() - pos)).result, 2);
      EXPECT_EQ(d.failure(), "");
    }
  }
}

// On a stream whose every frame has a header, bytes without a syncword are
// damage, not a raw data block; a lone first byte of a syncword asks for
// more.
TEST(CallContract, BytesWithoutASyncwordOnAnAdtsStream) {
  const Bytes frame = adtsFrameOfBlocks(adtsHeader(), {block({midSidePair(2), End{}})});
  const struct {
    const char* name;
    Bytes input;
    int32_t result;
  } cases[] = {
      {"one byte 0xFF", {0xFF}, VEXA_ERR_BUFFER_OVERRUN},
      {"one byte 0xE0", {0xE0}, VEXA_ERR_HEADER},
      {"one byte 0xFE", {0xFE}, VEXA_ERR_HEADER},
      {"a raw data block", block({midSidePair(2), End{}}), VEXA_ERR_HEADER},
      {"a frame one byte late", Bytes(frame.begin() + 1, frame.end()), VEXA_ERR_HEADER},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CheckedDecoder d;
    ASSERT_EQ(d.init(adtsStereo()), 0);
    EXPECT_EQ(d.decode(c.input).result, c.result);
    EXPECT_GT(d.decode(frame).result, 0);
    EXPECT_EQ(d.failure(), "");
  }
}

// A frame handed over with fewer bytes than its aac_frame_length (or than
// its header) returns VEXA_ERR_BUFFER_OVERRUN and changes nothing: handed
// over again whole, it decodes as the instance's first frame, exactly.
TEST(CallContract, AnAdtsFrameShortOfBytesAsksForMore) {
  for (const char* name : {"stereo", "mono"}) {
    const EncodedStream& s = encodedStream(name);
    InitArgs a;
    a.channels = s.channels;
    a.rate = s.rate;
    a.adif = 0;
    a.adts = 1;
    CheckedDecoder reference;
    ASSERT_EQ(reference.init(a), 0);
    const DecodeResult whole = reference.decode(s.frames[0]);
    ASSERT_EQ(whole.result, 1);

    CheckedDecoder d;
    ASSERT_EQ(d.init(a), 0);
    const Bytes& frame = s.frames[0];
    for (size_t cut = 1; cut < frame.size(); ++cut)
      ASSERT_EQ(d.decode(frame.data(), int32_t(cut)).result, VEXA_ERR_BUFFER_OVERRUN)
          << name << " cut to " << cut << " bytes";
    const DecodeResult r = d.decode(frame);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.pcm, whole.pcm);
    EXPECT_EQ(d.failure(), "");
  }
}

// ---- Arguments ---------------------------------------------------------------

int32_t initWithMap(DecoderInstance* instance, int32_t channels, const std::vector<int32_t>& map,
                    int32_t* channels_out = nullptr) {
  int32_t ch = channels, bits = 16, rate = 48000, adif = 0, adts = 0;
  const int32_t r = vexaInit(instance, &ch, &bits, &rate, &adif, &adts, nullptr, 0, 0, 0, 0,
                             int32_t(map.size()), map.empty() ? nullptr : map.data());
  if (channels_out) *channels_out = ch;
  return r;
}

// The channel map must place every output channel at its own interleave
// position; entries not given are the identity.
TEST(CallContract, ChannelMapsMustBePermutations) {
  const struct {
    int32_t channels;
    std::vector<int32_t> map;
    int32_t result;
  } cases[] = {
      {2, {1, 0}, 0},
      {2, {0, 0}, VEXA_ERR_INVALID_ARG},
      {2, {1}, VEXA_ERR_INVALID_ARG},  // the identity gives channel 1 place 1 too
      {3, {2, 0}, VEXA_ERR_INVALID_ARG},
      {3, {1, 0}, 0},
      {4, {0, 1, 2, 2}, VEXA_ERR_INVALID_ARG},
      {4, {3, 2, 1, 0}, 0},
      {2, {0, 2}, VEXA_ERR_INVALID_ARG},
      {2, {1, 0, 1, 1}, 0},  // entries beyond the channels in use do not count
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.map) + " for " + std::to_string(c.channels));
    DecoderInstance* instance = nullptr;
    ASSERT_EQ(vexaCreateInstance(&instance), 0);
    EXPECT_EQ(initWithMap(instance, c.channels, c.map), c.result);
    vexaReleaseInstance(&instance);
  }
}

// Coupling channel elements of a PCE are no output channels: an ADIF
// stereo program with two of them has two channels.
TEST(CallContract, CouplingChannelsOfAPceAreNoOutputChannels) {
  for (int valid_cc : {0, 2, 15}) {
    SCOPED_TRACE(valid_cc);
    const Bytes header = adifBytes(adifOf(3, {1, 0}, valid_cc));
    DecoderInstance* instance = nullptr;
    ASSERT_EQ(vexaCreateInstance(&instance), 0);
    int32_t ch = 0, bits = 16, rate = 44100, adif = -1, adts = -1;
    ASSERT_EQ(vexaInit(instance, &ch, &bits, &rate, &adif, &adts, header.data(),
                       int32_t(header.size()), 0, 0, 0, 0, nullptr),
              0);
    EXPECT_EQ(ch, 3);
    EXPECT_EQ(adif, 1);
    vexaReleaseInstance(&instance);
  }
}

// A vexaInit that fails after its argument checks leaves the instance
// uninitialised, however it was before; one refused by an argument check
// changes nothing.
TEST(CallContract, AFailedInitLeavesTheInstanceUninitialised) {
  Bytes bad_profile = adtsFrameOfBlocks(adtsHeader(), {block({midSidePair(2), End{}})});
  bad_profile[2] = uint8_t(bad_profile[2] & 0x3F);  // profile 0 (Main)
  const struct {
    const char* name;
    int32_t channels;
    const Bytes* header;
    int32_t init_result;
    int32_t later;  // vexaReset, vexaMain, vexaGetPCE, vexaSetPCE afterwards
  } cases[] = {
      {"no channel count", 0, nullptr, VEXA_ERR_INVALID_ARG, VEXA_ERR_NOT_INITIALISED},
      {"an invalid ADTS header", 2, &bad_profile, VEXA_ERR_HEADER, VEXA_ERR_NOT_INITIALISED},
      {"an argument check", 65, nullptr, VEXA_ERR_INVALID_ARG, 0},
  };
  const Bytes frame = block({midSidePair(2), End{}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DecoderInstance* instance = nullptr;
    ASSERT_EQ(vexaCreateInstance(&instance), 0);
    ASSERT_EQ(initWithMap(instance, 2, {}), 0);
    int32_t ch = c.channels, bits = 16, rate = 48000, adif = 0, adts = -1;
    EXPECT_EQ(
        vexaInit(instance, &ch, &bits, &rate, &adif, &adts, c.header ? c.header->data() : nullptr,
                 c.header ? int32_t(c.header->size()) : 0, 0, 0, 0, 0, nullptr),
        c.init_result);
    PceRecord pce{};
    EXPECT_EQ(vexaGetPCE(instance, &pce), c.later);
    EXPECT_EQ(vexaSetPCE(instance, &pce), c.later);
    EXPECT_EQ(vexaReset(instance), c.later);
    std::vector<uint8_t> out(4096);
    int32_t consumed = 0, written = 0;
    const int32_t r = vexaMain(instance, frame.data(), int32_t(frame.size()), &consumed, out.data(),
                               int32_t(out.size()), &written, 0);
    if (c.later < 0) {
      EXPECT_EQ(r, c.later);
    } else {
      EXPECT_GT(r, 0);
    }
    vexaReleaseInstance(&instance);
  }
}

// ---- Float range ---------------------------------------------------------------

// A TNS filter of the highest order with reflection coefficients next to
// +-1 over loud lines grows far past the float range: the values saturate
// to infinities, the PCM stays within its range, and vexaReset brings the
// instance back to the reference output.
TEST(CallContract, TnsBeyondTheFloatRangeSaturates) {
  ChannelStreamSpec cs = loud(6);
  cs.global_gain = 255;
  cs.sections = {{{11, 4}}};
  for (int i = 0; i < 16; ++i) cs.x_quant[size_t(i)] = i % 2 ? 8191 : -8191;
  TnsFilterSpec filter;
  filter.length = 63;  // from the top band down to band 0
  filter.order = 20;
  filter.coef.assign(20, 7);  // code 7 of 4 bits: +0.99573
  cs.tns = std::vector<TnsWindowSpec>{{1, {filter}}};
  const Bytes loud_frame = block({Sce{cs}, Sce{loud(7)}, End{}});
  const Bytes normal = block({midSidePair(2), End{}});

  CheckedDecoder reference;
  ASSERT_EQ(reference.init(rawStereo()), 0);
  const Bytes expected = reference.decode(normal).pcm;

  CheckedDecoder d;
  ASSERT_EQ(d.init(rawStereo()), 0);
  for (int k = 0; k < 3; ++k) EXPECT_GT(d.decode(loud_frame).result, 0);
  ASSERT_EQ(d.reset(), 0);
  EXPECT_EQ(d.decode(normal).pcm, expected);
  EXPECT_EQ(d.failure(), "");
}

}  // namespace

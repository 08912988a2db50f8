// raw_data_block and its elements: slot filling and element ids, the
// channel pair with its common window and M/S mask, data stream and fill
// elements, PCE, CCE and END, the 64-slot limit and truncated blocks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/result_codes.h"
#include "support/core_harness.h"
#include "support/stream_writer.h"
#include "syntax/syntax.h"

using namespace vexa;
using namespace vexa_test;

namespace {

class ElementsTest : public CoreHarness {
 protected:
  int32_t parse(const std::vector<Element>& elements) {
    bytes_ = rawDataBlock(elements);
    load(bytes_);
    return raw_data_block(core_);
  }
  std::vector<uint8_t> bytes_;
};

// A program configuration with these front and back elements (1 = pair).
PceRecord pce(std::vector<int> front, std::vector<int> back = {}, int lfe = 0,
              int object_type = 1) {
  PceLayout layout;
  layout.front = std::move(front);
  layout.back = std::move(back);
  layout.lfe = lfe;
  layout.object_type = object_type;
  return makePce(layout);
}

Sce sce() { return Sce{silentStream(3)}; }
Lfe lfe() { return Lfe{silentStream(1)}; }
Cpe cpe() {
  Cpe e;
  e.left = silentStream(2);
  e.right = silentStream(5);
  return e;
}
Fil fil(int count, int type = 1) { return Fil{count, type}; }
std::vector<uint8_t> bytesOf(size_t n) {
  std::vector<uint8_t> b(n);
  for (size_t i = 0; i < n; ++i) b[i] = uint8_t(i * 37 + 1);
  return b;
}

struct BlockCase {
  const char* name;
  std::vector<Element> elements;
  int32_t expected;
  std::vector<int32_t> element_id;  // slots 0 .. frame_channels - 1
  size_t drop = 0;                  // bytes cut from the end of the block
};

Sce gainControlSce() {
  Sce e{silentStream(1)};
  e.cs.gain_control_data_present = 1;
  return e;
}

std::vector<BlockCase> blockCases() {
  PceRecord five_one = pce({0, 1}, {1}, 1);
  PceRecord main_profile = pce({1}, {}, 0, 0);
  return {
      {"END only", {End{}}, 0, {}},
      {"SCE", {sce(), End{}}, 0, {ID_SCE}},
      {"CPE", {cpe(), End{}}, 0, {ID_CPE, ID_CPE_SECOND}},
      {"LFE", {lfe(), End{}}, 0, {ID_LFE}},
      {"SCE CPE CPE LFE", {sce(), cpe(), cpe(), lfe(), End{}}, 0, {0, 1, 17, 1, 17, 3}},
      {"FIL between channels uses no slot", {sce(), fil(3), sce(), End{}}, 0, {0, 0}},
      {"DSE between channels uses no slot",
       {sce(), Dse{1, 1, bytesOf(9)}, cpe(), End{}},
       0,
       {0, 1, 17}},
      {"PCE between channels", {sce(), Pce{five_one}, sce(), End{}}, 0, {0, 0}},
      {"SBR extensions are skipped", {fil(5, 13), fil(20, 14), sce(), End{}}, 0, {0}},
      {"fill of count 0", {fil(0), End{}}, 0, {}},
      {"CCE", {Cce{}}, ERR_COUPLING, {}},
      {"CCE after channels", {sce(), cpe(), Cce{}}, ERR_COUPLING, {0, 1, 17}},
      {"dynamic range control", {sce(), fil(4, 11), End{}}, ERR_SYNTAX, {0}},
      {"fill element cut short", {sce(), fil(5)}, ERR_SYNTAX, {0}, 2},
      {"PCE of another profile", {Pce{main_profile}, End{}}, ERR_CONFIG, {}},
      {"PCE without its comment count", {Pce{pce({1})}}, ERR_CONFIG, {}, 1},
      {"no END", {sce(), sce()}, ERR_BUFFER_OVERRUN, {0, 0}},
      {"gain control in a channel stream", {sce(), gainControlSce(), End{}}, ERR_UNSUPPORTED, {0}},
  };
}

TEST_F(ElementsTest, SlotsAndResults) {
  for (const BlockCase& c : blockCases()) {
    SCOPED_TRACE(c.name);
    init();
    bytes_ = rawDataBlock(c.elements);
    bytes_.resize(bytes_.size() - c.drop);
    load(bytes_);
    const int32_t r = raw_data_block(core_);
    EXPECT_EQ(r, c.expected);
    ASSERT_EQ(core_->frame_channels, int32_t(c.element_id.size()));
    for (size_t s = 0; s < c.element_id.size(); ++s)
      EXPECT_EQ(core_->element_id[s], c.element_id[s]) << "slot " << s;
    if (r == 0) {
      // END byte-aligns: the block took exactly its bytes.
      EXPECT_EQ(bitPosition(), int32_t(bytes_.size() * 8));
    }
  }
}

// The id of an element that fills no slot is noted in the slot after the
// last channel, until the next element overwrites it.
TEST_F(ElementsTest, IdOfANonChannelElementSitsAfterTheLastChannel) {
  std::vector<uint8_t> block = rawDataBlock({sce(), Dse{}});
  block.pop_back();  // the DSE is cut off behind its id
  load(block);
  EXPECT_EQ(raw_data_block(core_), ERR_BUFFER_OVERRUN);
  EXPECT_EQ(core_->element_id[1], ID_DSE);
  ASSERT_EQ(parse({sce(), Dse{}, End{}}), 0);
  EXPECT_EQ(core_->element_id[1], ID_END);
}

// Where each element leaves the bit position.
struct PositionCase {
  const char* name;
  std::vector<Element> elements;
  int32_t position;  // bits after the last element
};

TEST_F(ElementsTest, BitsTakenByDataStreamAndFillElements) {
  const PositionCase cases[] = {
      {"DSE of 3 bytes", {Dse{0, 0, bytesOf(3)}}, 3 + 4 + 1 + 8 + 24},
      {"DSE of 254 bytes", {Dse{0, 0, bytesOf(254)}}, 3 + 4 + 1 + 8 + 254 * 8},
      {"DSE of 255 + 10 bytes", {Dse{0, 0, bytesOf(265)}}, 3 + 4 + 1 + 8 + 8 + 265 * 8},
      {"DSE of 510 bytes", {Dse{0, 0, bytesOf(510)}}, 3 + 4 + 1 + 16 + 510 * 8},
      // 16 bits of fields, aligned to 16 already; after an SCE of 38 bits
      // the bytes start at the next byte boundary.
      {"aligned DSE", {Dse{0, 1, bytesOf(2)}}, 16 + 16},
      {"aligned DSE after a SCE", {sce(), Dse{0, 1, bytesOf(2)}}, 56 + 16},
      {"unaligned DSE after a SCE", {sce(), Dse{0, 0, bytesOf(2)}}, 38 + 16 + 16},
      {"FIL of count 0", {fil(0)}, 7},
      {"FIL of 14 bytes", {fil(14)}, 7 + 14 * 8},
      {"FIL of 15 + 0 escape: 14 bytes", {Fil{14, 1, true}}, 7 + 8 + 14 * 8},
      {"FIL of 269 bytes", {fil(269)}, 7 + 8 + 269 * 8},
      {"FIL of another type", {fil(6, 2)}, 7 + 6 * 8},
  };
  for (const PositionCase& c : cases) {
    SCOPED_TRACE(c.name);
    init();
    std::vector<Element> elements = c.elements;
    elements.push_back(End{});
    ASSERT_EQ(parse(elements), 0);
    // Rewind to just before the END element's id: its position is known.
    load(bytes_);
    core_->frame_channels = 0;
    for (const Element& e : c.elements) {
      const int32_t id = readBits(core_, 3);
      int32_t r = 0;
      if (std::holds_alternative<Sce>(e)) {
        r = single_channel_element(core_);
      } else if (std::holds_alternative<Dse>(e)) {
        r = data_stream_element(core_);
      } else {
        r = fill_element(core_);
      }
      ASSERT_GE(id, 0);
      ASSERT_EQ(r, 0);
    }
    EXPECT_EQ(bitPosition(), c.position);
  }
}

TEST_F(ElementsTest, ExtensionPayloadTakesExactlyCountBytes) {
  for (int type : {0, 1, 2, 13, 14, 15}) {
    SCOPED_TRACE(type);
    BitWriter w;
    w.put(uint32_t(type), 4);
    w.put(0xF, 4);
    for (int i = 0; i < 4; ++i) w.put(0xFF, 8);
    load(w.bytes());
    EXPECT_EQ(extension_payload(core_, 5), 5);
    EXPECT_EQ(bitPosition(), 40);
  }
  load({0xB0, 0x00});
  EXPECT_EQ(extension_payload(core_, 2), ERR_SYNTAX);  // dynamic range control
}

// ---- channel_pair_element ---------------------------------------------------

TEST_F(ElementsTest, PairWithoutCommonWindowReadsNoMidSide) {
  stream(0).ms_mask_present = 3;
  stream(1).ms_mask_present = 2;
  Cpe e = cpe();
  e.left.ics.window_sequence = EIGHT_SHORT_SEQUENCE;
  e.left.ics.scale_factor_grouping = 127;
  ASSERT_EQ(parse({e, End{}}), 0);
  EXPECT_EQ(core_->common_window, 0);
  EXPECT_EQ(stream(0).ms_mask_present, 0);
  EXPECT_EQ(stream(1).ms_mask_present, 2);  // not written
  EXPECT_EQ(stream(0).window_sequence, EIGHT_SHORT_SEQUENCE);
  EXPECT_EQ(stream(1).window_sequence, ONLY_LONG_SEQUENCE);
  EXPECT_EQ(stream(0).max_sfb, 2);
  EXPECT_EQ(stream(1).max_sfb, 5);
}

Cpe commonPair(int ms_mask_present, std::vector<std::vector<int>> ms_used = {}) {
  Cpe e;
  e.common_window = 1;
  e.ics.window_sequence = EIGHT_SHORT_SEQUENCE;
  e.ics.window_shape = 1;
  e.ics.max_sfb = 3;
  e.ics.scale_factor_grouping = 0b1110000;  // groups of 4, 1, 1, 1, 1
  e.ms_mask_present = ms_mask_present;
  e.ms_used = std::move(ms_used);
  for (ChannelStreamSpec* cs : {&e.left, &e.right})
    cs->sections = {{{0, 3}}, {{0, 3}}, {{15, 3}}, {{0, 3}}, {{0, 3}}};
  e.right.global_gain = 50;
  e.right.sf_codes = {4, -1, 2};
  return e;
}

TEST_F(ElementsTest, CommonWindowWithMidSideMask) {
  const std::vector<std::vector<int>> mask = {
      {1, 0, 1}, {0, 1, 1}, {1, 1, 0}, {0, 0, 1}, {1, 0, 0}};
  ASSERT_EQ(parse({commonPair(1, mask), End{}}), 0);
  EXPECT_EQ(core_->frame_channels, 2);
  EXPECT_EQ(stream(0).ms_mask_present, 1);
  ASSERT_EQ(stream(0).num_window_groups, 5);
  for (int g = 0; g < 5; ++g)
    for (int sfb = 0; sfb < 3; ++sfb)
      EXPECT_EQ(stream(0).ms_used[g][sfb], mask[size_t(g)][size_t(sfb)]);
  EXPECT_EQ(stream(1).global_gain, 50);
  // Intensity positions of the right channel's group 2.
  EXPECT_EQ(stream(1).sf[2][0], 4);
  EXPECT_EQ(stream(1).sf[2][1], 3);
  EXPECT_EQ(stream(1).sf[2][2], 5);
}

// Masks 0 and 2 carry no per-band bits: the pair takes the same bits
// whatever the mask. Mask 3 is reserved: the pair is refused.
TEST_F(ElementsTest, MidSideMasksWithoutBandFlags) {
  init();
  EXPECT_EQ(parse({commonPair(3), End{}}), ERR_INVALID_VALUE);
  int32_t bits_of_mask0 = 0;
  for (int mask : {0, 2}) {
    SCOPED_TRACE(mask);
    init();
    ASSERT_EQ(parse({commonPair(mask), End{}}), 0);
    EXPECT_EQ(stream(0).ms_mask_present, mask);
    BitWriter w;
    writeElements(w, {commonPair(mask)});
    if (mask == 0) bits_of_mask0 = int32_t(w.bitCount());
    EXPECT_EQ(int32_t(w.bitCount()), bits_of_mask0);
    EXPECT_EQ(bitPosition(), int32_t(bytes_.size() * 8));
  }
}

// With a common window the second channel starts from the first record, so
// it shares its window, grouping and filterbank state.
TEST_F(ElementsTest, CommonWindowCopiesTheFirstRecordButNotItsShapeMemory) {
  stream(0).previous_window_shape = 1;
  stream(1).previous_window_shape = 0;
  ASSERT_EQ(parse({commonPair(2), End{}}), 0);
  const ChannelStream& left = stream(0);
  const ChannelStream& right = stream(1);
  EXPECT_EQ(right.window_sequence, EIGHT_SHORT_SEQUENCE);
  EXPECT_EQ(right.window_shape, left.window_shape);
  EXPECT_EQ(right.max_sfb, 3);
  EXPECT_EQ(right.scale_factor_grouping, left.scale_factor_grouping);
  EXPECT_EQ(right.num_window_groups, 5);
  for (int g = 0; g < 5; ++g) EXPECT_EQ(right.window_group_length[g], left.window_group_length[g]);
  // Each channel rises with the shape of its own previous frame.
  EXPECT_EQ(left.previous_window_shape, 1);
  EXPECT_EQ(right.previous_window_shape, 0);
  EXPECT_EQ(right.ms_mask_present, 2);
}

TEST_F(ElementsTest, PairFailures) {
  Cpe long_pair = cpe();
  long_pair.common_window = 1;
  long_pair.ics.max_sfb = 50;  // above the 49 bands at 48 kHz
  EXPECT_EQ(parse({long_pair, End{}}), ERR_OUT_OF_RANGE);
  EXPECT_EQ(core_->frame_channels, 0);

  // The first channel completes, the second fails: one slot counts.
  init();
  Cpe second_fails = cpe();
  second_fails.right.ics.predictor_data_present = 1;
  EXPECT_EQ(parse({second_fails, End{}}), ERR_UNSUPPORTED);
  EXPECT_EQ(core_->frame_channels, 1);
  EXPECT_EQ(core_->element_id[1], ID_CPE_SECOND);
}

// ---- The 64 channel slots ----------------------------------------------------

struct SlotLimitCase {
  const char* name;
  int sces;  // single channel elements first
  std::vector<Element> then;
  int32_t expected;
  int32_t frame_channels;
};

TEST_F(ElementsTest, NoElementFillsASlotBeyondThe64th) {
  const SlotLimitCase cases[] = {
      {"64 SCE", 64, {End{}}, 0, 64},
      {"62 SCE and a CPE", 62, {cpe(), End{}}, 0, 64},
      {"64 SCE and a DSE, FIL, PCE",
       64,
       {Dse{0, 0, bytesOf(4)}, fil(2), Pce{pce({1})}, End{}},
       0,
       64},
      {"a 65th SCE", 64, {sce(), End{}}, ERR_OUT_OF_RANGE, 64},
      {"a 65th LFE", 64, {lfe(), End{}}, ERR_OUT_OF_RANGE, 64},
      {"a CPE in slots 63 and 64", 63, {cpe(), End{}}, ERR_OUT_OF_RANGE, 63},
      {"a CPE after 64", 64, {cpe(), End{}}, ERR_OUT_OF_RANGE, 64},
  };
  for (const SlotLimitCase& c : cases) {
    SCOPED_TRACE(c.name);
    init();
    std::vector<Element> elements(size_t(c.sces), sce());
    elements.insert(elements.end(), c.then.begin(), c.then.end());
    // common_window lies right behind element_id, current_stream right
    // behind channel_streams: a write past either array would change them.
    core_->common_window = 0x5A5A;
    EXPECT_EQ(parse(elements), c.expected);
    EXPECT_EQ(core_->frame_channels, c.frame_channels);
    EXPECT_EQ(core_->common_window, c.sces == 62 ? 0 : 0x5A5A);
    EXPECT_EQ(core_->current_stream, core_->channel_streams + c.frame_channels);
    EXPECT_EQ(core_->element_id[63],
              c.sces == 63 ? ID_CPE : (c.sces == 62 ? ID_CPE_SECOND : ID_SCE));
  }
}

// ---- Truncation ---------------------------------------------------------------

// Cutting a block anywhere before its end makes a read fail: ERR_BUFFER_OVERRUN,
// never a read of what lies behind the given bytes.
TEST_F(ElementsTest, TruncatedBlocksOverrun) {
  Cpe pair = commonPair(1, {{1, 1, 1}});
  pair.left.pulse = PulseSpec{0, {{2, 3}}};
  pair.right.tns = std::vector<TnsWindowSpec>{{0, {{3, 2, 1, 0, {1, 2}}}}};
  ChannelStreamSpec busy = silentStream(0);
  busy.ics.max_sfb = 8;
  busy.sections = {{{1, 2}, {11, 2}, {5, 4}}};
  busy.x_quant.assign(1024, 0);
  for (int i = 0; i < 64; ++i) busy.x_quant[size_t(i)] = (i % 3) - 1;
  busy.x_quant[10] = 100;  // an escape in the book-11 section
  const std::vector<Element> elements = {Sce{busy}, pair, Dse{0, 1, bytesOf(5)}, lfe(), End{}};
  ASSERT_EQ(parse(elements), 0);
  const std::vector<uint8_t> whole = bytes_;
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    SCOPED_TRACE(cut);
    init();
    load(std::vector<uint8_t>(whole.begin(), whole.begin() + long(cut)));
    EXPECT_EQ(raw_data_block(core_), ERR_BUFFER_OVERRUN);
  }
}

}  // namespace

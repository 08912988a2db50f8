// Channel stream side information: ics_info, window grouping, sections,
// scalefactors, pulse and TNS data, parsed from streams that the test
// writer builds from the standard's syntax and band tables.
#include "syntax/syntax.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "core/result_codes.h"
#include "support/core_harness.h"
#include "support/huffman_writer.h"
#include "support/stream_writer.h"

using namespace vexa;
using namespace vexa_test;

namespace {

constexpr int kShort = EIGHT_SHORT_SEQUENCE;

class ChannelStreamTest : public CoreHarness {
 protected:
  // Writes one channel stream with its own ics_info and parses it.
  int32_t parse(const ChannelStreamSpec& cs, int sfi = 3) {
    BitWriter w;
    writeChannelStream(w, cs, sfi);
    written_bits_ = int32_t(w.bitCount());
    setSamplingIndex(sfi);
    load(w.bytes());
    return individual_channel_stream(core_, 0);
  }

  // Only global_gain, ics_info and section_data.
  int32_t parseSections(const ChannelStreamSpec& cs, int sfi = 3) {
    BitWriter w;
    writeChannelStream(w, cs, sfi);
    setSamplingIndex(sfi);
    load(w.bytes());
    stream().global_gain = readBits(core_, 8);
    const int32_t r = ics_info(core_);
    return r < 0 ? r : section_data(core_);
  }

  int32_t written_bits_ = 0;
};

ChannelStreamSpec shortStream(int max_sfb, int grouping,
                              std::vector<std::vector<Section>> sections) {
  ChannelStreamSpec cs;
  cs.ics.window_sequence = kShort;
  cs.ics.max_sfb = max_sfb;
  cs.ics.scale_factor_grouping = grouping;
  cs.sections = std::move(sections);
  return cs;
}

ChannelStreamSpec longStream(int max_sfb, std::vector<Section> sections, int global_gain = 100) {
  ChannelStreamSpec cs;
  cs.global_gain = global_gain;
  cs.ics.max_sfb = max_sfb;
  cs.sections = {std::move(sections)};
  return cs;
}

// ---- ics_info and window grouping ------------------------------------------

struct MaxSfbCase {
  int sfi;
  int window_sequence;
  int max_sfb;
  int32_t expected;
};

std::vector<MaxSfbCase> maxSfbCases() {
  std::vector<MaxSfbCase> cases;
  for (int sfi = 0; sfi < 12; ++sfi) {
    const int num_long = longBands(sfi).num_swb;
    for (int seq : {ONLY_LONG_SEQUENCE, LONG_START_SEQUENCE, LONG_STOP_SEQUENCE}) {
      cases.push_back({sfi, seq, num_long, 0});
      if (num_long + 1 <= 51) cases.push_back({sfi, seq, num_long + 1, ERR_OUT_OF_RANGE});
      cases.push_back({sfi, seq, 52, ERR_OUT_OF_RANGE});
      cases.push_back({sfi, seq, 63, ERR_OUT_OF_RANGE});
    }
    const int num_short = shortBands(sfi).num_swb;
    cases.push_back({sfi, kShort, num_short, 0});
    if (num_short < 15) cases.push_back({sfi, kShort, num_short + 1, ERR_OUT_OF_RANGE});
  }
  return cases;
}

// max_sfb is accepted up to the band count of the window at the stream's
// rate; beyond it the bands have no offsets and the stream is refused.
TEST_F(ChannelStreamTest, MaxSfbUpToTheBandCountOfTheRate) {
  for (const MaxSfbCase& c : maxSfbCases()) {
    SCOPED_TRACE("sfi " + std::to_string(c.sfi) + " sequence " + std::to_string(c.window_sequence) +
                 " max_sfb " + std::to_string(c.max_sfb));
    ChannelStreamSpec cs = silentStream(c.max_sfb);
    cs.ics.window_sequence = c.window_sequence;
    cs.ics.scale_factor_grouping = 127;
    EXPECT_EQ(parse(cs, c.sfi), c.expected);
    EXPECT_EQ(stream().max_sfb, c.max_sfb);
    EXPECT_EQ(core_->frame_channels, c.expected == 0 ? 1 : 0);
    if (c.expected == 0) {
      EXPECT_EQ(bitPosition(), written_bits_);
    }
  }
}

TEST_F(ChannelStreamTest, LongWindowLayoutIsTheBandTableOfTheRate) {
  for (int sfi = 0; sfi < 12; ++sfi) {
    SCOPED_TRACE(sfi);
    ASSERT_EQ(parse(silentStream(0), sfi), 0);
    const ChannelStream& cs = stream();
    const BandTable& bands = longBands(sfi);
    EXPECT_EQ(cs.num_windows, 1);
    EXPECT_EQ(cs.num_window_groups, 1);
    EXPECT_EQ(cs.window_group_length[0], 1);
    ASSERT_EQ(cs.num_swb, bands.num_swb);
    for (int i = 0; i <= bands.num_swb; ++i) {
      EXPECT_EQ(cs.swb_offset[i], bands.offsets[size_t(i)]) << "band " << i;
      EXPECT_EQ(cs.sect_sfb_offset[0][i], bands.offsets[size_t(i)]) << "band " << i;
    }
  }
}

struct GroupingCase {
  int scale_factor_grouping;
  std::vector<int> group_lengths;
};

TEST_F(ChannelStreamTest, ShortWindowGroupsAndGroupedBandOffsets) {
  const GroupingCase cases[] = {
      {0, {1, 1, 1, 1, 1, 1, 1, 1}},      {127, {8}},          {91, {2, 3, 3}},  // 1011011
      {0b1000000, {2, 1, 1, 1, 1, 1, 1}}, {0b0111111, {1, 7}}, {0b1101110, {3, 4, 1}},
  };
  for (int sfi : {3, 8, 11}) {
    const BandTable& bands = shortBands(sfi);
    for (const GroupingCase& c : cases) {
      SCOPED_TRACE("sfi " + std::to_string(sfi) + " grouping " +
                   std::to_string(c.scale_factor_grouping));
      ASSERT_EQ(parse(shortStream(0, c.scale_factor_grouping, {}), sfi), 0);
      const ChannelStream& cs = stream();
      EXPECT_EQ(cs.num_windows, 8);
      ASSERT_EQ(cs.num_window_groups, int32_t(c.group_lengths.size()));
      ASSERT_EQ(cs.num_swb, bands.num_swb);
      for (int i = 0; i <= bands.num_swb; ++i)
        EXPECT_EQ(cs.swb_offset[i], bands.offsets[size_t(i)]);
      for (size_t g = 0; g < c.group_lengths.size(); ++g) {
        const int len = c.group_lengths[g];
        EXPECT_EQ(cs.window_group_length[g], len);
        for (int i = 0; i <= bands.num_swb; ++i)
          EXPECT_EQ(cs.sect_sfb_offset[g][i], bands.offsets[size_t(i)] * len)
              << "group " << g << " band " << i;
        EXPECT_EQ(cs.sect_sfb_offset[g][bands.num_swb], 128 * len);
      }
    }
  }
}

TEST_F(ChannelStreamTest, IcsInfoRefusals) {
  ChannelStreamSpec predictor = silentStream(4);
  predictor.ics.predictor_data_present = 1;
  EXPECT_EQ(parse(predictor), ERR_UNSUPPORTED);
  EXPECT_EQ(stream().predictor_data_present, 1);

  // The sampling index of the program configuration selects the tables; one
  // without a table is refused when the band layout is set up.
  for (int32_t bad : {12, 15, -1}) {
    SCOPED_TRACE(bad);
    BitWriter w;
    writeChannelStream(w, silentStream(4), 3);
    load(w.bytes());
    setSamplingIndex(bad);
    EXPECT_EQ(individual_channel_stream(core_, 0), ERR_INVALID_VALUE);
    EXPECT_EQ(core_->frame_channels, 0);
  }

  // Fields are stored as they are read: ics_reserved_bit is kept, not checked.
  ChannelStreamSpec reserved = silentStream(0);
  reserved.ics.ics_reserved_bit = 1;
  reserved.ics.window_shape = 1;
  EXPECT_EQ(parse(reserved), 0);
  EXPECT_EQ(stream().ics_reserved_bit, 1);
  EXPECT_EQ(stream().window_shape, 1);
}

// ---- section_data ---------------------------------------------------------

struct SectionCase {
  const char* name;
  ChannelStreamSpec cs;
  int sfi;
  int32_t expected;
  // Per group: (cb, start, end) of every section.
  std::vector<std::vector<std::array<int, 3>>> sections;
};

std::vector<Section> zeroLengthSections(int count) {
  return std::vector<Section>(size_t(count), {0, 0});
}

std::vector<SectionCase> sectionCases() {
  std::vector<Section> s120 = zeroLengthSections(119);
  s120.push_back({0, 5});
  std::vector<Section> s121 = zeroLengthSections(120);
  s121.push_back({0, 5});
  std::vector<std::array<int, 3>> expected120(119, {0, 0, 0});
  expected120.push_back({0, 0, 5});

  return {
      {"31 then 0 is one section of 31 bands", longStream(31, {{0, 31}}), 3, 0, {{{0, 0, 31}}}},
      {"40 bands are 31 + 9",
       longStream(49, {{15, 40}, {14, 9}}),
       3,
       0,
       {{{15, 0, 40}, {14, 40, 49}}}},
      {"30 bands need no escape",
       longStream(49, {{0, 30}, {13, 19}}),
       3,
       0,
       {{{0, 0, 30}, {13, 30, 49}}}},
      {"short 7, 7, 1 is 15 bands", shortStream(15, 127, {{{0, 15}}}), 6, 0, {{{0, 0, 15}}}},
      {"short 7, 7, 2 ends beyond max_sfb",
       shortStream(15, 127, {{{0, 16}}}),
       6,
       ERR_OUT_OF_RANGE,
       {}},
      {"a section of length 0 is counted",
       longStream(5, {{0, 0}, {15, 5}}),
       3,
       0,
       {{{0, 0, 0}, {15, 0, 5}}}},
      {"section end beyond max_sfb", longStream(10, {{0, 6}, {0, 6}}), 3, ERR_OUT_OF_RANGE, {}},
      {"book 12 is reserved", longStream(10, {{0, 3}, {12, 7}}), 3, ERR_INVALID_VALUE, {}},
      {"books 13, 14, 15",
       longStream(3, {{13, 1}, {14, 1}, {15, 1}}),
       3,
       0,
       {{{13, 0, 1}, {14, 1, 2}, {15, 2, 3}}}},
      {"120 sections fit", longStream(5, s120), 3, 0, {expected120}},
      {"a 121st section does not", longStream(5, s121), 3, ERR_OUT_OF_RANGE, {}},
      {"groups have their own sections",
       shortStream(4, 91, {{{1, 4}}, {{0, 1}, {15, 3}}, {{2, 2}, {0, 2}}}),
       3,
       0,
       {{{1, 0, 4}}, {{0, 0, 1}, {15, 1, 4}}, {{2, 0, 2}, {0, 2, 4}}}},
  };
}

TEST_F(ChannelStreamTest, SectionData) {
  for (const SectionCase& c : sectionCases()) {
    SCOPED_TRACE(c.name);
    init();
    ASSERT_EQ(parseSections(c.cs, c.sfi), c.expected);
    if (c.expected != 0) continue;
    const ChannelStream& cs = stream();
    ASSERT_EQ(cs.num_window_groups, int32_t(c.sections.size()));
    for (size_t g = 0; g < c.sections.size(); ++g) {
      ASSERT_EQ(cs.num_sec[g], int32_t(c.sections[g].size())) << "group " << g;
      for (size_t k = 0; k < c.sections[g].size(); ++k) {
        EXPECT_EQ(cs.sect_cb[g][k], c.sections[g][k][0]) << "group " << g << " section " << k;
        EXPECT_EQ(cs.sect_start[g][k], c.sections[g][k][1]) << "group " << g << " section " << k;
        EXPECT_EQ(cs.sect_end[g][k], c.sections[g][k][2]) << "group " << g << " section " << k;
        for (int b = c.sections[g][k][1]; b < c.sections[g][k][2]; ++b)
          EXPECT_EQ(cs.sfb_cb[g][b], c.sections[g][k][0]) << "group " << g << " band " << b;
      }
    }
  }
}

// ---- scale_factor_data -----------------------------------------------------

struct ScalefactorCase {
  const char* name;
  ChannelStreamSpec cs;
  std::vector<std::array<int, 3>> sf;  // (group, band, value)
};

std::vector<ScalefactorCase> scalefactorCases() {
  auto with = [](ChannelStreamSpec cs, std::vector<int> codes) {
    cs.sf_codes = std::move(codes);
    return cs;
  };
  return {
      {"deltas accumulate from global_gain",
       with(longStream(3, {{1, 3}}), {5, -3, 0}),
       {{0, 0, 105}, {0, 1, 102}, {0, 2, 102}}},
      {"bands of book 0 get 0 and read nothing",
       with(longStream(3, {{1, 1}, {0, 1}, {5, 1}}), {2, 2}),
       {{0, 0, 102}, {0, 1, 0}, {0, 2, 104}}},
      {"intensity positions start at 0",
       with(longStream(3, {{15, 2}, {14, 1}}, 200), {3, -1, 2}),
       {{0, 0, 3}, {0, 1, 2}, {0, 2, 4}}},
      {"first noise band is a 9-bit value",
       with(longStream(3, {{13, 3}}, 150), {260, -2, 1}),
       {{0, 0, 64}, {0, 1, 62}, {0, 2, 63}}},
      {"three accumulators side by side",
       with(longStream(6, {{1, 1}, {13, 1}, {15, 1}, {2, 1}, {13, 1}, {14, 1}}, 120),
            {1, 250, 5, -2, 3, -4}),
       {{0, 0, 121}, {0, 1, 24}, {0, 2, 5}, {0, 3, 119}, {0, 4, 27}, {0, 5, 1}}},
      {"extreme deltas", with(longStream(2, {{1, 2}}, 0), {60, -60}), {{0, 0, 60}, {0, 1, 0}}},
      {"noise value 0, then +60",
       with(longStream(3, {{13, 1}, {0, 1}, {13, 1}}, 90), {0, 60}),
       {{0, 0, -256}, {0, 1, 0}, {0, 2, -196}}},
      {"accumulators run across groups",
       with(shortStream(2, 91, {{{1, 1}, {0, 1}}, {{1, 2}}, {{15, 2}}}), {2, -1, 3, 7, 1}),
       {{0, 0, 102}, {0, 1, 0}, {1, 0, 101}, {1, 1, 104}, {2, 0, 7}, {2, 1, 8}}},
      {"first noise band in group 2",
       with(shortStream(2, 91, {{{1, 2}}, {{0, 2}}, {{13, 2}}}), {1, 1, 300, -1}),
       {{0, 0, 101}, {0, 1, 102}, {1, 0, 0}, {1, 1, 0}, {2, 0, 54}, {2, 1, 53}}},
  };
}

TEST_F(ChannelStreamTest, ScalefactorAccumulators) {
  for (const ScalefactorCase& c : scalefactorCases()) {
    SCOPED_TRACE(c.name);
    init();
    ASSERT_EQ(parse(c.cs), 0);
    EXPECT_EQ(bitPosition(), written_bits_);
    for (const auto& [g, sfb, value] : c.sf)
      EXPECT_EQ(stream().sf[g][sfb], value) << "group " << g << " band " << sfb;
  }
}

// Every codeword of the standard's codebook decodes to its index and takes
// exactly its own bits.
TEST_F(ChannelStreamTest, EveryScalefactorCodeword) {
  BitWriter w;
  std::vector<int32_t> ends;
  for (int index = 0; index <= 120; ++index) {
    writeScalefactorDelta(w, index - 60);
    ends.push_back(int32_t(w.bitCount()));
  }
  load(w.bytes());
  for (int index = 0; index <= 120; ++index) {
    EXPECT_EQ(decodeScalefactorCode(core_), index);
    EXPECT_EQ(bitPosition(), ends[size_t(index)]) << "index " << index;
  }
  // The one-bit codeword 0 is index 60.
  load({0x00});
  EXPECT_EQ(decodeScalefactorCode(core_), 60);
  EXPECT_EQ(bitPosition(), 1);
}

TEST_F(ChannelStreamTest, TruncatedScalefactorCodeword) {
  BitWriter w;
  writeScalefactorDelta(w, 13 - 60);  // the 19-bit all-ones codeword
  std::vector<uint8_t> bytes = w.bytes();
  bytes.resize(2);
  load(bytes);
  EXPECT_EQ(decodeScalefactorCode(core_), ERR_BUFFER_OVERRUN);
}

// ---- pulse_data -----------------------------------------------------------

struct PulseCase {
  const char* name;
  int window_sequence;
  PulseSpec pulse;
  int32_t expected;
};

TEST_F(ChannelStreamTest, PulseData) {
  // At 48 kHz: 49 long bands (band 48 starts at 928), 14 short bands.
  const PulseCase cases[] = {
      {"four pulses", ONLY_LONG_SEQUENCE, {3, {{1, 2}, {31, 15}, {0, 7}, {5, 1}}}, 0},
      {"one pulse", ONLY_LONG_SEQUENCE, {0, {{0, 3}}}, 0},
      {"last line 1023", ONLY_LONG_SEQUENCE, {48, {{31, 1}, {31, 1}, {31, 1}, {2, 1}}}, 0},
      {"line 1024",
       ONLY_LONG_SEQUENCE,
       {48, {{31, 1}, {31, 1}, {31, 1}, {3, 1}}},
       ERR_OUT_OF_RANGE},
      {"start at num_swb", ONLY_LONG_SEQUENCE, {49, {{0, 1}}}, ERR_OUT_OF_RANGE},
      {"start above num_swb", ONLY_LONG_SEQUENCE, {50, {{0, 1}}}, ERR_OUT_OF_RANGE},
      {"start 52", ONLY_LONG_SEQUENCE, {52, {{0, 1}}}, ERR_OUT_OF_RANGE},
      {"start 63", ONLY_LONG_SEQUENCE, {63, {{0, 1}}}, ERR_OUT_OF_RANGE},
      // Short windows: positions index the grouped 1024 values.
      {"short, start at num_swb", kShort, {14, {{31, 1}, {31, 1}, {31, 1}, {31, 1}}}, 0},
      {"short, start above num_swb", kShort, {15, {{0, 1}}}, ERR_OUT_OF_RANGE},
  };
  for (const PulseCase& c : cases) {
    SCOPED_TRACE(c.name);
    init();
    ChannelStreamSpec cs = silentStream(0);
    cs.ics.window_sequence = c.window_sequence;
    cs.pulse = c.pulse;
    ASSERT_EQ(parse(cs), c.expected);
    const ChannelStream& s = stream();
    EXPECT_EQ(s.pulse_data_present, 1);
    EXPECT_EQ(s.pulse_start_sfb, c.pulse.pulse_start_sfb);
    if (c.expected != 0) continue;
    EXPECT_EQ(bitPosition(), written_bits_);
    ASSERT_EQ(s.number_pulse, int32_t(c.pulse.pulses.size()) - 1);
    for (size_t i = 0; i < c.pulse.pulses.size(); ++i) {
      EXPECT_EQ(s.pulse_offset[i], c.pulse.pulses[i].first);
      EXPECT_EQ(s.pulse_amp[i], c.pulse.pulses[i].second);
    }
  }
}

// ---- tns_data ---------------------------------------------------------------

struct TnsCase {
  const char* name;
  int window_sequence;
  std::vector<TnsWindowSpec> windows;
};

TEST_F(ChannelStreamTest, TnsData) {
  const TnsCase cases[] = {
      {"4-bit coefficients", ONLY_LONG_SEQUENCE, {{1, {{40, 3, 1, 0, {15, 8, 1}}}}}},
      {"2-bit coefficients", ONLY_LONG_SEQUENCE, {{0, {{12, 3, 0, 1, {3, 0, 2}}}}}},
      {"3-bit coefficients, order 31",
       LONG_START_SEQUENCE,
       {{1, {{63, 31, 1, 1, std::vector<int>(31, 5)}}}}},
      {"three filters, one of order 0",
       LONG_STOP_SEQUENCE,
       {{1, {{20, 2, 0, 0, {9, 7}}, {10, 0, 0, 0, {}}, {5, 1, 1, 0, {12}}}}}},
      {"short windows",
       kShort,
       {{1, {{15, 7, 1, 0, {1, 2, 3, 4, 5, 6, 7}}}},
        {},
        {},
        {0, {{3, 1, 0, 1, {1}}}},
        {},
        {},
        {},
        {0, {{8, 0, 0, 0, {}}}}}},
  };
  for (const TnsCase& c : cases) {
    SCOPED_TRACE(c.name);
    init();
    // Fields of a filter of order 0 are not read: they keep these values.
    for (auto& w : stream().direction)
      for (int32_t& v : w) v = -7;
    for (auto& w : stream().coef_compress)
      for (int32_t& v : w) v = -7;
    ChannelStreamSpec cs = silentStream(0);
    cs.ics.window_sequence = c.window_sequence;
    cs.tns = c.windows;
    ASSERT_EQ(parse(cs), 0);
    EXPECT_EQ(bitPosition(), written_bits_);
    const ChannelStream& s = stream();
    EXPECT_EQ(s.tns_data_present, 1);
    const int windows = c.window_sequence == kShort ? 8 : 1;
    for (int w = 0; w < windows; ++w) {
      const TnsWindowSpec none;
      const TnsWindowSpec& t = w < int(c.windows.size()) ? c.windows[size_t(w)] : none;
      ASSERT_EQ(s.n_filt[w], int32_t(t.filters.size())) << "window " << w;
      if (!t.filters.empty()) {
        EXPECT_EQ(s.coef_res[w], t.coef_res);
      }
      for (size_t f = 0; f < t.filters.size(); ++f) {
        const TnsFilterSpec& filter = t.filters[f];
        EXPECT_EQ(s.length[w][f], filter.length);
        EXPECT_EQ(s.order[w][f], filter.order);
        EXPECT_EQ(s.direction[w][f], filter.order ? filter.direction : -7);
        EXPECT_EQ(s.coef_compress[w][f], filter.order ? filter.coef_compress : -7);
        for (int i = 0; i < filter.order; ++i) EXPECT_EQ(s.coef[w][f][i], filter.coef[size_t(i)]);
      }
    }
  }
}

// ---- individual_channel_stream ---------------------------------------------

TEST_F(ChannelStreamTest, GainControlIsRefusedAfterPulseAndTns) {
  ChannelStreamSpec cs = silentStream(2);
  cs.pulse = PulseSpec{1, {{4, 9}}};
  cs.tns = std::vector<TnsWindowSpec>{{1, {{7, 1, 1, 0, {6}}}}};
  cs.gain_control_data_present = 1;
  EXPECT_EQ(parse(cs), ERR_UNSUPPORTED);
  EXPECT_EQ(stream().pulse_amp[0], 9);
  EXPECT_EQ(stream().coef[0][0][0], 6);
  EXPECT_EQ(stream().gain_control_data_present, 1);
  EXPECT_EQ(core_->frame_channels, 0);
  EXPECT_EQ(core_->current_stream, &core_->channel_streams[0]);
}

TEST_F(ChannelStreamTest, SuccessAdvancesToTheNextSlot) {
  ChannelStreamSpec cs = silentStream(0);
  cs.global_gain = 77;
  ASSERT_EQ(parse(cs), 0);
  EXPECT_EQ(stream().global_gain, 77);
  EXPECT_EQ(core_->frame_channels, 1);
  EXPECT_EQ(core_->current_stream, &core_->channel_streams[1]);
}

// Cutting a stream of side information only (no spectral books) anywhere
// leaves a field unreadable: the stream fails with ERR_BUFFER_OVERRUN.
TEST_F(ChannelStreamTest, TruncatedSideInformation) {
  ChannelStreamSpec cs = longStream(6, {{0, 2}, {13, 2}, {15, 2}}, 140);
  cs.sf_codes = {300, -7, 3, 3};
  cs.pulse = PulseSpec{2, {{3, 4}, {5, 6}}};
  cs.tns = std::vector<TnsWindowSpec>{{1, {{30, 4, 1, 0, {1, 2, 3, 4}}}}};
  BitWriter w;
  writeChannelStream(w, cs, 3);
  load(w.bytes());
  ASSERT_EQ(individual_channel_stream(core_, 0), 0);
  ASSERT_EQ(bitPosition(), int32_t(w.bitCount()));
  for (size_t cut = 0; cut < w.bytes().size(); ++cut) {
    SCOPED_TRACE(cut);
    init();
    load(std::vector<uint8_t>(w.bytes().begin(), w.bytes().begin() + long(cut)));
    EXPECT_EQ(individual_channel_stream(core_, 0), ERR_BUFFER_OVERRUN);
    EXPECT_EQ(core_->frame_channels, 0);
  }
}

// ---- The quantised spectrum through the parser ------------------------------

// sign(q) |q|^(4/3) of the values written in grouped order, at their places
// in window order (band gain 1), against the slot's spectrum: every line,
// those no written value reaches included (0).
void expectSpectrumOfValues(const float* spectrum, const WindowLayout& layout,
                            const std::vector<int>& grouped) {
  std::vector<float> expected(1024, 0.0f);
  int window = 0;
  for (size_t g = 0; g < layout.group_length.size(); ++g) {
    const int windows = layout.group_length[g];
    for (int sfb = 0; sfb < layout.bands.num_swb; ++sfb) {
      const int start = layout.bands.offsets[size_t(sfb)];
      const int width = layout.bands.offsets[size_t(sfb + 1)] - start;
      for (int w = 0; w < windows; ++w) {
        for (int j = 0; j < width; ++j) {
          const double q = grouped[size_t(layout.position(int(g), sfb) + w * width + j)];
          expected[size_t((window + w) * 128 * (layout.num_windows > 1) + start + j)] =
              float(std::copysign(std::pow(std::fabs(q), 4.0 / 3.0), q));
        }
      }
    }
    window += windows;
  }
  for (int i = 0; i < 1024; ++i)
    ASSERT_NEAR(spectrum[i], expected[size_t(i)], 1e-6 * std::fabs(expected[size_t(i)]))
        << "line " << i;
}

// Values of every band of every book, in grouped order; parsing the stream
// gives them back, with scalefactor 100 (gain 1), as sign(q) |q|^(4/3) in
// the spectrum of the slot.
TEST_F(ChannelStreamTest, QuantisedValuesOfEveryBook) {
  ChannelStreamSpec cs = longStream(
      23,
      {{1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 2}, {7, 2}, {8, 2}, {9, 2}, {10, 2}, {11, 3}});
  const BandTable& bands = longBands(3);
  cs.x_quant.assign(1024, 0);
  int band = 0;
  for (const Section& s : cs.sections[0]) {
    const int max = spectralBookMaxValue(s.cb);
    for (int i = bands.offsets[size_t(band)]; i < bands.offsets[size_t(band + s.length)]; ++i) {
      int v = (i * 7 + s.cb) % (2 * max + 1) - max;  // every value of the book's range
      if (s.cb == 11 && i % 5 == 0) v = (i % 2 ? -1 : 1) * (17 + i * 13);  // escapes
      cs.x_quant[size_t(i)] = v;
    }
    band += s.length;
  }
  ASSERT_EQ(parse(cs), 0);
  EXPECT_EQ(bitPosition(), written_bits_);
  expectSpectrumOfValues(core_->spectrum[0], windowLayout(cs.ics, 3), cs.x_quant);
}

// Short windows: the values in grouped order come out in window order.
TEST_F(ChannelStreamTest, QuantisedValuesOfGroupedShortWindows) {
  ChannelStreamSpec cs = shortStream(14, 91, {{{1, 14}}, {{0, 3}, {11, 11}}, {{5, 7}, {13, 7}}});
  const WindowLayout layout = windowLayout(cs.ics, 3);
  cs.x_quant.assign(1024, 0);
  for (int g = 0; g < 3; ++g) {
    int band = 0;
    for (const Section& s : cs.sections[size_t(g)]) {
      if (s.cb >= 1 && s.cb <= 11) {
        const int max = spectralBookMaxValue(s.cb) < 20 ? spectralBookMaxValue(s.cb) : 20;
        for (int p = layout.position(g, band); p < layout.position(g, band + s.length); ++p)
          cs.x_quant[size_t(p)] = (p * 5) % (2 * max + 1) - max;
      }
      band += s.length;
    }
  }
  ASSERT_EQ(parse(cs), 0);
  EXPECT_EQ(bitPosition(), written_bits_);
  expectSpectrumOfValues(core_->spectrum[0], layout, cs.x_quant);
}

}  // namespace

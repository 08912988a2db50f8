// Fixture for tests of spectral decoding and inverse quantisation: a core
// initialised for a raw stereo stream at 44100 Hz, with helpers that lay
// out the current ChannelStream (window grouping, band offsets, sections)
// by hand, independently of the side-information parser.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "support/bit_writer.h"
#include "support/core_fixture.h"

namespace vexa_test {

class SpectrumFixture : public CoreFixture {
 protected:
  static constexpr int32_t kRateIndex = 4;  // 44100 Hz

  SpectrumFixture() : CoreFixture({2, 44100}) {}
  void SetUp() override;

  // Puts the written bits into the input copy as the caller's bytes (the
  // last byte padded with zeros) and resets the reader.
  void loadBits(const BitWriter& w);
  // The same with explicit bytes, of which only `length` are the caller's.
  void loadBytes(const std::vector<uint8_t>& bytes, int32_t length);

  // One long window (ONLY_LONG_SEQUENCE) with the 44100 Hz long bands.
  void setLongWindow(int32_t max_sfb);
  // EIGHT_SHORT_SEQUENCE with the given group lengths (summing to 8) and the
  // short bands of sampling_frequency_index rate_index (44100 Hz unless
  // given; the stream's index is set to it); sect_sfb_offset as built by
  // the standard's grouping rule. No sections yet.
  void setShortWindows(const std::vector<int32_t>& group_lengths, int32_t max_sfb,
                       int32_t rate_index = kRateIndex);
  // Appends a section of codebook cb over bands [start_band, end_band) to
  // group g.
  void addSection(int32_t g, int32_t cb, int32_t start_band, int32_t end_band);

  vexa::ChannelStream* cs_ = nullptr;
};

}  // namespace vexa_test

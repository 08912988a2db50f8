// Fixture for the spectral tool tests: a decoder core from vexaCreateInstance
// and vexaInit (raw stream, 48 kHz, two channels), whose ChannelStream
// records and spectra the tests then fill by hand.
#pragma once

#include <cstdint>

#include "support/core_fixture.h"

class ToolCoreTest : public vexa_test::CoreFixture {
 protected:
  ToolCoreTest() : CoreFixture({2, 48000}) {}

  // One long window with band starts given by offsets (num_swb + 1 values).
  static void setLongGeometry(vexa::ChannelStream& cs, const int32_t* offsets, int32_t num_swb,
                              int32_t max_sfb) {
    cs.window_sequence = vexa::ONLY_LONG_SEQUENCE;
    cs.num_windows = 1;
    cs.num_window_groups = 1;
    cs.window_group_length[0] = 1;
    cs.num_swb = num_swb;
    cs.max_sfb = max_sfb;
    for (int32_t i = 0; i <= num_swb; ++i) cs.swb_offset[i] = offsets[i];
  }

  // Eight short windows in the given groups (lengths summing to 8).
  static void setShortGeometry(vexa::ChannelStream& cs, const int32_t* offsets, int32_t num_swb,
                               int32_t max_sfb, const int32_t* group_lengths, int32_t groups) {
    cs.window_sequence = vexa::EIGHT_SHORT_SEQUENCE;
    cs.num_windows = 8;
    cs.num_window_groups = groups;
    for (int32_t g = 0; g < groups; ++g) cs.window_group_length[g] = group_lengths[g];
    cs.num_swb = num_swb;
    cs.max_sfb = max_sfb;
    for (int32_t i = 0; i <= num_swb; ++i) cs.swb_offset[i] = offsets[i];
  }
};

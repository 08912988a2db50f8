// Fixture for the spectral tool tests: a decoder core from vexaCreateInstance
// and vexaInit (raw stream, 48 kHz, two channels), whose ChannelStream
// records and spectra the tests then fill by hand.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "api/instance.h"
#include "core/core_state.h"
#include "vexa/vexa.h"

class ToolCoreTest : public ::testing::Test {
 protected:
  // Also called again by table-driven tests for a fresh core per case.
  void SetUp() override {
    if (instance_ != nullptr) vexaReleaseInstance(&instance_);
    ASSERT_EQ(vexaCreateInstance(&instance_), 0);
    int32_t channels = 2, bits = 16, rate = 48000, adif = 0, adts = 0;
    ASSERT_EQ(vexaInit(instance_, &channels, &bits, &rate, &adif, &adts, nullptr, 0, 0, 0, 0, 0,
                       nullptr),
              0);
    core_ = instance_->core;
    ASSERT_NE(core_, nullptr);
  }
  void TearDown() override {
    if (instance_ != nullptr) vexaReleaseInstance(&instance_);
  }

  vexa::ChannelStream& stream(int32_t slot) { return core_->channel_streams[slot]; }
  float* spectrum(int32_t slot) { return core_->spectrum[slot]; }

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

  DecoderInstance* instance_ = nullptr;
  vexa::DecoderCore* core_ = nullptr;
};

// Fixture for the syntax tests: an instance initialised for a raw stereo
// stream at 48 kHz (sampling index 3), whose core the tests feed with
// written bitstreams and then call the internal parsers on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/instance.h"
#include "core/core_state.h"
#include "api/setup.h"
#include "bitstream/bit_reader.h"
#include "vexa/vexa.h"

namespace vexa_test {

class CoreHarness : public ::testing::Test {
 protected:
  void SetUp() override { init(); }
  void TearDown() override {
    if (instance_ != nullptr) vexaReleaseInstance(&instance_);
  }

  // A fresh instance; also called by table-driven tests once per case.
  void init() {
    if (instance_ != nullptr) vexaReleaseInstance(&instance_);
    ASSERT_EQ(vexaCreateInstance(&instance_), 0);
    int32_t channels = 2, bits = 16, rate = 48000, adif = 0, adts = 0;
    ASSERT_EQ(vexaInit(instance_, &channels, &bits, &rate, &adif, &adts, nullptr, 0, 0, 0, 0, 0,
                       nullptr),
              0);
    core_ = instance_->core;
  }

  // The bytes become the current call's input, read from bit 0; the
  // current channel is slot 0.
  void load(const std::vector<uint8_t>& bytes) {
    vexa::copyInput(core_, bytes.data(), int32_t(bytes.size()));
    vexa::resetBitReader(core_);
    core_->frame_channels = 0;
    core_->current_stream = core_->channel_streams;
  }

  void setSamplingIndex(int32_t index) { core_->pce->sampling_frequency_index = index; }
  int32_t bitPosition() const { return core_->bit_reader.bit_position; }
  vexa::ChannelStream& stream(int32_t slot = 0) { return core_->channel_streams[slot]; }

  DecoderInstance* instance_ = nullptr;
  vexa::DecoderCore* core_ = nullptr;
};

}  // namespace vexa_test

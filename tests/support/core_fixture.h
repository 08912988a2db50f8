// The one fixture for tests that look inside a set-up core: an instance
// from vexaCreateInstance and vexaInit for a raw stream (no header bytes),
// whose core the tests then feed with written bitstreams or fill by hand.
// Derived fixtures choose the stream (channels, rate) and add their own
// helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "api/instance.h"
#include "api/setup.h"
#include "bitstream/bit_reader.h"
#include "core/core_state.h"
#include "vexa/vexa.h"

namespace vexa_test {

struct CoreSetup {
  int32_t channels = 2;
  int32_t sample_rate = 48000;
  int32_t use_external_pce = 0;
  int32_t enable_simd = 0;
};

class CoreFixture : public ::testing::Test {
 protected:
  explicit CoreFixture(CoreSetup setup = {}) : setup_(setup) {}

  // Also called again by table-driven tests for a fresh core per case.
  void SetUp() override { init(); }
  void TearDown() override {
    if (instance_ != nullptr) vexaReleaseInstance(&instance_);
  }

  // A new instance set up for setup_.
  void init() {
    if (instance_ != nullptr) vexaReleaseInstance(&instance_);
    ASSERT_EQ(vexaCreateInstance(&instance_), 0);
    reinit();
  }
  // vexaInit again on the same instance, for setup_.
  void reinit() {
    int32_t channels = setup_.channels, bits = 16, rate = setup_.sample_rate, adif = 0, adts = 0;
    ASSERT_EQ(vexaInit(instance_, &channels, &bits, &rate, &adif, &adts, nullptr, 0,
                       setup_.use_external_pce, setup_.enable_simd, 0, 0, nullptr),
              0);
    core_ = instance_->core;
    ASSERT_NE(core_, nullptr);
  }

  // The bytes become the current call's input, read from bit 0.
  void load(const std::vector<uint8_t>& bytes) {
    vexa::copyInput(core_, bytes.data(), int32_t(bytes.size()));
    vexa::resetBitReader(core_);
  }

  vexa::ChannelStream& stream(int32_t slot = 0) { return core_->channel_streams[slot]; }
  float* spectrum(int32_t slot) { return core_->spectrum[slot]; }
  int32_t bitPosition() const { return core_->bit_reader.bit_position; }

  CoreSetup setup_;
  DecoderInstance* instance_ = nullptr;
  vexa::DecoderCore* core_ = nullptr;
};

}  // namespace vexa_test

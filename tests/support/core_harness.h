// Fixture for the syntax tests: an instance initialised for a raw stereo
// stream at 48 kHz (sampling index 3), whose core the tests feed with
// written bitstreams and then call the internal parsers on.
#pragma once

#include <cstdint>
#include <vector>

#include "support/core_fixture.h"

namespace vexa_test {

class CoreHarness : public CoreFixture {
 protected:
  // The bytes become the current call's input, read from bit 0; the
  // current channel is slot 0.
  void load(const std::vector<uint8_t>& bytes) {
    CoreFixture::load(bytes);
    core_->frame_channels = 0;
    core_->current_stream = core_->channel_streams;
  }

  void setSamplingIndex(int32_t index) { core_->pce->sampling_frequency_index = index; }
};

}  // namespace vexa_test

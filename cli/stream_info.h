// --info: what the stream is, without decoding it to PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "decoder_setup.h"

namespace vexadec {

struct StreamSummary {
  uint64_t frames = 0;   // raw data blocks, 1024 samples each
  uint64_t bytes = 0;    // bytes of the frames counted
  bool complete = true;  // false when counting stopped at damage
};

// ADTS frames are counted from their headers; ADIF and raw blocks by
// parsing them (no synthesis).
StreamSummary summarizeStream(DecoderInstance* instance, const StreamSetup& setup,
                              const uint8_t* data, size_t size);

std::string formatStreamInfo(const StreamSetup& setup, const StreamSummary& summary);

const char* formName(StreamForm form);

}  // namespace vexadec

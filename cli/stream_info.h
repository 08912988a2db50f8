// --info: what the stream is, without decoding it to PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decoder_setup.h"

namespace vexadec {

struct StreamSummary {
  uint64_t frames = 0;   // raw data blocks, 1024 samples each
  uint64_t bytes = 0;    // bytes of the frames counted
  bool complete = true;  // false when a frame failed, sync was lost or the input is cut short
  std::vector<std::string> problems;  // what was found, as the decoder would report it
};

// Every frame is parsed (no synthesis), so that damage shows.
StreamSummary summarizeStream(DecoderInstance* instance, const StreamSetup& setup,
                              const uint8_t* data, size_t size);

std::string formatStreamInfo(const StreamSetup& setup, const StreamSummary& summary);

const char* formName(StreamForm form);

}  // namespace vexadec

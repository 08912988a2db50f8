// --info: what the stream is, without decoding it to PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "decode_loop.h"
#include "decoder_setup.h"

namespace vexadec {

// A stretch of the stream with one configuration.
struct Segment {
  uint64_t first_frame = 0;
  StreamConfig config;
};

struct StreamSummary {
  uint64_t frames = 0;   // raw data blocks, 1024 samples each
  uint64_t bytes = 0;    // bytes of the frames counted
  bool complete = true;  // false when a frame failed, sync was lost or the input is cut short
  std::vector<std::string> problems;  // what was found, as the decoder would report it
  std::vector<Segment> segments;
  Tags tags;  // as found by the end of the stream
};

// Every frame is parsed (no synthesis), so that damage shows; where the
// format changes, `reconfigure` sets the decoder up again.
using Reconfigure =
    std::function<Reconfigured(const StreamConfig& config, const AccessUnit& unit, uint64_t frame)>;
StreamSummary summarizeStream(DecoderInstance* instance, const StreamSetup& setup, Reader& reader,
                              const Reconfigure& reconfigure);

std::string formatStreamInfo(const StreamSetup& setup, const StreamSummary& summary);

const char* formName(StreamForm form);

// "44100 Hz, 2 channels" of a configuration.
std::string formatName(const StreamConfig& config);

}  // namespace vexadec

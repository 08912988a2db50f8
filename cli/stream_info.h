// --info: what the stream is, without decoding it to PCM.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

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
  bool complete = true;  // false when counting stopped at damage
  std::vector<Segment> segments;
  Tags tags;  // as found by the end of the stream
};

// Framed streams are counted from their units (ADTS from the headers);
// ADIF and raw blocks by parsing them (no synthesis).
StreamSummary summarizeStream(DecoderInstance* instance, const StreamSetup& setup, Reader& reader);

std::string formatStreamInfo(const StreamSetup& setup, const StreamSummary& summary);

const char* formName(StreamForm form);

// "44100 Hz, 2 channels" of a configuration.
std::string formatName(const StreamConfig& config);

}  // namespace vexadec

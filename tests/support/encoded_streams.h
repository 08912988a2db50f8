// Short real AAC streams for robustness tests: ADTS streams that ffmpeg's
// AAC encoder makes from synthetic signals on first use, cached in the
// temporary directory (or the folder the environment variable
// VEXA_TEST_STREAMS names), and split into frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa_test {

struct EncodedStream {
  std::string name;
  int rate = 0;
  int channels = 0;
  bool pns = false;  // noise substitution on: output depends on the noise state
  std::vector<std::vector<uint8_t>> frames;  // ADTS frames, header included
  std::vector<int> header_bytes;             // 7 or 9 per frame

  // The frame's raw data block, without its ADTS header.
  std::vector<uint8_t> raw(size_t frame) const;
};

// "mono" (48 kHz, tones and clicks), "stereo" (44.1 kHz), "surround"
// (5.1, 48 kHz) and "noise" (stereo, 44.1 kHz, PNS on). Aborts the
// process with a message when ffmpeg cannot make them.
const EncodedStream& encodedStream(const std::string& name);

}  // namespace vexa_test

// The frame loop: hands the decoder one frame's bytes per call, writes
// the PCM, and on ADTS streams replaces a failed frame by silence and
// finds the way back to the next confirmed frame header.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "options.h"

struct DecoderInstance;

namespace vexadec {

// One decode call, as vexaMain makes it. An interface so that the loop's
// stepping and recovery can be tested with a decoder whose behaviour the
// test controls.
class FrameDecoder {
 public:
  virtual ~FrameDecoder() = default;
  virtual int32_t decode(const uint8_t* input, int32_t input_size, int32_t& consumed,
                         uint8_t* output, int32_t output_size, int32_t& written) = 0;
};

class VexaFrameDecoder : public FrameDecoder {
 public:
  VexaFrameDecoder(DecoderInstance* instance, bool parse_only)
      : instance_(instance), parse_only_(parse_only) {}
  int32_t decode(const uint8_t* input, int32_t input_size, int32_t& consumed, uint8_t* output,
                 int32_t output_size, int32_t& written) override;

 private:
  DecoderInstance* instance_;
  bool parse_only_;
};

struct LoopConfig {
  StreamForm form = StreamForm::Adts;  // Adts, Adif or Raw (not Auto)
  size_t start = 0;                    // offset of the first frame
  int32_t input_chunk = 0;             // bytes per call for ADIF and raw streams
  int32_t frame_bytes = 0;             // PCM bytes of one frame
  bool strict = false;                 // stop at the first error
  int sample_rate = 0;                 // for the time positions in messages
};

struct LoopReport {
  uint64_t frames_out = 0;      // PCM frames written, silence included
  uint64_t frames_decoded = 0;  // decode calls that delivered PCM
  uint64_t frames_failed = 0;   // decode calls that failed
  uint64_t frames_empty = 0;    // decode calls that delivered no PCM
  uint64_t sync_losses = 0;     // places where no frame header was where one belonged
  uint64_t frames_cut = 0;      // a last frame that the end of the input cuts short
  uint64_t bytes_decoded = 0;   // input bytes of the frames decoded
  bool stopped = false;         // ended before the end of the input
  bool sink_failed = false;     // the PCM could not be written

  uint64_t errors() const { return frames_failed + sync_losses + frames_cut; }
};

struct LoopCallbacks {
  // Receives one PCM frame (decoded or silence); false stops the loop.
  std::function<bool(const uint8_t* pcm, size_t size)> write;
  // One line describing an error or a recovery.
  std::function<void(const std::string& message)> report;
  // The input position reached, for a progress line.
  std::function<void(size_t position, uint64_t frames_out)> progress;
};

LoopReport runDecodeLoop(FrameDecoder& decoder, const uint8_t* data, size_t size,
                         const LoopConfig& config, const LoopCallbacks& callbacks);

}  // namespace vexadec

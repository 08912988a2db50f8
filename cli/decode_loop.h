// The frame loop: takes the access units of the input reader one by one,
// hands each to the decoder, writes the PCM, replaces a failed frame by
// silence, keeps the timeline over lost frames, trims the encoder delay and
// padding, and lets the caller reconfigure where the stream's format
// changes.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "input/reader.h"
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
  void setInstance(DecoderInstance* instance) { instance_ = instance; }

 private:
  DecoderInstance* instance_;
  bool parse_only_;
};

struct LoopConfig {
  UnitForm form = UnitForm::AdtsFrames;
  int32_t input_chunk = 0;  // bytes per call for unframed (ADIF, raw) streams
  int32_t frame_bytes = 0;  // PCM bytes of one frame
  bool strict = false;      // stop at the first error
  bool adif = false;        // the first unframed call also holds an ADIF header
  int sample_rate = 0;      // for the time positions in messages
  // Gapless: sample instants to drop at the start, and to keep after them
  // (0: all).
  uint64_t skip_samples = 0;
  uint64_t keep_samples = 0;
};

struct LoopReport {
  uint64_t frames_out = 0;       // PCM frames delivered, silence included
  uint64_t frames_decoded = 0;   // decode calls that delivered PCM
  uint64_t frames_failed = 0;    // decode calls that failed
  uint64_t frames_empty = 0;     // decode calls that delivered no PCM
  uint64_t frames_lost = 0;      // frames the input lost, kept as silence
  uint64_t sync_losses = 0;      // places where the input was damaged
  uint64_t frames_cut = 0;       // a last frame that the end of the input cuts short
  uint64_t bytes_decoded = 0;    // input bytes of the frames decoded
  uint64_t samples_written = 0;  // sample instants written after trimming
  bool stopped = false;          // ended before the end of the input
  bool sink_failed = false;      // the PCM could not be written
  bool read_failed = false;      // the input could not be read (or was refused)
  bool format_stop = false;      // stopped where the format changed

  uint64_t errors() const { return frames_failed + sync_losses + frames_cut; }
};

// What the caller did at a format change.
struct Reconfigured {
  bool ok = false;          // false: stop here
  int32_t frame_bytes = 0;  // PCM bytes of one frame from here on
  int32_t input_chunk = 0;
};

struct LoopCallbacks {
  // Receives PCM (a frame, silence, or the part of one that trimming keeps);
  // false stops the loop.
  std::function<bool(const uint8_t* pcm, size_t size)> write;
  // One line describing an error or a recovery.
  std::function<void(const std::string& message)> report;
  // The input position reached, for a progress line.
  std::function<void(uint64_t position, uint64_t frames_out)> progress;
  // The stream's configuration changes at `unit` (frame `frame`); the
  // caller sets the decoder up again or says to stop.
  std::function<Reconfigured(const StreamConfig& config, const AccessUnit& unit, uint64_t frame)>
      reconfigure;
};

LoopReport runDecodeLoop(FrameDecoder& decoder, Reader& reader, const LoopConfig& config,
                         const LoopCallbacks& callbacks);

}  // namespace vexadec

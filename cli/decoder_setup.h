// Setting a decoder instance up for a stream as a host should: find the
// stream form and the first frame, hand vexaInit the first bytes with the
// channel count left to the library, and work out the speaker layout, the
// channel order of the output and the per-call sizes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "channel_layout.h"
#include "input/reader.h"
#include "options.h"
#include "vexa/vexa.h"

namespace vexadec {

// Owns one decoder instance.
class Decoder {
 public:
  Decoder() = default;
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
  ~Decoder() {
    if (instance_) vexaReleaseInstance(&instance_);
  }
  int32_t create() { return vexaCreateInstance(&instance_); }
  DecoderInstance* get() const { return instance_; }

 private:
  DecoderInstance* instance_ = nullptr;
};

struct StreamSetup {
  StreamConfig config;                // as the input reader describes the stream
  StreamForm form = StreamForm::Raw;  // as the library found it: Adts, Adif or Raw
  UnitForm units = UnitForm::AdtsFrames;
  int32_t stream_channels = 0;  // channels of the stream (before a downmix)
  int32_t channels = 0;         // channels of the output
  int32_t sample_rate = 0;
  int32_t bits = 16;
  bool rate_assumed = false;  // a raw stream without --rate
  int32_t input_chunk = 0;    // bytes per call for ADIF and raw streams
  int32_t frame_bytes = 0;    // PCM bytes of one frame
  Layout stream_layout;       // speakers of the stream's channels
  std::string layout_source;  // where stream_layout comes from
  Layout output_layout;       // speakers of the output channels (decoder order)
  std::vector<int32_t> map;   // interleave position of each output channel
  uint32_t channel_mask = 0;  // WAV channel mask of the output, 0 unknown
};

struct SetupResult {
  bool ok = false;
  int exit_status = 0;  // when not ok
  std::string error;    // when not ok
  std::vector<std::string> warnings;
};

// Sets the decoder up from the reader's first access unit (or a later one
// when the first is damaged); the units stay in the reader for decoding.
SetupResult setupDecoder(Decoder& decoder, const Options& options, Reader& reader,
                         StreamSetup& setup);

// Sets the decoder up again where the stream's configuration changes to
// `config`, from the unit there.
SetupResult setupAgain(Decoder& decoder, const Options& options, const StreamConfig& config,
                       const AccessUnit& unit, StreamSetup& setup);

}  // namespace vexadec

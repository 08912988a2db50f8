// Runs the decoder under test over a whole stream in one of its forms, one
// vexaMain call per frame, and records what each call reported.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa_corpus {

enum class Form { Adts, Adif, Raw };
const char* formName(Form form);

struct DecodeConfig {
  Form form = Form::Adts;
  int bits_per_sample = 24;
  bool parse_only = false;
  bool simd = false;
  int sample_rate = 48000;  // what vexaInit is told (raw streams need the right one)
  bool hash_spectra = false;
};

struct CallRecord {
  int32_t result = 0;
  int32_t consumed = 0;
  int32_t written = 0;
  int32_t frame_channels = 0;
  uint64_t spectrum_hash = 0;  // of the parsed spectra of the frame's slots
};

// Coding tools the parsed frames used, counted over the stream.
struct ToolUse {
  int noise_frames = 0;          // frames with a noise-substitution band
  int intensity_frames = 0;      // frames with an intensity-stereo band
  int ms2_intensity_frames = 0;  // ... in a pair with ms_mask_present 2
  int ms2_noise_frames = 0;      // frames with a noise band in a pair with ms_mask_present 2
  int ms_frames = 0;             // frames with a mid/side coded band
  int short_frames = 0;          // frames with an EIGHT_SHORT_SEQUENCE
  int tns_frames = 0;            // frames with TNS data
  std::string summary() const;
};

struct DecodeRun {
  // vexaInit, called with channels 0 and both flags -1 and the first call's
  // bytes as header bytes, and what it detected.
  int32_t init_result = 0;
  int32_t channels = 0;
  int32_t sample_rate = 0;
  int32_t adif_flag = 0;
  int32_t adts_flag = 0;
  std::vector<CallRecord> calls;  // stops after the first negative result
  std::vector<uint8_t> pcm;       // every frame written, in order
  ToolUse tools;
  bool ok() const;              // initialised and every call succeeded
  std::string failure() const;  // what went wrong, for messages
};

DecodeRun decodeStream(const std::vector<uint8_t>& data, const DecodeConfig& config);

// PCM bytes of the run as planar float channels at full scale 1.0.
std::vector<std::vector<float>> planarPcm(const DecodeRun& run, int bits_per_sample);

}  // namespace vexa_corpus

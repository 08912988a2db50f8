// The checks behind the fuzz targets, shared with the regression replay in
// the test suite. Each function runs one input through the public API on a
// fresh instance and returns an empty string when every check held, or a
// description of the first one that failed. Sanitizer reports come on top.
//
// Decoder input: a configuration header of kDecoderConfigBytes, then the
// stream (missing header bytes read as 0).
//   [0]  channels: value % 65
//   [1]  bits 0-1 width (0 16, 1 20, 2 24, 3 16); bits 2-3 adif_flag and
//        bits 4-5 adts_flag (0 -1, 1 0, 2 1, 3 -1); bit 6 use_external_pce;
//        bit 7 enable_simd
//   [2]  bits 0-3 sampling rate (kFuzzRates); bits 4-5 downmix_mode % 3
//   [3]  channel map: bits 0-2 kind (0 none, 1 identity, 2 reversed,
//        3 neighbours swapped, 4 all 0, 5 one entry = channels, 6 one
//        entry -1, 7 pseudo-random entries -1..channels); bits 3-7 a
//        shortening of the entry count (kinds 1-6) or the seed (kind 7)
//   [4-5] header bytes for vexaInit, little endian: 0 no header (null
//        pointer), n the first n - 1 stream bytes
//   [6]  output capacity: bits 0-2 (0-3 one frame, 4 the maximum, 5 one
//        byte short, 6 half a frame, 7 none)
//   [7]  parse_only of call i: bit i % 8
//   [8]  between calls: bits 0-2 action (0 none, 1 vexaReset,
//        2 vexaSetPCEBin, 3 vexaSetPCE, 4 an empty input, 5 vexaReset and
//        vexaSetPCEBin, 6 vexaInit again, 7 none), done after every call i
//        with i % 8 == bits 3-5
//   [9]  bytes per call: 0 the rest of the stream, n at most 8 n; a call
//        that returns VEXA_ERR_BUFFER_OVERRUN is made again with more
//
// Every input runs twice: with the bytes per call of [9], and split into
// pieces of random sizes (seeded from the input), which must decode the
// same. In both, a shadow instance is set up afresh at every successful
// vexaInit and vexaReset and given the same calls; its results, bytes
// consumed, PCM and PCE record must equal those of the instance under test.
//   [10] calls: 2 + bits 0-3 decode calls at most; bit 7: decode again on
//        an instance that decoded other data before its vexaInit, which
//        must give the same results
//   [11] vexaSetPCEBin: length (255 means 321, refused); vexaSetPCE: the
//        word of the record to change (value % 221)
//
// PCE input: [0] bit 0 record (1) or byte form (0); byte form: bits 1-2
// length (0 the rest, 1 the rest % 321, 2 a negative length, 3 the rest
// above 320: refused, then the rest % 321); record: bit 1 clamps every field
// into its width except the word named by [1]; bit 3 downmix to mono instead
// of stereo; bit 4 enable_simd. The bytes after [1] are the byte form or the
// record (missing bytes read as 0).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vexa/vexa.h"

namespace vexa_fuzz {

constexpr size_t kDecoderConfigBytes = 12;
constexpr size_t kPceConfigBytes = 2;

std::string checkDecoderInput(const uint8_t* data, size_t size);
std::string checkPceInput(const uint8_t* data, size_t size);

// vexaInit's arguments.
struct InitArgs {
  int32_t channels = 2;
  int32_t bits = 16;
  int32_t rate = 48000;
  int32_t adif = -1;
  int32_t adts = -1;
  const uint8_t* header = nullptr;
  int32_t header_size = 0;
  int32_t external_pce = 0;
  int32_t simd = 0;
  int32_t downmix = 0;
  int32_t map_count = 0;
  const int32_t* map = nullptr;
};

struct DecodeResult {
  int32_t result = 0;
  int32_t consumed = 0;
  std::vector<uint8_t> pcm;  // the PCM frame when result > 0
};

// One instance whose every call is checked against the library's contract:
// argument refusals change nothing; a failed frame repeats the sizes passed
// in and leaves the output untouched; result 0 writes nothing; a decoded
// frame is exactly one PCM frame, every sample within the range of its
// width, nothing written at positions no channel maps to or past the frame;
// frame results 1 and 2 follow the calls since initialisation; a
// parse-only frame repeats the last synthesised one, and a failed frame
// changes nothing that a later one outputs. The first broken rule is kept
// in failure().
class CheckedDecoder {
 public:
  CheckedDecoder();
  ~CheckedDecoder();
  CheckedDecoder(const CheckedDecoder&) = delete;
  CheckedDecoder& operator=(const CheckedDecoder&) = delete;

  int32_t init(const InitArgs& args);
  int32_t reset();
  // One vexaMain call over a copy of exactly `size` bytes, into a guarded
  // buffer of `capacity` bytes (-1: one PCM frame).
  DecodeResult decode(const uint8_t* data, int32_t size, int32_t parse_only = 0,
                      int32_t capacity = -1);
  DecodeResult decode(const std::vector<uint8_t>& bytes, int32_t parse_only = 0) {
    return decode(bytes.data(), int32_t(bytes.size()), parse_only);
  }

  DecoderInstance* instance() const { return instance_; }
  bool initialised() const { return initialised_; }
  // What the last successful vexaInit returned.
  int32_t channels() const { return channels_; }
  int32_t sampleRate() const { return rate_; }
  int32_t adifFlag() const { return adif_; }
  int32_t adtsFlag() const { return adts_; }
  int32_t frameBytes() const { return frame_bytes_; }
  const std::string& failure() const { return failure_; }
  bool fail(const std::string& what);

 private:
  DecoderInstance* instance_ = nullptr;
  bool initialised_ = false;
  int32_t channels_ = 0;
  int32_t rate_ = 0;
  int32_t adif_ = 0;
  int32_t adts_ = 0;
  int32_t bits_ = 16;
  int32_t frame_bytes_ = 0;
  std::vector<bool> position_written_;  // interleave positions the map fills
  int32_t calls_since_init_ = 0;        // calls that reached the frame decoder
  bool empty_seen_ = false;             // an empty input since initialisation
  // The samples of the time buffers as the last synthesis left them (all 0
  // after initialisation): a parse-only frame outputs exactly these.
  std::vector<int32_t> last_synthesis_;
  bool synthesis_known_ = false;  // false once a synthesis gave no output
  std::string failure_;
};

}  // namespace vexa_fuzz

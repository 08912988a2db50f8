// What every input reader gives the decode loop: the stream's
// configuration and its access units, one per decode call, in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tags.h"

namespace vexadec {

enum class Container { Adts, Adif, Raw, Mp4, Ts, Loas };
const char* containerName(Container c);

// How the units go to the library.
enum class UnitForm {
  AdtsFrames,  // whole ADTS frames, header included
  RawBlocks,   // one raw_data_block each, the library in its raw form
  Unframed,    // ADIF or raw bytes: the decoder's consumed count finds the next block
};

struct StreamConfig {
  Container container = Container::Adts;
  UnitForm form = UnitForm::AdtsFrames;
  int object_type = 2;             // MPEG-4 audio object type (2: AAC LC)
  int sampling_index = -1;         // -1: an explicit rate
  int sample_rate = 0;             // of the AAC core, Hz; 0 unknown
  int channel_configuration = -1;  // -1 unknown; 0: a program configuration gives the layout
  std::vector<uint8_t> pce;        // program_config_element in the library's byte form
  int sbr = -1;                    // SBR signalled: -1 not said, 0 absent, 1 present
  int ps = -1;                     // PS signalled, the same way
  int extension_rate = 0;          // SBR output rate when signalled
  bool frame_960 = false;          // frameLengthFlag: 960-sample frames
  std::string detail;              // what else to say in --info ("track 1 of 2", "PID 0x100")

  // Gapless playback: samples to drop at the start, and the count to keep
  // (0: all that follow).
  bool gapless = false;
  uint64_t delay = 0;
  uint64_t padding = 0;
  uint64_t valid_samples = 0;
  std::string gapless_source;  // "edit list", "iTunSMPB"

  uint64_t unit_count = 0;      // access units when the container lists them, 0 unknown
  uint64_t skipped_before = 0;  // bytes before the first frame that were no tag
  Tags tags;
};

struct AccessUnit {
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint64_t offset = 0;         // in the input (the elementary stream for TS)
  int blocks = 1;              // raw data blocks in it (ADTS)
  uint32_t lost_before = 0;    // frames lost before it, to be kept as silence
  bool format_change = false;  // the stream's configuration changed here
  bool truncated = false;      // the input ends inside the unit
  size_t expected_size = 0;    // its full size when truncated
};

enum class ReadStatus { Unit, End, Failed };

class Reader {
 public:
  virtual ~Reader() = default;

  // The next unit; its bytes stay valid until the next call. For the
  // unframed form the unit is a window of up to `window` bytes and
  // consume() moves on.
  ReadStatus next(AccessUnit& unit);
  // Looks `index` units ahead without taking them (setting the decoder up
  // from a later frame when the first is damaged). Framed forms only.
  ReadStatus peek(size_t index, AccessUnit& unit);
  virtual void consume(size_t) {}
  // After a unit failed to decode: its length is not to be trusted (ADTS).
  void distrustLast() {
    if (ahead_.empty()) onDistrust();
  }
  void setWindow(size_t window) { window_ = window; }

  const StreamConfig& config() const { return config_; }
  // The configuration of the unit just returned (differs from config()
  // of the first unit after a format change).
  const StreamConfig& unitConfig() const { return unit_config_; }
  // Why the last read failed.
  const std::string& error() const { return error_; }
  // Places where the input was damaged (lost sync, a gap in the transport).
  uint64_t damage() const { return damage_; }

  std::function<void(const std::string&)> report;

 protected:
  virtual ReadStatus readUnit(AccessUnit& unit) = 0;
  virtual void onDistrust() {}
  ReadStatus fail(const std::string& why) {
    error_ = why;
    return ReadStatus::Failed;
  }
  void damaged(const std::string& what) {
    ++damage_;
    if (report) report(what);
  }

  StreamConfig config_;   // as at the first unit
  StreamConfig current_;  // as at the unit last read
  size_t window_ = 6144;
  std::string error_;

 private:
  struct Held {
    AccessUnit unit;
    std::vector<uint8_t> bytes;
    StreamConfig config;
  };
  std::deque<Held> ahead_;
  Held out_;
  StreamConfig unit_config_;
  uint64_t damage_ = 0;
};

class ByteSource;
struct Options;

// Detects the container by content and opens its reader over `source`
// (which must outlive it); null with `error` set when the input is no
// stream vexadec can read. `warnings` receives what the user should know.
std::unique_ptr<Reader> openReader(ByteSource& source, const Options& options, std::string& error,
                                   std::vector<std::string>& warnings);

// What an input that is no stream vexadec reads looks like, from its first
// bytes (MP3, WAV, Ogg, FLAC, or unknown with the bytes shown).
std::string notAacText(const uint8_t* data, size_t size);

}  // namespace vexadec

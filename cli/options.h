// The command line of vexadec: what it accepts and what it means.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexadec {

enum class StreamForm { Auto, Adts, Adif, Raw, Mp4, Ts, Loas };

struct Options {
  std::string input;
  std::string output;   // empty: derived from the input name
  int bits = 16;        // 16, 20 or 24
  int downmix = 0;      // 0 none, 1 mono, 2 stereo
  bool scalar = false;  // force the scalar computation path
  StreamForm form = StreamForm::Auto;
  int rate = 0;              // 0: not given
  int channels = 0;          // 0: detect
  std::vector<int32_t> map;  // interleave position per decoded channel
  bool info = false;
  bool quiet = false;
  bool strict = false;
  bool raw_pcm = false;
  int track = 0;              // MP4 track or transport stream entry, 1-based; 0: the first AAC one
  bool no_gapless = false;    // keep the encoder delay and padding
  bool split = false;         // a format change starts OUTPUT-2.wav, ...
  bool overwrite = false;     // -y: an existing output file may be replaced
  bool keep_partial = false;  // write to the output name directly, keep it on failure
};

enum class ParseResult { Run, Help, Version, Error };

// Parses argv[1..]; on Error, `error` says what is wrong with the line.
ParseResult parseArguments(const std::vector<std::string>& args, Options& options,
                           std::string& error);

// The output name when none is given: the input's name with .wav (or .pcm),
// standard output for standard input.
std::string defaultOutputName(const Options& options);

std::string usageText();
std::string versionText();

// Exit statuses, documented in the usage text.
enum ExitStatus {
  kExitOk = 0,
  kExitDamaged = 1,         // decoded, with damage: frames replaced, sync lost, input cut short
  kExitUsage = 2,           // bad command line, or an output that is the input or exists
  kExitIo = 3,              // input unreadable or output unwritable
  kExitNothingDecoded = 4,  // no audio: not a stream vexa decodes, or no frame of it decoded
};

}  // namespace vexadec

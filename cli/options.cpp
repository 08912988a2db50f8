#include "options.h"

#include <cerrno>
#include <cstdlib>

#ifndef VEXADEC_VERSION
#error "VEXADEC_VERSION comes from the build (the project version)"
#endif

namespace vexadec {

namespace {

bool parseInt(const std::string& text, long lo, long hi, long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  long v = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || v < lo || v > hi) return false;
  value = v;
  return true;
}

bool parseMap(const std::string& text, std::vector<int32_t>& map) {
  map.clear();
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string item =
        text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    long v = 0;
    if (!parseInt(item, 0, 63, v) || map.size() == 64) return false;
    map.push_back(int32_t(v));
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Options that take a value, with the way to store it.
bool applyValue(const std::string& name, const std::string& value, Options& o, std::string& error) {
  long v = 0;
  if (name == "--bits") {
    if (value == "16" || value == "20" || value == "24") {
      o.bits = int(std::strtol(value.c_str(), nullptr, 10));
      return true;
    }
    error = "--bits must be 16, 20 or 24, not '" + value + "'";
  } else if (name == "--downmix") {
    if (value == "mono")
      o.downmix = 1;
    else if (value == "stereo")
      o.downmix = 2;
    else if (value == "none")
      o.downmix = 0;
    else
      error = "--downmix must be mono or stereo, not '" + value + "'";
    return error.empty();
  } else if (name == "--format") {
    if (value == "auto")
      o.form = StreamForm::Auto;
    else if (value == "adts")
      o.form = StreamForm::Adts;
    else if (value == "adif")
      o.form = StreamForm::Adif;
    else if (value == "raw")
      o.form = StreamForm::Raw;
    else if (value == "mp4")
      o.form = StreamForm::Mp4;
    else if (value == "ts")
      o.form = StreamForm::Ts;
    else if (value == "latm" || value == "loas")
      o.form = StreamForm::Loas;
    else
      error = "--format must be auto, adts, adif, raw, mp4, ts or latm, not '" + value + "'";
    return error.empty();
  } else if (name == "--rate") {
    // The rates of the sampling frequency indices 0 to 11 (ISO/IEC 14496-3,
    // 1.6.3.4); index 12 (7350 Hz) is not decoded.
    static const int kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                    24000, 22050, 16000, 12000, 11025, 8000};
    if (parseInt(value, 8000, 96000, v))
      for (int rate : kAacRates)
        if (rate == v) {
          o.rate = rate;
          return true;
        }
    error = "--rate " + value +
            " is not an AAC sampling rate; give 96000, 88200, 64000, 48000, 44100, 32000, 24000, "
            "22050, 16000, 12000, 11025 or 8000";
  } else if (name == "--channels") {
    if (parseInt(value, 1, 64, v)) {
      o.channels = int(v);
      return true;
    }
    error = "--channels must be 1 to 64, not '" + value + "'";
  } else if (name == "--track") {
    if (parseInt(value, 1, 8191, v)) {
      o.track = int(v);
      return true;
    }
    error = "--track must be a track number from 1, not '" + value + "'";
  } else if (name == "--map") {
    if (parseMap(value, o.map)) return true;
    error = "--map must be a comma-separated list of up to 64 positions 0..63, not '" + value + "'";
  }
  return false;
}

bool takesValue(const std::string& name) {
  return name == "--bits" || name == "--downmix" || name == "--format" || name == "--rate" ||
         name == "--channels" || name == "--map" || name == "--track";
}

}  // namespace

ParseResult parseArguments(const std::vector<std::string>& args, Options& o, std::string& error) {
  std::vector<std::string> positional;
  bool options_done = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    if (options_done || arg == "-" || arg.empty() || arg[0] != '-') {
      positional.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "-h" || arg == "--help") return ParseResult::Help;
    if (arg == "--version") return ParseResult::Version;
    if (arg == "-q" || arg == "--quiet") {
      o.quiet = true;
      continue;
    }
    if (arg == "--strict") {
      o.strict = true;
      continue;
    }
    if (arg == "--scalar") {
      o.scalar = true;
      continue;
    }
    if (arg == "--info") {
      o.info = true;
      continue;
    }
    if (arg == "--raw-pcm") {
      o.raw_pcm = true;
      continue;
    }
    if (arg == "--no-gapless") {
      o.no_gapless = true;
      continue;
    }
    if (arg == "--split") {
      o.split = true;
      continue;
    }
    if (arg == "-y" || arg == "--overwrite") {
      o.overwrite = true;
      continue;
    }
    if (arg == "--keep-partial") {
      o.keep_partial = true;
      continue;
    }

    // -b 24, -b24, --bits 24, --bits=24
    std::string name = arg, value;
    bool has_value = false;
    if (arg.rfind("-b", 0) == 0 && arg.rfind("--", 0) != 0) {
      name = "--bits";
      if (arg.size() > 2) {
        value = arg.substr(2);
        has_value = true;
      }
    } else if (size_t eq = arg.find('='); eq != std::string::npos) {
      name = arg.substr(0, eq);
      value = arg.substr(eq + 1);
      has_value = true;
    }
    if (!takesValue(name)) {
      error = "unknown option '" + arg + "'";
      return ParseResult::Error;
    }
    if (!has_value) {
      if (i + 1 >= args.size()) {
        error = "option " + name + " needs a value";
        return ParseResult::Error;
      }
      value = args[++i];
    }
    if (!applyValue(name, value, o, error)) return ParseResult::Error;
  }
  if (positional.empty()) {
    error = "no input file given";
    return ParseResult::Error;
  }
  // --info writes no output, so it takes the input alone.
  const size_t most = o.info ? 1 : 2;
  if (positional.size() > most) {
    error = "too many arguments: '" + positional[most] + "'";
    return ParseResult::Error;
  }
  o.input = positional[0];
  if (positional.size() == 2) o.output = positional[1];
  if (o.form == StreamForm::Raw && o.rate == 0) {
    error = "a raw stream needs --rate";
    return ParseResult::Error;
  }
  return ParseResult::Run;
}

std::string defaultOutputName(const Options& o) {
  if (!o.output.empty()) return o.output;
  if (o.input == "-") return "-";
  std::string base = o.input;
  size_t slash = base.find_last_of('/');
  size_t dot = base.find_last_of('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) base.erase(dot);
  return base + (o.raw_pcm ? ".pcm" : ".wav");
}

std::string versionText() { return std::string("vexadec ") + VEXADEC_VERSION + "\n"; }

std::string usageText() {
  return "Usage: vexadec [options] INPUT [OUTPUT]\n"
         "Decodes AAC Low Complexity to WAV: ADTS, ADIF or raw data blocks, MP4/M4A/3GP\n"
         "(also fragmented), MPEG-2 transport streams and LOAS/LATM, found by content.\n"
         "INPUT and OUTPUT may be '-' for standard input and output. Without OUTPUT\n"
         "the output is INPUT with the extension .wav (.pcm with --raw-pcm).\n"
         "\n"
         "Options:\n"
         "  -b, --bits 16|20|24     sample width (default 16); 20 and 24 bits are\n"
         "                          written in a 24-bit container, 20-bit samples\n"
         "                          left-aligned as WAV expects\n"
         "      --downmix mono|stereo  fold 5- and 6-channel programs down\n"
         "      --scalar            scalar filterbank and PCM conversion (the\n"
         "                          library's enable_simd 0: no SSE/AVX kernels\n"
         "                          there; other stages keep the SSE2 code they\n"
         "                          were compiled with)\n"
         "      --format auto|adts|adif|raw|mp4|ts|latm  stream form (default auto:\n"
         "                          detected from the content)\n"
         "      --track N           the Nth track of an MP4 file, or the Nth stream of a\n"
         "                          transport stream's program (default: the first AAC one)\n"
         "      --no-gapless        keep the encoder delay and padding that an MP4 edit\n"
         "                          list or iTunSMPB tag says to drop\n"
         "      --split             where the stream's output format changes, go on in\n"
         "                          OUTPUT-2.wav, OUTPUT-3.wav, ... (default: stop there)\n"
         "      --rate HZ           sampling rate of a raw stream (required with\n"
         "                          --format raw; 44100 when a detected raw stream\n"
         "                          comes without it)\n"
         "      --channels N        channel count of a raw stream (default: counted\n"
         "                          from the first frame)\n"
         "      --map P0,P1,...     output position of each decoded channel\n"
         "                          (default: WAV speaker order where the layout\n"
         "                          is known, else the stream's element order)\n"
         "      --raw-pcm           write headerless little-endian PCM as the\n"
         "                          library delivers it (20-bit right-aligned)\n"
         "  -y, --overwrite         replace an existing output file (vexadec never\n"
         "                          writes over its input, whatever the options)\n"
         "      --keep-partial      write to OUTPUT directly and keep what was written\n"
         "                          when decoding fails or is interrupted (by default\n"
         "                          the output is written to OUTPUT.part and renamed\n"
         "                          to OUTPUT when the decode is done)\n"
         "      --info              print the container, codec configuration, rate,\n"
         "                          channels, layout, frames, gapless trim, duration,\n"
         "                          bitrate, tags and format segments, then exit\n"
         "  -q, --quiet             no progress line and no warnings\n"
         "      --strict            stop at the first damaged frame\n"
         "  -h, --help              this text\n"
         "      --version           the program's version\n"
         "\n"
         "A damaged ADTS frame is replaced by one frame of silence and decoding\n"
         "resumes at the next confirmed frame header. --rate and --channels that\n"
         "a stream header contradicts are ignored with a warning. Frames count\n"
         "from 0 in every message and in --info's segments; --info's 'frames:'\n"
         "line is their number.\n"
         "\n"
         "Exit status:\n"
         "  0  the whole stream was decoded (--info: the whole stream parsed)\n"
         "  1  decoded with damage: some frames failed (replaced by silence), the\n"
         "     stream lost sync, the input ends inside its last frame, or --strict\n"
         "     stopped at the first such error; or the output format changes\n"
         "     without --split (decoding stops there, the output holds what came\n"
         "     before) (--info: such damage or such a change found)\n"
         "  2  bad command line, or an output that is the input or exists (no -y)\n"
         "  3  the input could not be read or the output not written\n"
         "  4  nothing decoded: the input is not a stream vexa decodes (another\n"
         "     format, a profile other than AAC-LC, an unsupported rate), or no\n"
         "     frame of it could be decoded; no output file is left\n";
}

}  // namespace vexadec

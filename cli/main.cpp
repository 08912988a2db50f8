// vexadec: decodes an AAC LC stream to WAV through the public API of the
// vexa library.
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "decode_loop.h"
#include "decoder_setup.h"
#include "input/byte_source.h"
#include "input/reader.h"
#include "messages.h"
#include "options.h"
#include "output_file.h"
#include "platform.h"
#include "progress.h"
#include "stream_info.h"

using namespace vexadec;

namespace {

void say(const std::string& text) { platform::writeText(stderr, "vexadec: " + text + "\n"); }

std::string damageSummary(const LoopReport& report) {
  std::string parts;
  auto add = [&](const std::string& part) { parts += (parts.empty() ? "" : ", ") + part; };
  if (report.frames_failed > 0)
    add(message(Msg::SummaryFailed, {std::to_string(report.frames_failed)}));
  if (report.sync_losses > 0)
    add(message(Msg::SummarySyncLost, {std::to_string(report.sync_losses)}));
  if (report.frames_cut > 0) add(message(Msg::SummaryCut));
  if (report.stopped && report.frames_cut == 0) add(message(Msg::SummaryStopped));
  return message(Msg::DamageSummary, {parts});
}

WavFormat wavFormatOf(const StreamSetup& s) {
  WavFormat format;
  format.channels = s.channels;
  format.sample_rate = s.sample_rate;
  format.valid_bits = s.bits;
  format.channel_mask = s.channel_mask;
  return format;
}

// OUTPUT-2.wav for the second segment of OUTPUT.wav.
std::string segmentName(const std::string& name, int segment) {
  if (name == "-") return name;
  const size_t slash = name.find_last_of('/');
  const size_t dot = name.find_last_of('.');
  const std::string suffix = "-" + std::to_string(segment);
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return name + suffix;
  return name.substr(0, dot) + suffix + name.substr(dot);
}

std::string outputFormatName(const StreamSetup& s) {
  return std::to_string(s.sample_rate) + " Hz, " + std::to_string(s.channels) +
         (s.channels == 1 ? " channel" : " channels");
}

int decodeToFile(const Options& o, Decoder& decoder, StreamSetup& s, Reader& reader,
                 const FileSource& input) {
  const std::string out_name = defaultOutputName(o);
  if (out_name == "-" && platform::isTerminal(stdout)) {
    say("not writing PCM to a terminal; give an output file or redirect standard output");
    return kExitUsage;
  }
  OutputRules rules;
  rules.input = o.input;
  rules.overwrite = o.overwrite;
  rules.keep_partial = o.keep_partial;
  auto out = std::make_unique<OutputFile>();
  std::string error;
  bool refused = false;
  if (!out->open(out_name, wavFormatOf(s), o.raw_pcm, rules, error, &refused)) {
    say(error);
    return refused ? kExitUsage : kExitIo;
  }
  // From a pipe or to one, every frame goes on at once.
  const bool live = out_name == "-" && !input.regularFile();

  Progress progress(!o.quiet && platform::isTerminal(stderr), size_t(input.size()), s.sample_rate);
  std::vector<uint8_t> shifted;
  int bits = s.bits;
  bool close_failed = false;
  std::string close_error;
  int segment = 1;
  LoopCallbacks callbacks;
  callbacks.write = [&](const uint8_t* pcm, size_t size) {
    if (bits == 20 && !o.raw_pcm) {
      shifted.assign(pcm, pcm + size);
      shift20BitSamplesToContainer(shifted.data(), size / 3);
      pcm = shifted.data();
    }
    if (!out->write(pcm, size, error)) return false;
    if (live) std::fflush(stdout);
    return true;
  };
  callbacks.report = [&](const std::string& message) {
    progress.clearLine();
    say(message);
  };
  callbacks.progress = [&](uint64_t position, uint64_t frames) {
    progress.update(position == uint64_t(-1) ? size_t(input.size()) : size_t(position), frames);
  };
  callbacks.reconfigure = [&](const StreamConfig& config, const AccessUnit& unit,
                              uint64_t frame) -> Reconfigured {
    Reconfigured r;
    const std::string before = outputFormatName(s);
    const std::string place = framePlace(frame, size_t(unit.offset), s.sample_rate);
    StreamSetup next = s;
    const SetupResult result = setupAgain(decoder, o, config, unit, next);
    if (!result.ok) {
      say("frame " + std::to_string(frame) + " at byte offset " + std::to_string(unit.offset) +
          ": the stream changes format, and " + result.error);
      return r;
    }
    const bool same = next.sample_rate == s.sample_rate && next.channels == s.channels &&
                      next.channel_mask == s.channel_mask;
    if (!same && !o.split) {
      say(message(Msg::FormatChangeStops, {place, before, outputFormatName(next)}));
      return r;
    }
    if (!same) {
      if (out_name == "-") {
        say(message(Msg::FormatChangeNeedsFile, {place, before, outputFormatName(next)}));
        return r;
      }
      if (!out->close(close_error)) close_failed = true;
      out = std::make_unique<OutputFile>();
      const std::string name = segmentName(out_name, ++segment);
      if (!out->open(name, wavFormatOf(next), o.raw_pcm, rules, error)) {
        say(error);
        close_failed = true;
        return r;
      }
      if (!o.quiet)
        say(message(Msg::FormatChangeSplit, {place, before, outputFormatName(next), name}));
    }
    s = next;
    bits = s.bits;
    r.ok = true;
    r.frame_bytes = s.frame_bytes;
    r.input_chunk = s.input_chunk;
    return r;
  };

  LoopConfig config;
  config.form = s.units;
  config.adif = s.form == StreamForm::Adif;
  config.input_chunk = s.input_chunk;
  config.frame_bytes = s.frame_bytes;
  config.strict = o.strict;
  config.sample_rate = s.sample_rate;
  if (s.config.gapless && !o.no_gapless) {
    config.skip_samples = s.config.delay;
    config.keep_samples = s.config.valid_samples;
  }
  VexaFrameDecoder frame_decoder(decoder.get(), false);
  const LoopReport report = runDecodeLoop(frame_decoder, reader, config, callbacks);
  progress.finish();

  // A decode that failed leaves no output under the name (--keep-partial
  // keeps it); --strict asked for all or nothing.
  if (report.sink_failed) {
    out->discard();
    say(error);
    return kExitIo;
  }
  if (report.frames_decoded == 0) {
    out->discard();
    say(message(Msg::NothingDecoded));
    return kExitNothingDecoded;
  }
  if (o.strict && report.errors() > 0) {
    out->discard();
    if (out_name == "-")
      say(damageSummary(report));  // what went down a pipe stays written
    else
      say(message(o.keep_partial ? Msg::StrictPartialKept : Msg::StrictNothingWritten,
                  {damageSummary(report), out_name}));
    return kExitDamaged;
  }
  const bool closed = out->close(close_error);
  if (!closed || close_failed) {
    say(close_error.empty() ? error : close_error);
    return kExitIo;
  }
  if (report.format_stop) return kExitDamaged;
  if (report.errors() > 0 || report.stopped) {
    say(damageSummary(report));
    return kExitDamaged;
  }
  return kExitOk;
}

}  // namespace

namespace {

int run(int argc, char** argv) {
  Options o;
  std::string error;
  platform::useBinaryStandardStreams();
  const std::vector<std::string> command_line = platform::arguments(argc, argv);
  const std::vector<std::string> args(command_line.begin() + 1, command_line.end());
  switch (parseArguments(args, o, error)) {
    case ParseResult::Help:
      platform::writeText(stdout, usageText());
      return kExitOk;
    case ParseResult::Version:
      platform::writeText(stdout, versionText());
      return kExitOk;
    case ParseResult::Error:
      say(error);
      platform::writeText(stderr, "Try 'vexadec --help'.\n");
      return kExitUsage;
    case ParseResult::Run:
      break;
  }

  FileSource input;
  if (!input.open(o.input, error)) {
    say(error);
    return kExitIo;
  }
  std::vector<std::string> warnings;
  std::unique_ptr<Reader> reader = openReader(input, o, error, warnings);
  if (!o.quiet)
    for (const std::string& w : warnings) say("warning: " + w);
  if (!reader) {
    say(error);
    return input.failed() ? kExitIo : kExitNothingDecoded;
  }
  if (!o.info) reader->report = [](const std::string& m) { say(m); };

  Decoder decoder;
  StreamSetup setup;
  const SetupResult result = setupDecoder(decoder, o, *reader, setup);
  if (!o.quiet)
    for (const std::string& w : result.warnings) say("warning: " + w);
  if (!result.ok) {
    say(result.error);
    return result.exit_status;
  }

  if (o.info) {
    StreamSetup current = setup;
    // A change of the output format stops a decode without --split: --info
    // says where, and exits as that decode would.
    std::string stops_at;
    const Reconfigure again = [&](const StreamConfig& config, const AccessUnit& unit,
                                  uint64_t frame) {
      Reconfigured r;
      const StreamSetup before = current;
      const SetupResult again_result = setupAgain(decoder, o, config, unit, current);
      if (!again_result.ok) {
        say(again_result.error);
        return r;
      }
      const bool same = current.sample_rate == before.sample_rate &&
                        current.channels == before.channels &&
                        current.channel_mask == before.channel_mask;
      if (!same && !o.split && stops_at.empty())
        stops_at = message(Msg::FormatChangeStops,
                           {framePlace(frame, size_t(unit.offset), before.sample_rate),
                            outputFormatName(before), outputFormatName(current)});
      r.ok = true;
      r.frame_bytes = current.frame_bytes;
      r.input_chunk = current.input_chunk;
      return r;
    };
    const StreamSummary summary = summarizeStream(decoder.get(), setup, *reader, again);
    platform::writeText(stdout, formatStreamInfo(setup, summary));
    for (const std::string& problem : summary.problems) say(problem);
    if (!stops_at.empty()) say(stops_at);
    return summary.complete && stops_at.empty() ? kExitOk : kExitDamaged;
  }
  return decodeToFile(o, decoder, setup, *reader, input);
}

}  // namespace

int main(int argc, char** argv) {
  // An MP4 is read whole; an input too large for memory ends here.
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    say("not enough memory for this input");
    return kExitIo;
  }
}

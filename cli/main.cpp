// vexadec: decodes an AAC LC stream to WAV through the public API of the
// vexa library.
#include <cstdio>
#include <string>
#include <vector>

#include "decode_loop.h"
#include "decoder_setup.h"
#include "input_file.h"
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

int decodeToFile(const Options& o, DecoderInstance* instance, const StreamSetup& s,
                 const std::vector<uint8_t>& data) {
  const std::string out_name = defaultOutputName(o);
  if (out_name == "-" && platform::isTerminal(stdout)) {
    say("not writing PCM to a terminal; give an output file or redirect standard output");
    return kExitUsage;
  }
  WavFormat format;
  format.channels = s.channels;
  format.sample_rate = s.sample_rate;
  format.valid_bits = s.bits;
  format.channel_mask = s.channel_mask;
  OutputFile out;
  std::string error;
  if (!out.open(out_name, format, o.raw_pcm, error)) {
    say(error);
    return kExitIo;
  }

  Progress progress(!o.quiet && platform::isTerminal(stderr), data.size(), s.sample_rate);
  std::vector<uint8_t> shifted;
  LoopCallbacks callbacks;
  callbacks.write = [&](const uint8_t* pcm, size_t size) {
    if (s.bits == 20 && !o.raw_pcm) {
      shifted.assign(pcm, pcm + size);
      shift20BitSamplesToContainer(shifted.data(), size / 3);
      pcm = shifted.data();
    }
    return out.write(pcm, size, error);
  };
  callbacks.report = [&](const std::string& message) {
    progress.clearLine();
    say(message);
  };
  callbacks.progress = [&](size_t position, uint64_t frames) { progress.update(position, frames); };

  LoopConfig config;
  config.form = s.form;
  config.start = s.start;
  config.input_chunk = s.input_chunk;
  config.frame_bytes = s.frame_bytes;
  config.strict = o.strict;
  config.sample_rate = s.sample_rate;
  VexaFrameDecoder decoder(instance, false);
  const LoopReport report = runDecodeLoop(decoder, data.data(), data.size(), config, callbacks);
  progress.finish();

  std::string close_error;
  const bool closed = out.close(close_error);
  if (report.sink_failed) {
    say(error);
    return kExitIo;
  }
  if (!closed) {
    say(close_error);
    return kExitIo;
  }
  if (report.frames_decoded == 0) {
    say(message(Msg::NothingDecoded));
    if (out_name != "-") std::remove(out_name.c_str());
    return kExitNothingDecoded;
  }
  if (report.errors() > 0 || report.stopped) {
    say(damageSummary(report));
    return kExitDamaged;
  }
  return kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  std::string error;
  platform::useBinaryStandardStreams();
  const std::vector<std::string> command_line = platform::arguments(argc, argv);
  const std::vector<std::string> args(command_line.begin() + 1, command_line.end());
  switch (parseArguments(args, o, error)) {
    case ParseResult::Help:
      std::fputs(usageText().c_str(), stdout);
      return kExitOk;
    case ParseResult::Version:
      std::fputs(versionText().c_str(), stdout);
      return kExitOk;
    case ParseResult::Error:
      say(error);
      std::fputs("Try 'vexadec --help'.\n", stderr);
      return kExitUsage;
    case ParseResult::Run:
      break;
  }

  std::vector<uint8_t> data;
  if (!readInputFile(o.input, data, error)) {
    say(error);
    return kExitIo;
  }

  Decoder decoder;
  StreamSetup setup;
  const SetupResult result = setupDecoder(decoder, o, data, setup);
  if (!o.quiet)
    for (const std::string& w : result.warnings) say("warning: " + w);
  if (!result.ok) {
    say(result.error);
    return result.exit_status;
  }

  if (o.info) {
    const StreamSummary summary = summarizeStream(decoder.get(), setup, data.data(), data.size());
    std::fputs(formatStreamInfo(setup, summary).c_str(), stdout);
    for (const std::string& problem : summary.problems) say(problem);
    return summary.complete ? kExitOk : kExitDamaged;
  }
  return decodeToFile(o, decoder.get(), setup, data);
}

#include "stream_info.h"

#include <algorithm>
#include <cstdio>

#include "adts_scan.h"
#include "decode_loop.h"

namespace vexadec {

const char* formName(StreamForm form) {
  switch (form) {
    case StreamForm::Adts:
      return "ADTS";
    case StreamForm::Adif:
      return "ADIF";
    case StreamForm::Raw:
      return "raw data blocks";
    case StreamForm::Auto:
      break;
  }
  return "unknown";
}


StreamSummary summarizeStream(DecoderInstance* instance, const StreamSetup& setup,
                              const uint8_t* data, size_t size) {
  VexaFrameDecoder parser(instance, true);
  LoopConfig config;
  config.form = setup.form;
  config.start = setup.start;
  config.input_chunk = setup.input_chunk;
  config.frame_bytes = setup.frame_bytes;
  // ADTS streams are parsed through as a decode would go; a raw or ADIF
  // stream stops at its first failure.
  config.strict = setup.form != StreamForm::Adts;
  config.sample_rate = setup.sample_rate;
  StreamSummary s;
  LoopCallbacks callbacks;
  callbacks.report = [&](const std::string& m) { s.problems.push_back(m); };
  LoopReport report = runDecodeLoop(parser, data, size, config, callbacks);
  s.frames = setup.form == StreamForm::Adts ? report.frames_out : report.frames_decoded;
  s.bytes = report.bytes_decoded;
  s.complete = !report.stopped && report.errors() == 0;
  return s;
}

std::string formatStreamInfo(const StreamSetup& setup, const StreamSummary& summary) {
  char line[256];
  std::string out;
  auto add = [&](const char* name, const std::string& value) {
    std::snprintf(line, sizeof line, "%-12s %s\n", name, value.c_str());
    out += line;
  };
  add("form:", formName(setup.form));
  add("sample rate:",
      std::to_string(setup.sample_rate) + " Hz" + (setup.rate_assumed ? " (assumed)" : ""));
  add("channels:", std::to_string(setup.stream_channels));
  add("layout:", setup.stream_layout.empty()
                     ? "unknown"
                     : layoutName(setup.stream_layout) + " (" + setup.layout_source + ")");
  const double seconds =
      setup.sample_rate > 0 ? double(summary.frames) * 1024.0 / setup.sample_rate : 0.0;
  add("frames:", std::to_string(summary.frames) +
                     (summary.complete ? "" : " (stream damaged or not fully parsed)"));
  std::snprintf(line, sizeof line, "%.3f s", seconds);
  add("duration:", line);
  if (seconds > 0) {
    std::snprintf(line, sizeof line, "%.1f kbit/s (average)",
                  double(summary.bytes) * 8.0 / seconds / 1000.0);
    add("bitrate:", line);
  } else {
    add("bitrate:", "unknown");
  }
  return out;
}

}  // namespace vexadec

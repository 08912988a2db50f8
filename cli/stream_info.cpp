#include "stream_info.h"

#include <algorithm>
#include <cstdio>

#include "decode_loop.h"
#include "input/audio_config.h"

namespace vexadec {

const char* formName(StreamForm form) {
  switch (form) {
    case StreamForm::Adts:
      return "ADTS";
    case StreamForm::Adif:
      return "ADIF";
    case StreamForm::Raw:
      return "raw data blocks";
    default:
      break;
  }
  return "unknown";
}

std::string formatName(const StreamConfig& c) {
  std::string s = std::to_string(c.sample_rate) + " Hz, ";
  if (c.channel_configuration >= 1 && c.channel_configuration <= 7) {
    const int n = c.channel_configuration == 7 ? 8 : c.channel_configuration;
    s += std::to_string(n) + (n == 1 ? " channel" : " channels");
  } else {
    s += "channels from a program configuration";
  }
  return s;
}

StreamSummary summarizeStream(DecoderInstance* instance, const StreamSetup& setup, Reader& reader,
                              const Reconfigure& reconfigure) {
  StreamSummary s;
  s.segments.push_back(Segment{0, setup.config});
  VexaFrameDecoder parser(instance, true);
  LoopConfig config;
  config.form = setup.units;
  config.adif = setup.form == StreamForm::Adif;
  config.input_chunk = setup.input_chunk;
  config.frame_bytes = setup.frame_bytes;
  // Framed streams are parsed through as a decode would go; a raw or ADIF
  // stream stops at its first failure.
  config.strict = setup.units == UnitForm::Unframed;
  config.sample_rate = setup.sample_rate;
  LoopCallbacks callbacks;
  callbacks.report = [&](const std::string& m) { s.problems.push_back(m); };
  callbacks.reconfigure = [&](const StreamConfig& c, const AccessUnit& u, uint64_t frame) {
    s.segments.push_back(Segment{frame, c});
    return reconfigure(c, u, frame);
  };
  const LoopReport report = runDecodeLoop(parser, reader, config, callbacks);
  s.frames = setup.units == UnitForm::Unframed ? report.frames_decoded : report.frames_out;
  s.bytes = report.bytes_decoded;
  s.complete = !report.stopped && report.errors() == 0;
  s.tags = reader.unitConfig().tags;  // with the tags found at the end
  return s;
}

namespace {

std::string signalled(int flag) {
  return flag == 1 ? "signalled" : flag == 0 ? "signalled absent" : "not signalled";
}

}  // namespace

std::string formatStreamInfo(const StreamSetup& setup, const StreamSummary& summary) {
  char line[512];
  std::string out;
  auto add = [&](const char* name, const std::string& value) {
    std::snprintf(line, sizeof line, "%-12s %s\n", name, value.c_str());
    out += line;
  };
  const StreamConfig& c = setup.config;
  std::string container = containerName(c.container);
  if (!c.detail.empty()) container += " (" + c.detail + ")";
  add("container:", container);
  add("form:", c.form == UnitForm::RawBlocks ? "raw data blocks" : formName(setup.form));
  if (c.form != UnitForm::Unframed) {
    std::string codec =
        objectTypeName(c.object_type) + " (object type " + std::to_string(c.object_type) + ")";
    if (c.container != Container::Adts || c.sbr != -1)
      codec += "; SBR " + signalled(c.sbr) + ", PS " + signalled(c.ps);
    if (c.sbr == 1 && c.extension_rate > 0)
      codec += "; SBR output " + std::to_string(c.extension_rate) + " Hz, not decoded";
    add("codec:", codec);
  }
  add("sample rate:",
      std::to_string(setup.sample_rate) + " Hz" + (setup.rate_assumed ? " (assumed)" : ""));
  add("channels:", std::to_string(setup.stream_channels));
  add("layout:", setup.stream_layout.empty()
                     ? "unknown"
                     : layoutName(setup.stream_layout) + " (" + setup.layout_source + ")");
  add("frames:", std::to_string(summary.frames) +
                     (summary.complete ? "" : " (stream damaged or not fully parsed)"));
  uint64_t samples = summary.frames * 1024;
  if (c.gapless) {
    uint64_t kept = samples > c.delay ? samples - c.delay : 0;
    if (c.valid_samples > 0) kept = std::min(kept, c.valid_samples);
    const uint64_t padding = samples > c.delay + kept ? samples - c.delay - kept : 0;
    add("gapless:", "delay " + std::to_string(c.delay) + ", padding " + std::to_string(padding) +
                        " samples (" + c.gapless_source + "); " + std::to_string(kept) +
                        " samples out");
    samples = kept;
  } else if (c.container == Container::Mp4) {
    add("gapless:", "none signalled");
  }
  const double seconds = setup.sample_rate > 0 ? double(samples) / setup.sample_rate : 0.0;
  std::snprintf(line, sizeof line, "%.3f s", seconds);
  add("duration:", line);
  if (seconds > 0) {
    std::snprintf(line, sizeof line, "%.1f kbit/s (average)",
                  double(summary.bytes) * 8.0 / seconds / 1000.0);
    add("bitrate:", line);
  } else {
    add("bitrate:", "unknown");
  }
  const Tags& tags = summary.tags.kinds.empty() ? c.tags : summary.tags;
  if (!tags.kinds.empty()) add("tags:", tags.kinds);
  if (!tags.title.empty()) add("title:", tags.title);
  if (!tags.artist.empty()) add("artist:", tags.artist);
  if (!tags.album.empty()) add("album:", tags.album);
  if (summary.segments.size() > 1) {
    add("segments:",
        std::to_string(summary.segments.size()) + " (the format changes; frames count from 0)");
    for (size_t i = 0; i < summary.segments.size(); ++i) {
      const uint64_t end =
          i + 1 < summary.segments.size() ? summary.segments[i + 1].first_frame : summary.frames;
      std::snprintf(line, sizeof line, "  %zu: frames %llu to %llu, %s\n", i + 1,
                    static_cast<unsigned long long>(summary.segments[i].first_frame),
                    static_cast<unsigned long long>(end > 0 ? end - 1 : 0),
                    formatName(summary.segments[i].config).c_str());
      out += line;
    }
  }
  return out;
}

}  // namespace vexadec

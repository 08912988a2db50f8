#include "decoder_setup.h"

#include <algorithm>
#include <cstring>

#include "adts_scan.h"
#include "input/audio_config.h"
#include "messages.h"

namespace vexadec {

namespace {

// A damaged first frame makes the library's channel-count probe fail;
// the next frames may still describe the stream.
constexpr int kInitAttempts = 8;
constexpr int32_t kAssumedRate = 44100;

struct InitValues {
  int32_t channels = 0;
  int32_t bits = 16;
  int32_t rate = kAssumedRate;
  int32_t adif_flag = -1;
  int32_t adts_flag = -1;
};

InitValues requestedValues(const Options& o, const StreamConfig& c) {
  InitValues v;
  v.channels = o.channels;
  v.bits = o.bits;
  v.rate = o.rate > 0 ? o.rate : kAssumedRate;
  if (c.form == UnitForm::RawBlocks) {
    // The container describes the stream; its blocks are raw.
    v.channels = 0;
    v.rate = c.sample_rate;
    v.adif_flag = 0;
    v.adts_flag = 0;
    return v;
  }
  switch (o.form) {
    case StreamForm::Adts:
      v.adif_flag = 0;
      v.adts_flag = 1;
      break;
    case StreamForm::Adif:
      v.adif_flag = 1;
      v.adts_flag = 0;
      break;
    case StreamForm::Raw:
      v.adif_flag = 0;
      v.adts_flag = 0;
      break;
    default:
      v.adif_flag = -1;
      v.adts_flag = -1;
      break;
  }
  return v;
}

int32_t initAt(DecoderInstance* instance, const Options& o, const StreamConfig& c,
               const uint8_t* header, size_t size, int32_t downmix, const std::vector<int32_t>& map,
               InitValues& v) {
  v = requestedValues(o, c);
  const size_t header_size = std::min<size_t>(size, VEXA_MAX_INPUT_SIZE);
  int32_t r = vexaInit(instance, &v.channels, &v.bits, &v.rate, &v.adif_flag, &v.adts_flag, header,
                       int32_t(header_size), 0, o.scalar ? 0 : 1, downmix, int32_t(map.size()),
                       map.empty() ? nullptr : map.data());
  // The AudioSpecificConfig's program configuration, which the raw blocks
  // do not repeat; every vexaInit installs the default one again.
  if (r == 0 && !c.pce.empty()) {
    int32_t length = int32_t(c.pce.size());
    r = vexaSetPCEBin(instance, c.pce.data(), &length);
  }
  return r;
}

bool isPermutation(const std::vector<int32_t>& map) {
  std::vector<bool> seen(map.size(), false);
  for (int32_t p : map) {
    if (p < 0 || size_t(p) >= map.size() || seen[size_t(p)]) return false;
    seen[size_t(p)] = true;
  }
  return true;
}

bool isIdentity(const std::vector<int32_t>& map) {
  for (size_t c = 0; c < map.size(); ++c)
    if (map[c] != int32_t(c)) return false;
  return true;
}

int32_t pceChannelCount(const PceRecord& p) {
  int32_t n = p.num_lfe_channel_elements;
  for (int i = 0; i < p.num_front_channel_elements && i < 16; ++i)
    n += p.front_element_is_cpe[i] ? 2 : 1;
  for (int i = 0; i < p.num_side_channel_elements && i < 16; ++i)
    n += p.side_element_is_cpe[i] ? 2 : 1;
  for (int i = 0; i < p.num_back_channel_elements && i < 16; ++i)
    n += p.back_element_is_cpe[i] ? 2 : 1;
  return n;
}

std::string channelCount(int32_t channels) {
  return std::to_string(channels) + (channels == 1 ? " channel" : " channels");
}

// Why vexaInit refused an ADTS stream, from its header where that tells.
std::string adtsSetupText(const AdtsHeader& h, int32_t result) {
  if (result == VEXA_ERR_HEADER) {
    // ADTS profile is the MPEG-4 audio object type minus 1 (ISO/IEC 14496-3, 1.A.3.2.1).
    if (h.profile == 0) return message(Msg::ProfileMain, {}, result);
    if (h.profile == 2) return message(Msg::ProfileSsr, {}, result);
    if (h.profile == 3) return message(Msg::ProfileLtp, {}, result);
    if (h.sampling_frequency_index == 12) return message(Msg::SamplingIndex12, {}, result);
  }
  return message(Msg::SetupResult, {}, result);
}

SetupResult fail(SetupResult r, int status, const std::string& error) {
  r.ok = false;
  r.exit_status = status;
  r.error = error;
  return r;
}

// Everything after the first successful vexaInit: layout, mixdown,
// channel order, sizes.
SetupResult finishSetup(DecoderInstance* inst, const Options& o, const uint8_t* header,
                        size_t header_size, const InitValues& v, StreamSetup& s, SetupResult res) {
  const StreamConfig& c = s.config;
  s.form = c.form == UnitForm::RawBlocks ? StreamForm::Raw
           : v.adif_flag == 1            ? StreamForm::Adif
           : v.adts_flag == 1            ? StreamForm::Adts
                                         : StreamForm::Raw;
  s.stream_channels = v.channels;
  s.sample_rate = c.form == UnitForm::RawBlocks ? c.sample_rate : v.rate;
  if (s.form != StreamForm::Raw || c.form == UnitForm::RawBlocks) {
    if (o.rate > 0 && o.rate != s.sample_rate)
      res.warnings.push_back(
          message(Msg::RateContradicted, {std::to_string(o.rate), std::to_string(s.sample_rate)}));
    if (o.channels > 0 && o.channels != v.channels)
      res.warnings.push_back(message(Msg::ChannelsContradicted,
                                     {std::to_string(o.channels), channelCount(v.channels)}));
  }
  s.bits = v.bits;
  s.rate_assumed = false;
  if (c.form == UnitForm::Unframed && s.form == StreamForm::Raw && o.rate == 0) {
    s.rate_assumed = true;
    res.warnings.push_back("no stream header: assuming a raw stream at 44100 Hz (use --rate)");
  }

  // The speakers, from the channel configuration or the program configuration.
  s.stream_layout.clear();
  if (c.channel_configuration >= 1 &&
      (s.form == StreamForm::Adts || c.form == UnitForm::RawBlocks)) {
    s.stream_layout = layoutFromChannelConfiguration(c.channel_configuration);
    s.layout_source =
        (c.form == UnitForm::AdtsFrames ? "ADTS channel_configuration "
                                        : "AudioSpecificConfig channelConfiguration ") +
        std::to_string(c.channel_configuration);
  }
  PceRecord pce;
  // A raw stream has no header to carry a program configuration: what the
  // library holds then is its default for the channel count.
  const bool pce_from_stream = s.form != StreamForm::Raw || !c.pce.empty();
  if (s.stream_layout.empty() && pce_from_stream && vexaGetPCE(inst, &pce) == 0 &&
      pceChannelCount(pce) == s.stream_channels) {
    s.stream_layout = layoutFromPce(pce);
    s.layout_source = "program configuration element";
  }
  if (s.stream_layout.size() != size_t(s.stream_channels)) {
    s.stream_layout = layoutForChannelCount(s.stream_channels);
    s.layout_source = s.stream_layout.empty() ? "unknown" : "channel count";
  }

  // The output: mixdown, then the channel order.
  InitValues out = v;
  int32_t r = 0;
  if (o.downmix > 0) {
    if (s.stream_channels == 5 || s.stream_channels == 6) {
      r = initAt(inst, o, c, header, header_size, o.downmix, {}, out);
      if (r < 0)
        return fail(res, kExitNothingDecoded,
                    "cannot set up the mixdown: " + message(Msg::SetupResult, {}, r));
    } else {
      res.warnings.push_back("--downmix applies to 5- and 6-channel streams only; this one has " +
                             std::to_string(s.stream_channels));
    }
  }
  s.channels = out.channels;
  s.output_layout =
      s.channels == s.stream_channels ? s.stream_layout : layoutForChannelCount(s.channels);

  std::vector<int32_t> map;
  if (!o.map.empty()) {
    if (o.map.size() > size_t(s.channels))
      return fail(res, kExitUsage,
                  "--map gives " + std::to_string(o.map.size()) + " positions for " +
                      std::to_string(s.channels) + " channels");
    map = o.map;
    for (size_t ch = map.size(); ch < size_t(s.channels); ++ch) map.push_back(int32_t(ch));
    if (!isPermutation(map))
      return fail(
          res, kExitUsage,
          "--map must give every channel its own position 0.." + std::to_string(s.channels - 1));
  } else if (!s.output_layout.empty()) {
    map = wavOrderMap(s.output_layout);
  }
  if (map.empty()) {
    for (int32_t ch = 0; ch < s.channels; ++ch) map.push_back(ch);
  }
  s.map = map;
  s.channel_mask = channelMaskFor(s.output_layout, map);
  if (!o.map.empty() && s.channel_mask == 0 && !s.output_layout.empty())
    res.warnings.push_back(
        "the --map order is not WAV speaker order; the WAV gets no channel mask");
  if (!isIdentity(map)) {
    r = initAt(inst, o, c, header, header_size, s.channels != s.stream_channels ? o.downmix : 0,
               map, out);
    if (r < 0)
      return fail(res, kExitNothingDecoded,
                  "cannot set up the channel map: " + message(Msg::SetupResult, {}, r));
  }

  int32_t input_buffer = 0, output_buffer = 0, input_size = 0, output_size = 0;
  vexaGetInfo(inst, &input_buffer, &output_buffer, &input_size, &output_size);
  s.input_chunk = input_size;
  s.frame_bytes = output_size;
  res.ok = true;
  return res;
}

bool checkStream(const StreamConfig& c, const Options& o, SetupResult& res) {
  std::string error, warning;
  // ADTS headers go to the library, which refuses what it cannot decode.
  if (c.form != UnitForm::RawBlocks) return true;
  if (!checkDecodable(c, o.strict, error, warning)) {
    res = fail(res, kExitNothingDecoded, error);
    return false;
  }
  if (!warning.empty()) res.warnings.push_back(warning);
  return true;
}

}  // namespace

SetupResult setupDecoder(Decoder& decoder, const Options& o, Reader& reader, StreamSetup& s) {
  SetupResult res;
  s.config = reader.config();
  s.units = s.config.form;
  if (!checkStream(s.config, o, res)) return res;
  int32_t r = decoder.create();
  if (r < 0) return fail(res, kExitNothingDecoded, message(Msg::SetupResult, {}, r));
  DecoderInstance* inst = decoder.get();

  AccessUnit unit;
  ReadStatus st;
  if (s.units == UnitForm::Unframed) {
    reader.setWindow(VEXA_MAX_INPUT_SIZE);
    st = reader.next(unit);  // a window: nothing is taken from the input
  } else {
    st = reader.peek(0, unit);
  }
  if (st == ReadStatus::Failed) return fail(res, kExitNothingDecoded, reader.error());
  if (st == ReadStatus::End)
    return fail(res, kExitNothingDecoded, "the input holds no audio frame");

  // First the stream as it is: no mixdown, the decoder's channel order.
  InitValues v;
  r = initAt(inst, o, s.config, unit.data, unit.size, 0, {}, v);
  size_t used = 0;
  for (size_t next = 1; r < 0 && s.units != UnitForm::Unframed && next < kInitAttempts; ++next) {
    AccessUnit later;
    if (reader.peek(next, later) != ReadStatus::Unit) break;
    r = initAt(inst, o, s.config, later.data, later.size, 0, {}, v);
    if (r == 0) {
      unit = later;
      used = next;
    }
  }
  if (r < 0) {
    if (s.config.container == Container::Raw && o.form == StreamForm::Auto)
      return fail(res, kExitNothingDecoded, notAacText(unit.data, unit.size));
    AdtsHeader h;
    if (s.units == UnitForm::AdtsFrames && parseAdtsHeader(unit.data, unit.size, h))
      return fail(res, kExitNothingDecoded, adtsSetupText(h, r));
    return fail(res, kExitNothingDecoded, message(Msg::SetupResult, {}, r));
  }
  if (used > 0)
    res.warnings.push_back(
        "the first frame does not describe the stream; set up from the frame at byte offset " +
        std::to_string(unit.offset));
  // The window may move on when the loop reads: keep the header bytes.
  std::vector<uint8_t> header(unit.data,
                              unit.data + std::min<size_t>(unit.size, VEXA_MAX_INPUT_SIZE));
  return finishSetup(inst, o, header.data(), header.size(), v, s, res);
}

SetupResult setupAgain(Decoder& decoder, const Options& o, const StreamConfig& config,
                       const AccessUnit& unit, StreamSetup& s) {
  SetupResult res;
  s.config = config;
  if (!checkStream(config, o, res)) return res;
  InitValues v;
  const int32_t r = initAt(decoder.get(), o, config, unit.data, unit.size, 0, {}, v);
  if (r < 0) return fail(res, kExitNothingDecoded, message(Msg::SetupResult, {}, r));
  return finishSetup(decoder.get(), o, unit.data, unit.size, v, s, res);
}

}  // namespace vexadec

#include "decoder_setup.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "adts_scan.h"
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

InitValues requestedValues(const Options& o) {
  InitValues v;
  v.channels = o.channels;
  v.bits = o.bits;
  v.rate = o.rate > 0 ? o.rate : kAssumedRate;
  switch (o.form) {
    case StreamForm::Auto:
      v.adif_flag = -1;
      v.adts_flag = -1;
      break;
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
  }
  return v;
}

int32_t initAt(DecoderInstance* instance, const Options& o, const std::vector<uint8_t>& data,
               size_t header_at, int32_t downmix, const std::vector<int32_t>& map, InitValues& v) {
  v = requestedValues(o);
  const size_t header_size = std::min<size_t>(data.size() - header_at, VEXA_MAX_INPUT_SIZE);
  return vexaInit(instance, &v.channels, &v.bits, &v.rate, &v.adif_flag, &v.adts_flag,
                  data.data() + header_at, int32_t(header_size), 0, o.scalar ? 0 : 1, downmix,
                  int32_t(map.size()), map.empty() ? nullptr : map.data());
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

std::string notAacText(InputKind kind, const std::vector<uint8_t>& data) {
  if (kind == InputKind::Mp3) {
    // Where the frame sync is (after an ID3v2 tag) and which layer it names.
    size_t pos = 0;
    while (pos + 1 < data.size() && !(data[pos] == 0xFF && (data[pos + 1] & 0xE0) == 0xE0)) ++pos;
    const int layer_bits = pos + 1 < data.size() ? (data[pos + 1] >> 1) & 3 : 1;
    const char* layer = layer_bits == 1 ? "III (MP3)" : layer_bits == 2 ? "II" : "I";
    return message(Msg::InputMp3, {layer, std::to_string(pos)});
  }
  if (kind == InputKind::Unknown) {
    std::string first;
    char hex[4];
    for (size_t i = 0; i < data.size() && i < 8; ++i) {
      std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", data[i]);
      first += hex;
    }
    return message(Msg::InputUnknown, {first});
  }
  return message(notAacMessage(kind));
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

}  // namespace

SetupResult setupDecoder(Decoder& decoder, const Options& o, const std::vector<uint8_t>& data,
                         StreamSetup& s) {
  SetupResult res;
  if (data.empty()) return fail(res, kExitNothingDecoded, message(Msg::InputEmpty));
  int32_t r = decoder.create();
  if (r < 0) return fail(res, kExitNothingDecoded, message(Msg::SetupResult, {}, r));
  DecoderInstance* inst = decoder.get();

  // Where the first frame is. An ADTS stream may follow other bytes (a tag).
  const bool starts_adif = data.size() >= 4 && std::memcmp(data.data(), "ADIF", 4) == 0;
  size_t first_adts = kNoFrame;
  if ((o.form == StreamForm::Auto && !starts_adif) || o.form == StreamForm::Adts)
    first_adts = findAdtsFrame(data.data(), data.size(), 0);
  // A file that begins as another format is that format, even where ADTS
  // frames sit inside it (MPEG-TS, MP4).
  const InputKind kind = guessInputKind(data.data(), data.size());
  if (kind != InputKind::Aac && kind != InputKind::Unknown && o.form == StreamForm::Auto)
    return fail(res, kExitNothingDecoded, notAacText(kind, data));
  // A header where the stream begins whose frame is not confirmed (its
  // length or the next header damaged) is the stream's damaged first frame,
  // not bytes before the stream: decoding starts there and reports it.
  const size_t lead = streamStart(data.data(), data.size());
  AdtsHeader lead_header;
  if ((o.form == StreamForm::Auto || o.form == StreamForm::Adts) && kind == InputKind::Aac &&
      !starts_adif && (first_adts == kNoFrame || first_adts > lead) &&
      parseAdtsHeader(data.data() + lead, data.size() - lead, lead_header))
    first_adts = lead;
  if (o.form == StreamForm::Adts && first_adts == kNoFrame)
    return fail(res, kExitNothingDecoded, message(Msg::NoAdtsHeader));
  s.start = first_adts == kNoFrame ? 0 : first_adts;
  if (first_adts != kNoFrame) {
    AdtsHeader h;
    parseAdtsHeader(data.data() + first_adts, data.size() - first_adts, h);
    s.adts_channel_configuration = h.channel_configuration;
    if (first_adts > 0) {
      s.skipped_before = first_adts;
      res.warnings.push_back("skipped " + std::to_string(first_adts) +
                             " bytes before the first frame header");
    }
  }

  // First the stream as it is: no mixdown, the decoder's channel order.
  InitValues v;
  size_t header_at = s.start;
  r = initAt(inst, o, data, header_at, 0, {}, v);
  for (int attempt = 1; r < 0 && first_adts != kNoFrame && attempt < kInitAttempts; ++attempt) {
    size_t next = findAdtsFrame(data.data(), data.size(), header_at + 1);
    if (next == kNoFrame) break;
    header_at = next;
    r = initAt(inst, o, data, header_at, 0, {}, v);
  }
  if (r < 0) {
    if (first_adts == kNoFrame && !starts_adif && o.form == StreamForm::Auto)
      return fail(res, kExitNothingDecoded, notAacText(InputKind::Unknown, data));
    if (first_adts != kNoFrame) {
      AdtsHeader h;
      parseAdtsHeader(data.data() + header_at, data.size() - header_at, h);
      return fail(res, kExitNothingDecoded, adtsSetupText(h, r));
    }
    return fail(res, kExitNothingDecoded, message(Msg::SetupResult, {}, r));
  }
  if (header_at != s.start) {
    AdtsHeader h;
    parseAdtsHeader(data.data() + header_at, data.size() - header_at, h);
    s.adts_channel_configuration = h.channel_configuration;
  }
  if (header_at != s.start)
    res.warnings.push_back(
        "the first frame does not describe the stream; set up from the frame at byte offset " +
        std::to_string(header_at));

  s.form = v.adif_flag == 1   ? StreamForm::Adif
           : v.adts_flag == 1 ? StreamForm::Adts
                              : StreamForm::Raw;
  if (s.form != StreamForm::Adts) s.start = 0;
  s.stream_channels = v.channels;
  s.sample_rate = v.rate;
  if (s.form != StreamForm::Raw) {
    if (o.rate > 0 && o.rate != v.rate)
      res.warnings.push_back(
          message(Msg::RateContradicted, {std::to_string(o.rate), std::to_string(v.rate)}));
    if (o.channels > 0 && o.channels != v.channels)
      res.warnings.push_back(message(Msg::ChannelsContradicted,
                                     {std::to_string(o.channels), channelCount(v.channels)}));
  }
  s.bits = v.bits;
  if (s.form == StreamForm::Raw && o.rate == 0) {
    s.rate_assumed = true;
    res.warnings.push_back("no stream header: assuming a raw stream at 44100 Hz (use --rate)");
  }

  // The speakers, from the ADTS configuration or the program configuration.
  if (s.form == StreamForm::Adts && s.adts_channel_configuration >= 1) {
    s.stream_layout = layoutFromChannelConfiguration(s.adts_channel_configuration);
    s.layout_source = "ADTS channel_configuration " + std::to_string(s.adts_channel_configuration);
  }
  PceRecord pce;
  if (s.stream_layout.empty() && vexaGetPCE(inst, &pce) == 0 &&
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
  if (o.downmix > 0) {
    if (s.stream_channels == 5 || s.stream_channels == 6) {
      r = initAt(inst, o, data, header_at, o.downmix, {}, out);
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
    for (size_t c = map.size(); c < size_t(s.channels); ++c) map.push_back(int32_t(c));
    if (!isPermutation(map))
      return fail(
          res, kExitUsage,
          "--map must give every channel its own position 0.." + std::to_string(s.channels - 1));
  } else if (!s.output_layout.empty()) {
    map = wavOrderMap(s.output_layout);
  }
  if (map.empty()) {
    for (int32_t c = 0; c < s.channels; ++c) map.push_back(c);
  }
  s.map = map;
  s.channel_mask = channelMaskFor(s.output_layout, map);
  if (!o.map.empty() && s.channel_mask == 0 && !s.output_layout.empty())
    res.warnings.push_back(
        "the --map order is not WAV speaker order; the WAV gets no channel mask");
  if (!isIdentity(map)) {
    r = initAt(inst, o, data, header_at, s.channels != s.stream_channels ? o.downmix : 0, map, out);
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

}  // namespace vexadec

// Detection of the container by content, not by file name.
#include <cstdio>
#include <cstring>

#include "../messages.h"
#include "../options.h"
#include "adts_reader.h"
#include "byte_source.h"
#include "latm_reader.h"
#include "mp4_reader.h"
#include "reader.h"
#include "tags.h"
#include "ts_reader.h"

namespace vexadec {

namespace {

// An ID3v2 tag larger than this is skipped without reading its frames.
constexpr size_t kTagReadLimit = 1 << 20;
// A stream with something else before its first ADTS frame: the frame is
// looked for within this many bytes when the form is detected.
constexpr size_t kDetectScan = 1 << 20;

bool skipBytes(ByteSource& src, uint64_t n) {
  while (n > 0) {
    const size_t a = src.ensure(1);
    if (a == 0) return false;
    const size_t step = size_t(std::min<uint64_t>(n, a));
    src.skip(step);
    n -= step;
  }
  return true;
}

bool isBoxType(const uint8_t* p) {
  static const char* kTypes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide",
                                 "styp", "moof", "sidx", "pnot", "uuid", "jP  "};
  for (const char* t : kTypes)
    if (std::memcmp(p, t, 4) == 0) return true;
  return false;
}

bool looksLikeMp4(ByteSource& src) {
  if (src.ensure(8) < 8) return false;
  const uint8_t* p = src.data();
  const uint32_t size =
      (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
  return isBoxType(p + 4) && (size == 0 || size == 1 || size >= 8);
}

// 0x47 at the start of three packets in a row (or of every packet there is).
bool looksLikeTs(ByteSource& src, size_t at) {
  const size_t avail = src.ensure(at + 3 * 188 + 1);
  if (avail < at + 188) return false;
  for (size_t p = at; p < avail && p < at + 3 * 188; p += 188)
    if (src.data()[p] != 0x47) return false;
  return true;
}

size_t adtsScan(ByteSource& src, size_t limit) {
  for (size_t q = 0; q < limit; ++q) {
    if (src.ensure(q + 7) < q + 7) return size_t(-1);
    if (src.data()[q] == 0xFF && adtsFrameConfirmed(src, q)) return q;
  }
  return size_t(-1);
}

// An ADTS header at the start, confirmed or not.
bool adtsHeaderAt(ByteSource& src) {
  AdtsHeader h;
  const size_t avail = src.ensure(7);
  return avail >= 7 && parseAdtsHeader(src.data(), avail, h);
}

// What the content looks like, as auto-detection would see it (empty:
// nothing recognised).
std::string contentLooksLike(ByteSource& src) {
  const uint8_t first = src.data()[0];
  if (src.ensure(4) >= 4 && std::memcmp(src.data(), "ADIF", 4) == 0) return "an ADIF stream";
  if (looksLikeMp4(src)) return "an MP4/M4A file";
  if (first == 0x47 && looksLikeTs(src, 0)) return "an MPEG transport stream";
  if (first == 0x56 && latmFrameConfirmed(src, 0)) return "a LOAS/LATM stream";
  if (first == 0xFF && adtsFrameConfirmed(src, 0)) return "an ADTS stream";
  const size_t head = src.ensure(4096);
  switch (guessInputKind(src.data(), head)) {
    case InputKind::Mp3:
      return "MPEG audio (MP3)";
    case InputKind::Wav:
      return "a WAV file";
    case InputKind::Ogg:
      return "an Ogg file";
    case InputKind::Flac:
      return "a FLAC file";
    default:
      break;
  }
  return std::string();
}

const char* formOptionName(StreamForm form) {
  switch (form) {
    case StreamForm::Mp4:
      return "mp4";
    case StreamForm::Ts:
      return "ts";
    case StreamForm::Loas:
      return "latm";
    default:
      break;
  }
  return "adts";
}

const char* formDescription(StreamForm form) {
  switch (form) {
    case StreamForm::Mp4:
      return "an MP4/M4A file";
    case StreamForm::Ts:
      return "an MPEG transport stream";
    case StreamForm::Loas:
      return "a LOAS/LATM stream";
    default:
      break;
  }
  return "an ADTS stream";
}

}  // namespace

std::string notAacText(const uint8_t* data, size_t size) {
  const InputKind kind = guessInputKind(data, size);
  if (kind == InputKind::Mp3) {
    // Where the frame sync is (after an ID3v2 tag) and which layer it names.
    size_t pos = 0;
    while (pos + 1 < size && !(data[pos] == 0xFF && (data[pos + 1] & 0xE0) == 0xE0)) ++pos;
    const int layer_bits = pos + 1 < size ? (data[pos + 1] >> 1) & 3 : 1;
    const char* layer = layer_bits == 1 ? "III (MP3)" : layer_bits == 2 ? "II" : "I";
    return message(Msg::InputMp3, {layer, std::to_string(pos)});
  }
  if (kind == InputKind::Unknown || kind == InputKind::Aac) {
    std::string first;
    char hex[4];
    for (size_t i = 0; i < size && i < 8; ++i) {
      std::snprintf(hex, sizeof hex, i ? " %02X" : "%02X", data[i]);
      first += hex;
    }
    return message(Msg::InputUnknown, {first});
  }
  return message(notAacMessage(kind));
}

std::unique_ptr<Reader> openReader(ByteSource& src, const Options& o, std::string& error,
                                   std::vector<std::string>& warnings) {
  Tags tags;
  while (true) {
    const size_t avail = src.ensure(10);
    const size_t tag = id3v2Size(src.data(), avail);
    if (tag == 0) break;
    if (tag <= kTagReadLimit && src.ensure(tag) >= tag) readId3v2(src.data(), tag, tags);
    if (!skipBytes(src, tag)) break;
  }
  if (src.failed()) {
    error = src.error();
    return nullptr;
  }
  if (src.ensure(1) == 0) {
    error = tags.kinds.empty() ? message(Msg::InputEmpty) : "the input holds only tags, no audio";
    return nullptr;
  }

  StreamForm form = o.form;
  // A forced form that the content contradicts: say what the content looks
  // like when that reader fails. The container readers may consume the
  // input, so they are looked at first; the ADTS search leaves it as it
  // is, and a live ADTS stream is not held up for it.
  const bool forced_container =
      form == StreamForm::Mp4 || form == StreamForm::Ts || form == StreamForm::Loas;
  std::string looks_like = forced_container ? contentLooksLike(src) : std::string();
  auto forcedFailed = [&](std::unique_ptr<Reader> reader) {
    if (!reader && !looks_like.empty() && looks_like != formDescription(form))
      error =
          message(Msg::ForcedFormatElse, {formOptionName(form), looks_like, formDescription(form)});
    return reader;
  };
  if (form == StreamForm::Auto) {
    const uint8_t first = src.data()[0];
    if (src.ensure(4) >= 4 && std::memcmp(src.data(), "ADIF", 4) == 0)
      form = StreamForm::Adif;
    else if (looksLikeMp4(src))
      form = StreamForm::Mp4;
    else if (first == 0x47 && looksLikeTs(src, 0))
      form = StreamForm::Ts;
    else if (first == 0x56 && latmFrameConfirmed(src, 0))
      form = StreamForm::Loas;
    else if (first == 0xFF && adtsFrameConfirmed(src, 0))
      form = StreamForm::Adts;
    else if (first == 0xFF && adtsHeaderAt(src))
      // A header where the stream begins whose frame the next header does
      // not confirm is the stream's damaged first frame, not bytes before
      // the stream: decoding starts there and reports the damage.
      return std::make_unique<AdtsReader>(src, Container::Adts, tags, 0);
  }
  switch (form) {
    case StreamForm::Adif:
      return std::make_unique<BlockReader>(src, Container::Adif, tags);
    case StreamForm::Raw:
      return std::make_unique<BlockReader>(src, Container::Raw, tags);
    case StreamForm::Mp4:
      return forcedFailed(openMp4(src, o, tags, error, warnings));
    case StreamForm::Ts:
      return forcedFailed(openTs(src, o, tags, error, warnings));
    case StreamForm::Loas:
      return forcedFailed(openLatm(src, tags, error, warnings));
    case StreamForm::Adts: {
      const size_t at = adtsScan(src, o.form == StreamForm::Adts ? size_t(-1) : kDetectScan);
      if (at == size_t(-1)) {
        error = message(Msg::NoAdtsHeader);
        if (o.form == StreamForm::Adts) looks_like = contentLooksLike(src);
        return forcedFailed(nullptr);
      }
      src.skip(at);
      if (at > 0)
        warnings.push_back("skipped " + std::to_string(at) +
                           " bytes before the first frame header");
      return std::make_unique<AdtsReader>(src, Container::Adts, tags, at);
    }
    case StreamForm::Auto:
      break;
  }
  // Nothing at the start: another format, an ADTS stream after other
  // bytes, or raw blocks.
  const size_t head = src.ensure(4096);  // before data(): it may move the window
  const InputKind kind = guessInputKind(src.data(), head);
  if (kind != InputKind::Aac && kind != InputKind::Unknown) {
    error = notAacText(src.data(), src.available());
    return nullptr;
  }
  const size_t at = adtsScan(src, kDetectScan);
  if (at != size_t(-1)) {
    src.skip(at);
    warnings.push_back("skipped " + std::to_string(at) + " bytes before the first frame header");
    return std::make_unique<AdtsReader>(src, Container::Adts, tags, at);
  }
  return std::make_unique<BlockReader>(src, Container::Raw, tags);
}

}  // namespace vexadec

#include "messages.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "vexa/vexa.h"

namespace vexadec {

namespace {

struct Row {
  Msg msg;
  int32_t result;  // for SetupResult and FrameResult: the code; 0 the fallback
  const char* text;
};

// The table. {0}, {1}, ... are the arguments of message().
constexpr Row kRows[] = {
    {Msg::InputMp3, 0,
     "the input is MPEG audio layer {0} (frame sync at byte offset {1}), not AAC"},
    {Msg::InputWav, 0, "the input is a WAV file (RIFF/WAVE), not AAC"},
    {Msg::InputOgg, 0, "the input is an Ogg file (Vorbis, Opus or FLAC inside), not AAC"},
    {Msg::InputFlac, 0, "the input is a FLAC file, not AAC"},
    {Msg::InputMp4, 0,
     "the input looks like an MP4/M4A file (ISO base media), but its boxes cannot be read"},
    {Msg::InputMpegTs, 0,
     "the input looks like an MPEG transport stream, but its packets do not follow each other "
     "every 188 bytes"},
    {Msg::InputUnknown, 0,
     "the input is no stream vexa recognises: no ADTS or ADIF header found (first bytes {0}); "
     "for raw data blocks give --format raw --rate HZ"},
    {Msg::InputEmpty, 0, "the input is empty"},
    {Msg::NoAdtsHeader, 0, "no ADTS frame header found (--format adts)"},

    {Msg::ProfileMain, 0, "AAC Main profile: vexa decodes AAC-LC only"},
    {Msg::ProfileSsr, 0, "AAC SSR profile: vexa decodes AAC-LC only"},
    {Msg::ProfileLtp, 0, "AAC LTP profile: vexa decodes AAC-LC only"},
    {Msg::SamplingIndex12, 0, "sampling index 12 (7350 Hz) is not supported"},

    {Msg::SetupResult, VEXA_ERR_INVALID_ARG,
     "no channel count: the first frame holds no channel (give --channels)"},
    {Msg::SetupResult, VEXA_ERR_CONFIG,
     "the ADIF header or one of its program configuration elements is unreadable"},
    {Msg::SetupResult, VEXA_ERR_HEADER, "the first ADTS header is invalid"},
    {Msg::SetupResult, VEXA_ERR_BUFFER_OVERRUN, "the first frame is cut short"},
    {Msg::SetupResult, VEXA_ERR_NO_MEMORY, "no memory for a decoder instance"},
    {Msg::SetupResult, 0, "the first frame cannot be decoded: {0}"},

    {Msg::FrameResult, VEXA_ERR_BUFFER_OVERRUN,
     "the frame needs more bytes than it has (cut short, or its length field is damaged)"},
    {Msg::FrameResult, VEXA_ERR_HEADER, "the frame's ADTS header is invalid"},
    {Msg::FrameResult, VEXA_ERR_CONFIG,
     "an ADIF header or program configuration element in it is unreadable"},
    {Msg::FrameResult, VEXA_ERR_SYNTAX,
     "the frame is damaged: its elements run past its end, or a fill element is unreadable "
     "or carries dynamic range control data"},
    {Msg::FrameResult, VEXA_ERR_COUPLING,
     "the frame holds a coupling channel element, which vexa does not decode"},
    {Msg::FrameResult, VEXA_ERR_INVALID_VALUE, "a field of the frame holds a reserved value"},
    {Msg::FrameResult, VEXA_ERR_OUT_OF_RANGE,
     "a field of the frame is outside what its tables allow"},
    {Msg::FrameResult, VEXA_ERR_UNSUPPORTED,
     "the frame uses prediction or gain control, which AAC-LC does not have"},
    {Msg::FrameResult, VEXA_ERR_INVALID_ARG, "the decoder refused the frame's size"},
    {Msg::FrameResult, 0, "the decoder refused the frame"},

    {Msg::FramePlace, 0, "frame {0} at byte offset {1} ({2} s)"},
    {Msg::FrameDamaged, 0, "{0}: {1}; replaced by silence"},
    {Msg::FrameDamagedStrict, 0, "{0}: {1}; decoding stops (--strict)"},
    {Msg::RawStreamStops, 0, "{0}: {1}; a raw stream has no headers to resume at, decoding stops"},
    {Msg::NoBytesTaken, 0, "{0}: the decoder took no bytes; decoding stops"},
    {Msg::FrameTruncated, 0,
     "the stream ends inside frame {0} ({1} of {2} bytes present; frames count from 0)"},
    {Msg::SyncLost, 0, "byte offset {0} ({1} s): no frame header; resuming at byte offset {2}"},
    {Msg::LengthLeadsNowhere, 0,
     "{0}: its length points to byte offset {1}, where no frame header follows; resuming at "
     "byte offset {2}"},
    {Msg::SyncLostForGood, 0,
     "byte offset {0} ({1} s): no frame header, and none follows ({2} bytes skipped)"},
    {Msg::Resuming, 0, "resuming at byte offset {0}"},
    {Msg::TrailingBytes, 0, "no frame header follows; {0} bytes skipped"},
    {Msg::DamageSummary, 0, "decoded with damage: {0}"},
    {Msg::SummaryFailed, 0, "{0} frame(s) replaced by silence"},
    {Msg::SummarySyncLost, 0, "sync lost {0} time(s)"},
    {Msg::SummaryCut, 0, "the input ends inside its last frame"},
    {Msg::SummaryStopped, 0, "decoding stopped early"},
    {Msg::StrictNothingWritten, 0,
     "{0}; nothing written to {1} (--strict keeps no output of a damaged "
     "decode; --keep-partial keeps what was decoded)"},
    {Msg::StrictPartialKept, 0, "{0}; {1} holds what was decoded before the stop (--keep-partial)"},
    {Msg::NothingDecoded, 0, "nothing decoded: no frame of the stream could be decoded"},

    {Msg::RateContradicted, 0, "--rate {0} ignored: the stream's header says {1} Hz"},
    {Msg::ChannelsContradicted, 0, "--channels {0} ignored: the stream's header says {1}"},
    // Containers.
    {Msg::TrackNotAac, 0, "track {0} is {1}, not AAC"},
    {Msg::NoSuchTrack, 0, "there is no track {0}; the file has {1}"},
    {Msg::NotAudioTrack, 0, "track {0} is not an audio track (handler '{1}')"},
    {Msg::NoAudioTrack, 0, "the MP4 file has no audio track"},
    {Msg::NoMoov, 0, "the MP4 file has no 'moov' box (no track descriptions)"},
    {Msg::NoMoovCut, 0,
     "the MP4 file has no 'moov' box (no track descriptions) and ends inside its last box: the "
     "file seems cut (its index would have followed the media data)"},
    {Msg::ForcedFormatElse, 0, "--format {0}: the input looks like {1}, not {2}"},
    {Msg::SampleOutside, 0,
     "sample {0} of track {1} lies outside the file (byte offset {2}; the file has {3} bytes)"},
    {Msg::MoovAfterMediaFromPipe, 0,
     "the MP4 index ('moov') follows the media data, so the whole input was read from the pipe "
     "before decoding could begin"},
    {Msg::NotAacLc, 0, "the stream is {0}, not AAC-LC"},
    {Msg::Frames960, 0,
     "the stream has 960-sample frames (frameLengthFlag 1); vexa decodes 1024-sample frames only"},
    {Msg::SbrCoreOnly, 0, "{0} stream: vexa decodes its AAC-LC core only, at {1} Hz"},
    {Msg::SbrRefused, 0,
     "{0} stream: vexa decodes its AAC-LC core only, at {1} Hz (refused with --strict)"},
    {Msg::TsContinuityGap, 0,
     "transport stream packet {0}: continuity gap in PID {1} (at least {2} packet(s) lost)"},
    {Msg::TsPesUnreadable, 0,
     "transport stream packet {0} (PID {1}): the PES packet header is unreadable; its data is "
     "lost"},
    {Msg::TsNoAacStream, 0, "the transport stream has no AAC audio stream (it has: {0})"},
    {Msg::TsStreamNotAac, 0, "stream {0} (PID {1}) is {2}, not AAC"},
    {Msg::LatmShapeRefused, 0, "the LATM stream has {0}; vexadec reads {1}"},
    {Msg::FormatChangeStops, 0,
     "{0}: the format changes from {1} to {2}; decoding stops (--split goes on in a new output "
     "file)"},
    {Msg::FormatChangeSplit, 0, "{0}: the format changes from {1} to {2}; going on in {3}"},
    {Msg::FormatChangeNeedsFile, 0,
     "{0}: the format changes from {1} to {2}; --split needs an output file, not standard output"},
};

const Row* findRow(Msg msg, int32_t result) {
  const Row* fallback = nullptr;
  for (const Row& row : kRows) {
    if (row.msg != msg) continue;
    if (row.result == result) return &row;
    if (row.result == 0) fallback = &row;
  }
  return fallback;
}

std::string fill(const char* text, const std::vector<std::string>& args) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '{' && p[1] >= '0' && p[1] <= '9' && p[2] == '}') {
      const size_t i = size_t(p[1] - '0');
      if (i < args.size()) out += args[i];
      p += 2;
    } else {
      out += *p;
    }
  }
  return out;
}

bool at(const uint8_t* data, size_t size, size_t pos, const char* tag) {
  const size_t n = std::strlen(tag);
  return pos <= size && size - pos >= n && std::memcmp(data + pos, tag, n) == 0;
}

// An ID3v2 tag (ID3v2.4, 3.1): "ID3", version, flags, a 28-bit syncsafe
// size, and a 10-byte footer when flag bit 4 is set.
size_t id3v2Length(const uint8_t* data, size_t size) {
  if (size < 10 || !at(data, size, 0, "ID3")) return 0;
  if ((data[6] | data[7] | data[8] | data[9]) & 0x80) return 0;
  const size_t body =
      (size_t(data[6]) << 21) | (size_t(data[7]) << 14) | (size_t(data[8]) << 7) | size_t(data[9]);
  return 10 + body + ((data[5] & 0x10) ? 10 : 0);
}

}  // namespace

size_t streamStart(const uint8_t* data, size_t size) {
  const size_t p = id3v2Length(data, size);
  return p < size ? p : 0;
}

InputKind guessInputKind(const uint8_t* data, size_t size) {
  const size_t p = id3v2Length(data, size);
  if (p >= size) return InputKind::Unknown;
  const uint8_t* d = data + p;
  const size_t n = size - p;
  if (at(d, n, 0, "ADIF")) return InputKind::Aac;
  if (n >= 2 && d[0] == 0xFF && (d[1] & 0xE0) == 0xE0) {
    // ISO/IEC 11172-3 frame sync (11 bits); layer 00 is ADTS.
    return ((d[1] >> 1) & 3) == 0 && (d[1] & 0xF0) == 0xF0 ? InputKind::Aac : InputKind::Mp3;
  }
  if ((at(d, n, 0, "RIFF") || at(d, n, 0, "RF64")) && at(d, n, 8, "WAVE")) return InputKind::Wav;
  if (at(d, n, 0, "OggS")) return InputKind::Ogg;
  if (at(d, n, 0, "fLaC")) return InputKind::Flac;
  for (const char* box : {"ftyp", "moov", "mdat", "free", "skip", "wide", "styp", "moof"})
    if (at(d, n, 4, box)) return InputKind::Mp4;
  if (n > 188 && d[0] == 0x47 && d[188] == 0x47 && (n <= 376 || d[376] == 0x47))
    return InputKind::MpegTs;
  return InputKind::Unknown;
}

Msg notAacMessage(InputKind kind) {
  switch (kind) {
    case InputKind::Mp3:
      return Msg::InputMp3;
    case InputKind::Wav:
      return Msg::InputWav;
    case InputKind::Ogg:
      return Msg::InputOgg;
    case InputKind::Flac:
      return Msg::InputFlac;
    case InputKind::Mp4:
      return Msg::InputMp4;
    case InputKind::MpegTs:
      return Msg::InputMpegTs;
    case InputKind::Aac:
    case InputKind::Unknown:
      break;
  }
  return Msg::InputUnknown;
}

std::string message(Msg msg, std::initializer_list<std::string> args, int32_t result) {
  const Row* row = findRow(msg, result);
  if (!row) return "internal error: no message";
  std::vector<std::string> a(args);
  if (msg == Msg::SetupResult && row->result == 0 && result != 0) {
    // A frame failure met at set-up: say what the frame holds.
    a.assign(1, fill(findRow(Msg::FrameResult, result)->text, {}));
  }
  std::string text = fill(row->text, a);
  if (result != 0) text += std::string(" (") + vexa_result_name(result) + ")";
  return text;
}

std::string secondsText(uint64_t frame, int sample_rate) {
  char seconds[32];
  const double t = sample_rate > 0 ? double(frame) * 1024.0 / sample_rate : 0.0;
  std::snprintf(seconds, sizeof seconds, "%.3f", t);
  return seconds;
}

std::string framePlace(uint64_t frame, size_t offset, int sample_rate) {
  return message(Msg::FramePlace,
                 {std::to_string(frame), std::to_string(offset), secondsText(frame, sample_rate)});
}

size_t messageRowCount() { return sizeof kRows / sizeof kRows[0]; }

void messageRow(size_t index, Msg& msg, int32_t& result) {
  msg = kRows[index].msg;
  result = kRows[index].result;
}

}  // namespace vexadec

// What vexadec says, in one place: every message about the input, the
// stream and the library's results comes from one table (messages.cpp),
// in plain words, with the result code's name after them where the
// library gave one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>

namespace vexadec {

// Every situation vexadec reports. A row of the table is a situation and,
// for the library's results, the result code.
enum class Msg {
  // The input is not AAC: what it looks like.
  InputMp3,
  InputWav,
  InputOgg,
  InputFlac,
  InputMp4,
  InputMpegTs,
  InputUnknown,
  InputEmpty,
  NoAdtsHeader,
  // ADTS header fields that vexa cannot decode.
  ProfileMain,
  ProfileSsr,
  ProfileLtp,
  SamplingIndex12,
  // The library refused the stream at set-up (one row per result code).
  SetupResult,
  // The library refused a frame (one row per result code).
  FrameResult,
  // The frame loop.
  FramePlace,
  FrameDamaged,
  FrameDamagedStrict,
  RawStreamStops,
  NoBytesTaken,
  FrameTruncated,
  SyncLost,
  SyncLostForGood,
  LengthLeadsNowhere,
  Resuming,
  TrailingBytes,
  DamageSummary,
  SummaryFailed,
  SummarySyncLost,
  SummaryCut,
  SummaryStopped,
  StrictNothingWritten,
  StrictPartialKept,
  NothingDecoded,
  // Options that the stream contradicts.
  RateContradicted,
  ChannelsContradicted,
  // Containers: tracks and codecs.
  TrackNotAac,
  NoSuchTrack,
  NotAudioTrack,
  NoAudioTrack,
  NoMoov,
  NoMoovCut,
  ForcedFormatElse,
  SampleOutside,
  MoovAfterMediaFromPipe,
  NotAacLc,
  Frames960,
  SbrCoreOnly,
  SbrRefused,
  // Containers: transport streams and LATM.
  TsContinuityGap,
  TsPesUnreadable,
  TsNoAacStream,
  TsStreamNotAac,
  LatmShapeRefused,
  // Format changes within a stream.
  FormatChangeStops,
  FormatChangeSplit,
  FormatChangeNeedsFile,
};

// What the first bytes of an input look like.
enum class InputKind { Aac, Mp3, Wav, Ogg, Flac, Mp4, MpegTs, Unknown };

// Guesses the kind of input from its first bytes (an ID3v2 tag skipped).
// Aac means an ADTS or ADIF header is where a stream would begin.
InputKind guessInputKind(const uint8_t* data, size_t size);

// Where a stream would begin: after an ID3v2 tag, or 0.
size_t streamStart(const uint8_t* data, size_t size);

// The Msg that describes an input kind other than Aac.
Msg notAacMessage(InputKind kind);

// The message of `msg` with its arguments in place of {0}, {1}, ...;
// for SetupResult and FrameResult the row of `result`, with the result
// code's name appended.
std::string message(Msg msg, std::initializer_list<std::string> args = {}, int32_t result = 0);

// "frame N at byte offset X (T s)": where something happened. Frames
// count from 0 in every message and in --info; T is the frame's start on the output's timeline.
std::string framePlace(uint64_t frame, size_t offset, int sample_rate);
// The start of frame `frame` in seconds, as "12.345".
std::string secondsText(uint64_t frame, int sample_rate);

// The row count, and each row's situation and code, for the tests that
// walk the whole table.
size_t messageRowCount();
void messageRow(size_t index, Msg& msg, int32_t& result);

}  // namespace vexadec

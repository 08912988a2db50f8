// Tests of vexadec's pieces: WAV headers, the command line, the ADTS
// scanner and the frame loop's recovery (with a decoder the test controls),
// the output file on a pipe and on a regular file, and speaker layouts.
#include <gtest/gtest.h>
#include <unistd.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
// The pipe test under msvcrt's name for pipe().
static int pipe(int fds[2]) { return _pipe(fds, 65536, _O_BINARY); }
#endif

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "adts_scan.h"
#include "channel_layout.h"
#include "decode_loop.h"
#include "input/adts_reader.h"
#include "input/byte_source.h"
#include "messages.h"
#include "options.h"
#include "output_file.h"
#include "vexa/vexa_adts.h"
#include "wav_header.h"

using namespace vexadec;
using Bytes = std::vector<uint8_t>;

namespace {

// ---- WAV headers -----------------------------------------------------------

TEST(WavHeader, SixteenBitStereoIsPlainPcm) {
  WavFormat f;
  f.channels = 2;
  f.sample_rate = 44100;
  f.valid_bits = 16;
  f.channel_mask = 0x3;
  // RIFF, WAVE, "fmt " of 16 bytes: tag 1, 2 channels, 44100 Hz,
  // 176400 bytes/s, block 4, 16 bits; "data" of 4096 bytes.
  const Bytes expected = {'R',  'I',  'F',  'F',  0x24, 0x10, 0x00, 0x00, 'W',  'A',  'V',
                          'E',  'f',  'm',  't',  ' ',  0x10, 0x00, 0x00, 0x00, 0x01, 0x00,
                          0x02, 0x00, 0x44, 0xAC, 0x00, 0x00, 0x10, 0xB1, 0x02, 0x00, 0x04,
                          0x00, 0x10, 0x00, 'd',  'a',  't',  'a',  0x00, 0x10, 0x00, 0x00};
  EXPECT_EQ(makeWavHeader(f, 4096), expected);
}

TEST(WavHeader, TwentyBitsIsExtensibleInTwentyFourBitContainer) {
  WavFormat f;
  f.channels = 6;
  f.sample_rate = 48000;
  f.valid_bits = 20;
  f.channel_mask = 0x3F;
  const Bytes h = makeWavHeader(f, 18432);
  const Bytes expected = {'R',  'I',  'F',  'F',  0x3C, 0x48, 0x00, 0x00, 'W',  'A',  'V',  'E',
                          'f',  'm',  't',  ' ',  0x28, 0x00, 0x00, 0x00,  // 40-byte fmt chunk
                          0xFE, 0xFF, 0x06, 0x00,  // WAVE_FORMAT_EXTENSIBLE, 6 channels
                          0x80, 0xBB, 0x00, 0x00,  // 48000 Hz
                          0x00, 0x2F, 0x0D, 0x00,  // 48000 x 18 bytes/s
                          0x12, 0x00, 0x18, 0x00,  // block 18, container 24 bits
                          0x16, 0x00, 0x14, 0x00,  // 22 extension bytes, 20 valid bits
                          0x3F, 0x00, 0x00, 0x00,  // FL FR FC LFE BL BR
                          0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                          0x00, 0x38, 0x9B, 0x71, 'd',  'a',  't',  'a',  0x00, 0x48, 0x00, 0x00};
  EXPECT_EQ(h, expected);
}

TEST(WavHeader, PlainPcmOnlyForTheUsualMonoAndStereoOrder) {
  struct Case {
    int channels, bits;
    uint32_t mask;
    bool extensible;
  } cases[] = {
      {1, 16, 0x4, false}, {2, 16, 0x3, false}, {2, 16, 0x0, true},  // stereo channels swapped
      {1, 16, 0x0, true},  {3, 16, 0x7, true},  {2, 24, 0x3, true}, {2, 20, 0x3, true},
  };
  for (const auto& c : cases) {
    WavFormat f;
    f.channels = c.channels;
    f.valid_bits = c.bits;
    f.channel_mask = c.mask;
    EXPECT_EQ(makeWavHeader(f, 0).size(), c.extensible ? 68u : 44u)
        << c.channels << " " << c.bits << " " << c.mask;
  }
}

TEST(WavHeader, SizesOfAStreamOfUnknownLengthAreAllOnes) {
  for (int bits : {16, 24}) {
    WavFormat f;
    f.valid_bits = bits;
    const Bytes h = makeWavHeader(f, kUnknownDataSize);
    const size_t data_size_at = h.size() - 4;
    for (size_t at : {size_t(4), data_size_at})
      for (size_t i = 0; i < 4; ++i) EXPECT_EQ(h[at + i], 0xFF) << bits << " bits, byte " << at + i;
  }
}

TEST(WavHeader, OddDataSizeCountsThePadByteInTheRiffSize) {
  WavFormat f;
  f.channels = 1;
  f.valid_bits = 24;  // 68-byte header
  const Bytes h = makeWavHeader(f, 3);
  EXPECT_EQ(h[4], 4 + 48 + 8 + 3 + 1);
  EXPECT_EQ(h[64], 3);  // the data size itself has no pad
}

TEST(WavHeader, TwentyBitSamplesMoveToTheTopOfTheContainer) {
  // Right-aligned 20-bit values as the library writes them, and the same
  // values times 16 in 24 bits.
  struct Case {
    Bytes in, out;
  } cases[] = {
      {{0xE1, 0xFF, 0xFF}, {0x10, 0xFE, 0xFF}},  // -31 -> -496
      {{0xFF, 0xFF, 0x07}, {0xF0, 0xFF, 0x7F}},  // 524287 -> 8388592
      {{0x01, 0x00, 0xF8}, {0x10, 0x00, 0x80}},  // -524287 -> -8388592
      {{0x00, 0x00, 0x00}, {0x00, 0x00, 0x00}},
  };
  for (auto& c : cases) {
    Bytes b = c.in;
    shift20BitSamplesToContainer(b.data(), 1);
    EXPECT_EQ(b, c.out);
  }
}

// ---- Command line ------------------------------------------------------------

TEST(Arguments, RejectsBadCommandLines) {
  struct Case {
    std::vector<std::string> args;
    const char* error_part;
  } cases[] = {
      {{}, "no input"},
      {{"a.aac", "b.wav", "c"}, "too many"},
      {{"--bits", "18", "a.aac"}, "--bits"},
      {{"-b"}, "needs a value"},
      {{"-b17", "a.aac"}, "--bits"},
      {{"--downmix", "quad", "a.aac"}, "--downmix"},
      {{"--format=mp3", "a.aac"}, "--format"},
      {{"--rate", "7999", "a.aac"}, "--rate"},
      {{"--rate", "44.1k", "a.aac"}, "--rate"},
      {{"--format", "raw", "--rate", "12345", "a.raw"}, "not an AAC sampling rate"},
      {{"--info", "a.aac", "extra.wav"}, "too many arguments: 'extra.wav'"},
      {{"--channels", "0", "a.aac"}, "--channels"},
      {{"--channels", "65", "a.aac"}, "--channels"},
      {{"--map", "0,,1", "a.aac"}, "--map"},
      {{"--map", "0,64", "a.aac"}, "--map"},
      {{"--map", "1,x", "a.aac"}, "--map"},
      {{"--frobnicate", "a.aac"}, "unknown option"},
      {{"--quiet=yes", "a.aac"}, "unknown option"},
      {{"--format", "raw", "a.aac"}, "--rate"},
  };
  for (const auto& c : cases) {
    Options o;
    std::string error;
    EXPECT_EQ(parseArguments(c.args, o, error), ParseResult::Error)
        << ::testing::PrintToString(c.args);
    EXPECT_NE(error.find(c.error_part), std::string::npos) << error;
  }
}

TEST(Arguments, AcceptsEveryOptionInItsForms) {
  Options o;
  std::string error;
  ASSERT_EQ(parseArguments(
                {"-b", "24", "--downmix=stereo", "--scalar", "--format", "raw", "--rate=48000",
                 "--channels", "6", "--map", "2,0,1", "-q", "--strict", "--raw-pcm", "in.aac", "-"},
                o, error),
            ParseResult::Run)
      << error;
  EXPECT_EQ(o.bits, 24);
  EXPECT_EQ(o.downmix, 2);
  EXPECT_TRUE(o.scalar && o.quiet && o.strict && o.raw_pcm);
  EXPECT_EQ(o.form, StreamForm::Raw);
  EXPECT_EQ(o.rate, 48000);
  EXPECT_EQ(o.channels, 6);
  EXPECT_EQ(o.map, (std::vector<int32_t>{2, 0, 1}));
  EXPECT_EQ(o.input, "in.aac");
  EXPECT_EQ(o.output, "-");

  Options p;
  ASSERT_EQ(parseArguments({"-b20", "--", "-odd-name.aac"}, p, error), ParseResult::Run);
  EXPECT_EQ(p.bits, 20);
  EXPECT_EQ(p.input, "-odd-name.aac");
  EXPECT_EQ(defaultOutputName(p), "-odd-name.wav");

  Options q;
  EXPECT_EQ(parseArguments({"a.aac", "--help"}, q, error), ParseResult::Help);
  EXPECT_EQ(parseArguments({"--version"}, q, error), ParseResult::Version);
}

TEST(Arguments, DefaultOutputNames) {
  struct Case {
    const char* input;
    bool raw;
    const char* output;
  } cases[] = {
      {"music.aac", false, "music.wav"},
      {"dir.v2/track", false, "dir.v2/track.wav"},
      {"a.b.adts", true, "a.b.pcm"},
      {"-", false, "-"},
  };
  for (const auto& c : cases) {
    Options o;
    o.input = c.input;
    o.raw_pcm = c.raw;
    EXPECT_EQ(defaultOutputName(o), c.output);
  }
}

TEST(Arguments, HelpDocumentsTheExitStatuses) {
  const std::string help = usageText();
  for (const char* status : {"  0  ", "  1  ", "  2  ", "  3  ", "  4  "})
    EXPECT_NE(help.find(status), std::string::npos) << status;
}

uint32_t le32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}
uint64_t le64(const Bytes& b, size_t at) { return le32(b, at) | uint64_t(le32(b, at + 4)) << 32; }
std::string tag(const Bytes& b, size_t at) {
  return std::string(b.begin() + long(at), b.begin() + long(at) + 4);
}

TEST(WavHeader, RewritableHeaderKeepsRoomAndBecomesRf64Beyond4GiB) {
  WavFormat f;
  f.channels = 2;
  f.sample_rate = 48000;
  f.channel_mask = 0x3;
  // The plain header with a 28-byte JUNK chunk after "WAVE".
  const Bytes small = makeRewritableWavHeader(f, 4096);
  const Bytes plain = makeWavHeader(f, 4096);
  ASSERT_EQ(small.size(), plain.size() + 36);
  EXPECT_EQ(tag(small, 0), "RIFF");
  EXPECT_EQ(le32(small, 4), le32(plain, 4) + 36);
  EXPECT_EQ(tag(small, 12), "JUNK");
  EXPECT_EQ(le32(small, 16), 28u);
  EXPECT_EQ(Bytes(small.begin() + 20, small.begin() + 48), Bytes(28, 0));
  EXPECT_EQ(Bytes(small.begin() + 48, small.end()), Bytes(plain.begin() + 12, plain.end()));

  // The largest data that RIFF holds, and one byte pair more.
  const uint64_t riff_max_data = 0xFFFFFFFFull - (4 + 36 + 24 + 8) - 1;
  EXPECT_EQ(tag(makeRewritableWavHeader(f, riff_max_data), 0), "RIFF");
  EXPECT_EQ(le32(makeRewritableWavHeader(f, riff_max_data), 4), 0xFFFFFFFEu);
  EXPECT_EQ(tag(makeRewritableWavHeader(f, riff_max_data + 2), 0), "RF64");

  // RF64 (EBU Tech 3306): the 32-bit sizes are -1, ds64 holds the real ones.
  const uint64_t data = 5ull << 30;  // 5 GiB
  const Bytes big = makeRewritableWavHeader(f, data);
  ASSERT_EQ(big.size(), small.size());
  EXPECT_EQ(tag(big, 0), "RF64");
  EXPECT_EQ(le32(big, 4), 0xFFFFFFFFu);
  EXPECT_EQ(tag(big, 8), "WAVE");
  EXPECT_EQ(tag(big, 12), "ds64");
  EXPECT_EQ(le32(big, 16), 28u);
  EXPECT_EQ(le64(big, 20), data + big.size() - 8);  // RIFF size: the file less 8 bytes
  EXPECT_EQ(le64(big, 28), data);                   // data size
  EXPECT_EQ(le64(big, 36), data / 4);               // sample frames of 4 bytes
  EXPECT_EQ(le32(big, 44), 0u);                     // no table
  EXPECT_EQ(tag(big, 48), "fmt ");
  EXPECT_EQ(tag(big, big.size() - 8), "data");
  EXPECT_EQ(le32(big, big.size() - 4), 0xFFFFFFFFu);
  // An odd data size counts its pad byte in the RIFF size.
  EXPECT_EQ(le64(makeRewritableWavHeader(f, data + 1), 20), data + 2 + big.size() - 8);
}

// ---- Messages ---------------------------------------------------------------------

TEST(Messages, EveryRowFillsItsPlacesAndNamesItsResult) {
  for (size_t i = 0; i < messageRowCount(); ++i) {
    Msg msg;
    int32_t result;
    messageRow(i, msg, result);
    const std::string text = message(msg, {"A", "B", "C", "D"}, result);
    EXPECT_EQ(text.find('{'), std::string::npos) << text;
    EXPECT_FALSE(text.empty()) << i;
    if (result != 0) {
      EXPECT_NE(text.find(std::string("(") + vexa_result_name(result) + ")"), std::string::npos)
          << text;
      // Plain words first: the name is not all there is.
      EXPECT_GT(text.size(), std::strlen(vexa_result_name(result)) + 20) << text;
    }
  }
  // A code without a row of its own gets the fallback, still named.
  EXPECT_EQ(message(Msg::FrameResult, {}, VEXA_ERR_RESET_FAILED),
            "the decoder refused the frame (VEXA_ERR_RESET_FAILED)");
  // At set-up, a frame failure says what the first frame holds.
  EXPECT_EQ(message(Msg::SetupResult, {}, VEXA_ERR_COUPLING),
            "the first frame cannot be decoded: the frame holds a coupling channel element, which "
            "vexa does not decode (VEXA_ERR_COUPLING)");
}

TEST(Messages, ZeroIsSuccessForStatusesAndNoOutputForFrames) {
  EXPECT_STREQ(vexa_result_name(VEXA_OK), "VEXA_OK");
  EXPECT_STREQ(vexa_frame_result_name(VEXA_DECODE_NO_OUTPUT), "VEXA_DECODE_NO_OUTPUT");
  for (int32_t r : {VEXA_DECODE_FIRST_FRAME, VEXA_DECODE_NEXT_FRAME, VEXA_ERR_HEADER})
    EXPECT_STREQ(vexa_result_name(r), vexa_frame_result_name(r));
  EXPECT_STREQ(vexa_frame_result_name(VEXA_DECODE_NEXT_FRAME), "VEXA_DECODE_NEXT_FRAME");
}

TEST(Messages, InputKindsFromTheirFirstBytes) {
  auto bytes = [](std::initializer_list<int> b, size_t pad = 0) {
    Bytes v;
    for (int x : b) v.push_back(uint8_t(x));
    v.resize(v.size() + pad, 0);
    return v;
  };
  Bytes ts(400, 0);
  ts[0] = ts[188] = ts[376] = 0x47;
  Bytes id3_mp3 = bytes({'I', 'D', '3', 4, 0, 0, 0, 0, 0, 2, 0, 0, 0xFF, 0xFB, 0x90});
  Bytes id3_adts = bytes({'I', 'D', '3', 4, 0, 0, 0, 0, 0, 1, 0, 0xFF, 0xF1, 0x50});
  struct Case {
    const char* what;
    Bytes data;
    InputKind kind;
  } cases[] = {
      {"ADTS", bytes({0xFF, 0xF1, 0x50, 0x80}), InputKind::Aac},
      {"ADIF", bytes({'A', 'D', 'I', 'F'}), InputKind::Aac},
      {"MP3 frame sync", bytes({0xFF, 0xFB, 0x90, 0x64}), InputKind::Mp3},
      {"MPEG-2 layer II", bytes({0xFF, 0xF4, 0x90, 0x64}), InputKind::Mp3},
      {"ID3v2 tag, then MP3", id3_mp3, InputKind::Mp3},
      {"ID3v2 tag, then ADTS", id3_adts, InputKind::Aac},
      {"RIFF/WAVE", bytes({'R', 'I', 'F', 'F', 1, 2, 3, 4, 'W', 'A', 'V', 'E'}), InputKind::Wav},
      {"RF64/WAVE", bytes({'R', 'F', '6', '4', 1, 2, 3, 4, 'W', 'A', 'V', 'E'}), InputKind::Wav},
      {"Ogg", bytes({'O', 'g', 'g', 'S', 0}), InputKind::Ogg},
      {"FLAC", bytes({'f', 'L', 'a', 'C', 0}), InputKind::Flac},
      {"MP4 ftyp", bytes({0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' '}), InputKind::Mp4},
      {"MPEG-TS", ts, InputKind::MpegTs},
      {"text", bytes({'h', 'e', 'l', 'l', 'o'}), InputKind::Unknown},
      {"empty", Bytes{}, InputKind::Unknown},
  };
  for (const auto& c : cases)
    EXPECT_EQ(int(guessInputKind(c.data.data(), c.data.size())), int(c.kind)) << c.what;
}

// ---- ADTS frames ----------------------------------------------------------------

constexpr uint8_t kEnd = 0xEE;  // ends a block for the fake decoder below

// An ADTS frame of `length` bytes (7-byte header, no CRC) whose payload is
// its serial number repeated, then kEnd.
Bytes adtsFrame(size_t length, uint8_t serial, int extra_blocks = 0) {
  Bytes f(length, serial);
  const int profile = 1, sfi = 4, config = 2;
  f[0] = 0xFF;
  f[1] = 0xF1;  // MPEG-4, layer 0, no CRC
  f[2] = uint8_t((profile << 6) | (sfi << 2) | (config >> 2));
  f[3] = uint8_t(((config & 3) << 6) | (length >> 11));
  f[4] = uint8_t((length >> 3) & 0xFF);
  f[5] = uint8_t(((length & 7) << 5) | 0x1F);
  f[6] = uint8_t(0xFC | extra_blocks);
  f.back() = kEnd;
  return f;
}

TEST(AdtsScan, ReadsTheHeaderFields) {
  const Bytes f = adtsFrame(371, 0, 2);
  AdtsHeader h;
  ASSERT_TRUE(parseAdtsHeader(f.data(), f.size(), h));
  EXPECT_EQ(h.profile, 1);
  EXPECT_EQ(h.sampling_frequency_index, 4);
  EXPECT_EQ(h.channel_configuration, 2);
  EXPECT_EQ(h.aac_frame_length, 371u);
  EXPECT_EQ(h.number_of_raw_data_blocks_in_frame, 2);
  EXPECT_EQ(h.headerBytes(), 7u);
}

TEST(AdtsScan, RefusesWhatCannotBeAHeader) {
  struct Case {
    const char* what;
    size_t byte;
    uint8_t value;
  } cases[] = {
      {"no syncword", 1, 0xE1},
      {"layer 1", 1, 0xF3},
      {"sampling index 13", 2, uint8_t((1 << 6) | (13 << 2))},
      {"frame shorter than its header", 4, 0x00},
  };
  for (const auto& c : cases) {
    Bytes f = adtsFrame(300, 0);
    f[c.byte] = c.value;
    if (c.byte == 4) f[5] &= 0x1F;  // length 0..7
    AdtsHeader h;
    EXPECT_FALSE(parseAdtsHeader(f.data(), f.size(), h)) << c.what;
  }
  AdtsHeader h;
  EXPECT_FALSE(parseAdtsHeader(adtsFrame(300, 0).data(), 6, h)) << "six bytes";
}

TEST(AdtsScan, FindsOnlyFramesConfirmedByTheNextHeader) {
  Bytes s = {0xFF, 0xF1, 0x50, 0x80, 0x10, 0x1F, 0xFC, 0x00};  // a lone header, not confirmed
  const size_t first = s.size();
  for (uint8_t i = 0; i < 2; ++i) {
    Bytes f = adtsFrame(200, i);
    s.insert(s.end(), f.begin(), f.end());
  }
  EXPECT_EQ(findAdtsFrame(s.data(), s.size(), 0), first);
  EXPECT_EQ(findAdtsFrame(s.data(), s.size(), first + 1),
            first + 200);  // the last frame ends the data
  s.push_back(0x00);       // ... but not any more
  EXPECT_EQ(findAdtsFrame(s.data(), s.size(), first + 1), kNoFrame);
}

// vexa_adts_find as a host reading a stream piece by piece meets it.
TEST(AdtsScan, FindTellsWhatToKeepWhileBytesAreStillComing) {
  const Bytes a = adtsFrame(200, 1), b = adtsFrame(150, 2);
  Bytes two = a;
  two.insert(two.end(), b.begin(), b.end());
  auto cat = [](Bytes x, const Bytes& y) {
    x.insert(x.end(), y.begin(), y.end());
    return x;
  };
  const Bytes noise = {0x12, 0x34, 0xFF, 0x00, 0x56};
  struct Case {
    const char* what;
    Bytes data;
    size_t from;
    int at_end;
    int result;
    size_t offset;
  } cases[] = {
      {"a frame and the next header", Bytes(two.begin(), two.begin() + 207), 0, 0, VEXA_ADTS_FOUND,
       0},
      {"a frame and part of the next header", Bytes(two.begin(), two.begin() + 206), 0, 0,
       VEXA_ADTS_NEED_MORE, 0},
      {"a frame alone, more to come", a, 0, 0, VEXA_ADTS_NEED_MORE, 0},
      {"a frame alone at the end", a, 0, 1, VEXA_ADTS_FOUND, 0},
      {"noise first", cat(noise, two), 0, 0, VEXA_ADTS_FOUND, noise.size()},
      {"noise only: all of it may go", noise, 0, 0, VEXA_ADTS_NEED_MORE, noise.size()},
      {"noise ending in what may begin a header", cat(noise, {0xFF, 0xF1}), 0, 0,
       VEXA_ADTS_NEED_MORE, noise.size()},
      {"the second frame, from inside the first", two, 1, 1, VEXA_ADTS_FOUND, 200},
      {"a cut last frame at the end", Bytes(two.begin(), two.begin() + 300), 1, 1,
       VEXA_ADTS_NEED_MORE, 200},
      {"trailing bytes that are no frame", cat(two, noise), 201, 1, VEXA_ADTS_NEED_MORE,
       two.size() + noise.size()},
  };
  for (const auto& c : cases) {
    size_t offset = 12345;
    VexaAdtsHeader h{};
    EXPECT_EQ(vexa_adts_find(c.data.data(), c.data.size(), c.from, c.at_end, &offset, &h), c.result)
        << c.what;
    EXPECT_EQ(offset, c.offset) << c.what;
    if (c.result == VEXA_ADTS_FOUND) {
      EXPECT_EQ(size_t(h.frame_length), offset == 200 ? 150u : 200u) << c.what;
    }
  }
  // The cut frame's header still reads: the host can say how much is missing.
  VexaAdtsHeader h;
  ASSERT_EQ(vexa_adts_parse(two.data() + 200, 100, &h), 1);
  EXPECT_EQ(h.frame_length, 150);
  EXPECT_EQ(h.raw_data_blocks, 1);
}

// ---- The frame loop ------------------------------------------------------------

constexpr int32_t kFrameBytes = 8;  // a tiny PCM frame: 2 channels x 2 samples x 16 bits

// Decodes blocks as a real decoder would, knowing their end from their
// content: an optional ADTS header, then bytes equal to the first, then
// kEnd. Any other byte first is a syntax error, a missing kEnd a buffer
// overrun. Delivers a PCM frame filled with serial + 1 (silence is 0).
class FakeDecoder : public FrameDecoder {
 public:
  std::vector<size_t> call_sizes;
  int32_t decode(const uint8_t* in, int32_t size, int32_t& consumed, uint8_t* out, int32_t out_size,
                 int32_t& written) override {
    call_sizes.push_back(size_t(size));
    AdtsHeader h;
    const size_t payload = parseAdtsHeader(in, size_t(size), h) ? 7 : 0;
    size_t end = payload + 1;
    while (end < size_t(size) && in[end] == in[payload]) ++end;
    if (end >= size_t(size)) return VEXA_ERR_BUFFER_OVERRUN;
    if (in[end] != kEnd) return VEXA_ERR_SYNTAX;
    EXPECT_GE(out_size, kFrameBytes);
    std::memset(out, in[payload] + 1, kFrameBytes);
    consumed = int32_t(end + 1);
    written = kFrameBytes;
    return VEXA_DECODE_NEXT_FRAME;
  }
};

struct LoopRun {
  std::string frames;  // one character per PCM frame: serial as a digit, '.' for silence
  LoopReport report;
  std::vector<std::string> messages;
};

// The loop over an ADTS reader of `stream`, fed `step` bytes per read as a
// pipe would (0: as much as asked).
LoopRun runLoop(const Bytes& stream, bool strict = false, size_t step = 0, int rate = 0) {
  MemorySource source(stream.data(), stream.size(), step);
  AdtsReader reader(source, Container::Adts, Tags{}, 0);
  FakeDecoder decoder;
  LoopRun run;
  LoopCallbacks cb;
  cb.write = [&](const uint8_t* pcm, size_t size) {
    EXPECT_EQ(size, size_t(kFrameBytes));
    run.frames += pcm[0] == 0 ? '.' : char('0' + pcm[0] - 1);
    return true;
  };
  cb.report = [&](const std::string& m) { run.messages.push_back(m); };
  LoopConfig config;
  config.form = UnitForm::AdtsFrames;
  config.frame_bytes = kFrameBytes;
  config.strict = strict;
  config.sample_rate = rate;
  run.report = runDecodeLoop(decoder, reader, config, cb);
  return run;
}

// Five frames of differing lengths; `damage` changes the stream.
Bytes fiveFrames(const std::function<void(std::vector<Bytes>&)>& damage = nullptr) {
  std::vector<Bytes> frames;
  for (uint8_t i = 0; i < 5; ++i) frames.push_back(adtsFrame(120 + 17 * i, i));
  if (damage) damage(frames);
  Bytes s;
  for (const Bytes& f : frames) s.insert(s.end(), f.begin(), f.end());
  return s;
}

TEST(DecodeLoop, RecoversFromDamage) {
  // Garbage that holds a syncword the next header does not confirm.
  const Bytes garbage = {0x12, 0xFF, 0xF1, 0x50, 0x80, 0x40, 0x1F, 0xFC, 0xFF, 0xFF, 0x00, 0x33};
  struct Case {
    const char* what;
    std::function<void(std::vector<Bytes>&)> damage;
    const char* frames;
    uint64_t failed, sync_losses, messages, cut = 0;
  } cases[] = {
      {"clean", nullptr, "01234", 0, 0, 0},
      {"garbage between frames 1 and 2",
       [&](std::vector<Bytes>& f) { f[1].insert(f[1].end(), garbage.begin(), garbage.end()); },
       "01234", 0, 1, 1},
      {"corrupted payload of frame 2", [](std::vector<Bytes>& f) { f[2][60] ^= 0x40; }, "01.34", 1,
       0, 1},
      {"frame 2's length field too large (next header missed)",
       [](std::vector<Bytes>& f) { f[2][4] = uint8_t(f[2][4] + 2); }, "01234", 0, 1, 1},
      {"frame 2's syncword destroyed", [](std::vector<Bytes>& f) { f[2][1] = 0x00; }, "0134", 0, 1,
       1},
      {"frame 2 cut short, the rest of it missing", [](std::vector<Bytes>& f) { f[2].resize(40); },
       "01.34", 1, 0, 2},
      // Nothing follows the cut frame on the timeline: no silence for it.
      {"the last frame truncated", [](std::vector<Bytes>& f) { f[4].resize(100); }, "0123", 0, 0, 1,
       1},
      {"garbage after the last frame",
       [&](std::vector<Bytes>& f) { f[4].insert(f[4].end(), garbage.begin(), garbage.end()); },
       "01234", 0, 1, 1},
      {"an ID3v1 tag after the last frame",
       [](std::vector<Bytes>& f) {
         Bytes tag(128, ' ');
         tag[0] = 'T', tag[1] = 'A', tag[2] = 'G';
         f[4].insert(f[4].end(), tag.begin(), tag.end());
       },
       "01234", 0, 0, 0},
  };
  // Whole, and as a pipe delivers it: a few bytes per read.
  for (size_t step : {size_t(0), size_t(5), size_t(61)}) {
    for (const auto& c : cases) {
      LoopRun run = runLoop(fiveFrames(c.damage), false, step);
      EXPECT_EQ(run.frames, c.frames) << c.what << ", step " << step;
      EXPECT_EQ(run.report.frames_failed, c.failed) << c.what;
      EXPECT_EQ(run.report.sync_losses, c.sync_losses) << c.what;
      EXPECT_EQ(run.report.frames_cut, c.cut) << c.what;
      EXPECT_EQ(run.messages.size(), c.messages)
          << c.what << ": " << ::testing::PrintToString(run.messages);
    }
  }
}

TEST(DecodeLoop, MessagesNameFrameOffsetTimeAndResult) {
  struct Case {
    const char* what;
    std::function<void(std::vector<Bytes>&)> damage;
    bool strict;
    const char* message;
  } cases[] = {
      {"damaged payload", [](std::vector<Bytes>& f) { f[2][60] ^= 0x40; }, false,
       "frame 2 at byte offset 257 (0.046 s): the frame is damaged: its elements run past its "
       "end, or a fill element is unreadable or carries dynamic range control data "
       "(VEXA_ERR_SYNTAX); replaced by silence"},
      {"damaged payload, --strict", [](std::vector<Bytes>& f) { f[2][60] ^= 0x40; }, true,
       "frame 2 at byte offset 257 (0.046 s): the frame is damaged: its elements run past its "
       "end, or a fill element is unreadable or carries dynamic range control data "
       "(VEXA_ERR_SYNTAX); decoding stops (--strict)"},
      {"cut inside the last frame", [](std::vector<Bytes>& f) { f[4].resize(100); }, false,
       "the stream ends inside frame 4 (100 of 188 bytes present; frames count from 0)"},
      {"syncword destroyed", [](std::vector<Bytes>& f) { f[2][1] = 0x00; }, false,
       "byte offset 257 (0.046 s): no frame header; resuming at byte offset 411"},
      // The frame whose length overshoots is named, not the place it led to.
      {"frame 2's length field too large",
       [](std::vector<Bytes>& f) { f[2][4] = uint8_t(f[2][4] + 2); }, false,
       "frame 2 at byte offset 257 (0.046 s): its length points to byte offset 427, where no "
       "frame header follows; resuming at byte offset 411"},
  };
  for (const auto& c : cases) {
    // The frames say 44100 Hz, as the loop is told.
    LoopRun run = runLoop(fiveFrames(c.damage), c.strict, 0, 44100);
    ASSERT_EQ(run.messages.size(), 1u) << c.what;
    EXPECT_EQ(run.messages[0], c.message) << c.what;
  }
}

TEST(DecodeLoop, StrictStopsAtTheFirstError) {
  LoopRun run = runLoop(fiveFrames([](std::vector<Bytes>& f) { f[2][60] ^= 0x40; }), true);
  EXPECT_EQ(run.frames, "01");
  EXPECT_TRUE(run.report.stopped);
  LoopRun lost = runLoop(fiveFrames([](std::vector<Bytes>& f) { f[2][1] = 0; }), true);
  EXPECT_EQ(lost.frames, "01");
  EXPECT_TRUE(lost.report.stopped);
}

TEST(DecodeLoop, MultiBlockFramesTakeOneCallPerBlock) {
  // One 150-byte frame of three 50-byte blocks (the first holds the header).
  Bytes stream = adtsFrame(150, 3, 2);
  stream[49] = kEnd;
  stream[99] = kEnd;
  const Bytes next = adtsFrame(120, 4);
  stream.insert(stream.end(), next.begin(), next.end());
  MemorySource source(stream.data(), stream.size());
  AdtsReader reader(source, Container::Adts, Tags{}, 0);
  FakeDecoder decoder;
  std::string frames;
  LoopCallbacks cb;
  cb.write = [&](const uint8_t* pcm, size_t) {
    frames += char('0' + pcm[0] - 1);
    return true;
  };
  LoopConfig config;
  config.frame_bytes = kFrameBytes;
  runDecodeLoop(decoder, reader, config, cb);
  EXPECT_EQ(frames, "3334");
  // Each call gets what is left of its frame, never the next frame's bytes.
  EXPECT_EQ(decoder.call_sizes, (std::vector<size_t>{150, 100, 50, 120}));
}

TEST(DecodeLoop, RawBlocksAdvanceByTheBytesConsumed) {
  // Raw blocks with no header: the fake takes 50 bytes per block.
  Bytes stream(150);
  for (size_t i = 0; i < stream.size(); ++i) stream[i] = i % 50 == 49 ? kEnd : uint8_t(i / 50);
  MemorySource source(stream.data(), stream.size());
  BlockReader reader(source, Container::Raw, Tags{});
  FakeDecoder decoder;
  std::string frames;
  LoopCallbacks cb;
  cb.write = [&](const uint8_t* pcm, size_t) {
    frames += char('0' + pcm[0] - 1);
    return true;
  };
  LoopConfig config;
  config.form = UnitForm::Unframed;
  config.input_chunk = 80;
  config.frame_bytes = kFrameBytes;
  LoopReport report = runDecodeLoop(decoder, reader, config, cb);
  EXPECT_EQ(frames, "012");
  EXPECT_EQ(report.errors(), 0u);
  EXPECT_EQ(decoder.call_sizes, (std::vector<size_t>{80, 80, 50}));  // capped at what is left
}

// ---- Output file -----------------------------------------------------------------

WavFormat stereo16() {
  WavFormat f;
  f.channels = 2;
  f.sample_rate = 44100;
  f.channel_mask = 0x3;
  return f;
}

TEST(OutputFile, APipeGetsUnknownSizes) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  std::FILE* w = fdopen(fds[1], "wb");
  ASSERT_NE(w, nullptr);
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.attach(w, "pipe", stereo16(), false, error)) << error;
  EXPECT_FALSE(out.seekable());
  const Bytes pcm(4096, 0x11);
  ASSERT_TRUE(out.write(pcm.data(), pcm.size(), error));
  ASSERT_TRUE(out.close(error)) << error;
  std::fclose(w);
  Bytes got(44 + 4096 + 16);
  const ssize_t n = read(fds[0], got.data(), got.size());
  close(fds[0]);
  ASSERT_EQ(n, 44 + 4096);
  got.resize(size_t(n));
  Bytes header(got.begin(), got.begin() + 44);
  EXPECT_EQ(header, makeWavHeader(stereo16(), kUnknownDataSize));
  EXPECT_EQ(got[44], 0x11);
}

TEST(OutputFile, ARegularFileGetsItsSizesPatched) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.attach(f, "file", stereo16(), false, error));
  EXPECT_TRUE(out.seekable());
  const Bytes pcm(1000, 0x22);
  ASSERT_TRUE(out.write(pcm.data(), pcm.size(), error));
  ASSERT_TRUE(out.write(pcm.data(), 24, error));
  ASSERT_TRUE(out.close(error)) << error;
  Bytes got(2000);
  std::rewind(f);
  got.resize(std::fread(got.data(), 1, got.size(), f));
  std::fclose(f);
  ASSERT_EQ(got.size(), 80u + 1024);
  EXPECT_EQ(Bytes(got.begin(), got.begin() + 80), makeRewritableWavHeader(stereo16(), 1024));
}

TEST(OutputFile, RawPcmHasNoHeader) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  OutputFile out;
  std::string error;
  ASSERT_TRUE(out.attach(f, "file", stereo16(), true, error));
  const Bytes pcm = {1, 2, 3, 4};
  ASSERT_TRUE(out.write(pcm.data(), pcm.size(), error));
  ASSERT_TRUE(out.close(error));
  Bytes got(16);
  std::rewind(f);
  got.resize(std::fread(got.data(), 1, got.size(), f));
  std::fclose(f);
  EXPECT_EQ(got, pcm);
}

// ---- Speaker layouts ---------------------------------------------------------------

TEST(ChannelLayout, FiveOneGoesIntoWavOrder) {
  const Layout l = layoutFromChannelConfiguration(6);  // C L R Ls Rs LFE
  const std::vector<int32_t> map = wavOrderMap(l);
  EXPECT_EQ(map, (std::vector<int32_t>{2, 0, 1, 4, 5, 3}));  // to FL FR FC LFE BL BR
  EXPECT_EQ(channelMaskFor(l, map), 0x3Fu);
  // The element order itself is not WAV order: no mask for it.
  EXPECT_EQ(channelMaskFor(l, {0, 1, 2, 3, 4, 5}), 0u);
  EXPECT_EQ(channelMaskFor(layoutFromChannelConfiguration(2), {0, 1}), 0x3u);
  EXPECT_EQ(channelMaskFor(layoutFromChannelConfiguration(2), {1, 0}), 0u);
  EXPECT_EQ(channelMaskFor(layoutFromChannelConfiguration(7),
                           wavOrderMap(layoutFromChannelConfiguration(7))),
            0xFFu);
  EXPECT_TRUE(layoutFromChannelConfiguration(0).empty());
}

TEST(ChannelLayout, FromProgramConfiguration) {
  auto pce = [](std::vector<int> front, std::vector<int> side, std::vector<int> back, int lfe) {
    PceRecord p;
    std::memset(&p, 0, sizeof p);
    p.num_front_channel_elements = int32_t(front.size());
    for (size_t i = 0; i < front.size(); ++i) p.front_element_is_cpe[i] = front[i];
    p.num_side_channel_elements = int32_t(side.size());
    for (size_t i = 0; i < side.size(); ++i) p.side_element_is_cpe[i] = side[i];
    p.num_back_channel_elements = int32_t(back.size());
    for (size_t i = 0; i < back.size(); ++i) p.back_element_is_cpe[i] = back[i];
    p.num_lfe_channel_elements = lfe;
    return p;
  };
  struct Case {
    PceRecord p;
    const char* layout;
  } cases[] = {
      {pce({0, 1}, {}, {1}, 1), "FC FL FR BL BR LFE"},
      {pce({1}, {}, {}, 0), "FL FR"},
      {pce({0}, {}, {}, 0), "FC"},
      {pce({0, 1}, {1}, {1, 0}, 1), "FC FL FR SL SR BL BR BC LFE"},
      {pce({0, 1, 1}, {}, {0}, 0), "FC FLC FRC FL FR BC"},
      {pce({0, 0}, {}, {}, 0), ""},   // two centres
      {pce({1, 0}, {}, {}, 0), ""},   // a centre outside a pair
      {pce({1}, {0}, {}, 0), ""},     // a lone side channel
      {pce({1}, {}, {0, 0}, 0), ""},  // two back centres
      {pce({1}, {}, {}, 2), ""},      // two LFEs
  };
  for (const auto& c : cases) EXPECT_EQ(layoutName(layoutFromPce(c.p)), c.layout);
}

}  // namespace

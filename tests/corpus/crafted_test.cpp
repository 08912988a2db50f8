// Crafted ADTS streams with what ffmpeg's encoder never writes (KBD windows
// and shape changes, every legal order of window sequences, short-window
// grouping, pulses, escape values up to 8191, intensity stereo with and
// without M/S, TNS on long and short windows in both directions, several
// raw data blocks per frame), decoded by vexa and by ffmpeg and faad as
// black boxes, and held to the corpus oracle's 24-bit limits.
//
// Alignment as in the corpus oracle: ffmpeg's output starts with the first
// frame, faad's with the second.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "corpus/crafted_stream.h"
#include "corpus/pcm_metrics.h"
#include "corpus/reference_decoders.h"
#include "corpus/vexa_runner.h"
#include "support/stream_writer.h"

namespace vexa_corpus {
namespace {

constexpr int kLong = kOnlyLong, kStart = kLongStart, kShort = kEightShort, kStop = kLongStop;
constexpr int k48000 = 3, k44100 = 4;

// Every transition the standard allows: long->long, long->start,
// start->short, short->short, short->stop, stop->start, start->stop,
// stop->long.
const std::vector<int> kLegalOrder = {kLong, kLong,  kStart, kShort, kShort, kStop,  kStart, kStop,
                                      kLong, kStart, kShort, kStop,  kStart, kShort, kShort, kShort,
                                      kStop, kLong,  kStart, kStop,  kLong,  kLong};
// Window shapes (0 sine, 1 KBD) that change both ways in most sequences.
const std::vector<int> kShapeChanges = {0, 1, 1, 0, 1, 0, 0, 1, 1, 1, 0,
                                        1, 0, 0, 1, 1, 0, 1, 0, 1, 1, 0};

// Groupings of successive short frames: eight groups of one, one group of
// eight, 2+3+3, alternating pairs, 1+2+2+2+1, 4+4, 1+1+1+5, 2+1+1+1+1+1+1.
const std::vector<int> kGroupings = {0x00, 0x7F, 0x5B, 0x55, 0x2A, 0x77, 0x0F, 0x40};

// ---- The cases ---------------------------------------------------------------------

// Three tones per channel (about -27, -31 and -38 dB full scale) over random
// values; every legal window order with changing shapes, M/S per band.
PairPlan basePlan(uint64_t seed) {
  PairPlan p;
  p.sampling_frequency_index = k44100;
  p.sequences = kLegalOrder;
  p.shapes = kShapeChanges;
  p.left.content.tones = {{37, 1500.0}, {150, 900.0}, {420, 400.0}};
  p.right.content.tones = {{61, 1200.0}, {230, 700.0}, {600, 300.0}};
  p.seed = seed;
  return p;
}

// TNS filters raise the level of what they shape: quieter tones.
void withTns(PairPlan* p) {
  for (ChannelPlan* c : {&p->left, &p->right}) {
    c->tns = true;
    for (Tone& t : c->content.tones) t.amplitude *= 0.4;
  }
}

CraftedStream windowSequences() { return pairStream(basePlan(11)); }

CraftedStream kbdWindows() {
  PairPlan p = basePlan(12);
  p.sampling_frequency_index = k48000;
  p.shapes = {1};
  p.ms_masks = {0, 1, 2};
  return pairStream(p);
}

// No common window: each channel its own window sequence and shape.
CraftedStream independentWindows() {
  PairPlan p = basePlan(13);
  p.common_windows = {0};
  p.right_sequences = {kStart, kStop, kLong, kStart, kShort, kShort, kStop, kLong, kLong};
  p.right_shapes = {1, 0, 0, 1, 1, 0, 1};
  return pairStream(p);
}

// Pairs without a common window whose channels differ in window shape,
// followed by pairs with one: the right channel's window then rises with
// its own previous shape, not with the left channel's.
CraftedStream commonAfterIndependent() {
  PairPlan p = basePlan(23);
  p.common_windows = {0, 1, 0, 0, 1, 1, 0, 1, 1};
  p.shapes = {0, 1, 1, 0, 0, 1, 1};
  p.right_sequences = kLegalOrder;
  p.right_shapes = {1, 0, 0, 1, 1, 0, 0};
  return pairStream(p);
}

CraftedStream grouping() {
  PairPlan p = basePlan(14);
  p.sequences = {kLong,  kStart, kShort, kShort, kShort, kShort, kStop,  kStart,
                 kShort, kShort, kShort, kShort, kStop,  kStart, kShort, kStop};
  p.shapes = {0, 1, 0, 1, 1, 0, 1, 0};
  p.groupings = kGroupings;
  return pairStream(p);
}

CraftedStream pulses() {
  PairPlan p = basePlan(15);
  p.sequences = {kLong, kLong,  kStart, kStop, kLong, kStart, kShort, kStop, kLong,
                 kLong, kStart, kStop,  kLong, kLong, kLong,  kStart, kStop, kLong};
  p.left.pulses = p.right.pulses = true;
  return pairStream(p);
}

// Book 11 values of every escape length up to 8191; tones from values of
// 2000 to 8191.
CraftedStream escapes() {
  PairPlan p = basePlan(16);
  p.sampling_frequency_index = k48000;
  p.ms_masks = {0, 1};
  p.left.content.tones.insert(p.left.content.tones.begin(), Tone{300, 900.0});
  p.right.content.tones.insert(p.right.content.tones.begin(), Tone{310, 700.0});
  for (ChannelPlan* c : {&p.left, &p.right}) {
    c->content.escape_ladder = true;
    c->content.tone_q_min = 2000;
    c->content.tone_q_max = 8191;
  }
  return pairStream(p);
}

// Intensity stereo from band 30 (long windows) or 9 (short), both books.
CraftedStream intensity(std::vector<int> masks, uint64_t seed) {
  PairPlan p = basePlan(seed);
  p.ms_masks = std::move(masks);
  p.right.content.intensity_long = 30;
  p.right.content.intensity_short = 9;
  return pairStream(p);
}
// ms_mask_present 0 and 1, ms_used set at random in intensity bands too.
CraftedStream intensityWithMs() { return intensity({1, 0, 1, 1}, 17); }
CraftedStream intensityForcedMs() { return intensity({2}, 18); }

CraftedStream tnsLong() {
  PairPlan p = basePlan(19);
  p.sequences = {kLong, kLong, kLong, kStart, kStop,  kLong, kLong, kStart,
                 kStop, kLong, kLong, kLong,  kStart, kStop, kLong, kLong};
  p.ms_masks = {1, 0};
  withTns(&p);
  return pairStream(p);
}

CraftedStream tnsShort() {
  PairPlan p = basePlan(20);
  p.sampling_frequency_index = k48000;
  p.sequences = {kLong,  kStart, kShort, kShort, kShort, kShort, kStop, kStart,
                 kShort, kShort, kShort, kShort, kShort, kStop,  kLong};
  p.groupings = kGroupings;
  withTns(&p);
  return pairStream(p);
}

// One to four raw data blocks per ADTS frame.
CraftedStream multipleBlocks() {
  PairPlan p = basePlan(21);
  p.ms_masks = {1, 0, 2};
  CraftedStream out = pairStream(p);
  out.blocks_per_frame = {1, 2, 3, 4, 2};
  return out;
}

// Everything at once.
CraftedStream mixedTools() {
  PairPlan p = basePlan(22);
  p.groupings = kGroupings;
  p.ms_masks = {1, 0, 1};
  p.right.content.intensity_long = 34;
  p.right.content.intensity_short = 10;
  withTns(&p);
  for (ChannelPlan* c : {&p.left, &p.right}) {
    c->pulses = true;
    c->content.tone_q_max = 4000;
  }
  return pairStream(p);
}

// ---- What each case must hold --------------------------------------------------------

bool coversWindows(const StreamFacts& f) {
  return f.allTransitions() && f.shape_changes >= 10 && f.kbd_frames >= 10;
}
bool coversKbd(const StreamFacts& f) {
  return f.allTransitions() && f.kbd_frames == 44 && f.shape_changes == 0;
}
bool coversIndependent(const StreamFacts& f) {
  return f.independent_frames >= 8 && f.allTransitions() && f.shape_changes >= 10;
}
bool coversGrouping(const StreamFacts& f) { return f.distinct_groupings == 8; }
bool coversPulses(const StreamFacts& f) { return f.pulse_streams >= 30; }
bool coversEscapes(const StreamFacts& f) { return f.max_escape == 8191; }
bool coversIntensityWithMs(const StreamFacts& f) {
  return f.intensity_bands[0] > 0 && f.intensity_bands[1] > 0 && f.inverted_intensity_bands > 0;
}
bool coversForcedMs(const StreamFacts& f) { return f.intensity_bands[2] > 100; }
bool coversTnsLong(const StreamFacts& f) { return f.tns_long[0] > 10 && f.tns_long[1] > 10; }
bool coversTnsShort(const StreamFacts& f) {
  return f.tns_short[0] > 10 && f.tns_short[1] > 10 && f.distinct_groupings == 8;
}
bool coversBlocks(const StreamFacts& f) { return f.multi_block_frames >= 5; }
bool coversMixed(const StreamFacts& f) {
  return f.allTransitions() && f.pulse_streams > 10 && f.tns_long[0] > 0 && f.tns_long[1] > 0 &&
         f.tns_short[0] > 0 && f.tns_short[1] > 0 && f.inverted_intensity_bands > 0;
}

// Which references a stream is held to.
enum class Held {
  Both,
  // Forced M/S with intensity: ffmpeg inverts the intensity copy, faad and
  // vexa do not (the standard inverts only for bands that ms_mask_present 1
  // marks with ms_used); ffmpeg's figures are printed, not held.
  FaadOnly,
  // Several raw data blocks per ADTS frame: faad stops at the first such
  // frame ("Invalid number of channels") and is not run; ffmpeg decodes
  // every block, one output frame each.
  FfmpegOnly,
};

struct CraftedCase {
  const char* name;
  CraftedStream (*build)();
  bool (*covers)(const StreamFacts&);
  Held held = Held::Both;
};

const CraftedCase kCases[] = {
    {"WindowSequences", windowSequences, coversWindows},
    {"KbdWindows", kbdWindows, coversKbd},
    {"IndependentWindows", independentWindows, coversIndependent},
    // A common-window pair after one whose channels differed in shape: each
    // channel keeps its own shape memory.
    {"CommonAfterIndependent", commonAfterIndependent, coversIndependent},
    {"Grouping", grouping, coversGrouping},
    {"Pulses", pulses, coversPulses},
    {"Escapes", escapes, coversEscapes},
    {"IntensityWithMs", intensityWithMs, coversIntensityWithMs},
    {"IntensityForcedMs", intensityForcedMs, coversForcedMs, Held::FaadOnly},
    {"TnsLong", tnsLong, coversTnsLong},
    {"TnsShort", tnsShort, coversTnsShort},
    {"MultipleBlocks", multipleBlocks, coversBlocks, Held::FfmpegOnly},
    {"MixedTools", mixedTools, coversMixed},
};

void PrintTo(const CraftedCase& c, std::ostream* os) { *os << c.name; }

class CraftedStreams : public ::testing::TestWithParam<CraftedCase> {};

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  return bool(out);
}

double peak(const Planar& p) {
  double m = 0.0;
  for (const auto& ch : p)
    for (float v : ch) m = std::max(m, double(std::fabs(v)));
  return m;
}

TEST_P(CraftedStreams, MatchReferences) {
  const CraftedCase& c = GetParam();
  const CraftedStream stream = c.build();
  const std::vector<uint8_t> bytes = adtsStream(stream);
  const std::size_t blocks = stream.blocks.size();
  const StreamFacts facts = streamFacts(stream);
  EXPECT_TRUE(c.covers(facts)) << facts.summary();
  const std::string path = scratchDir() + "/" + c.name + "." + std::to_string(getpid()) + ".aac";
  ASSERT_TRUE(writeFile(path, bytes)) << path;
  std::string error;
  Planar ffmpeg, faad;
  const bool run_faad = c.held != Held::FfmpegOnly;
  const bool ffmpeg_ok = decodeWithFfmpeg(path, 2, &ffmpeg, &error);
  const bool faad_ok = !run_faad || decodeWithFaad(path, 2, &faad, &error);
  std::remove(path.c_str());
  ASSERT_TRUE(ffmpeg_ok && faad_ok) << error;
  ASSERT_EQ(ffmpeg[0].size(), blocks * 1024) << "ffmpeg decoded another frame count";
  if (run_faad) {
    ASSERT_EQ(faad[0].size(), (blocks - 1) * 1024) << "faad decoded another frame count";
  }

  WorstTable table;
  double level = 0.0;
  for (bool simd : {false, true}) {
    DecodeConfig config;
    config.bits_per_sample = 24;
    config.simd = simd;
    const DecodeRun run = decodeStream(bytes, config);
    ASSERT_TRUE(run.ok()) << run.failure();
    ASSERT_EQ(run.channels, 2);
    ASSERT_EQ(run.calls.size(), blocks) << "one call per raw data block";
    const Planar ours = planarPcm(run, 24);
    ASSERT_EQ(ours[0].size(), blocks * 1024);
    level = peak(ours);
    EXPECT_LT(level, 0.5) << "content meant to stay well within full scale";

    for (int r = 0; r < 2; ++r) {
      const bool is_ffmpeg = r == 0;
      if (!is_ffmpeg && !run_faad) continue;
      const Planar& ref = is_ffmpeg ? ffmpeg : faad;
      const std::size_t start = is_ffmpeg ? 0 : 1024;
      const bool held = !is_ffmpeg || c.held != Held::FaadOnly;
      const std::string key =
          std::string(is_ffmpeg ? "ffmpeg " : "faad ") + c.name + (held ? "" : " (not held)");
      for (int ch = 0; ch < 2; ++ch) {
        const DiffStats d = compareSamples(ours[std::size_t(ch)], start, ref[std::size_t(ch)], 0,
                                           ref[std::size_t(ch)].size());
        const std::string where =
            std::string(simd ? "vector" : "scalar") + " ch" + std::to_string(ch);
        table.add(key, where, d.rms / kLsb16, d.max_abs / kLsb16);
        EXPECT_EQ(d.clipped, 0u) << where;
        if (!held) continue;
        EXPECT_LE(d.rms, kLimits24.rms) << where << " vs " << key;
        EXPECT_LE(d.max_abs, kLimits24.max_abs)
            << where << " vs " << key << ": at sample " << d.max_at + start << " (frame "
            << (d.max_at + start) / 1024 << ")";
      }
    }
  }
  char title[96];
  std::snprintf(title, sizeof title, "crafted %s, %zu frames, 24-bit output in 16-bit LSB:", c.name,
                blocks);
  table.print(title, "rms", "max", "LSB");
  std::printf("  peak %.1f dB full scale; holds: %s\n", 20.0 * std::log10(level),
              facts.summary().c_str());
}

std::string caseName(const ::testing::TestParamInfo<CraftedCase>& param) {
  return param.param.name;
}
INSTANTIATE_TEST_SUITE_P(Crafted, CraftedStreams, ::testing::ValuesIn(kCases), caseName);

}  // namespace
}  // namespace vexa_corpus

// The decoder's PCM against two independent decoders, ffmpeg's float AAC
// decoder and faad, on every corpus stream: sample by sample where the
// stream has no noise substitution, by frame and band energy where it has.
//
// Alignment: ffmpeg's output starts with the first frame, as ours does; faad
// leaves the first frame out, so our second frame meets its first. Channels:
// ours and ffmpeg's (-channel_order coded) are in bitstream slot order; faad's
// order is its own and is matched to ffmpeg's by content.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "corpus/corpus_fixture.h"
#include "corpus/vexa_runner.h"

namespace vexa_corpus {
namespace {

enum class Reference { Ffmpeg, Faad };
const char* referenceName(Reference r) { return r == Reference::Ffmpeg ? "ffmpeg" : "faad"; }

// Where forced M/S (ms_mask_present 2) meets intensity stereo, the two
// references disagree on the sign of the intensity copy. Like the standard's
// intensity rule, our decoder inverts the copy only for bands that
// ms_mask_present 1 marks with ms_used; such streams are held to the
// reference that follows the same rule.
constexpr Reference kForcedMsIntensityReference = Reference::Faad;

// Noise bands in a pair with ms_mask_present 2: faad's band levels there lie
// up to 2-3 dB above ffmpeg's and ours, which agree (our mid/side leaves out
// bands whose left channel is noise). Such streams are held to ffmpeg.
constexpr Reference kForcedMsNoiseReference = Reference::Ffmpeg;

constexpr double kEnergyLimitDb = 1.0;

struct ReferenceSet {
  Planar ffmpeg;
  Planar faad;                    // empty when the stream has no faad decode
  std::vector<int> faad_channel;  // faad channel for each bitstream channel
};

// Loads both references for a stream of `frames` frames and `channels`
// channels; faad holds frames - 1 frames.
void loadReferences(const CorpusStream& s, std::size_t frames, ReferenceSet* refs) {
  std::string error;
  ASSERT_TRUE(loadReference(s, ".ffmpeg.f32", s.channels, 0, &refs->ffmpeg, &error)) << error;
  ASSERT_EQ(refs->ffmpeg[0].size(), frames * 1024) << "ffmpeg decoded another frame count";
  if (!s.faad_reference) return;
  ASSERT_TRUE(loadReference(s, ".faad.f32", 0, frames - 1, &refs->faad, &error)) << error;
  ASSERT_GE(refs->faad.size(), std::size_t(s.channels));
  if (s.channels <= 2) {
    // Stereo in order; mono written as two equal channels.
    refs->faad_channel = s.channels == 1 ? std::vector<int>{0} : std::vector<int>{0, 1};
  } else {
    ASSERT_EQ(refs->faad.size(), std::size_t(s.channels));
    refs->faad_channel = matchChannels(refs->ffmpeg, 1024, refs->faad);
    std::vector<int> seen(refs->faad.size(), 0);
    for (int c : refs->faad_channel)
      ASSERT_EQ(seen[std::size_t(c)]++, 0) << "faad channels not a permutation";
  }
}

// Reference r's channel c with the first of our samples it meets.
const std::vector<float>& referenceChannel(const ReferenceSet& refs, Reference r, int c,
                                           std::size_t* our_start) {
  *our_start = r == Reference::Ffmpeg ? 0 : 1024;
  return r == Reference::Ffmpeg ? refs.ffmpeg[std::size_t(c)]
                                : refs.faad[std::size_t(refs.faad_channel[std::size_t(c)])];
}

void compareWithReferences(int bits, bool simd, const Limits& limits) {
  VEXA_REQUIRE_CORPUS(streams);
  WorstTable table;
  int compared = 0;
  for (std::size_t k = 0; k < streams.size(); ++k) {
    const CorpusStream& s = streams[k];
    SCOPED_TRACE(s.name);
    StreamForms forms;
    std::string error;
    ASSERT_TRUE(loadForms(s, k, &forms, &error)) << error;
    DecodeConfig config;
    config.bits_per_sample = bits;
    config.simd = simd;
    const DecodeRun run = decodeStream(forms.adts, config);
    ASSERT_TRUE(run.ok()) << run.failure();
    ASSERT_EQ(run.channels, s.channels);
    if (run.tools.noise_frames > 0) continue;  // NoiseSubstitutionEnergy covers it
    const std::size_t frames = forms.frames.size();
    const Planar ours = planarPcm(run, bits);
    ASSERT_EQ(ours[0].size(), frames * 1024);
    ReferenceSet refs;
    loadReferences(s, frames, &refs);
    if (::testing::Test::HasFatalFailure()) return;
    ++compared;

    for (Reference r : {Reference::Ffmpeg, Reference::Faad}) {
      if (r == Reference::Faad && refs.faad.empty()) continue;
      const bool held = run.tools.ms2_intensity_frames == 0 || r == kForcedMsIntensityReference;
      const std::string key = std::string(referenceName(r)) + " " +
                              (run.tools.ms2_intensity_frames ? "ms2+intensity" : s.category()) +
                              (held ? "" : " (not held)");
      for (int c = 0; c < s.channels; ++c) {
        std::size_t start = 0;
        const std::vector<float>& ref = referenceChannel(refs, r, c, &start);
        const DiffStats d = compareSamples(ours[std::size_t(c)], start, ref, 0, ref.size());
        const std::string where = s.name + " ch" + std::to_string(c);
        table.add(key, where, d.rms / kLsb16, d.max_abs / kLsb16);
        if (!held) continue;
        EXPECT_LE(d.rms, limits.rms) << where << " vs " << referenceName(r);
        EXPECT_LE(d.max_abs, limits.max_abs)
            << where << " vs " << referenceName(r) << ": at sample " << d.max_at + start
            << " (frame " << (d.max_at + start) / 1024 << ")";
        EXPECT_EQ(d.clipped, 0u) << where << ": reference beyond full scale";
      }
    }
  }
  EXPECT_GT(compared, 0);
  char title[96];
  std::snprintf(title, sizeof title, "%d-bit output%s, in 16-bit LSB:", bits,
                simd ? " (vector path)" : " (scalar path)");
  table.print(title, "rms", "max", "LSB");
}

// Both computation paths, as a host may choose either.
TEST(CorpusOracle, Pcm24ScalarMatchesReferences) { compareWithReferences(24, false, kLimits24); }
TEST(CorpusOracle, Pcm24VectorMatchesReferences) { compareWithReferences(24, true, kLimits24); }
TEST(CorpusOracle, Pcm16ScalarMatchesReferences) { compareWithReferences(16, false, kLimits16); }
TEST(CorpusOracle, Pcm16VectorMatchesReferences) { compareWithReferences(16, true, kLimits16); }

// Streams with noise substitution: no two decoders draw the same noise, so
// levels are compared, per frame and channel and per frame in 8 bands: the
// energy summed over the frames within 1 dB of the reference's, and for the
// whole-band frame levels also the mean |difference| per frame within 1 dB.
// (Single band levels of one frame scatter by several dB where a band holds
// only a few noise lines, between the two references as much.)
TEST(CorpusOracle, NoiseSubstitutionEnergy) {
  VEXA_REQUIRE_CORPUS(streams);
  WorstTable table;
  int compared = 0;
  for (std::size_t k = 0; k < streams.size(); ++k) {
    const CorpusStream& s = streams[k];
    if (!s.pns) continue;
    SCOPED_TRACE(s.name);
    StreamForms forms;
    std::string error;
    ASSERT_TRUE(loadForms(s, k, &forms, &error)) << error;
    const DecodeRun run = decodeStream(forms.adts, DecodeConfig());
    ASSERT_TRUE(run.ok()) << run.failure();
    if (run.tools.noise_frames == 0) continue;  // compared sample by sample instead
    const std::size_t frames = forms.frames.size();
    const Planar ours = planarPcm(run, 24);
    ReferenceSet refs;
    loadReferences(s, frames, &refs);
    if (::testing::Test::HasFatalFailure()) return;
    ++compared;
    for (Reference r : {Reference::Ffmpeg, Reference::Faad}) {
      if (r == Reference::Faad && refs.faad.empty()) continue;
      const bool held = run.tools.ms2_noise_frames == 0 || r == kForcedMsNoiseReference;
      const std::string key = std::string(referenceName(r)) +
                              (run.tools.ms2_noise_frames ? " ms2+noise" : "") +
                              (held ? "" : " (not held)");
      for (int c = 0; c < s.channels; ++c) {
        std::size_t start = 0;
        const std::vector<float>& ref = referenceChannel(refs, r, c, &start);
        const std::size_t n = ref.size() / 1024;
        const std::string where = s.name + " ch" + std::to_string(c);
        const EnergyStats frame = compareFrameEnergy(ours[std::size_t(c)], start, ref, 0, n);
        table.add(key + " frame level", where, std::fabs(frame.total_db), frame.mean_abs_db);
        if (held) {
          EXPECT_LE(std::fabs(frame.total_db), kEnergyLimitDb)
              << where << " vs " << referenceName(r);
          EXPECT_LE(frame.mean_abs_db, kEnergyLimitDb) << where << " vs " << referenceName(r);
        }
        const std::vector<EnergyStats> bands =
            compareBandEnergy(ours[std::size_t(c)], start, ref, 0, n);
        for (std::size_t b = 0; b < bands.size(); ++b) {
          table.add(key + " band level", where + " band" + std::to_string(b),
                    std::fabs(bands[b].total_db), bands[b].mean_abs_db);
          if (held) {
            EXPECT_LE(std::fabs(bands[b].total_db), kEnergyLimitDb)
                << where << " band " << b << " vs " << referenceName(r);
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 0) << "no corpus stream used noise substitution";
  table.print("noise substitution, level differences:", "summed", "mean per frame", "dB");
}

}  // namespace
}  // namespace vexa_corpus

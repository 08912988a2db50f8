// Every corpus stream through the decode path: detection at vexaInit, one
// call per frame with the right frame results and byte counts, and the same
// spectra and PCM from the ADTS, ADIF and raw forms of the stream.
#include <gtest/gtest.h>

#include <cstdio>

#include "corpus/corpus_fixture.h"
#include "corpus/vexa_runner.h"
#include "vexa/vexa.h"

namespace vexa_corpus {
namespace {

// Frame results 1 then 2, each call taking exactly its frame's bytes and
// writing one PCM frame.
void expectFrameByFrame(const DecodeRun& run, const std::vector<int>& lengths, int bytes_per_sample,
                        const char* what) {
  SCOPED_TRACE(what);
  ASSERT_TRUE(run.ok()) << run.failure();
  ASSERT_EQ(run.calls.size(), lengths.size());
  for (std::size_t i = 0; i < lengths.size(); ++i) {
    const CallRecord& c = run.calls[i];
    ASSERT_EQ(c.result, i == 0 ? VEXA_DECODE_FIRST_FRAME : VEXA_DECODE_NEXT_FRAME) << "frame " << i;
    ASSERT_EQ(c.consumed, lengths[i]) << "frame " << i;
    ASSERT_EQ(c.written, bytes_per_sample * run.channels * 1024) << "frame " << i;
  }
}

// The encoder's switches bound what the parsed stream may use.
void expectToolsAllowed(const CorpusStream& s, const ToolUse& use) {
  auto has = [&](const char* option) { return s.tools.find(option) != std::string::npos; };
  if (has("pns=0")) {
    EXPECT_EQ(use.noise_frames, 0) << "noise bands though the encoder had PNS off";
  }
  if (has("is=0")) {
    EXPECT_EQ(use.intensity_frames, 0) << "intensity bands though IS was off";
  }
  if (has("tns=0")) {
    EXPECT_EQ(use.tns_frames, 0) << "TNS data though TNS was off";
  }
  if (has("ms=0")) {
    EXPECT_EQ(use.ms_frames, 0) << "M/S though M/S was off";
  }
  if (has("ms=1")) {
    EXPECT_GT(use.ms_frames, 0) << "no M/S though M/S was forced";
  }
}

TEST(CorpusDecode, AdtsStreamsDecodeFrameByFrame) {
  VEXA_REQUIRE_CORPUS(streams);
  ToolUse corpus;
  for (std::size_t k = 0; k < streams.size(); ++k) {
    const CorpusStream& s = streams[k];
    SCOPED_TRACE(s.name);
    StreamForms forms;
    std::string error;
    ASSERT_TRUE(loadForms(s, k, &forms, &error)) << error;
    ASSERT_EQ(nominalRate(forms.sampling_frequency_index), s.rate);
    ASSERT_EQ(forms.channel_configuration, s.channel_configuration);

    for (bool parse_only : {true, false}) {
      DecodeConfig config;
      config.form = Form::Adts;
      config.parse_only = parse_only;
      config.sample_rate = otherRate(s.rate);  // the ADTS header must override it
      const DecodeRun run = decodeStream(forms.adts, config);
      ASSERT_EQ(run.init_result, 0) << run.failure();
      EXPECT_EQ(run.sample_rate, s.rate);
      EXPECT_EQ(run.channels, s.channels);
      EXPECT_EQ(run.adif_flag, 0);
      EXPECT_EQ(run.adts_flag, 1);
      expectFrameByFrame(run, forms.adtsCallLengths(), 3, parse_only ? "parse-only" : "full");
      if (!parse_only) {
        expectToolsAllowed(s, run.tools);
        std::printf("%-12s %s\n", s.name.c_str(), run.tools.summary().c_str());
        corpus.noise_frames += run.tools.noise_frames;
        corpus.intensity_frames += run.tools.intensity_frames;
        corpus.ms2_intensity_frames += run.tools.ms2_intensity_frames;
        corpus.ms2_noise_frames += run.tools.ms2_noise_frames;
        corpus.ms_frames += run.tools.ms_frames;
        corpus.short_frames += run.tools.short_frames;
        corpus.tns_frames += run.tools.tns_frames;
      }
    }
  }
  // The corpus exercises every coding tool.
  EXPECT_GT(corpus.noise_frames, 0);
  EXPECT_GT(corpus.intensity_frames, 0);
  EXPECT_GT(corpus.ms2_intensity_frames, 0);
  EXPECT_GT(corpus.ms2_noise_frames, 0);
  EXPECT_GT(corpus.ms_frames, 0);
  EXPECT_GT(corpus.short_frames, 0);
  EXPECT_GT(corpus.tns_frames, 0);
  std::printf("corpus: %s\n", corpus.summary().c_str());
}

// First call whose spectra differ between two parse-only runs, or -1.
long firstSpectrumDifference(const DecodeRun& a, const DecodeRun& b) {
  const std::size_t n = std::min(a.calls.size(), b.calls.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a.calls[i].spectrum_hash != b.calls[i].spectrum_hash ||
        a.calls[i].frame_channels != b.calls[i].frame_channels)
      return long(i);
  return a.calls.size() == b.calls.size() ? -1 : long(n);
}

// First PCM frame that differs between two full runs, or -1.
long firstPcmDifference(const DecodeRun& a, const DecodeRun& b) {
  if (a.calls.empty() || a.calls[0].written <= 0) return a.pcm == b.pcm ? -1 : 0;
  const std::size_t frame = std::size_t(a.calls[0].written);
  const std::size_t n = std::min(a.pcm.size(), b.pcm.size());
  for (std::size_t i = 0; i < n; ++i)
    if (a.pcm[i] != b.pcm[i]) return long(i / frame);
  return a.pcm.size() == b.pcm.size() ? -1 : long(n / frame);
}

TEST(CorpusDecode, AdifAndRawFormsMatchAdts) {
  VEXA_REQUIRE_CORPUS(streams);
  for (std::size_t k = 0; k < streams.size(); ++k) {
    const CorpusStream& s = streams[k];
    SCOPED_TRACE(s.name);
    StreamForms forms;
    std::string error;
    ASSERT_TRUE(loadForms(s, k, &forms, &error)) << error;
    ASSERT_EQ(forms.layout.channels(), s.channels);

    struct FormCase {
      Form form;
      const std::vector<uint8_t>* data;
      std::vector<int> lengths;
      int rate_told;  // raw streams carry no rate: vexaInit must be told
    };
    const FormCase cases[] = {
        {Form::Adts, &forms.adts, forms.adtsCallLengths(), otherRate(s.rate)},
        {Form::Adif, &forms.adif, forms.adifCallLengths(), otherRate(s.rate)},
        {Form::Raw, &forms.raw, forms.rawCallLengths(), s.rate},
    };
    DecodeRun parsed[3], decoded[3];
    for (int f = 0; f < 3; ++f) {
      const FormCase& fc = cases[f];
      SCOPED_TRACE(formName(fc.form));
      DecodeConfig config;
      config.form = fc.form;
      config.sample_rate = fc.rate_told;
      config.parse_only = true;
      config.hash_spectra = true;
      parsed[f] = decodeStream(*fc.data, config);
      config.parse_only = false;
      config.hash_spectra = false;
      decoded[f] = decodeStream(*fc.data, config);
      for (const DecodeRun* run : {&parsed[f], &decoded[f]}) {
        ASSERT_EQ(run->init_result, 0) << run->failure();
        EXPECT_EQ(run->sample_rate, s.rate);
        EXPECT_EQ(run->channels, s.channels);
        EXPECT_EQ(run->adif_flag, fc.form == Form::Adif ? 1 : 0);
        EXPECT_EQ(run->adts_flag, fc.form == Form::Adts ? 1 : 0);
        expectFrameByFrame(*run, fc.lengths, 3, run == &parsed[f] ? "parse-only" : "full");
      }
    }
    for (int f = 1; f < 3; ++f) {
      EXPECT_EQ(firstSpectrumDifference(parsed[0], parsed[f]), -1)
          << "first frame whose parsed spectra differ between ADTS and " << formName(cases[f].form);
      EXPECT_EQ(firstPcmDifference(decoded[0], decoded[f]), -1)
          << "first frame whose PCM differs between ADTS and " << formName(cases[f].form);
    }
  }
}

}  // namespace
}  // namespace vexa_corpus

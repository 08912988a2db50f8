// What every corpus test starts from: the manifest (a missing corpus is a
// failure, not a skip) and each stream's forms and reference decodes.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "corpus/corpus.h"
#include "corpus/pcm_metrics.h"
#include "corpus/stream_forms.h"

namespace vexa_corpus {

// The manifest, or a fatal failure of the calling test.
#define VEXA_REQUIRE_CORPUS(streams)                                                   \
  std::vector<vexa_corpus::CorpusStream> streams;                                      \
  do {                                                                                 \
    std::string corpus_error_;                                                         \
    ASSERT_TRUE(vexa_corpus::loadManifest(&streams, &corpus_error_)) << corpus_error_; \
  } while (0)

std::string streamPath(const CorpusStream& s, const char* suffix);

// The stream's three forms; the ADIF header's optional parts vary with
// `index` so that the corpus covers each of them.
bool loadForms(const CorpusStream& s, std::size_t index, StreamForms* forms, std::string* error);

// A reference decode (suffix ".ffmpeg.f32" or ".faad.f32") with `channels`
// interleaved channels, or with as many as fill `frames` frames when
// channels is 0.
bool loadReference(const CorpusStream& s, const char* suffix, int channels, std::size_t frames,
                   Planar* planar, std::string* error);

// A sampling rate other than the stream's: what vexaInit is told when the
// stream's headers must override it.
int otherRate(int rate);

}  // namespace vexa_corpus

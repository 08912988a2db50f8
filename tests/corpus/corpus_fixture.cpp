#include "corpus/corpus_fixture.h"

namespace vexa_corpus {

std::string streamPath(const CorpusStream& s, const char* suffix) {
  return corpusDir() + "/" + s.name + suffix;
}

bool loadForms(const CorpusStream& s, std::size_t index, StreamForms* forms, std::string* error) {
  std::vector<uint8_t> adts;
  if (!readFile(streamPath(s, ".aac"), &adts)) {
    *error = "cannot read " + streamPath(s, ".aac");
    return false;
  }
  AdifVariant v;
  v.copyright_id = index % 2 == 1;
  v.constant_rate = index / 2 % 2 == 1;
  v.leading_pce = index % 3 == 2;
  return buildStreamForms(adts, v, forms, error);
}

bool loadReference(const CorpusStream& s, const char* suffix, int channels, std::size_t frames,
                   Planar* planar, std::string* error) {
  std::vector<float> samples;
  if (!readFloats(streamPath(s, suffix), &samples)) {
    *error = "cannot read " + streamPath(s, suffix);
    return false;
  }
  if (channels == 0) {
    const std::size_t per_channel = frames * 1024;
    if (per_channel == 0 || samples.size() % per_channel != 0) {
      *error = streamPath(s, suffix) + " does not hold " + std::to_string(frames) + " whole frames";
      return false;
    }
    channels = int(samples.size() / per_channel);
  }
  *planar = deinterleave(samples, channels);
  return true;
}

int otherRate(int rate) { return rate == 8000 ? 96000 : 8000; }

}  // namespace vexa_corpus

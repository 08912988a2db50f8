// The real-stream corpus made by scripts/make_corpus.sh: its manifest and
// the files of each stream (ADTS stream, ffmpeg and faad float decodes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vexa_corpus {

struct CorpusStream {
  std::string name;               // file stem in the corpus directory
  int rate = 0;                   // nominal sampling rate
  int channels = 0;               // channel count of the layout
  int channel_configuration = 0;  // as written in the ADTS header (0: PCE)
  std::string tools;              // encoder tool switches, "ms=..,is=..,pns=..,tns=.."
  bool pns = false;               // the encoder was allowed to use noise substitution
  bool faad_reference = false;    // a faad decode exists (rates above 24 kHz)

  // Group by name prefix: rates, layouts, pce layouts, bitrates, transients,
  // tools, noise.
  std::string category() const;
};

// The corpus directory: $VEXA_CORPUS_DIR if set, else the build's corpus.
std::string corpusDir();

// Reads the manifest. On failure returns false with a message; the corpus
// tests fail (never skip) then, so a CI run without a corpus cannot pass.
bool loadManifest(std::vector<CorpusStream>* streams, std::string* error);

bool readFile(const std::string& path, std::vector<uint8_t>* bytes);
bool readFloats(const std::string& path, std::vector<float>* values);

}  // namespace vexa_corpus

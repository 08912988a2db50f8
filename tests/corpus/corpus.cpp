#include "corpus/corpus.h"

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace vexa_corpus {

std::string CorpusStream::category() const {
  switch (name.empty() ? ' ' : name[0]) {
    case 'r':
      return "rates";
    case 'l':
      return "layouts";
    case 'p':
      return "pce-layouts";
    case 'b':
      return "bitrates";
    case 'c':
      return "transients";
    case 't':
      return "tools";
    case 'n':
      return "noise";
    default:
      return "other";
  }
}

std::string corpusDir() {
  const char* env = std::getenv("VEXA_CORPUS_DIR");
  if (env && *env) return env;
  return VEXA_CORPUS_DIR;
}

bool loadManifest(std::vector<CorpusStream>* streams, std::string* error) {
  const std::string path = corpusDir() + "/manifest.txt";
  std::ifstream in(path);
  if (!in) {
    *error = "no corpus manifest at " + path +
             " (ctest runs corpus_setup first; or run scripts/make_corpus.sh " + corpusDir() + ")";
    return false;
  }
  streams->clear();
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    CorpusStream s;
    int pns = 0, faad = 0;
    if (!(fields >> s.name >> s.rate >> s.channels >> s.channel_configuration >> s.tools >> pns >>
          faad)) {
      *error = "bad manifest line: " + line;
      return false;
    }
    s.pns = pns != 0;
    s.faad_reference = faad != 0;
    streams->push_back(s);
  }
  if (streams->empty()) {
    *error = "empty corpus manifest at " + path;
    return false;
  }
  return true;
}

bool readFile(const std::string& path, std::vector<uint8_t>* bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

bool readFloats(const std::string& path, std::vector<float>* values) {
  std::vector<uint8_t> bytes;
  if (!readFile(path, &bytes) || bytes.size() % 4 != 0) return false;
  values->resize(bytes.size() / 4);
  // f32le on a little-endian host.
  if (!bytes.empty()) std::memcpy(values->data(), bytes.data(), bytes.size());
  return true;
}

}  // namespace vexa_corpus

#include "support/encoded_streams.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

#include "support/adts_frames.h"

namespace vexa_test {

namespace {

namespace fs = std::filesystem;

struct Recipe {
  const char* name;
  int rate;
  const char* layout;
  int channels;
  const char* bitrate;
  int pns;
  const char* signal;  // aevalsrc expressions, one per channel
};

const Recipe kRecipes[] = {
    {"mono", 48000, "mono", 1, "64k", 0,
     "0.3*sin(2*PI*440*t)+0.1*sin(2*PI*3100*t)+0.4*lt(mod(n,5000),2)"},
    {"stereo", 44100, "stereo", 2, "128k", 0,
     "0.3*sin(2*PI*(300+3000*t)*t)+0.3*lt(mod(n,7000),2)|0.2*sin(2*PI*950*t)+0.1*sin(2*PI*300*t)"},
    {"surround", 48000, "5.1", 6, "256k", 0,
     "0.2*sin(2*PI*220*t)|0.2*sin(2*PI*330*t)+0.3*lt(mod(n,6000),2)|0.2*sin(2*PI*440*t)|"
     "0.2*sin(2*PI*50*t)|0.2*sin(2*PI*660*t)|0.2*sin(2*PI*770*t)"},
    {"noise", 44100, "stereo", 2, "48k", 1,
     "0*if(eq(n,0),st(0,77),0)+0.4*(random(0)-0.5)|0*if(eq(n,0),st(1,78),0)+0.4*(random(1)-0.5)"},
};

// The cache's name changes with the recipes.
const char* kCacheName = "vexa-test-streams-1";

std::vector<uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Makes the stream in a directory of this process's own and moves it into
// the cache with one rename, so that concurrent test processes never see a
// half-written file.
fs::path makeStream(const Recipe& r) {
  // VEXA_TEST_STREAMS names a cache made elsewhere: a build for Windows,
  // run under wine, cannot start ffmpeg and reads the streams the build
  // machine made.
  const char* given = std::getenv("VEXA_TEST_STREAMS");
  const fs::path cache = given && *given ? fs::path(given) : fs::temp_directory_path() / kCacheName;
  const fs::path target = cache / (std::string(r.name) + ".aac");
  if (fs::exists(target)) return target;
  fs::create_directories(cache);
  const fs::path scratch = cache / ("tmp-" + std::to_string(getpid()) + "-" + r.name + ".aac");
  const std::string command =
      std::string(
          "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i \"aevalsrc=exprs='") +
      r.signal + "':s=" + std::to_string(r.rate) + ":d=0.4:c=" + r.layout +
      "\" -c:a aac -profile:a aac_low -b:a " + r.bitrate + " -aac_pns " + std::to_string(r.pns) +
      " -f adts '" + scratch.string() + "'";
  if (std::system(command.c_str()) != 0 || !fs::exists(scratch)) {
    std::fprintf(stderr, "cannot make test stream %s with ffmpeg: %s\n", r.name, command.c_str());
    std::abort();
  }
  fs::rename(scratch, target);
  return target;
}

EncodedStream load(const Recipe& r) {
  EncodedStream s;
  s.name = r.name;
  s.rate = r.rate;
  s.channels = r.channels;
  s.pns = r.pns != 0;
  const std::vector<uint8_t> bytes = readFile(makeStream(r));
  for (AdtsFrames f(bytes); f.next();) {
    s.frames.emplace_back(f.frame(), f.frame() + f.length());
    s.header_bytes.push_back(int32_t(f.headerLength()));
  }
  if (s.frames.size() < 8) {
    std::fprintf(stderr, "test stream %s has only %zu frames\n", r.name, s.frames.size());
    std::abort();
  }
  return s;
}

}  // namespace

std::vector<uint8_t> EncodedStream::raw(size_t frame) const {
  const std::vector<uint8_t>& f = frames[frame];
  return std::vector<uint8_t>(f.begin() + header_bytes[frame], f.end());
}

const EncodedStream& encodedStream(const std::string& name) {
  static std::mutex mutex;
  static std::map<std::string, EncodedStream> streams;
  std::lock_guard<std::mutex> lock(mutex);
  auto it = streams.find(name);
  if (it != streams.end()) return it->second;
  for (const Recipe& r : kRecipes)
    if (name == r.name) return streams.emplace(name, load(r)).first->second;
  std::fprintf(stderr, "no test stream named %s\n", name.c_str());
  std::abort();
}

}  // namespace vexa_test

#include "bench_streams.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace vexa_bench {

namespace {

const char* const kStreamNames[] = {"stereo44",  "mono48",   "surround51",
                                    "transient", "stereo96", "lowrate"};
const int32_t kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                            16000, 12000, 11025, 8000,  7350,  0,     0,     0};

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "bench streams: %s\n", message.c_str());
  std::exit(1);
}

BenchStream load(const std::string& dir, const std::string& name) {
  BenchStream s;
  s.name = name;
  const std::string path = dir + "/" + name + ".aac";
  std::ifstream in(path, std::ios::binary);
  if (!in) fail("cannot read " + path + " (scripts/make_bench_streams.sh " + dir + ")");
  s.bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  const size_t size = s.bytes.size();
  for (size_t pos = 0; pos + 7 <= size;) {
    const uint8_t* p = s.bytes.data() + pos;
    if (p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) fail(path + ": lost ADTS sync");
    const size_t length = size_t((p[3] & 3) << 11 | p[4] << 3 | p[5] >> 5);
    if (length < 7 || pos + length > size) break;
    s.frames.push_back({pos, length});
    pos += length;
  }
  if (s.frames.empty()) fail(path + ": no ADTS frames");
  s.rate = kRates[(s.bytes[2] >> 2) & 15];
  s.channels = ((s.bytes[2] & 1) << 2) | (s.bytes[3] >> 6);
  if (s.channels == 7) s.channels = 8;
  s.bytes.resize(size + BenchStream::kPadding, 0);
  return s;
}

}  // namespace

std::string benchStreamDir() {
  const char* env = std::getenv("VEXA_BENCH_STREAMS");
  return env && *env ? env : VEXA_BENCH_STREAM_DIR;
}

const std::vector<BenchStream>& benchStreams() {
  static const std::vector<BenchStream> streams = [] {
    std::vector<BenchStream> v;
    for (const char* name : kStreamNames) v.push_back(load(benchStreamDir(), name));
    return v;
  }();
  return streams;
}

}  // namespace vexa_bench

// The benchmark streams (scripts/make_bench_streams.sh), read into memory
// and cut into ADTS frames, so that every decoder gets the same frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vexa_bench {

struct Frame {
  size_t offset;  // into BenchStream::bytes
  size_t size;    // aac_frame_length
};

struct BenchStream {
  std::string name;
  static constexpr size_t kPadding = 16;
  std::vector<uint8_t> bytes;  // the file, then kPadding zero bytes
  std::vector<Frame> frames;
  int32_t channels = 0;  // from the first header's channel_configuration
  int32_t rate = 0;
  double seconds() const { return double(frames.size()) * 1024.0 / double(rate); }
};

// $VEXA_BENCH_STREAMS if set, else the build's stream directory.
std::string benchStreamDir();

// The six streams in a fixed order; a missing or unreadable one ends the
// program with a message.
const std::vector<BenchStream>& benchStreams();

}  // namespace vexa_bench

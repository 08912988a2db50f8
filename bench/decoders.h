// The decoders under comparison, each decoding every frame of a stream held
// in memory to interleaved 16-bit PCM: vexa through its public API on either
// computation path, libavcodec's "aac" decoder (single thread) and libfaad,
// both through their public APIs. The others are built only when found.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bench_streams.h"

namespace vexa_bench {

struct DecodeRun {
  int64_t frames = 0;     // frames decoded
  uint64_t checksum = 0;  // a few bytes of every PCM frame, so no work is dropped
  std::string error;      // empty on success
};

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Decodes the whole stream from a fresh start.
  virtual DecodeRun run(const BenchStream& stream) = 0;
};

// enable_simd 1: the vector path, 0: the scalar path. all_bytes: every
// call is handed all bytes from the frame to the end of the stream (at
// most VEXA_MAX_INPUT_SIZE), not the frame's aac_frame_length.
std::unique_ptr<Decoder> makeVexaDecoder(int32_t enable_simd, bool all_bytes = false);

// libavcodec's float decoder; to_s16: its planar float output converted to
// interleaved s16 with libswresample, the output the others deliver.
// Null when the benchmark was built without libavcodec.
std::unique_ptr<Decoder> makeFfmpegDecoder(bool to_s16);

// libfaad with FAAD_FMT_16BIT. Null when built without libfaad.
std::unique_ptr<Decoder> makeFaadDecoder();

inline uint64_t foldChecksum(uint64_t sum, const uint8_t* pcm, size_t bytes) {
  for (size_t i = 0; i < bytes && i < 8; ++i) sum = sum * 131 + pcm[i];
  return sum;
}

}  // namespace vexa_bench

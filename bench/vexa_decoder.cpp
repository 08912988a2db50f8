#include <algorithm>
#include <vector>

#include "decoders.h"
#include "vexa/vexa.h"

namespace vexa_bench {

namespace {

class VexaDecoder : public Decoder {
 public:
  VexaDecoder(int32_t enable_simd, bool all_bytes)
      : enable_simd_(enable_simd), all_bytes_(all_bytes) {
    vexaCreateInstance(&instance_);
  }
  ~VexaDecoder() override { vexaReleaseInstance(&instance_); }

  DecodeRun run(const BenchStream& s) override {
    DecodeRun result;
    int32_t channels = 0, bits = 16, rate = 44100, adif = -1, adts = -1;
    const Frame& first = s.frames[0];
    int32_t r = vexaInit(instance_, &channels, &bits, &rate, &adif, &adts, s.bytes.data(),
                         int32_t(first.size), 0, enable_simd_, 0, 0, nullptr);
    if (r < 0) {
      result.error = std::string("vexaInit: ") + vexa_result_name(r);
      return result;
    }
    pcm_.resize(size_t(channels) * 2048);
    // The file's bytes, without the padding the loader appended.
    const size_t file_size = s.bytes.size() - BenchStream::kPadding;
    for (const Frame& f : s.frames) {
      int32_t consumed = 0, written = 0;
      // all_bytes: as the README's example calls it, everything from the
      // frame on, up to the largest input a call takes.
      const size_t size =
          all_bytes_ ? std::min(file_size - f.offset, size_t(VEXA_MAX_INPUT_SIZE)) : f.size;
      r = vexaMain(instance_, s.bytes.data() + f.offset, int32_t(size), &consumed, pcm_.data(),
                   int32_t(pcm_.size()), &written, 0);
      if (r < 0) {
        result.error = std::string("vexaMain: ") + vexa_frame_result_name(r);
        return result;
      }
      result.checksum = foldChecksum(result.checksum, pcm_.data(), size_t(written));
      ++result.frames;
    }
    return result;
  }

 private:
  int32_t enable_simd_;
  bool all_bytes_;
  DecoderInstance* instance_ = nullptr;
  std::vector<uint8_t> pcm_;
};

}  // namespace

std::unique_ptr<Decoder> makeVexaDecoder(int32_t enable_simd, bool all_bytes) {
  return std::make_unique<VexaDecoder>(enable_simd, all_bytes);
}

}  // namespace vexa_bench

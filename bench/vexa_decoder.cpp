#include <algorithm>
#include <vector>

#include "decoders.h"
#include "vexa/vexa.h"

namespace vexa_bench {

namespace {

class VexaDecoder : public Decoder {
 public:
  explicit VexaDecoder(int32_t enable_simd) : enable_simd_(enable_simd) {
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
    for (const Frame& f : s.frames) {
      int32_t consumed = 0, written = 0;
      r = vexaMain(instance_, s.bytes.data() + f.offset, int32_t(f.size), &consumed, pcm_.data(),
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
  DecoderInstance* instance_ = nullptr;
  std::vector<uint8_t> pcm_;
};

}  // namespace

std::unique_ptr<Decoder> makeVexaDecoder(int32_t enable_simd) {
  return std::make_unique<VexaDecoder>(enable_simd);
}

}  // namespace vexa_bench

// libfaad (FAAD2), 16-bit output, fed one ADTS frame per call.
#include "decoders.h"

#if VEXA_BENCH_HAVE_FAAD

#include <neaacdec.h>

namespace vexa_bench {

namespace {

class FaadDecoder : public Decoder {
 public:
  DecodeRun run(const BenchStream& s) override {
    DecodeRun result;
    NeAACDecHandle h = NeAACDecOpen();
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(h);
    config->outputFormat = FAAD_FMT_16BIT;
    config->downMatrix = 0;
    NeAACDecSetConfiguration(h, config);
    unsigned char* data = const_cast<unsigned char*>(s.bytes.data());
    unsigned long rate = 0;
    unsigned char channels = 0;
    if (NeAACDecInit(h, data, static_cast<unsigned long>(s.frames[0].size), &rate, &channels) < 0)
      result.error = "NeAACDecInit failed";
    for (size_t i = 0; i < s.frames.size() && result.error.empty(); ++i) {
      NeAACDecFrameInfo info;
      void* pcm = NeAACDecDecode(h, &info, data + s.frames[i].offset,
                                 static_cast<unsigned long>(s.frames[i].size));
      if (info.error != 0) {
        result.error = NeAACDecGetErrorMessage(info.error);
        break;
      }
      if (pcm && info.samples > 0)
        result.checksum = foldChecksum(result.checksum, static_cast<const uint8_t*>(pcm), 8);
      ++result.frames;
    }
    NeAACDecClose(h);
    return result;
  }
};

}  // namespace

std::unique_ptr<Decoder> makeFaadDecoder() { return std::make_unique<FaadDecoder>(); }

}  // namespace vexa_bench

#else

namespace vexa_bench {
std::unique_ptr<Decoder> makeFaadDecoder() { return nullptr; }
}  // namespace vexa_bench

#endif

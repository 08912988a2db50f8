// libavcodec's native AAC decoder ("aac", float output), single thread, fed
// one ADTS frame per packet.
#include "decoders.h"

#if VEXA_BENCH_HAVE_FFMPEG

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace vexa_bench {

namespace {

class FfmpegDecoder : public Decoder {
 public:
  explicit FfmpegDecoder(bool to_s16) : to_s16_(to_s16) {
    packet_ = av_packet_alloc();
    frame_ = av_frame_alloc();
  }
  ~FfmpegDecoder() override {
    av_frame_free(&frame_);
    av_packet_free(&packet_);
  }

  DecodeRun run(const BenchStream& s) override {
    DecodeRun result;
    const AVCodec* codec = avcodec_find_decoder_by_name("aac");
    AVCodecContext* ctx = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!ctx) {
      result.error = "no aac decoder";
      return result;
    }
    ctx->thread_count = 1;
    SwrContext* swr = nullptr;
    if (avcodec_open2(ctx, codec, nullptr) < 0) result.error = "avcodec_open2 failed";
    for (size_t i = 0; i < s.frames.size() && result.error.empty(); ++i) {
      packet_->data = const_cast<uint8_t*>(s.bytes.data() + s.frames[i].offset);
      packet_->size = int(s.frames[i].size);
      if (avcodec_send_packet(ctx, packet_) < 0) {
        result.error = "avcodec_send_packet failed";
        break;
      }
      while (avcodec_receive_frame(ctx, frame_) == 0) {
        if (to_s16_ && !convert(&swr, &result)) break;
        if (!to_s16_) result.checksum = foldChecksum(result.checksum, frame_->extended_data[0], 8);
        ++result.frames;
        av_frame_unref(frame_);
      }
    }
    swr_free(&swr);
    avcodec_free_context(&ctx);
    return result;
  }

 private:
  // Planar float to interleaved s16, as the ffmpeg program does for -f s16le.
  bool convert(SwrContext** swr, DecodeRun* result) {
    AVChannelLayout* layout = &frame_->ch_layout;
    if (!*swr) {
      if (swr_alloc_set_opts2(swr, layout, AV_SAMPLE_FMT_S16, frame_->sample_rate, layout,
                              AVSampleFormat(frame_->format), frame_->sample_rate, 0,
                              nullptr) < 0 ||
          swr_init(*swr) < 0) {
        result->error = "swresample setup failed";
        return false;
      }
    }
    pcm_.resize(size_t(layout->nb_channels) * size_t(frame_->nb_samples) * 2);
    uint8_t* out = pcm_.data();
    const int n =
        swr_convert(*swr, &out, frame_->nb_samples,
                    const_cast<const uint8_t**>(frame_->extended_data), frame_->nb_samples);
    if (n < 0) {
      result->error = "swr_convert failed";
      return false;
    }
    result->checksum = foldChecksum(result->checksum, pcm_.data(), pcm_.size());
    return true;
  }

  bool to_s16_;
  AVPacket* packet_ = nullptr;
  AVFrame* frame_ = nullptr;
  std::vector<uint8_t> pcm_;
};

}  // namespace

std::unique_ptr<Decoder> makeFfmpegDecoder(bool to_s16) {
  av_log_set_level(AV_LOG_ERROR);
  return std::make_unique<FfmpegDecoder>(to_s16);
}

}  // namespace vexa_bench

#else

namespace vexa_bench {
std::unique_ptr<Decoder> makeFfmpegDecoder(bool) { return nullptr; }
}  // namespace vexa_bench

#endif

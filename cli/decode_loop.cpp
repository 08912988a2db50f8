#include "decode_loop.h"

#include <algorithm>

#include "adts_scan.h"
#include "messages.h"
#include "vexa/vexa.h"

namespace vexadec {

int32_t VexaFrameDecoder::decode(const uint8_t* input, int32_t input_size, int32_t& consumed,
                                 uint8_t* output, int32_t output_size, int32_t& written) {
  return vexaMain(instance_, input, input_size, &consumed, output, output_size, &written,
                  parse_only_ ? 1 : 0);
}

namespace {

// An ADIF header (fixed fields and up to 16 program configuration elements
// of at most 305 bytes each) comes before the first raw data block and
// needs room beyond one block in the first call.
constexpr size_t kAdifHeaderRoom = 8192;

class Loop {
 public:
  Loop(FrameDecoder& decoder, const uint8_t* data, size_t size, const LoopConfig& config,
       const LoopCallbacks& callbacks)
      : decoder_(decoder),
        data_(data),
        size_(size),
        config_(config),
        cb_(callbacks),
        pcm_(size_t(std::max<int32_t>(config.frame_bytes, 0)), 0),
        silence_(pcm_.size(), 0) {}

  LoopReport run() {
    if (config_.form == StreamForm::Adts)
      runAdts();
    else
      runBlocks();
    return report_;
  }

 private:
  void tell(const std::string& text) {
    if (cb_.report) cb_.report(text);
  }

  std::string place(uint64_t frame, size_t offset) const {
    return framePlace(frame, offset, config_.sample_rate);
  }

  std::string seconds() const { return secondsText(report_.frames_out, config_.sample_rate); }

  bool emit(const uint8_t* pcm, size_t bytes) {
    if (cb_.write && !cb_.write(pcm, bytes)) {
      report_.sink_failed = true;
      report_.stopped = true;
      return false;
    }
    ++report_.frames_out;
    return true;
  }

  // One decode call at `offset`; delivers the PCM. Returns the frame
  // result; `consumed` is valid only for results >= 0.
  int32_t decodeAt(size_t offset, size_t bytes, int32_t& consumed) {
    int32_t written = 0;
    consumed = 0;
    const int32_t n = int32_t(std::min<size_t>(bytes, VEXA_MAX_INPUT_SIZE));
    int32_t r =
        decoder_.decode(data_ + offset, n, consumed, pcm_.data(), int32_t(pcm_.size()), written);
    if (r < 0) {
      ++report_.frames_failed;
      return r;
    }
    if (written > 0 && size_t(written) <= pcm_.size()) {
      ++report_.frames_decoded;
      report_.bytes_decoded += uint64_t(std::max(consumed, 0));
      if (!emit(pcm_.data(), size_t(written))) return r;
    } else {
      ++report_.frames_empty;
    }
    return r;
  }

  void progress(size_t position) {
    if (cb_.progress) cb_.progress(position, report_.frames_out);
  }

  // ADTS: step from header to header; every raw data block of a frame is
  // one decode call. `last_start` only grows, so the loop always ends.
  void runAdts() {
    size_t pos = config_.start;
    size_t last_start = kNoFrame;
    while (pos < size_) {
      progress(pos);
      AdtsHeader h;
      if (!parseAdtsHeader(data_ + pos, size_ - pos, h)) {
        // No header where the previous frame said the next one begins: look
        // again from just after the previous frame's header, in case its
        // length field was the damaged part.
        if (isId3v1Tag(pos)) break;
        ++report_.sync_losses;
        const size_t next =
            findAdtsFrame(data_, size_, last_start == kNoFrame ? pos + 1 : last_start + 1);
        if (next == kNoFrame) {
          tell(message(
              Msg::SyncLostForGood,
              {std::to_string(pos), seconds(), std::to_string(size_ - pos)}));
          return;
        }
        tell(message(Msg::SyncLost,
                                   {std::to_string(pos), seconds(), std::to_string(next)}));
        if (config_.strict) return stop();
        pos = next;
        continue;
      }
      last_start = pos;
      if (h.aac_frame_length > size_ - pos) {
        // The input ends inside this frame: nothing follows it on the
        // timeline, so nothing stands in for it.
        ++report_.frames_cut;
        tell(message(Msg::FrameTruncated,
                                   {std::to_string(report_.frames_out), std::to_string(size_ - pos),
                                    std::to_string(h.aac_frame_length)}));
        return stop();
      }
      if (!decodeAdtsFrame(pos, h)) {
        if (report_.stopped) return;
        // Resume at the next confirmed header after this one.
        const size_t next = findAdtsFrame(data_, size_, pos + 1);
        if (next == kNoFrame) {
          if (pos + h.aac_frame_length < size_)
            tell(message(Msg::TrailingBytes,
                                       {std::to_string(size_ - pos - h.aac_frame_length)}));
          return;
        }
        if (next != pos + h.aac_frame_length)
          tell(message(Msg::Resuming, {std::to_string(next)}));
        pos = next;
      } else {
        pos += h.aac_frame_length;
      }
    }
    progress(size_);
  }

  // Decodes the raw data blocks of the frame at `pos`. False when a block
  // failed: the frame's remaining blocks are then replaced by silence.
  bool decodeAdtsFrame(size_t pos, const AdtsHeader& h) {
    const size_t frame_end = std::min(size_, pos + h.aac_frame_length);
    const int blocks = h.number_of_raw_data_blocks_in_frame + 1;
    size_t offset = pos;
    for (int b = 0; b < blocks; ++b) {
      const uint64_t frame = report_.frames_out;
      int32_t consumed = 0;
      const int32_t r = decodeAt(offset, frame_end - offset, consumed);
      if (report_.stopped) return false;
      if (r < 0) {
        tell(message(
            config_.strict ? Msg::FrameDamagedStrict : Msg::FrameDamaged,
            {place(frame, offset), message(Msg::FrameResult, {}, r)}));
        if (config_.strict) {
          stop();
          return false;
        }
        for (int s = b; s < blocks; ++s)
          if (!emit(silence_.data(), silence_.size())) return false;
        return false;
      }
      offset += size_t(std::max(consumed, 0));
      // Bytes after the last block up to aac_frame_length are the frame's
      // own padding.
      if (consumed <= 0 || offset >= frame_end) break;
    }
    return true;
  }

  // ADIF and raw: blocks follow each other with nothing to find them by,
  // so the decoder's consumed count is the only way forward.
  void runBlocks() {
    size_t pos = config_.start;
    const size_t chunk = size_t(std::max<int32_t>(config_.input_chunk, 1));
    bool first = true;
    while (pos < size_) {
      progress(pos);
      const size_t want = chunk + (first && config_.form == StreamForm::Adif ? kAdifHeaderRoom : 0);
      first = false;
      const uint64_t frame = report_.frames_out;
      int32_t consumed = 0;
      int32_t r = decodeAt(pos, std::min(want, size_ - pos), consumed);
      if (report_.stopped) return;
      if (r < 0) {
        tell(message(Msg::RawStreamStops,
                                   {place(frame, pos), message(Msg::FrameResult, {}, r)}));
        return stop();
      }
      if (consumed <= 0) {
        tell(message(Msg::NoBytesTaken, {place(frame, pos)}));
        return stop();
      }
      pos += size_t(consumed);
    }
    progress(size_);
  }

  void stop() { report_.stopped = true; }

  // A 128-byte ID3v1 tag ends many .aac files; it is not damage.
  bool isId3v1Tag(size_t pos) const {
    return size_ - pos == 128 && data_[pos] == 'T' && data_[pos + 1] == 'A' &&
           data_[pos + 2] == 'G';
  }

  FrameDecoder& decoder_;
  const uint8_t* data_;
  size_t size_;
  LoopConfig config_;
  const LoopCallbacks& cb_;
  std::vector<uint8_t> pcm_;
  std::vector<uint8_t> silence_;
  LoopReport report_;
};

}  // namespace

LoopReport runDecodeLoop(FrameDecoder& decoder, const uint8_t* data, size_t size,
                         const LoopConfig& config, const LoopCallbacks& callbacks) {
  return Loop(decoder, data, size, config, callbacks).run();
}

}  // namespace vexadec

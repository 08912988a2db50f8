#include "decode_loop.h"

#include <algorithm>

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
  Loop(FrameDecoder& decoder, Reader& reader, const LoopConfig& config,
       const LoopCallbacks& callbacks)
      : decoder_(decoder), reader_(reader), config_(config), cb_(callbacks) {
    resize(config.frame_bytes);
  }

  LoopReport run() {
    if (cb_.report) reader_.report = cb_.report;
    bool first = true;
    while (!report_.stopped) {
      if (config_.form == UnitForm::Unframed) {
        const size_t chunk = size_t(std::max<int32_t>(config_.input_chunk, 1));
        reader_.setWindow(std::min<size_t>(chunk + (first && config_.adif ? kAdifHeaderRoom : 0),
                                           VEXA_MAX_INPUT_SIZE));
      }
      first = false;
      AccessUnit u;
      const uint64_t damage_before = reader_.damage();
      const ReadStatus s = reader_.next(u);
      report_.sync_losses = reader_.damage();
      if (s == ReadStatus::Failed) {
        tell(reader_.error());
        report_.read_failed = true;
        return stop();
      }
      if (config_.strict && reader_.damage() > damage_before) return stop();
      if (s == ReadStatus::End) break;
      progress(u.offset);
      for (uint32_t i = 0; i < u.lost_before; ++i) {
        ++report_.frames_lost;
        if (!emit(silence_.data(), silence_.size())) return report_;
      }
      if (u.format_change && !reconfigure(u)) return report_;
      if (u.truncated) {
        // The input ends inside this unit: nothing follows it on the
        // timeline, so nothing stands in for it.
        ++report_.frames_cut;
        tell(message(Msg::FrameTruncated,
                     {std::to_string(report_.frames_out), std::to_string(u.size),
                      std::to_string(u.expected_size)}));
        return stop();
      }
      if (config_.form == UnitForm::Unframed) {
        if (!decodeUnframed(u)) return report_;
      } else {
        decodeFramed(u);
      }
    }
    if (cb_.progress) cb_.progress(uint64_t(-1), report_.frames_out);
    return report_;
  }

 private:
  void resize(int32_t frame_bytes) {
    config_.frame_bytes = frame_bytes;
    pcm_.assign(size_t(std::max<int32_t>(frame_bytes, 0)), 0);
    silence_.assign(pcm_.size(), 0);
  }

  void tell(const std::string& text) {
    if (cb_.report) cb_.report(text);
  }

  std::string place(uint64_t frame, uint64_t offset) const {
    return framePlace(frame, size_t(offset), config_.sample_rate);
  }

  void progress(uint64_t position) {
    if (cb_.progress) cb_.progress(position, report_.frames_out);
  }

  LoopReport stop() {
    report_.stopped = true;
    return report_;
  }

  bool reconfigure(const AccessUnit& u) {
    if (!cb_.reconfigure) return true;
    const Reconfigured r = cb_.reconfigure(reader_.unitConfig(), u, report_.frames_out);
    if (!r.ok) {
      report_.format_stop = true;
      stop();
      return false;
    }
    resize(r.frame_bytes);
    config_.input_chunk = r.input_chunk;
    return true;
  }

  // Writes one frame of PCM, or the part of it that the gapless trim keeps.
  bool emit(const uint8_t* pcm, size_t bytes) {
    const uint64_t frame = report_.frames_out++;
    const size_t per_instant = std::max<size_t>(bytes / 1024, 1);
    uint64_t first = frame * 1024, last = first + bytes / per_instant;
    const uint64_t keep_from = config_.skip_samples;
    const uint64_t keep_to = config_.keep_samples && config_.keep_samples <= UINT64_MAX - keep_from
                                 ? keep_from + config_.keep_samples
                                 : UINT64_MAX;
    first = std::max(first, keep_from);
    last = std::min(last, keep_to);
    if (first >= last) return true;
    const size_t offset = size_t(first - frame * 1024) * per_instant;
    const size_t size = size_t(last - first) * per_instant;
    report_.samples_written += last - first;
    if (cb_.write && !cb_.write(pcm + offset, size)) {
      report_.sink_failed = true;
      report_.stopped = true;
      return false;
    }
    return true;
  }

  // One decode call; delivers the PCM. Returns the frame result;
  // `consumed` is valid only for results >= 0.
  int32_t decodeAt(const uint8_t* data, size_t bytes, int32_t& consumed) {
    int32_t written = 0;
    consumed = 0;
    const int32_t n = int32_t(std::min<size_t>(bytes, VEXA_MAX_INPUT_SIZE));
    const int32_t r =
        decoder_.decode(data, n, consumed, pcm_.data(), int32_t(pcm_.size()), written);
    if (r < 0) {
      ++report_.frames_failed;
      return r;
    }
    if (written > 0 && size_t(written) <= pcm_.size()) {
      ++report_.frames_decoded;
      report_.bytes_decoded += uint64_t(std::max(consumed, 0));
      emit(pcm_.data(), size_t(written));
    } else {
      ++report_.frames_empty;
    }
    return r;
  }

  // A framed unit: an ADTS frame (every raw data block of it one decode
  // call) or one raw data block. A failed block and the rest of its frame
  // become silence, which keeps the timeline.
  void decodeFramed(const AccessUnit& u) {
    const int blocks = config_.form == UnitForm::AdtsFrames ? u.blocks : 1;
    size_t offset = 0;
    for (int b = 0; b < blocks; ++b) {
      const uint64_t frame = report_.frames_out;
      int32_t consumed = 0;
      const int32_t r = decodeAt(u.data + offset, u.size - offset, consumed);
      if (report_.stopped) return;
      if (r < 0) {
        tell(message(config_.strict ? Msg::FrameDamagedStrict : Msg::FrameDamaged,
                     {place(frame, u.offset + offset), message(Msg::FrameResult, {}, r)}));
        if (config_.strict) {
          stop();
          return;
        }
        for (int s = b; s < blocks; ++s)
          if (!emit(silence_.data(), silence_.size())) return;
        reader_.distrustLast();
        return;
      }
      offset += size_t(std::max(consumed, 0));
      // Bytes after the last block up to the frame's end are its padding.
      if (consumed <= 0 || offset >= u.size) break;
    }
  }

  // ADIF and raw: blocks follow each other with nothing to find them by,
  // so the decoder's consumed count is the only way forward.
  bool decodeUnframed(const AccessUnit& u) {
    const uint64_t frame = report_.frames_out;
    int32_t consumed = 0;
    const int32_t r = decodeAt(u.data, u.size, consumed);
    if (report_.stopped) return false;
    if (r < 0) {
      tell(
          message(Msg::RawStreamStops, {place(frame, u.offset), message(Msg::FrameResult, {}, r)}));
      stop();
      return false;
    }
    if (consumed <= 0) {
      tell(message(Msg::NoBytesTaken, {place(frame, u.offset)}));
      stop();
      return false;
    }
    reader_.consume(size_t(consumed));
    return true;
  }

  FrameDecoder& decoder_;
  Reader& reader_;
  LoopConfig config_;
  const LoopCallbacks& cb_;
  std::vector<uint8_t> pcm_;
  std::vector<uint8_t> silence_;
  LoopReport report_;
};

}  // namespace

LoopReport runDecodeLoop(FrameDecoder& decoder, Reader& reader, const LoopConfig& config,
                         const LoopCallbacks& callbacks) {
  return Loop(decoder, reader, config, callbacks).run();
}

}  // namespace vexadec

#include "latm_reader.h"

#include <algorithm>

#include "../messages.h"
#include "audio_config.h"
#include "bits.h"

namespace vexadec {

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);
constexpr size_t kScanKeep = 65536;

// The AudioSyncStream header: syncword 0x2B7 (11 bits), audioMuxLengthBytes (13).
bool loasHeader(const uint8_t* p, size_t n, size_t& length) {
  if (n < 3 || p[0] != 0x56 || (p[1] & 0xE0) != 0xE0) return false;
  length = 3 + ((size_t(p[1] & 0x1F) << 8) | p[2]);
  return true;
}

// LatmGetValue(): bytesForValue (2 bits), then that many bytes plus one.
uint32_t latmValue(Bits& b) {
  const int bytes = int(b.read(2));
  uint32_t v = 0;
  for (int i = 0; i <= bytes; ++i) v = (v << 8) | b.read(8);
  return v;
}

bool sameConfig(const StreamConfig& a, const StreamConfig& b) {
  return a.object_type == b.object_type && a.sample_rate == b.sample_rate &&
         a.channel_configuration == b.channel_configuration && a.pce == b.pce;
}

class LatmReader : public Reader {
 public:
  LatmReader(ByteSource& source, const Tags& tags) : src_(source) {
    config_.container = Container::Loas;
    config_.form = UnitForm::RawBlocks;
    config_.tags = tags;
    current_ = config_;
  }

  // Reads frames until the first StreamMuxConfig; its units stay queued.
  bool start(std::string& error) {
    while (!have_config_) {
      const ReadStatus s = frame();
      if (s == ReadStatus::Failed) {
        error = error_;
        return false;
      }
      if (s == ReadStatus::End) {
        error = "the LATM stream holds no StreamMuxConfig";
        return false;
      }
    }
    config_ = current_;
    first_ = true;
    return true;
  }

 protected:
  ReadStatus readUnit(AccessUnit& u) override {
    while (queued_ == next_) {
      const ReadStatus s = frame();
      if (s != ReadStatus::Unit) return s;
    }
    u = AccessUnit{};
    u.data = payloads_[next_].data();
    u.size = payloads_[next_].size();
    u.offset = frame_offset_;
    u.format_change = next_ == 0 && changed_ && !first_;
    if (next_ == 0) changed_ = false;
    first_ = false;
    ++next_;
    return ReadStatus::Unit;
  }

 private:
  // The next LOAS frame, its payloads queued. Unit when it gave some.
  ReadStatus frame() {
    releaseHeld();
    size_t rel = 0;
    while (true) {
      const size_t avail = src_.ensure(3);
      if (src_.failed()) return fail(src_.error());
      if (avail == 0) return ReadStatus::End;
      size_t length = 0;
      if (loasHeader(src_.data(), avail, length)) break;
      // Lost sync: the next frame that the one after it confirms.
      const uint64_t at = src_.position();
      rel = scan(1);
      if (rel == kNone) {
        damaged("byte offset " + std::to_string(at) + ": no LOAS frame, and none follows (" +
                std::to_string(src_.available()) + " bytes skipped)");
        src_.skip(src_.available());
        return ReadStatus::End;
      }
      damaged("byte offset " + std::to_string(at) + ": no LOAS frame; resuming at byte offset " +
              std::to_string(src_.position() + rel));
      src_.skip(rel);
    }
    size_t length = 0;
    loasHeader(src_.data(), src_.available(), length);
    const size_t avail = src_.ensure(length);
    frame_offset_ = src_.position();
    held_ = std::min(avail, length);
    if (avail < length) {
      damaged("byte offset " + std::to_string(frame_offset_) +
              ": the stream ends inside a LOAS frame (" + std::to_string(avail) + " of " +
              std::to_string(length) + " bytes)");
      return ReadStatus::End;
    }
    return muxElement(src_.data() + 3, length - 3);
  }

  // The previous frame's bytes and payloads are done with.
  void releaseHeld() {
    src_.skip(held_);
    held_ = 0;
    queued_ = 0;
    next_ = 0;
  }

  size_t scan(size_t from) {
    size_t q = from;
    while (true) {
      if (src_.ensure(q + 3) < q + 3) return kNone;
      if (src_.data()[q] == 0x56 && latmFrameConfirmed(src_, q)) return q;
      ++q;
      if (q > 2 * kScanKeep) {
        src_.skip(q - kScanKeep);
        q = kScanKeep;
      }
    }
  }

  // AudioMuxElement(1) (ISO/IEC 14496-3, 1.7.3.1).
  ReadStatus muxElement(const uint8_t* p, size_t n) {
    Bits b(p, n);
    if (!b.bit()) {  // useSameStreamMux == 0: a StreamMuxConfig follows
      StreamConfig c = current_;
      std::string why;
      if (!streamMuxConfig(b, c, why)) {
        if (!why.empty()) return fail(why);
        damaged("byte offset " + std::to_string(frame_offset_) +
                ": the StreamMuxConfig is unreadable; frame skipped");
        return ReadStatus::Unit;
      }
      if (have_config_ && !sameConfig(c, current_)) changed_ = true;
      current_ = c;
      have_config_ = true;
    } else if (!have_config_) {
      return ReadStatus::Unit;  // no configuration yet: the frame cannot be read
    }
    for (uint32_t sub = 0; sub <= sub_frames_; ++sub) {
      // PayloadLengthInfo for frameLengthType 0: bytes in runs of 255.
      uint64_t length = 0;
      uint32_t tmp = 0;
      do {
        tmp = b.read(8);
        length += tmp;
      } while (tmp == 255 && !b.overrun());
      if (b.overrun() || length * 8 > b.left()) {
        damaged("byte offset " + std::to_string(frame_offset_) +
                ": a LATM payload length runs past its frame; frame skipped");
        queued_ = 0;
        return ReadStatus::Unit;
      }
      if (queued_ == payloads_.size()) payloads_.emplace_back();
      std::vector<uint8_t>& out = payloads_[queued_++];
      out.resize(size_t(length));
      for (auto& byte : out) byte = uint8_t(b.read(8));
    }
    return ReadStatus::Unit;
  }

  // StreamMuxConfig (1.7.3.1). False with `why` set for a shape vexadec
  // does not read; false without it for unreadable bits.
  bool streamMuxConfig(Bits& b, StreamConfig& c, std::string& why) {
    const uint32_t version = b.bit();
    const uint32_t version_a = version ? b.bit() : 0;
    if (version_a) {
      why = message(Msg::LatmShapeRefused, {"audioMuxVersionA 1", "audioMuxVersionA 0"});
      return false;
    }
    if (version) latmValue(b);  // taraBufferFullness
    const uint32_t same_framing = b.bit();
    sub_frames_ = b.read(6);
    const uint32_t programs = b.read(4) + 1;
    const uint32_t layers = b.read(3) + 1;
    if (programs != 1 || layers != 1) {
      why = message(Msg::LatmShapeRefused, {std::to_string(programs) + " program(s) with " +
                                                std::to_string(layers) + " layer(s)",
                                            "one program with one layer"});
      return false;
    }
    if (!same_framing) {
      why = message(Msg::LatmShapeRefused, {"allStreamsSameTimeFraming 0",
                                            "streams framed alike (allStreamsSameTimeFraming 1)"});
      return false;
    }
    std::string error;
    if (version) {
      const uint32_t asc_bits = latmValue(b);
      if (asc_bits > b.left()) return false;
      std::vector<uint8_t> asc((asc_bits + 7) / 8, 0);
      for (uint32_t i = 0; i < asc_bits; ++i)
        if (b.bit()) asc[i / 8] = uint8_t(asc[i / 8] | (0x80u >> (i % 8)));
      Bits ab(asc.data(), asc.size());
      if (!parseAudioSpecificConfig(ab, true, c, error)) return false;
    } else if (!parseAudioSpecificConfig(b, false, c, error)) {
      return false;
    }
    const uint32_t frame_length_type = b.read(3);
    if (frame_length_type != 0) {
      why = message(Msg::LatmShapeRefused,
                    {"frameLengthType " + std::to_string(frame_length_type), "frameLengthType 0"});
      return false;
    }
    b.read(8);      // latmBufferFullness
    if (b.bit()) {  // otherDataPresent: its bits end each frame, which is
                    // delimited by its LOAS length, so they are just left
      if (version) {
        latmValue(b);  // otherDataLenBits
      } else {
        uint32_t escape = 0;
        int bytes = 0;
        do {
          escape = b.bit();
          b.read(8);
        } while (escape && ++bytes < 8 && !b.overrun());
      }
    }
    if (b.bit()) b.read(8);  // crcCheckPresent: crcCheckSum
    return !b.overrun();
  }

  ByteSource& src_;
  std::vector<std::vector<uint8_t>> payloads_;
  size_t queued_ = 0, next_ = 0, held_ = 0;
  uint32_t sub_frames_ = 0;
  uint64_t frame_offset_ = 0;
  bool have_config_ = false, changed_ = false, first_ = false;
};

}  // namespace

bool latmFrameConfirmed(ByteSource& src, size_t rel) {
  size_t length = 0, next = 0;
  size_t avail = src.ensure(rel + 3);
  if (avail < rel + 3 || !loasHeader(src.data() + rel, avail - rel, length)) return false;
  avail = src.ensure(rel + length + 3);
  if (avail == rel + length && src.atEnd()) return true;
  return avail >= rel + length + 3 &&
         loasHeader(src.data() + rel + length, avail - rel - length, next);
}

std::unique_ptr<Reader> openLatm(ByteSource& source, const Tags& tags, std::string& error,
                                 std::vector<std::string>&) {
  // The first confirmed frame.
  size_t at = 0;
  while (true) {
    if (source.ensure(at + 3) < at + 3) {
      error = "no LOAS frame found";
      return nullptr;
    }
    if (source.data()[at] == 0x56 && latmFrameConfirmed(source, at)) break;
    if (++at > 65536) {
      source.skip(at);
      at = 0;
    }
  }
  source.skip(at);
  auto reader = std::make_unique<LatmReader>(source, tags);
  if (!reader->start(error)) return nullptr;
  return reader;
}

}  // namespace vexadec

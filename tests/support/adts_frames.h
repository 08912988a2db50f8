// The ADTS frames of a stream, one after the other (ISO/IEC 14496-3,
// 1.A.2.2: aac_frame_length counts the header): for (AdtsFrames f(data,
// size); f.next();) use f.frame(), f.length(). The walk ends at the end of
// the bytes, where no syncword follows, or at a frame that is shorter than
// its header or cut short.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa_test {

// aac_frame_length of the ADTS header at p, 0 when fewer than 7 bytes or
// no syncword (with layer 0) are there.
inline size_t adtsFrameLength(const uint8_t* p, size_t left) {
  if (left < 7 || p[0] != 0xFF || (p[1] & 0xF6) != 0xF0) return 0;
  return (size_t(p[3] & 3) << 11) | (size_t(p[4]) << 3) | (size_t(p[5]) >> 5);
}

class AdtsFrames {
 public:
  AdtsFrames(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  explicit AdtsFrames(const std::vector<uint8_t>& bytes) : AdtsFrames(bytes.data(), bytes.size()) {}

  // Moves to the next whole frame; false when there is none.
  bool next() {
    offset_ += length_;
    length_ = adtsFrameLength(data_ + offset_, size_ - offset_);
    if (length_ < 7 || length_ > size_ - offset_) length_ = 0;
    return length_ > 0;
  }
  const uint8_t* frame() const { return data_ + offset_; }
  size_t length() const { return length_; }
  size_t offset() const { return offset_; }
  // 7, or 9 with the CRC (protection_absent 0).
  size_t headerLength() const { return (data_[offset_ + 1] & 1) ? 7 : 9; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t offset_ = 0;
  size_t length_ = 0;
};

}  // namespace vexa_test

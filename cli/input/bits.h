// A bounds-checked MSB-first bit reader for the configuration syntax of
// the containers (AudioSpecificConfig, StreamMuxConfig). A read past the
// end yields zeros and sets a flag, so that a parser checks once at the end.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vexadec {

class Bits {
 public:
  Bits(const uint8_t* data, size_t size) : data_(data), bits_(uint64_t(size) * 8) {}

  uint32_t read(int n) {  // n 0..32
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 1) | bit();
    return v;
  }
  uint32_t bit() {
    if (pos_ >= bits_) {
      overrun_ = true;
      return 0;
    }
    const uint32_t b = (data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u;
    ++pos_;
    return b;
  }
  void skip(uint64_t n) {
    if (n > bits_ - pos_) {
      overrun_ = true;
      pos_ = bits_;
    } else {
      pos_ += n;
    }
  }
  void align() { skip((8 - (pos_ & 7)) & 7); }
  uint64_t position() const { return pos_; }
  uint64_t left() const { return bits_ - pos_; }
  bool overrun() const { return overrun_; }

 private:
  const uint8_t* data_;
  uint64_t bits_;
  uint64_t pos_ = 0;
  bool overrun_ = false;
};

}  // namespace vexadec

// MSB-first bit packer for building test bitstreams.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace vexa_test {

class BitWriter {
 public:
  // Appends the low `bits` bits of value, most significant first (bits 0..32).
  void put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) putBit((value >> i) & 1u);
  }
  void putBit(uint32_t bit) {
    if (bit_count_ % 8 == 0) bytes_.push_back(0);
    if (bit & 1u) bytes_.back() = uint8_t(bytes_.back() | (0x80u >> (bit_count_ % 8)));
    ++bit_count_;
  }
  // Appends a codeword given as a string of '0'/'1'.
  void putCode(const char* code) {
    for (; *code; ++code) putBit(*code == '1');
  }
  void align() {
    while (bit_count_ % 8) putBit(0);
  }
  void append(const BitWriter& other) {
    for (std::size_t i = 0; i < other.bitCount(); ++i)
      putBit((other.bytes_[i / 8] >> (7 - i % 8)) & 1u);
  }
  std::size_t bitCount() const { return bit_count_; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<uint8_t> bytes_;
  std::size_t bit_count_ = 0;
};

}  // namespace vexa_test

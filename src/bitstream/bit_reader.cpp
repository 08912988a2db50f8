// The input copy, filled as the reader advances: a decode call copies the
// bytes its frame can read, not everything the caller handed over (up to
// 192 KiB when a host passes all remaining bytes of a stream).
//
// What the reader sees is the same as with a complete copy: below
// bit_limit every byte a read or window touches is the caller's; a read
// that would pass bit_limit copies more first (bitsAvailable, peekBits);
// once the copy is complete, bit_limit is bit_end and four zero bytes
// follow, as peeks past the caller's bytes expect.
#include "bitstream/bit_reader.h"

#include <cstring>

namespace vexa {

namespace {

// What a call copies first when the bytes do not start with an ADTS
// header, and the least step of a later copy: more than any frame of a
// few channels takes.
constexpr int32_t kFirstCopy = 8192;
// Behind an ADTS frame's aac_frame_length.
constexpr int32_t kFrameSlack = 64;

// aac_frame_length of an ADTS header at data, or 0 when there is none.
// (Only a guess of how far to copy: the reader checks the header itself.)
int32_t adtsFrameLength(const uint8_t* data, int32_t size) {
  if (size < 7 || data[0] != 0xFF || (data[1] & 0xF0) != 0xF0) return 0;
  return int32_t((uint32_t(data[3]) & 3u) << 11 | uint32_t(data[4]) << 3 | uint32_t(data[5]) >> 5);
}

void copyUpTo(BitReader& br, int32_t bytes) {
  if (bytes > br.source_bytes) bytes = br.source_bytes;
  if (bytes > br.copied_bytes) {
    std::memcpy(br.byte_base + br.copied_bytes, br.source + br.copied_bytes,
                size_t(bytes - br.copied_bytes));
    br.copied_bytes = bytes;
    if (bytes == br.source_bytes) {
      // The zero bytes a peek past the caller's bytes reads.
      const int32_t pad_end = bytes + 4 < kInputCopyBytes ? bytes + 4 : kInputCopyBytes;
      std::memset(br.byte_base + bytes, 0, size_t(pad_end - bytes));
    }
  }
  br.bit_limit = copiedBitLimit(br);
}

}  // namespace

void attachInput(DecoderCore* core, const uint8_t* data, int32_t size) {
  BitReader& br = core->bit_reader;
  core->input_length = size;
  br.byte_base = core->input_copy;
  br.source = data;
  br.source_bytes = size;
  br.copied_bytes = 0;
  br.bit_end = size * 8;
  // The pad of an empty input.
  std::memset(core->input_copy, 0, 4);
  const int32_t frame = adtsFrameLength(data, size);
  copyUpTo(br, frame > 0 ? frame + kFrameSlack : kFirstCopy);
}

void detachInput(DecoderCore* core) {
  BitReader& br = core->bit_reader;
  copyUpTo(br, br.source_bytes);
  br.source = nullptr;
}

void extendInputCopy(BitReader& br, int32_t min_bit) {
  if (br.source == nullptr) return;  // after the call: nothing more to copy
  // Twice what is there, and at least the slack behind min_bit.
  int64_t bytes = int64_t(br.copied_bytes) * 2;
  const int64_t needed = int64_t(min_bit) / 8 + 1 + kCopyWindowSlack;
  if (bytes < needed) bytes = needed;
  if (bytes < kFirstCopy) bytes = kFirstCopy;
  copyUpTo(br, bytes > br.source_bytes ? br.source_bytes : int32_t(bytes));
}

bool bitsAvailableAfterCopy(BitReader& br, int32_t n) {
  if (br.bit_limit < br.bit_end) {
    extendInputCopy(br, br.bit_position + n);
    if (br.bit_position <= kBitReadLimit && n <= br.bit_limit - br.bit_position) return true;
  }
  br.overrun = 1;
  return false;
}

}  // namespace vexa

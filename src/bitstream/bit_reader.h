// MSB-first bit reader over the core's input copy.
//
// Every field of the input is read here, so the operations are inline and
// cost one bounds test, four byte loads and two shifts. Two limits apply to
// a read: the position before it may not exceed kBitReadLimit, and the bits
// it takes must lie within the bytes the caller supplied in this call
// (bit_end), so a truncated frame fails instead of reading what an earlier
// call left in the input copy. A refused read returns ERR_BUFFER_OVERRUN,
// a negative value, and leaves the position unchanged; every field value
// is non-negative and below 2^25. Every refusal also sets `overrun`, so a
// caller that goes on after refused reads (the spectral decoder does) can
// still tell that the frame ran out of bits.
//
// The caller's bytes reach the input copy as the reader needs them (see
// bit_reader.cpp): reads below bit_limit find their bytes copied, and a
// read that would pass it copies more first, so the results are those of
// a reader over all the caller's bytes. Where the copy is complete
// bit_limit is bit_end, and four zero bytes follow the caller's bytes;
// input_length is then what the reader reads over.
#pragma once

#include <cstdint>

#include "core/core_state.h"
#include "core/result_codes.h"

namespace vexa {

// Bytes kept copied behind bit_limit while the copy is partial, so that
// the 64-bit window of any position below bit_limit lies in the copy.
constexpr int32_t kCopyWindowSlack = 8;

// The caller's bytes of a decode call become the reader's input
// (input_length = size): the first of them are copied now (an ADTS
// frame's aac_frame_length and a little more, when the bytes start with
// an ADTS header), the others when a read reaches them. data must stay
// valid while the frame is decoded; detachInput ends its use.
void attachInput(DecoderCore* core, const uint8_t* data, int32_t size);
// Copies what is left of the caller's bytes, so that the source is no
// longer needed.
void detachInput(DecoderCore* core);

// The refusal path of bitsAvailable: copies more of the caller's bytes
// when the read lies within them and tests again; false, with overrun
// set, when the read is refused.
bool bitsAvailableAfterCopy(BitReader& br, int32_t n);
// Copies the caller's bytes at least up to bit min_bit plus the slack (all
// of them when they end before) and updates bit_limit.
void extendInputCopy(BitReader& br, int32_t min_bit);

// bit_limit for the copy as it stands.
inline int32_t copiedBitLimit(const BitReader& br) {
  if (br.copied_bytes * 8 >= br.bit_end) return br.bit_end;
  const int32_t limit = (br.copied_bytes - kCopyWindowSlack) * 8;
  return limit > 0 ? limit : 0;
}

inline void resetBitReader(DecoderCore* core) {
  BitReader& br = core->bit_reader;
  br.byte_base = core->input_copy;
  br.bit_position = 0;
  br.bit_end = core->input_length * 8;
  br.overrun = 0;
  br.bit_limit = copiedBitLimit(br);
}

// The big-endian 32-bit window at the position, shifted so that the bit at
// the position is bit 31. The caller has checked position <= kBitReadLimit,
// so the four bytes lie inside the input copy.
inline uint32_t bitWindow(const BitReader& br) {
  const uint8_t* p = br.byte_base + (br.bit_position >> 3);
  uint32_t w =
      (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
  return w << (br.bit_position & 7);
}

// Fast paths of the Huffman decoders: when the next n bits (n <= 32) lie
// within the copied caller's bytes (bit_limit) and far enough below the
// read limit that eight bytes from the position stay inside the input
// copy, every read the slow path would make there succeeds, and the bits
// can be taken from one 64-bit window. (A partial copy keeps eight bytes
// behind bit_limit.)
inline bool windowHolds(const BitReader& br, int32_t n) {
  return br.bit_position <= kBitReadLimit - 32 && n <= br.bit_limit - br.bit_position;
}

// The 64 bits from the byte of bit position pos on, shifted so that the bit
// at pos is bit 63: at least 57 valid bits. Only where windowHolds.
inline uint64_t bitWindow64At(const uint8_t* byte_base, int32_t pos) {
  const uint8_t* p = byte_base + (pos >> 3);
  // Compilers turn this into one load and a byte swap.
  const uint64_t w = (uint64_t(p[0]) << 56) | (uint64_t(p[1]) << 48) | (uint64_t(p[2]) << 40) |
                     (uint64_t(p[3]) << 32) | (uint64_t(p[4]) << 24) | (uint64_t(p[5]) << 16) |
                     (uint64_t(p[6]) << 8) | uint64_t(p[7]);
  return w << (pos & 7);
}

inline uint64_t bitWindow64(const BitReader& br) {
  return bitWindow64At(br.byte_base, br.bit_position);
}

// The last position at which windowHolds(br, n) is true (below the first
// when there is none).
inline int32_t lastWindowPosition(const BitReader& br, int32_t n) {
  const int32_t by_end = br.bit_limit - n;
  return by_end < kBitReadLimit - 32 ? by_end : kBitReadLimit - 32;
}

// True when n more bits may be taken at the current position (copying
// more of the caller's bytes where needed); a refusal is noted in overrun.
inline bool bitsAvailable(BitReader& br, int32_t n) {
  if (br.bit_position <= kBitReadLimit && n <= br.bit_limit - br.bit_position) return true;
  return bitsAvailableAfterCopy(br, n);
}

// The next n bits (1..25) as an unsigned value, or ERR_BUFFER_OVERRUN.
inline int32_t readBits(DecoderCore* core, int32_t n) {
  BitReader& br = core->bit_reader;
  if (!bitsAvailable(br, n)) return ERR_BUFFER_OVERRUN;
  uint32_t value = bitWindow(br) >> (32 - n);
  br.bit_position += n;
  return int32_t(value);
}

inline int32_t readBit(DecoderCore* core) {
  BitReader& br = core->bit_reader;
  if (!bitsAvailable(br, 1)) return ERR_BUFFER_OVERRUN;
  int32_t pos = br.bit_position;
  int32_t bit = (br.byte_base[pos >> 3] >> (7 - (pos & 7))) & 1;
  br.bit_position = pos + 1;
  return bit;
}

// The value readBits(n) would return, n = 1..32, without consuming it. Bits
// past the caller's bytes read as zero (the input copy is zero-padded behind
// them). A 32-bit peek is only made at byte-aligned positions.
inline int32_t peekBits(DecoderCore* core, int32_t n) {
  BitReader& br = core->bit_reader;
  if (br.bit_position > kBitReadLimit) {
    br.overrun = 1;
    return ERR_BUFFER_OVERRUN;
  }
  // The four bytes of the window are the caller's where the caller has them.
  if (br.bit_position > br.bit_limit - 32 && br.bit_limit < br.bit_end)
    extendInputCopy(br, br.bit_position + 32);
  uint32_t w = bitWindow(br);
  return int32_t(n == 32 ? w : w >> (32 - n));
}

// Advances the position by n bits after a peek; false (nothing consumed)
// when the bits are not all there.
inline bool skipBits(DecoderCore* core, int32_t n) {
  BitReader& br = core->bit_reader;
  if (!bitsAvailable(br, n)) return false;
  br.bit_position += n;
  return true;
}

inline void byteAlign(DecoderCore* core) {
  core->bit_reader.bit_position = (core->bit_reader.bit_position + 7) & ~7;
}

}  // namespace vexa

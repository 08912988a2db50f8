// The Huffman decoding of spectral tuples, one after the other, shared by
// spectral_data (quantised values into x_quant) and the one-pass spectrum
// decoder (values straight to dequantised lines).
//
// Where the codeword and its sign bits surely lie within the caller's bytes
// (windowHolds for N + kDim bits), they come from a 64-bit window kept in a
// register and refilled from the input when fewer bits are left in it than
// a tuple may take, and the entry from spectralTupleCodes (the same
// codebook, its tuple as an index): the same prefix, entry and bits as the
// checked reads of the slow path, which handle the end of the input. A
// codeword that the reader cannot supply consumes nothing and leaves its
// values as they were; decoding goes on, and the overrun shows at the next
// field read of the caller.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "api/core_state.h"
#include "bitstream/bit_reader.h"
#include "syntax/band_dequantize.h"
#include "tables/tables.h"

namespace vexa {

// The escape of a book-11 value of table magnitude 16 whose sign has been
// applied (value is +16 or -16), read through the checked reader; see
// spectral_data.cpp.
int16_t readEscape(DecoderCore* core, int32_t value);

// The kind of a spectral codebook 1 to 11 as template arguments:
// quadruples for 1 to 4, pairs above; sign bits for the unsigned books 3,
// 4 and 7 to 11; escapes for book 11.
template <int32_t kDimension, bool kSignBits, bool kEscapes>
struct BookKind {
  static constexpr int32_t kDim = kDimension;
  static constexpr bool kUnsigned = kSignBits;
  static constexpr bool kEscape = kEscapes;
};

// Calls f(BookKind<...>{}) for book cb.
template <typename F>
void withBookKind(int32_t cb, F&& f) {
  switch (cb) {
    case 1:
    case 2:
      f(BookKind<4, false, false>{});
      break;
    case 3:
    case 4:
      f(BookKind<4, true, false>{});
      break;
    case 5:
    case 6:
      f(BookKind<2, false, false>{});
      break;
    case 11:
      f(BookKind<2, true, true>{});
      break;
    default:  // 7 to 10
      f(BookKind<2, true, false>{});
      break;
  }
}

// kDim values per tuple; kUnsigned: a sign bit follows every non-zero
// value; kEscape: book 11. The position lives in a Window, handed from run
// to run of tuples by value (so that it stays in registers), from begin()
// to finish(), which gives it back to the reader.
template <int32_t kDim, bool kUnsigned, bool kEscape>
class TupleStream {
 public:
  TupleStream(DecoderCore* core, int32_t cb)
      : core_(core),
        byte_base_(core->bit_reader.byte_base),
        codes_(spectralCodeTable[cb]),
        codes16_(spectralTupleCodes[cb]),
        signs_(spectralTupleSigns[cb]),
        lanes_(spectralTupleLanes[cb]),
        powers_(spectralTuplePowers[cb]),
        n_(spectralCodeParams[cb].N),
        threshold_(spectralCodeParams[cb].T),
        offset_(spectralCodeParams[cb].offset),
        tuple_bits_(n_ + (kUnsigned ? kDim : 0)),
        last_fast_(lastWindowPosition(core->bit_reader, tuple_bits_)) {}

  // The reader's position while runs of tuples are decoded.
  // (16 bytes: passed and returned in two registers.)
  struct Window {
    uint64_t bits;  // the bits from pos on, valid ones at the top
    int32_t pos;
    int32_t valid;
  };

  Window begin() const { return Window{0, core_->bit_reader.bit_position, 0}; }
  void finish(Window win) { core_->bit_reader.bit_position = win.pos; }

  // The next count tuples' values into out[0 .. count * kDim - 1] (kept
  // where the input cannot supply the codeword).
  Window values(Window win, int16_t* out, int32_t count) {
    for (int32_t t = 0; t < count; ++t, out += kDim) {
      if (win.pos <= last_fast_) {
        uint64_t negate = 0;
        const FastTuple e = fastEntry(win, negate);
        signedValues(e.tuple, negate, out);
        if (kEscape && e.escape) win = readEscapes(win, out);
        continue;
      }
      win = checked(win, out);
    }
    return win;
  }

  // The next count tuples dequantised with a finite gain into out[0 ..
  // count * kDim - 1]: the same single-precision products as
  // dequantizeLines applied to the values (a value the input cannot supply
  // gives 0).
  Window lines(Window win, float* out, int32_t count, float gain) {
#if defined(__SSE2__)
    const __m128 gain4 = _mm_set1_ps(gain);
#endif
    for (int32_t t = 0; t < count; ++t, out += kDim) {
      if (win.pos <= last_fast_) {
        uint64_t negate = 0;
        const FastTuple e = fastEntry(win, negate);
        if (!kEscape || !e.escape) {
#if defined(__SSE2__)
          __m128 v = _mm_mul_ps(_mm_load_ps(powers_[e.tuple]), gain4);
          if (kUnsigned) {  // the rounding of a product is symmetric in sign
            const __m128i mask16 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&negate));
            const __m128i sign = _mm_slli_epi32(_mm_unpacklo_epi16(mask16, mask16), 31);
            v = _mm_xor_ps(v, _mm_castsi128_ps(sign));
          }
          if (kDim == 4)
            _mm_storeu_ps(out, v);
          else
            _mm_storel_pi(reinterpret_cast<__m64*>(out), v);
#else
          const float* p = powers_[e.tuple];
          for (int32_t j = 0; j < kDim; ++j) {
            const float v = p[j] * gain;
            out[j] = kUnsigned && ((negate >> (16 * j)) & 1) != 0 ? -v : v;
          }
#endif
          continue;
        }
        int16_t q[kDim];
        signedValues(e.tuple, negate, q);
        win = readEscapes(win, q);
        for (int32_t j = 0; j < kDim; ++j) out[j] = dequantizeValue(q[j], gain);
        continue;
      }
      int16_t q[kDim] = {};
      win = checked(win, q);
      for (int32_t j = 0; j < kDim; ++j) out[j] = dequantizeValue(q[j], gain);
    }
    return win;
  }

 private:
  // A 1 in each 16-bit lane of a 64-bit word (the same in either byte order).
  static constexpr uint64_t kLaneOnes = 0x0001000100010001ull;
  static constexpr int32_t kEscapeMarker = 16;

  // A tuple's values with the sign bits applied: they negate their lanes,
  // all four at once in one 64-bit word (a negated lane is non-zero, so
  // adding its 1 carries into no other lane).
  void signedValues(int32_t tuple, uint64_t negate, int16_t* out) const {
    uint64_t lanes;
    std::memcpy(&lanes, lanes_[tuple], sizeof lanes);
    if (kUnsigned) lanes = (lanes ^ negate) + (negate & kLaneOnes);
    std::memcpy(out, &lanes, sizeof(int16_t) * kDim);
  }

  struct FastTuple {
    int32_t tuple;
    bool escape;
  };

  // The fast path's tuple, its bits consumed; negate gets -1 in the lanes
  // whose sign bit is 1 (unsigned books). Only the 16-bit code lies on the
  // chain from one codeword to the next; the signs follow from the tuple.
  FastTuple fastEntry(Window& win, uint64_t& negate) const {
    if (win.valid < tuple_bits_) {
      win.bits = bitWindow64At(byte_base_, win.pos);
      win.valid = 64 - (win.pos & 7);
    }
    const int32_t prefix = int32_t(win.bits >> (64 - 9));
    const int32_t i = prefix >= threshold_ ? int32_t(win.bits >> (64 - n_)) + offset_ : prefix;
    const uint32_t code = codes16_[i];
    const int32_t bits = int32_t(code >> kTupleIndexBits);
    const int32_t tuple = int32_t(code & ((1u << kTupleIndexBits) - 1));
    bool escape = false;
    if (kUnsigned) {
      const SpectralTupleSigns& sign = signs_[tuple];
      const uint32_t next_bits = uint32_t((win.bits << (bits - sign.count)) >> 60);
      std::memcpy(&negate, spectralSignMasks[(sign.lanes << 4) | next_bits], sizeof negate);
      escape = kEscape && sign.escape != 0;
    }
    win.pos += bits;
    win.bits <<= bits;
    win.valid -= bits;
    return FastTuple{tuple, escape};
  }

  // The escapes of a book-11 tuple whose signs are applied, through the
  // reader; the window is refilled after them. (The window goes in and out
  // by value, so that it can stay in registers in the callers' loops.)
  Window readEscapes(Window win, int16_t* q) {
    core_->bit_reader.bit_position = win.pos;
    for (int32_t j = 0; j < kDim; ++j)
      if (q[j] == kEscapeMarker || q[j] == -kEscapeMarker) q[j] = readEscape(core_, q[j]);
    win.pos = core_->bit_reader.bit_position;
    win.valid = 0;
    return win;
  }

  // One tuple through the checked reads, near the end of the input.
  Window checked(Window win, int16_t* out) {
    core_->bit_reader.bit_position = win.pos;
    const int32_t peek = peekBits(core_, n_);
    if (peek >= 0) {  // else past the read limit: nothing to look up
      int32_t i = peek >> (n_ - 9);
      if (i >= threshold_) i = peek + offset_;
      const SpectralCodeEntry& entry = codes_[i];
      if (skipBits(core_, entry.length)) {  // else the codeword lies past the caller's bytes
        int32_t v[kDim];
        for (int32_t j = 0; j < kDim; ++j) v[j] = entry.values[j];
        if (kUnsigned) {
          for (int32_t j = 0; j < kDim; ++j)
            if (v[j] != 0 && readBit(core_) == 1) v[j] = -v[j];  // unreadable bit: magnitude kept
        }
        for (int32_t j = 0; j < kDim; ++j) {
          if (kEscape && (v[j] == kEscapeMarker || v[j] == -kEscapeMarker))
            out[j] = readEscape(core_, v[j]);
          else
            out[j] = int16_t(v[j]);
        }
      }
    }
    win.pos = core_->bit_reader.bit_position;
    win.valid = 0;
    return win;
  }

  DecoderCore* const core_;
  const uint8_t* const byte_base_;
  const SpectralCodeEntry* const codes_;
  const uint16_t* const codes16_;
  const SpectralTupleSigns* const signs_;
  const int16_t (*const lanes_)[4];
  const float (*const powers_)[4];
  const int32_t n_;
  const int32_t threshold_;
  const int32_t offset_;
  const int32_t tuple_bits_;
  const int32_t last_fast_;
};

}  // namespace vexa

// The spectral decoder (ISO/IEC 14496-3, 4.6.3): Huffman decoding of the
// quantised spectrum of one channel stream, in two forms over one tuple
// reader.
//
// - decodeSpectrum, the one production uses for every channel stream
//   without pulse data: each tuple is dequantised as it is decoded,
//   straight to its lines in window order, with the band's gain. The powers
//   4/3 of a tuple come from the codebook's table of them (the values below
//   2048, as pow43Table gives them) and the products are the ones
//   dequantizeLines forms, so the results are the bits that spectral_data
//   followed by inverseQuantize give. Lines that no section with spectral
//   data covers are 0. x_quant is not kept.
// - spectral_data: the quantised values into x_quant in the grouped order
//   of the bitstream, for inverseQuantize to add the pulses to.
//
// Where a codeword and its sign bits surely lie within the caller's bytes,
// they come from a 64-bit window kept in a register and refilled from the
// input ahead of the codewords (TupleStream::run), and the entry from
// spectralTupleCodes (the same codebook, its tuple as an index): the same
// prefix, entry and bits as the checked reads of the slow path, which
// handle the end of the input. A section is one loop, each tuple taking
// the gain of its band through longBandOfQuad in a long window, and its
// place in the group's windows and its band through shortGroupQuads in a
// short-window group (the bitstream gives a group's lines band by band,
// and within a band window by window). A codeword that the reader cannot
// supply (past the read limit, or reaching past the caller's bytes)
// consumes nothing and leaves its values as they were (0); decoding goes
// on, and the overrun shows at the next field read of the caller.
//
// Both rely on the band layout the parser guarantees: at most 8 groups of
// 8 windows in all, max_sfb <= num_swb, every section inside max_sfb, band
// widths that are multiples of four and offsets that rise to the end of the
// window (every rate's band tables are so; tests/tables_test.cpp checks
// them).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "bitstream/bit_reader.h"
#include "core/core_state.h"
#include "core/invariant.h"
#include "core/limits.h"
#include "core/result_codes.h"
#include "syntax/band_dequantize.h"
#include "syntax/syntax.h"
#include "syntax/tuple_products.h"
#include "syntax/wrap16.h"
#include "tables/tables.h"

namespace vexa {

namespace {

#if defined(__GNUC__)
#define VEXA_NOINLINE __attribute__((noinline))
#define VEXA_LIKELY(x) __builtin_expect(!!(x), 1)
#else
#define VEXA_NOINLINE
#define VEXA_LIKELY(x) (x)
#endif

constexpr int32_t kSpectrumLength = 1024;

// The escape of a book-11 value of table magnitude 16 whose sign has been
// applied (value is +16 or -16): E = 4 plus one for every 1 bit of the
// prefix, ended by a 0 bit, then an E-bit word w; the magnitude is 2^E + w.
//
// The prefix is not limited to the standard's 8 ones. The magnitude is
// formed modulo 2^32 and only its low 16 bits, with the sign, are stored.
// For E >= 32, 2^E contributes 0 modulo 2^32 and only the low 32 bits of
// the word count; all E bits are consumed all the same. Words of more than
// 25 bits are read in pieces of at most 25 bits (the reader's limit).
//
// A prefix bit or word that cannot be read leaves the value at +-16; the
// bits read before stay consumed.
int16_t readEscape(DecoderCore* core, int32_t value) {
  int32_t e = 4;
  for (;;) {
    const int32_t bit = readBit(core);
    if (bit < 0) return int16_t(value);
    if (bit == 0) break;
    ++e;  // bounded by the bits of the input copy, far below 2^31
  }
  if (!bitsAvailable(core->bit_reader, e)) return int16_t(value);
  uint32_t word = 0;
  for (int32_t left = e; left > 0;) {
    const int32_t n = left < 25 ? left : 25;
    const int32_t piece = readBits(core, n);
    if (piece < 0) return int16_t(value);  // passed the read limit midway
    word = (word << n) | uint32_t(piece);  // keeps the low 32 bits
    left -= n;
  }
  const uint32_t magnitude = (e < 32 ? uint32_t(1) << e : 0u) + word;
  return wrapToInt16(value < 0 ? 0u - magnitude : magnitude);
}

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
        last_load_(lastWindowPosition(core->bit_reader, 64)),
        last_stream_(last_load_ < kBitReadLimit - 128 ? last_load_ : kBitReadLimit - 128),
        last_escape_(kEscape ? lastWindowPosition(core->bit_reader, kWindowEscapeBits) : -1) {
    VEXA_INVARIANT(tuple_bits_ <= kLoadBelow);
  }

  // The reader's position while runs of tuples are decoded: the bits
  // loaded from the input, and the bit position just past them, so that
  // the position is end - valid. (16 bytes: passed and returned in two
  // registers.)
  struct Window {
    uint64_t bits;  // the next valid bits at the top
    int32_t end;
    int32_t valid;
  };

  Window begin() const { return Window{0, core_->bit_reader.bit_position, 0}; }
  void finish(Window win) { core_->bit_reader.bit_position = win.end - win.valid; }

  // The next count tuples' values into out[0 .. count * kDim - 1] (kept
  // where the input cannot supply the codeword).
  Window values(Window win, int16_t* out, int32_t count) {
    for (int16_t* const stop = out + count * kDim; out != stop; out += kDim) {
      if (!ready(win)) {
        win = checked(win, out);
        continue;
      }
      uint64_t negate = 0;
      const FastTuple e = fastEntry(win, negate);
      signedValues(e.tuple, negate, out);
      if (kEscape && e.escape) win = readEscapes(win, out);
    }
    return win;
  }

  // The quadruple of line l >= 0, as an unsigned index (no sign extension
  // before the table read).
  static uint32_t quadOf(int32_t l) { return uint32_t(l) >> 2; }

  // The tuples of lines line .. end - 1 of a long window, dequantised
  // straight into window[line ..], each with the finite gain of its band,
  // gains[band_of_quad[line / 4]]: the lines that lines() gives band by
  // band, in one loop over the section.
  Window longLines(Window win, float* window, int32_t line, int32_t end, const float* gains,
                   const uint8_t* band_of_quad) {
    return run(
        win, line, end, [window](int32_t l) { return window + l; },
        [gains, band_of_quad](int32_t l) { return gains[band_of_quad[quadOf(l)]]; });
  }

  // The tuples of lines line .. end - 1 of a short-window group in grouped
  // order, dequantised straight to their places in the group's windows from
  // group_out on, each with the finite gain of its band: quads[q] is the
  // place and band of the group's lines 4q .. 4q + 3 (shortGroupQuads).
  Window groupLines(Window win, float* group_out, int32_t line, int32_t end, const float* gains,
                    const uint16_t* quads) {
    constexpr uint32_t kPlaceMask = (1u << kShortQuadPlaceBits) - 1;
    return run(
        win, line, end,
        [group_out, quads](int32_t l) {
          return group_out + (quads[quadOf(l)] & kPlaceMask) + (kDim == 4 ? 0 : (l & 3));
        },
        [gains, quads](int32_t l) { return gains[quads[quadOf(l)] >> kShortQuadPlaceBits]; });
  }

  // The next count tuples dequantised with a finite gain into out[0 ..
  // count * kDim - 1]: the same single-precision products as
  // dequantizeLines applied to the values (a value the input cannot supply
  // gives 0).
  Window lines(Window win, float* out, int32_t count, float gain) {
    return run(
        win, 0, count * kDim, [out](int32_t l) { return out + l; },
        [gain](int32_t) { return gain; });
  }

 private:
  // Loads of the window in run(): below this many bits (the most that a
  // codeword and its sign bits take in the kind's books).
  static constexpr int32_t kLoadBelow =
      (kDim == 4 ? (kUnsigned ? 16 : 11) : (kUnsigned ? 15 : 13)) + (kUnsigned ? kDim : 0);
  // The tuples that 56 valid bits surely hold.
  static constexpr int32_t kTuplesPerLoad = 56 / kLoadBelow;

  // The bits a code takes, codeword and sign bits. The shift of the window
  // by them is the one use of the length on the way from one codeword to
  // the next: a 64-bit shift masks its count to six bits itself, so it can
  // take the code as loaded. Every other use takes the length of
  // opaque(code), which the compiler cannot merge with it, so that no
  // separate masking lands on that way.
  static uint32_t bitsTaken(uint32_t code) { return code & ((1u << kTupleLengthBits) - 1); }
  static uint32_t opaque(uint32_t code) {
#if defined(__GNUC__)
    __asm__("" : "+r"(code));
#endif
    return code;
  }

  // The tuples of lines line .. end - 1 of run() near the end of the
  // input, one at a time from a window refilled as it runs low, through the
  // checked reads where it cannot hold the next one.
  template <class OutOf, class GainOf>
  VEXA_NOINLINE Window tuplesNearEnd(Window win, int32_t line, int32_t end, OutOf out_of,
                                     GainOf gain_of) {
    for (; line < end; line += kDim) {
      float* const out = out_of(line);
      const float gain = gain_of(line);
      if (!ready(win)) {
        int16_t q[kDim] = {};
        win = checked(win, q);
        for (int32_t j = 0; j < kDim; ++j) out[j] = dequantizeValue(q[j], gain);
        continue;
      }
      uint64_t negate = 0;
      const FastTuple e = fastEntry(win, negate);
      if (!kEscape || !e.escape)
        storeTupleProducts<kDim, kUnsigned>(powers_[e.tuple], tupleGain(gain), negate, out);
      else
        win = escapeTuple(win, e.tuple, negate, out, gain);
    }
    return win;
  }

  // The tuples of lines line .. end - 1, each dequantised into out_of(l)
  // with the finite gain gain_of(l), l being its first line.
  //
  // The loop keeps the next bits in a 64-bit register: `count` valid ones
  // at the top, then the stream's following bits as far as loaded; next is
  // the byte where the valid bits end. With at least 56 valid bits it
  // decodes kTuplesPerLoad tuples (each takes at most kLoadBelow bits, the
  // most a codeword and its sign bits take in the kind's books), then ORs
  // the eight bytes at next in below the valid ones (the bits they overlap
  // are the same stream bits) and counts the whole bytes taken, so that no
  // load waits for the codewords before it. While the position lies at
  // least 64 bits before the end of the caller's bytes, the valid bits are
  // all theirs; nearer the end the tuples go one at a time
  // (tuplesNearEnd).
  template <class OutOf, class GainOf>
  Window run(Window win, int32_t line, int32_t end, OutOf out_of, GainOf gain_of) {
    const uint16_t* const codes = codes16_;
    const float(*const powers)[4] = powers_;
    const int32_t threshold = threshold_;
    const int32_t n = n_;
    const int32_t offset = offset_;
    const uint8_t* const base = byte_base_;
    int32_t pos = win.end - win.valid;
    while (line < end) {
      if (pos > last_stream_) return tuplesNearEnd(Window{0, pos, 0}, line, end, out_of, gain_of);
      uint64_t bits = bitWindow64At(base, pos);
      int32_t count = 64 - (pos & 7);
      int32_t next = (pos >> 3) + 8;
      bool escaped = false;
      for (;;) {
        // kTuplesPerLoad tuples from at least 56 valid bits, then a load:
        // a fixed rhythm, where a test of the valid bits before every
        // tuple would mispredict whenever the code lengths change it.
#pragma GCC unroll 8
        for (int32_t k = 0; k < kTuplesPerLoad; ++k) {
          if (line >= end) break;
          float* const out = out_of(line);
          const float gain = gain_of(line);
          line += kDim;
          const uint64_t prefix = bits >> (64 - 9);
          // Two loads, so that the common one indexes the table by the
          // prefix itself: one operation less between codewords than a
          // load from a chosen index.
          uint32_t code;
          if (VEXA_LIKELY(prefix < uint64_t(threshold)))
            code = codes[prefix];
          else
            code = codes[size_t(int32_t(bits >> (64 - n)) + offset)];
          const int32_t tuple = int32_t(code >> kTupleLengthBits);
          uint64_t negate = 0;
          bool escape = false;
          if (kUnsigned) {
            const SpectralTupleSigns& sign = signs_[tuple];
            // The sign bits' shift from the tuple's own entry, not from the
            // code's length (see bitsTaken).
            const uint32_t next_bits = uint32_t((bits << sign.code_bits) >> 60);
            std::memcpy(&negate, spectralSignMasks[(sign.lanes << 4) | next_bits], sizeof negate);
            escape = kEscape && sign.escape != 0;
          }
          bits <<= bitsTaken(code);
          count -= bitsTaken(opaque(code));
          if (kEscape && escape) {
            win = escapeTuple(Window{0, next * 8 - count, 0}, tuple, negate, out, gain);
            escaped = true;
            break;
          }
          storeTupleProducts<kDim, kUnsigned>(powers[tuple], tupleGain(gain), negate, out);
        }
        if (escaped || line >= end) break;
        // Every tuple takes a bit at least, so count < 64: the eight bytes
        // at next go below the valid bits (the bits they overlap are the
        // same stream bits) and the whole bytes taken are counted.
        if (next * 8 - count > last_stream_) break;
        bits |= bitWindow64At(base, next * 8) >> count;  // at a byte: no shift
        next += (63 - count) >> 3;
        count |= 56;
      }
      pos = escaped ? win.end - win.valid : next * 8 - count;
    }
    return Window{0, pos, 0};
  }

  // The rest of a book-11 tuple of run() whose codeword is consumed.
  Window escapeTuple(Window win, int32_t tuple, uint64_t negate, float* out, float gain) {
    int16_t q[kDim];
    signedValues(tuple, negate, q);
    win = readEscapes(win, q);
    for (int32_t j = 0; j < kDim; ++j) out[j] = dequantizeValue(q[j], gain);
    return win;
  }

  // A 1 in each 16-bit lane of a 64-bit word (the same in either byte order).
  static constexpr uint64_t kLaneOnes = 0x0001000100010001ull;
  static constexpr int32_t kEscapeMarker = 16;
  // Escapes from the window: prefixes of up to 20 ones (E up to 24, beyond
  // the standard's 8 ones and E = 12), at most 45 bits in all.
  static constexpr int32_t kWindowEscapeOnes = 20;
  static constexpr int32_t kWindowEscapeBits = 2 * kWindowEscapeOnes + 5;

  // True when the window holds the next tuple's bits, after loading the
  // eight bytes of the position where it held fewer than a tuple may take
  // and they lie within the caller's bytes; false near the end of the
  // input, where the checked reads take over.
  bool ready(Window& win) const {
    if (win.valid >= tuple_bits_) return true;
    const int32_t pos = win.end - win.valid;
    if (pos > last_load_) return readyNearEnd(win, pos);
    win.bits = bitWindow64At(byte_base_, pos);
    win.end = (pos & ~7) + 64;
    win.valid = win.end - pos;
    return true;
  }

  // Near the end of the caller's bytes, the window holds the bits up to
  // the end of what is copied of them.
  bool readyNearEnd(Window& win, int32_t pos) const {
    const BitReader& br = core_->bit_reader;
    if (pos > kBitReadLimit - 32 || pos > br.bit_limit) return false;
    win.bits = bitWindow64At(byte_base_, pos);
    win.end = br.bit_limit;
    win.valid = br.bit_limit - pos;
    return win.valid >= tuple_bits_;
  }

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

  // The tuple at the top of a ready window, its bits consumed; negate gets
  // -1 in the lanes whose sign bit is 1 (unsigned books). Only the 16-bit
  // code lies on the chain from one codeword to the next; the signs follow
  // from the tuple.
  FastTuple fastEntry(Window& win, uint64_t& negate) const {
    const int32_t prefix = int32_t(win.bits >> (64 - 9));
    const int32_t i = prefix >= threshold_ ? int32_t(win.bits >> (64 - n_)) + offset_ : prefix;
    const uint32_t code = codes16_[i];
    const int32_t bits = int32_t(code & ((1u << kTupleLengthBits) - 1));
    const int32_t tuple = int32_t(code >> kTupleLengthBits);
    bool escape = false;
    if (kUnsigned) {
      const SpectralTupleSigns& sign = signs_[tuple];
      const uint32_t next_bits = uint32_t((win.bits << sign.code_bits) >> 60);
      std::memcpy(&negate, spectralSignMasks[(sign.lanes << 4) | next_bits], sizeof negate);
      escape = kEscape && sign.escape != 0;
    }
    win.bits <<= bits;
    win.valid -= bits;
    return FastTuple{tuple, escape};
  }

  // The escapes of a book-11 tuple whose signs are applied; the window is
  // refilled after them. (The window goes in and out by value, so that it
  // can stay in registers in the callers' loops.) Where the longest escape
  // taken here (kWindowEscapeOnes ones, the 0, a word of 4 + that many
  // bits) surely lies within the caller's bytes, an escape comes from one
  // 64-bit window: the prefix as the count of leading ones, then the word,
  // the same bits and value as readEscape. Longer prefixes and escapes near
  // the end of the input go through readEscape.
  Window readEscapes(Window win, int16_t* q) {
    int32_t pos = win.end - win.valid;
    for (int32_t j = 0; j < kDim; ++j) {
      if (q[j] != kEscapeMarker && q[j] != -kEscapeMarker) continue;
      if (pos <= last_escape_) {
        const uint64_t bits = bitWindow64At(byte_base_, pos);
        const int32_t ones = leadingOnes(bits);
        if (ones <= kWindowEscapeOnes) {
          const int32_t e = 4 + ones;
          const uint32_t word = uint32_t((bits << (ones + 1)) >> (64 - e));
          const uint32_t magnitude = (uint32_t(1) << e) + word;
          q[j] = wrapToInt16(q[j] < 0 ? 0u - magnitude : magnitude);
          pos += ones + 1 + e;
          continue;
        }
      }
      core_->bit_reader.bit_position = pos;
      q[j] = readEscape(core_, q[j]);
      pos = core_->bit_reader.bit_position;
    }
    return Window{0, pos, 0};
  }

  // The ones before the first 0 of bits, from the top (64 for all ones).
  static int32_t leadingOnes(uint64_t bits) {
    const uint64_t inverted = ~bits;
    if (inverted == 0) return 64;
#if defined(__GNUC__)
    return __builtin_clzll(inverted);
#else
    int32_t n = 0;
    for (uint64_t top = uint64_t(1) << 63; (inverted & top) == 0; top >>= 1) ++n;
    return n;
#endif
  }

  // One tuple through the checked reads, near the end of the input.
  Window checked(Window win, int16_t* out) {
    core_->bit_reader.bit_position = win.end - win.valid;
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
    return Window{0, core_->bit_reader.bit_position, 0};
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
  const int32_t last_load_;  // the last position whose eight bytes are all the caller's
  // The last position of longLines' register loop: as last_load_, and far
  // enough from the end of the input copy for its loads ahead.
  const int32_t last_stream_;
  const int32_t last_escape_;  // the last position of an escape from the window
};

// Lines from to end of one window to 0.
inline void zeroLines(float* window, int32_t from, int32_t end) {
  if (end > from) std::memset(window + from, 0, sizeof(float) * size_t(end - from));
}

// The bands first .. end - 1 of one section of group g, whose first window
// starts at group_out: for every band, each window's lines in turn, as the
// tuples follow each other in the bitstream.
// Kept out of line: one function per book kind, each with the registers to
// itself for its loop.
template <int32_t kDim, bool kUnsigned, bool kEscape>
VEXA_NOINLINE void decodeSectionLines(DecoderCore* core, int32_t cb, int32_t g, int32_t first,
                                      int32_t end, float* group_out, int32_t window_length) {
  const ChannelStream* cs = core->current_stream;
  const int32_t group_windows = cs->window_group_length[g];
  TupleStream<kDim, kUnsigned, kEscape> stream(core, cb);
  auto bits = stream.begin();
  // The whole section in one loop, where every band's gain is finite.
  // The gains are not negative (nor NaN), so one is infinite exactly
  // when the largest is.
  float gains[kMaxSwb];
  float largest = 0.0f;
  for (int32_t sfb = first; sfb < end; ++sfb) {
    gains[sfb] = bandGain(cs->sf[g][sfb]);
    largest = gains[sfb] > largest ? gains[sfb] : largest;
  }
  if (!std::isinf(largest)) {
    const int32_t index = core->pce->sampling_frequency_index;
    VEXA_INVARIANT(index >= 0 && index < 12);
    if (window_length == 0) {
      bits = stream.longLines(bits, group_out, cs->swb_offset[first], cs->swb_offset[end], gains,
                              longBandOfQuad[index]);
    } else {
      VEXA_INVARIANT(group_windows >= 1 && group_windows <= 8);
      const uint16_t* const quads =
          shortGroupQuads[shortLayoutOfRate[index]] + shortGroupQuadStart(group_windows);
      bits = stream.groupLines(bits, group_out, cs->sect_sfb_offset[g][first],
                               cs->sect_sfb_offset[g][end], gains, quads);
    }
    stream.finish(bits);
    return;
  }
  // A band's gain is infinite (a scalefactor far out of range): band by
  // band, each window in turn.
  for (int32_t sfb = first; sfb < end; ++sfb) {
    const int32_t start = cs->swb_offset[sfb];
    const int32_t width = cs->swb_offset[sfb + 1] - start;
    const float gain = gains[sfb];
    if (std::isinf(gain)) {  // 0 x inf: the values first, a zero line stays 0
      for (int32_t w = 0; w < group_windows; ++w) {
        int16_t* const q = core->x_quant;  // scratch here
        std::memset(q, 0, sizeof(int16_t) * size_t(width));
        bits = stream.values(bits, q, width / kDim);
        dequantizeLines(q, group_out + w * window_length + start, width, gain);
      }
      continue;
    }
    for (int32_t w = 0; w < group_windows; ++w)
      bits = stream.lines(bits, group_out + w * window_length + start, width / kDim, gain);
  }
  stream.finish(bits);
}

void decodeSection(DecoderCore* core, int32_t cb, int32_t g, int32_t first, int32_t end,
                   float* group_out, int32_t window_length) {
  withBookKind(cb, [&](auto kind) {
    using K = decltype(kind);
    decodeSectionLines<K::kDim, K::kUnsigned, K::kEscape>(core, cb, g, first, end, group_out,
                                                          window_length);
  });
}

template <int32_t kDim, bool kUnsigned, bool kEscape>
void decodeTuples(DecoderCore* core, int32_t cb, int16_t* out, int32_t count) {
  TupleStream<kDim, kUnsigned, kEscape> stream(core, cb);
  stream.finish(stream.values(stream.begin(), out, count));
}

// Decodes count tuples of codebook cb (1 to 11) from the bit reader into
// out, sign bits and escapes included.
void decodeSpectralTuples(DecoderCore* core, int32_t cb, int16_t* out, int32_t count) {
  withBookKind(cb, [&](auto kind) {
    using K = decltype(kind);
    decodeTuples<K::kDim, K::kUnsigned, K::kEscape>(core, cb, out, count);
  });
}

}  // namespace

int32_t spectral_data(DecoderCore* core) {
  const ChannelStream* cs = core->current_stream;
  int16_t* const x_quant = core->x_quant;
  std::memset(x_quant, 0, sizeof core->x_quant);

  const int32_t groups = cs->num_window_groups < 8 ? cs->num_window_groups : 8;
  int32_t group_base = 0;
  for (int32_t g = 0; g < groups; ++g) {
    const int32_t num_sec = cs->num_sec[g];
    if (num_sec >= kMaxSections) return ERR_OUT_OF_RANGE;
    int32_t p = group_base;
    for (int32_t k = 0; k < num_sec; ++k) {
      const int32_t cb = cs->sect_cb[g][k];
      const int32_t lines =
          cs->sect_sfb_offset[g][cs->sect_end[g][k]] - cs->sect_sfb_offset[g][cs->sect_start[g][k]];
      if (lines <= 0) continue;
      if (cb < 1 || cb > 11) {  // zero, noise and intensity sections carry no spectral data
        p += lines;
        continue;
      }
      const int32_t dim = cb <= 4 ? 4 : 2;
      const int32_t tuples = (lines + dim - 1) / dim;
      // Writes stay inside x_quant whatever the section offsets say.
      int32_t count = p < kSpectrumLength ? (kSpectrumLength - p) / dim : 0;
      if (count > tuples) count = tuples;
      decodeSpectralTuples(core, cb, x_quant + p, count);
      p += tuples * dim;
    }
    group_base += 128 * cs->window_group_length[g];
  }
  return 0;
}

int32_t decodeSpectrum(DecoderCore* core) {
  const int32_t slot = core->frame_channels;
  if (slot < 0 || slot >= kMaxChannels) return ERR_OUT_OF_RANGE;
  const ChannelStream* cs = core->current_stream;
  float* const out = core->spectrum[slot];

  // The layout the parser guarantees (see the top of this file).
  const int32_t window_length = cs->window_sequence == EIGHT_SHORT_SEQUENCE ? 128 : 0;
  int32_t group_base = 0;
  for (int32_t g = 0; g < cs->num_window_groups; ++g) {
    const int32_t num_sec = cs->num_sec[g];
    if (num_sec >= kMaxSections) return ERR_OUT_OF_RANGE;
    const int32_t group_windows = cs->window_group_length[g];
    for (int32_t k = 0; k < num_sec; ++k) {
      const int32_t cb = cs->sect_cb[g][k];
      const int32_t first = cs->sect_start[g][k];
      const int32_t end = cs->sect_end[g][k];
      if (cb < 1 || cb > 11) {  // no spectral data: zero lines
        for (int32_t win = 0; win < group_windows; ++win)
          zeroLines(out + group_base + win * window_length, cs->swb_offset[first],
                    cs->swb_offset[end]);
        continue;
      }
      decodeSection(core, cb, g, first, end, out + group_base, window_length);
    }
    // The bands from max_sfb up carry nothing.
    const int32_t window_end = window_length == 0 ? 1024 : 128;
    for (int32_t win = 0; win < group_windows; ++win)
      zeroLines(out + group_base + win * window_length, cs->swb_offset[cs->max_sfb], window_end);
    group_base += 128 * group_windows;
  }
  return 0;
}

}  // namespace vexa

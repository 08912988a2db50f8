// spectral_data: Huffman decoding of the quantised spectrum of one channel
// stream into x_quant, in the grouped order of the bitstream (ISO/IEC
// 14496-3, 4.6.3).
//
// The tuples are read by TupleStream (tuple_stream.h): a codeword that the
// reader cannot supply (past the read limit, or reaching past the caller's
// bytes) consumes nothing and leaves its positions at 0; decoding goes on,
// and the overrun shows at the next field read of the caller.
#include <cstring>

#include "api/result_codes.h"
#include "bitstream/bit_reader.h"
#include "syntax/spectral_tuples.h"
#include "syntax/syntax.h"
#include "syntax/tuple_stream.h"
#include "syntax/wrap16.h"

namespace vexa {

namespace {

constexpr int32_t kSpectrumLength = 1024;
constexpr int32_t kMaxSections = 120;

template <int32_t kDim, bool kUnsigned, bool kEscape>
void decodeTuples(DecoderCore* core, int32_t cb, int16_t* out, int32_t count) {
  TupleStream<kDim, kUnsigned, kEscape> stream(core, cb);
  stream.finish(stream.values(stream.begin(), out, count));
}

}  // namespace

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

void decodeSpectralTuples(DecoderCore* core, int32_t cb, int16_t* out, int32_t count) {
  withBookKind(cb, [&](auto kind) {
    using K = decltype(kind);
    decodeTuples<K::kDim, K::kUnsigned, K::kEscape>(core, cb, out, count);
  });
}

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

}  // namespace vexa
